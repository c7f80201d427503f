#include "EngineProbe.h"
#include "EngineSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace
{
using Controls = HalvoEngine::Controls;
using Frames = std::vector<std::array<float, 2>>;

constexpr double rate = 48000.0;
constexpr int firstCapture = 5120; // the second hop after a reset

Frames sine (double frequency, float left, float right, std::size_t samples)
{
    Frames out (samples);
    for (std::size_t n = 0; n < samples; ++n)
    {
        const auto v = std::sin (signals::twoPi * frequency * (double) n / rate);
        out[n] = { (float) (left * v), (float) (right * v) };
    }
    return out;
}

Frames constant (float value, std::size_t samples)
{
    return Frames (samples, { value, value });
}

// Runs the engine over the input, then over silence up to length samples.
Frames render (HalvoEngine& engine, const Controls& c, const Frames& input, std::size_t length)
{
    Frames out (length);
    for (std::size_t n = 0; n < length; ++n)
        out[n] = engine.process (n < input.size() ? input[n] : std::array<float, 2> {}, c);
    return out;
}

// The rms the engine computes for a window of constant input v.
float windowRms (float v)
{
    return static_cast<float> (std::sqrt (static_cast<double> (v * v)));
}

// A steady tone captured with everything that could colour it switched off.
Controls plainHold()
{
    Controls c;
    c.engage = true;
    c.harmonics = 0.0f;
    c.y = 0.0f;
    c.motion = 0.0f;
    c.space = 0.0f;
    c.mix = 1.0f;
    return c;
}
} // namespace

TEST (EngineTransform, MatchesADirectDftAndRoundTrips)
{
    HalvoEngine engine;
    engine.prepare (rate);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<std::complex<float>> x (4096);
    for (auto& v : x)
        v = { uniform (random), uniform (random) };

    auto spectrum = x;
    EngineProbe::transform (engine, spectrum, false);

    std::vector<std::complex<double>> turn (4096);
    for (std::size_t k = 0; k < turn.size(); ++k)
        turn[k] = std::polar (1.0, -signals::twoPi * (double) k / 4096.0);

    double worst = 0.0;
    double power = 0.0;
    for (std::size_t k = 0; k < 4096; ++k)
    {
        std::complex<double> direct;
        for (std::size_t n = 0; n < 4096; ++n)
            direct += std::complex<double> (x[n]) * turn[(k * n) % 4096];
        worst = std::max (worst, std::abs (direct - std::complex<double> (spectrum[k])));
        power += std::norm (direct);
    }
    const double rmsMagnitude = std::sqrt (power / 4096.0);
    EXPECT_LT (worst / rmsMagnitude, 2e-6);

    auto back = spectrum;
    EngineProbe::transform (engine, back, true);
    double roundTrip = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        roundTrip = std::max (roundTrip, (double) std::abs (back[n] - x[n]));
    EXPECT_LT (roundTrip, 2e-6);
}

// A window of constant input has an rms equal to the input; the gate must be
// passed strictly.
TEST (EngineCapture, GateIsPassedStrictly)
{
    constexpr float thresholdDb = -40.0f;
    const float gate = std::pow (10.0f, thresholdDb / 20.0f);
    const float above = std::nextafter (gate, 1.0f);
    const float below = std::nextafter (gate, 0.0f);
    ASSERT_EQ (windowRms (gate), gate);
    ASSERT_GT (windowRms (above), gate);
    ASSERT_LT (windowRms (below), gate);

    struct Case
    {
        const char* name;
        float input;
        bool captures;
    };
    const Case cases[] = { { "at the gate", gate, false },
                           { "just above", above, true },
                           { "just below", below, false },
                           { "silence", 0.0f, false } };

    for (const auto& k : cases)
    {
        HalvoEngine engine;
        engine.prepare (rate);
        Controls c;
        c.engage = true;
        c.threshold = thresholdDb;
        render (engine, c, constant (k.input, firstCapture), firstCapture);
        EXPECT_EQ (engine.holding.load(), k.captures) << k.name;
        EXPECT_EQ (engine.armed.load(), ! k.captures) << k.name;
    }
}

// After the first capture: armed captures once; follow captures at every hop
// whose window is above the gate; nothing captures while disengaged.
TEST (EngineCapture, ArmedCapturesOnceFollowKeepsCapturing)
{
    struct Case
    {
        const char* name;
        bool follow;
        bool engaged;
        bool armAgain;
        float afterwards; // input amplitude after the first capture
        double samplesSinceCapture; // at the hop 4096 samples later
    };
    const Case cases[] = {
        { "armed only", false, true, false, 0.3f, 4097.0 },
        { "armed again", false, true, true, 0.3f, 1.0 },
        { "follow, still loud", true, true, false, 0.3f, 1.0 },
        // The note's last window is the capture's own: the windows that hold
        // its end are not the note.
        { "follow, gone quiet", true, true, false, 0.0005f, 4097.0 },
        { "follow, disengaged", true, false, false, 0.3f, -1.0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        HalvoEngine engine;
        engine.prepare (rate);
        Controls c;
        c.engage = k.engaged;
        c.follow = k.follow;
        render (engine, c, sine (220.0, 0.3f, 0.3f, firstCapture), firstCapture);
        if (! k.engaged)
        {
            render (engine, c, sine (220.0, 0.3f, 0.3f, 4096), 4096);
            EXPECT_FALSE (engine.holding.load());
            continue;
        }
        ASSERT_TRUE (engine.holding.load());
        EXPECT_FALSE (engine.armed.load());

        render (engine, c, sine (220.0, k.afterwards, k.afterwards, 3072), 3072);
        if (k.armAgain)
            engine.arm();
        render (engine, c, sine (220.0, k.afterwards, k.afterwards, 1024), 1024);
        EXPECT_NEAR (engine.holdSeconds.load(), k.samplesSinceCapture / rate, 0.5 / rate);
        EXPECT_TRUE (engine.holding.load());
    }
}

// The gain brings the held layer to the capture's level: a held sine of rms
// v gets 0.12 / v, within its bounds.
TEST (EngineCapture, GainNormalisesTheHeldLevel)
{
    struct Case
    {
        float rms;
        float gain;
    };
    const Case cases[] = { { 0.5f, 0.24f }, { 0.12f, 1.0f }, { 0.001f, 8.0f }, { 0.9f, 0.15f } };

    for (const auto& k : cases)
    {
        HalvoEngine engine;
        engine.prepare (rate);
        Controls c;
        c.engage = true;
        c.threshold = -70.0f;
        const float amplitude = k.rms * std::sqrt (2.0f);
        render (engine, c, sine (233.0, amplitude, amplitude, firstCapture), firstCapture);
        ASSERT_TRUE (engine.holding.load()) << k.rms;
        EXPECT_NEAR (EngineProbe::captureGain (engine), k.gain, k.gain * 1e-3f) << k.rms;
    }
}

// A sine on bin 100 of the left channel: the analysis gives it a magnitude of
// a quarter of 4096 times its amplitude, which lands in band 3 (bins 96..127).
// The input is taken as stereo, so that a silent left side stays silent.
TEST (EngineCapture, BandsOutlineTheLeftSpectrum)
{
    const double binCentre = 100.0 * rate / 4096.0;
    struct Case
    {
        const char* name;
        float left;
        float right;
        float band3;
    };
    const Case cases[] = {
        { "moderate", 0.05f, 0.05f, 0.512f },
        { "loud, capped", 0.5f, 0.5f, 1.0f },
        { "left silent", 0.0f, 0.5f, 0.0f },
    };

    for (const auto& k : cases)
    {
        HalvoEngine engine;
        engine.prepare (rate);
        Controls c;
        c.engage = true;
        c.input = HalvoEngine::Input::stereo;
        render (engine, c, sine (binCentre, k.left, k.right, firstCapture), firstCapture);
        ASSERT_TRUE (engine.holding.load()) << k.name;
        for (int band = 0; band < HalvoEngine::bandCount; ++band)
        {
            const float expected = band == 3 ? k.band3 : 0.0f;
            EXPECT_NEAR (engine.bands[(size_t) band].load(), expected, 0.002f) << k.name << ", band " << band;
        }
    }
}

// The held tone's frequency, measured on the output after the input has
// stopped: its own at x = 0.5, an octave up at x = 1 and down at x = 0
// (bend 12), a fifth up at x = 1 with bend 7.
TEST (EngineResynthesis, HeldToneSitsAtTheBentPitch)
{
    constexpr double tone = 233.0; // between bins, as a played note is
    struct Case
    {
        float x;
        float bend;
        double ratio;
    };
    const Case cases[] = { { 0.5f, 12.0f, 1.0 }, { 1.0f, 12.0f, 2.0 }, { 0.0f, 12.0f, 0.5 }, { 1.0f, 7.0f, 1.4983 } };

    for (const auto& k : cases)
    {
        HalvoEngine engine;
        engine.prepare (rate);
        auto c = plainHold();
        c.x = k.x;
        c.bend = k.bend;
        const auto out = render (engine, c, sine (tone, 0.3f, 0.3f, firstCapture), 40000);
        ASSERT_TRUE (engine.holding.load());
        const double expected = tone * k.ratio;
        for (int channel = 0; channel < 2; ++channel)
        {
            const double measured =
                signals::dominantFrequency (out, 16000, 40000, 0.8 * expected, 1.25 * expected, rate, channel);
            EXPECT_NEAR (measured, expected, expected * 0.002) << "x " << k.x << " bend " << k.bend;
        }
        EXPECT_GT (signals::level (out, 16000, 40000), 0.05);
    }
}

// Which voices sound: with harmonics and y at 0 only the fundamental; with
// them up the octave joins; Halo's third voice only with y above 0. The
// level stage is kept nearly linear so that it adds no harmonics of its own.
TEST (EngineResynthesis, VoicesFollowHarmonicsYAndCharacter)
{
    constexpr double tone = 233.0;
    struct Case
    {
        const char* name;
        int mode;
        float harmonics;
        float y;
        bool octave;
        bool third;
    };
    const Case cases[] = {
        { "fundamental alone", Character::anchor, 0.0f, 0.0f, false, false },
        { "anchor with octave", Character::anchor, 1.0f, 1.0f, true, false },
        { "halo at y 0", Character::halo, 1.0f, 0.0f, true, false },
        { "halo at y 1", Character::halo, 1.0f, 1.0f, true, true },
    };

    for (const auto& k : cases)
    {
        HalvoEngine engine;
        engine.prepare (rate);
        auto c = plainHold();
        c.level = 0.0f;
        c.mode = k.mode;
        c.harmonics = k.harmonics;
        c.y = k.y;
        const auto out = render (engine, c, sine (tone, 0.3f, 0.3f, firstCapture), 40000);
        const auto held = signals::windowed (out, 16000, 40000, 0);
        const double fundamental = signals::powerAt (held, tone, rate);
        const double octave = signals::powerAt (held, 2.0 * tone, rate);
        const double third = signals::powerAt (held, 3.0 * tone, rate);
        const double loudest = std::max (fundamental, octave);

        EXPECT_GT (fundamental, 1e-6) << k.name;
        if (k.octave)
            EXPECT_GT (octave, 0.1 * fundamental) << k.name;
        else
            EXPECT_LT (octave, 1e-4 * fundamental) << k.name;
        if (k.third)
            EXPECT_GT (third, 0.05 * loudest) << k.name;
        else
            EXPECT_LT (third, 1e-3 * loudest) << k.name;
    }
}

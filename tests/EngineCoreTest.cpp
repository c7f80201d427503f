/*
 * Feeds HalvoEngine one stereo sample at a time and checks three things against each other: the
 * samples it returns, the values it publishes through atomics, and internal state read or planted
 * through EngineProbe. Controls travel with each process call, so a changed control reaches the
 * engine only with the next sample. Timing is expressed as exact sample counts since prepare or
 * reset, because analysis runs at sample 4096 and each 1024 after it. Inserting or removing a
 * process call therefore shifts the hop that later expectations depend on.
 */
#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using Controls = HalvoEngine::Controls;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

// A steady stereo sine, loud enough to pass the default capture gate.
struct Sine
{
    double frequency = 220.0;
    float amplitude = 0.5f;
    // Counts on across calls, so consecutive runs with the same Sine form one continuous wave with
    // no phase jump between them.
    long long n = 0;

    std::array<float, 2> next()
    {
        const auto v = amplitude * static_cast<float> (std::sin (twoPi * frequency * static_cast<double> (n++) / rate));
        return { v, v };
    }
};

// GoogleTest builds a new fixture for each test, so the engine and its controls never carry state
// from one test to another.
struct Prepared : ::testing::Test
{
    HalvoEngine engine;
    Controls c;

    void SetUp() override { engine.prepare (rate); }

    // Returns only the last sample's output, or zeros when samples is 0. The default input is
    // silence.
    std::array<float, 2> run (int samples, std::array<float, 2> input = { 0.0f, 0.0f })
    {
        std::array<float, 2> out {};
        for (int i = 0; i < samples; ++i)
            out = engine.process (input, c);
        return out;
    }

    // Takes the sine by reference so that its phase advances for the caller too.
    void run (int samples, Sine& sine)
    {
        for (int i = 0; i < samples; ++i)
            engine.process (sine.next(), c);
    }

    // Engaged on a sine until the first possible capture (the second hop).
    void sustain (Sine& sine)
    {
        c.engage = true;
        // 5120 is 4096 + 1024, the sample on which the second hop falls when the engine starts
        // from prepare or reset.
        run (5120, sine);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_TRUE (engine.holding.load());
    }
};

// Compares representations because == would fail for NaN against itself and would accept 0.0 in
// place of -0.0.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (EngineUnprepared, PassesInputThroughBitForBit)
{
    HalvoEngine engine;
    Controls c;
    // Engage and a -24 dB output would both be able to change the signal, so bit-exact output
    // shows that neither is applied before prepare.
    c.engage = true;
    c.output = -24.0f;

    const float values[] = {
        0.25f, -7.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f
    };
    for (float v : values)
    {
        const auto out = engine.process ({ v, -v }, c);
        EXPECT_TRUE (sameBits (out[0], v));
        EXPECT_TRUE (sameBits (out[1], -v));
    }

    // Both commands must be callable without prepare and must leave the pass-through working.
    engine.reset();
    engine.panic();
    EXPECT_FALSE (engine.holding.load());
    EXPECT_TRUE (sameBits (engine.process ({ 3.0f, 2.0f }, c)[0], 3.0f));
}

TEST_F (Prepared, NonFiniteInputIsSilenceInDryPathAndRing)
{
    // With no wet share in the mix, the output shows the dry path alone. Only the left channel
    // gets the bad value, so the right one also proves that channels are cleaned separately.
    c.mix = 0.0f;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float v : bad)
    {
        const auto out = engine.process ({ v, 0.5f }, c);
        EXPECT_EQ (out[0], 0.0f);
        EXPECT_EQ (out[1], 0.5f);
    }
    // The three samples sit at ring positions 0 to 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (EngineProbe::inputRing (engine, 0, i), 0.0f);
}

TEST_F (Prepared, RingIsClampedToFourWhileDryPathIsNot)
{
    // The gain is about 0.063, which brings 10 down to 0.63, below full scale, so the output bound
    // can't hide the result. A dry path clamped to 4 would give 0.25 instead.
    c.output = -24.0f;
    const auto out = engine.process ({ 10.0f, -10.0f }, c);
    const float gain = std::pow (10.0f, -24.0f / 20.0f);
    EXPECT_FLOAT_EQ (out[0], 10.0f * gain);
    EXPECT_FLOAT_EQ (out[1], -10.0f * gain);
    EXPECT_EQ (EngineProbe::inputRing (engine, 0, 0), 4.0f);
    EXPECT_EQ (EngineProbe::inputRing (engine, 1, 0), -4.0f);
}

TEST_F (Prepared, OutputIsBoundedAtFullScale)
{
    // A gain of about 2 takes 0.9 to 1.8 and -3 to -6, so both signs meet the bound.
    c.output = 6.0f;
    const auto out = engine.process ({ 0.9f, -3.0f }, c);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], -1.0f);

    engine.reset();
    c.output = 0.0f;
    EXPECT_EQ (engine.process ({ 0.3f, -0.4f }, c)[1], -0.4f);
}

TEST_F (Prepared, NeverEngagedIsGainTimesDry)
{
    c.output = -6.0f;
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    Sine sine;
    // 6000 samples run past the hops at 4096 and 5120, so analysis has taken place and still must
    // not alter the output by a single bit.
    for (int i = 0; i < 6000; ++i)
    {
        const auto in = sine.next();
        const auto out = engine.process (in, c);
        ASSERT_EQ (out[0], gain * in[0]) << "sample " << i;
    }
    EXPECT_FALSE (engine.holding.load());
}

TEST (EngineEnvelope, CoefficientsFollowTheTimes)
{
    struct Case
    {
        double rate;
        float ms;
        float coefficient;
    };
    // The values fit 1 - 0.001^(1/N), with N the time in samples. For 5 ms at 48 kHz, N is 240 and
    // the result 0.028372; a one-pole smoother with that coefficient covers 99.9 % of a step in
    // the set time.
    const Case cases[] = {
        { 48000.0, 5.0f, 0.028372f },       { 48000.0, 60.0f, 0.0023957f },  { 48000.0, 800.0f, 0.00017987f },
        { 48000.0, 5000.0f, 0.000028782f }, { 48000.0, 0.25f, 0.13403567f }, // under 1 ms counts as 1 ms
        { 96000.0, 5.0f, 0.014288099f },
    };

    for (const auto& k : cases)
    {
        HalvoEngine engine;
        engine.prepare (k.rate);
        Controls c;
        c.attack = k.ms;
        c.release = k.ms;
        // The coefficients are read after one sample because process derives them from the
        // controls. The tolerance below is relative, as the values range from 0.13 down to
        // 0.00003.
        engine.process ({}, c);
        EXPECT_NEAR (EngineProbe::attackCoef (engine), k.coefficient, k.coefficient * 1e-4)
            << k.ms << " ms at " << k.rate;
        EXPECT_NEAR (EngineProbe::releaseCoef (engine), k.coefficient, k.coefficient * 1e-4)
            << k.ms << " ms at " << k.rate;
    }
}

TEST_F (Prepared, CoefficientsAreRecomputedOnlyWhenATimeChanges)
{
    // Lets the engine take note of the current times first; otherwise the next call could
    // overwrite the planted coefficients.
    engine.process ({}, c);
    EngineProbe::setCoefficients (engine, 0.5f, 0.25f);

    engine.process ({}, c);
    EXPECT_EQ (EngineProbe::attackCoef (engine), 0.5f);
    EXPECT_EQ (EngineProbe::releaseCoef (engine), 0.25f);

    // Only the attack changes, so the planted release value must survive. This works only while 5
    // ms differs from the default attack.
    c.attack = 5.0f;
    engine.process ({}, c);
    EXPECT_NEAR (EngineProbe::attackCoef (engine), 0.028372f, 1e-6f);
    EXPECT_EQ (EngineProbe::releaseCoef (engine), 0.25f);

    c.release = 5000.0f;
    engine.process ({}, c);
    EXPECT_NEAR (EngineProbe::releaseCoef (engine), 0.000028782f, 1e-9f);
}

TEST_F (Prepared, EngageEdgesPublishArmedAtOnce)
{
    c.engage = true;
    engine.process ({}, c);
    EXPECT_TRUE (engine.armed.load());
    EXPECT_FALSE (engine.holding.load());

    c.engage = false;
    engine.process ({}, c);
    EXPECT_FALSE (engine.armed.load());
}

TEST_F (Prepared, ReleaseKeepsHoldingAndReEngageDropsTheHeldSound)
{
    c.space = 0.0f; // no room send: the held layer alone
    Sine sine;
    sustain (sine);
    run (4800, sine);
    EXPECT_GT (engine.envelope.load(), 0.9f);

    c.engage = false;
    // Shortly after the release the layer is still fading, so holding stays true, while armed is
    // false because no capture is wanted.
    run (100, sine);
    EXPECT_TRUE (engine.holding.load());
    EXPECT_FALSE (engine.armed.load());

    // The string stops while the layer fades; re-engaging on silence drops
    // the held layer: what the last hops added
    // plays out through their windows' tails, without a step, and the
    // layer is gone within one window.
    run (HalvoEngine::fftSize + HalvoEngine::hopSize);
    const auto before = engine.process ({}, c);
    c.engage = true;
    float step = 0.0f;
    std::array<float, 2> last = before;
    // Tracks the largest jump between neighbouring samples; cutting the layer off at once would
    // show up as a step about as large as its current level.
    for (int n = 0; n < HalvoEngine::fftSize; ++n)
    {
        const auto out = engine.process ({}, c);
        step = std::max (step, std::abs (out[0] - last[0]));
        last = out;
    }
    EXPECT_FALSE (engine.holding.load());
    // Silence doesn't pass the capture gate, so the engine goes on waiting with nothing held.
    EXPECT_TRUE (engine.armed.load());
    EXPECT_LT (step, 0.01f) << "the layer was at " << before[0];
    const auto gone = engine.process ({}, c);
    EXPECT_EQ (gone[0], 0.0f);
    EXPECT_EQ (gone[1], 0.0f);
}

TEST_F (Prepared, StatusIsPublishedEvery128thSample)
{
    c.x = 1.0f;
    c.bend = 12.0f;
    run (127);
    EXPECT_EQ (engine.bendSemitones.load(), 0.0f);
    run (1);
    // The first published value must already be the full bend, with no glide left from the
    // starting position.
    EXPECT_FLOAT_EQ (engine.bendSemitones.load(), 12.0f);

    c.x = 0.0f; // glides: the published value moves only at sample 256
    run (127);
    EXPECT_FLOAT_EQ (engine.bendSemitones.load(), 12.0f);
    run (1);
    EXPECT_LT (engine.bendSemitones.load(), 12.0f);
}

TEST_F (Prepared, BendIsPublishedAcrossTheRange)
{
    for (const auto& [x, bend] : { std::pair { 0.5f, 0.0f }, { 1.0f, 7.0f }, { 0.0f, -7.0f } })
    {
        // Starts each case afresh; without it the bend would still be gliding from the previous x
        // when it is published.
        engine.reset();
        c.x = x;
        c.bend = 7.0f;
        run (128);
        EXPECT_FLOAT_EQ (engine.bendSemitones.load(), bend) << "x " << x;
    }
}

// The meters: the input's window rms is what the gate compares; the held
// level follows the enveloped layer and both read 0 after a reset.
TEST_F (Prepared, LevelsAreMeteredForTheEditor)
{
    Sine sine;
    run (4096, sine);
    // The first full window ends at sample 4096, and a sine of amplitude 0.5 has an rms of 0.5 /
    // sqrt(2), about 0.354.
    EXPECT_NEAR (engine.inputLevel.load(), 0.5f / std::sqrt (2.0f), 0.01f);
    EXPECT_EQ (engine.heldLevel.load(), 0.0f);

    sustain (sine);
    run (48000, sine);
    EXPECT_GT (engine.heldLevel.load(), 0.05f);

    engine.reset();
    EXPECT_EQ (engine.inputLevel.load(), 0.0f);
    EXPECT_EQ (engine.heldLevel.load(), 0.0f);
}

TEST_F (Prepared, HopsFallOn4096Plus1024K)
{
    for (int n = 1; n <= 4096 + 3 * 1024; ++n)
    {
        engine.process ({}, c);
        // Integer division steps the count once per hop: 4095 gives 0, 4096 to 5119 give 1, and
        // 5120 gives 2.
        const int expected = n < 4096 ? 0 : 1 + (n - 4096) / 1024;
        ASSERT_EQ (EngineProbe::frames (engine), expected) << "sample " << n;
    }
}

TEST_F (Prepared, FirstCaptureIsOnTheSecondHop)
{
    Sine sine;
    c.engage = true;
    run (4096, sine);
    EXPECT_FALSE (engine.holding.load());
    EXPECT_TRUE (engine.armed.load());
    // Stops at sample 5119, one short of the hop, so that the single sample after it must make the
    // capture.
    run (1023, sine);
    EXPECT_FALSE (engine.holding.load());
    run (1, sine);
    EXPECT_TRUE (engine.holding.load());
    EXPECT_FALSE (engine.armed.load());
}

// panic, reset and arm from each state of the held-sound state table.
TEST (EngineStates, CommandsFromEveryState)
{
    enum class State
    {
        idle,
        armed,
        sustaining,
        releasing
    };
    enum class Op
    {
        panic,
        reset,
        arm
    };
    struct Expect
    {
        bool holding;
        bool armed;
    };
    struct Case
    {
        State state;
        Op op;
        Expect after;
    };
    const Case cases[] = {
        { State::idle, Op::panic, { false, false } },       { State::idle, Op::reset, { false, false } },
        { State::idle, Op::arm, { false, true } },          { State::armed, Op::panic, { false, false } },
        { State::armed, Op::reset, { false, false } },      { State::armed, Op::arm, { false, true } },
        { State::sustaining, Op::panic, { false, false } }, { State::sustaining, Op::reset, { false, false } },
        { State::sustaining, Op::arm, { true, true } },     { State::releasing, Op::panic, { false, false } },
        { State::releasing, Op::reset, { false, false } },  { State::releasing, Op::arm, { true, true } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (::testing::Message() << "state " << (int) k.state << " op " << (int) k.op);
        HalvoEngine engine;
        engine.prepare (rate);
        Controls c;
        c.space = 0.0f;
        Sine sine;
        auto run = [&] (int n) {
            for (int i = 0; i < n; ++i)
                engine.process (sine.next(), c);
        };

        c.engage = k.state != State::idle;
        // 100 samples end well before the first hop, so an engaged engine can only be armed. 7520
        // samples pass the capture at 5120 and give the envelope 50 ms to rise.
        run (k.state == State::idle || k.state == State::armed ? 100 : 5120 + 2400);
        if (k.state == State::releasing)
        {
            c.engage = false;
            // The engine sees the release only when a sample is processed with engage off.
            run (1);
        }
        const float holdBefore = engine.holdSeconds.load();

        switch (k.op)
        {
            case Op::panic: engine.panic(); break;
            case Op::reset: engine.reset(); break;
            case Op::arm: engine.arm(); break;
        }

        EXPECT_EQ (engine.holding.load(), k.after.holding);
        EXPECT_EQ (engine.armed.load(), k.after.armed);

        if (k.op != Op::arm)
        {
            EXPECT_EQ (engine.envelope.load(), 0.0f);
            for (const auto& band : engine.bands)
                EXPECT_EQ (band.load(), 0.0f);
            // Panic leaves the last hold time readable, whereas reset clears it.
            EXPECT_EQ (engine.holdSeconds.load(), k.op == Op::panic ? holdBefore : 0.0f);

            // Dry only from the next sample on after a reset, and once its
            // few milliseconds of fade are over after a panic.
            const int fade = k.op == Op::panic ? (int) std::lround (halvo::killSeconds * rate) - 1 : 0;
            // For a fade of N samples this runs N - 1, and the Nth must already equal the input
            // exactly. Engage keeps its setting, so the armed and sustaining cases check this with
            // the switch still on.
            run (fade);
            EXPECT_EQ (engine.envelope.load(), 0.0f);
            const auto in = sine.next();
            const auto out = engine.process (in, c);
            EXPECT_EQ (out[0], in[0]);
            EXPECT_EQ (EngineProbe::roomWarm (engine), 1) << "muted at the end of the fade";
        }
    }
}

TEST_F (Prepared, ArmWhileSustainingKeepsTheOldLayerUntilTheNextCapture)
{
    Sine sine;
    sustain (sine);
    run (1024, sine); // up to and including the next hop
    // Arming right after the hop at 6144 leaves 1023 samples before the next one, at 7168.
    engine.arm();

    // What sounds beside the attenuated dry guitar is the old layer.
    float peak = 0.0f;
    for (int i = 0; i < 1023; ++i)
    {
        const auto in = sine.next();
        const auto out = engine.process (in, c);
        // Subtracting the dry signal, scaled by 1 - mix * envelope, leaves the held layer and its
        // room. The peak would stay near 0 if arming had dropped the layer.
        peak = std::max (peak, std::abs (out[0] - in[0] * (1.0f - c.mix * EngineProbe::env (engine))));
    }
    EXPECT_GT (peak, 0.05f);
    EXPECT_TRUE (engine.holding.load());
    EXPECT_TRUE (engine.armed.load());

    // This sample completes the hop: the new capture clears armed while holding stays true
    // throughout.
    run (1, sine);
    EXPECT_TRUE (engine.holding.load());
    EXPECT_FALSE (engine.armed.load());
}

TEST (EngineRoom, LineLengthsFollowTheRate)
{
    struct Case
    {
        double rate;
        std::array<std::size_t, 4> lengths;
    };
    // The lengths fit delays of 59, 71, 89 and 113 ms, rounded up to whole samples plus one. At 48
    // kHz, 59 ms is 2832 samples, giving 2833; at 44.1 kHz, 71 ms is 3131.1, giving 3132 + 1 =
    // 3133.
    const Case cases[] = {
        { 44100.0, { 2603, 3133, 3926, 4985 } },
        { 48000.0, { 2833, 3409, 4273, 5425 } },
        { 96000.0, { 5665, 6817, 8545, 10849 } },
    };
    for (const auto& k : cases)
    {
        HalvoEngine engine;
        engine.prepare (k.rate);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (EngineProbe::roomLength (engine, i), k.lengths[(size_t) i]) << k.rate;
    }
}

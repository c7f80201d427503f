#include "Measure.h"
#include "Recording.h"
#include "engine/HalvoEngine.h"

#include <gtest/gtest.h>

#include <cmath>

// The dry guitar beside the held layer, and a guitar that comes on one side
// of the input only, on real recordings.
namespace
{
using Frames = recordings::Frames;
using Controls = HalvoEngine::Controls;

// A chord strummed once and left to ring (stereo), captured by 1 s.
constexpr const char* chord = SAMPLES "guit_em9.flac";
constexpr double captured = 1.0;

std::size_t at (double seconds, double rate)
{
    return (std::size_t) (seconds * rate);
}

// The default sound, engaged from the start, at an output gain that keeps
// the dry guitar and the held chord beside it below full scale.
Controls engaged()
{
    Controls c;
    c.engage = true;
    c.output = -6.0f;
    return c;
}

Frames play (const Frames& input, double rate, const Controls& c, bool& holding)
{
    HalvoEngine engine;
    engine.prepare (rate);
    Frames out (input.size());
    holding = true;
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        out[n] = engine.process (input[n], c);
        if (n >= at (captured, rate))
            holding = holding && engine.holding.load();
    }
    return out;
}

double level (const Frames& frames, std::size_t from, std::size_t to, int side)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) frames[n][(std::size_t) side] * frames[n][(std::size_t) side];
    return measure::decibels (sum / (double) (to - from));
}
} // namespace

// What of the output is the dry guitar while the chord is held: the output
// less the output of the same take with the guitar stopped once captured
// (the held layer and the room are the same in both). Against the guitar
// itself, at the output gain: blend takes it down by the mix (−10.5 dB at the
// default mix, the envelope open), full leaves it at unity, off leaves none.
TEST (GuitarSides, DryLevelWhileHoldingForEachChoice)
{
    double rate = 0.0;
    const auto take = recordings::load (chord, rate);
    ASSERT_FALSE (take.empty()) << chord << " (package sonic-pi-samples)";
    const auto input = recordings::excerpt (take, rate, 6.0, 0.0);
    auto stopped = input;
    std::fill (stopped.begin() + (std::ptrdiff_t) at (captured, rate), stopped.end(), std::array<float, 2> {});

    struct Case
    {
        int dry;
        double decibels; // of the dry part against the guitar, less the output gain
    };
    const Case cases[] = {
        { HalvoEngine::Dry::blend, 20.0 * std::log10 (1.0 - Controls {}.mix) },
        { HalvoEngine::Dry::full, 0.0 },
        { HalvoEngine::Dry::off, -300.0 },
    };
    const auto from = at (1.5, rate);
    const auto to = at (5.5, rate);
    for (const auto& k : cases)
    {
        auto c = engaged();
        c.dry = k.dry;
        bool held = false, heldStopped = false;
        const auto out = play (input, rate, c, held);
        const auto wet = play (stopped, rate, c, heldStopped);
        ASSERT_TRUE (held && heldStopped) << "dry " << k.dry;

        Frames dryPart (out.size());
        float peak = 0.0f;
        for (std::size_t n = 0; n < out.size(); ++n)
        {
            dryPart[n] = { out[n][0] - wet[n][0], out[n][1] - wet[n][1] };
            peak = std::max ({ peak, std::abs (out[n][0]), std::abs (out[n][1]) });
        }
        ASSERT_LT (peak, 1.0f) << "dry " << k.dry << ": the bound would cut the sum";
        EXPECT_GT (measure::level (wet, from, to), -40.0) << "dry " << k.dry << ": the chord is held";
        const double part = measure::level (dryPart, from, to) - measure::level (input, from, to) - c.output;
        if (k.dry == HalvoEngine::Dry::off)
            EXPECT_LT (part, -200.0);
        else
            EXPECT_NEAR (part, k.decibels, 0.05) << "dry " << k.dry;
    }
}

// A guitar on the left side only, the right side exact zeros, as a host feeds
// a mono track into a stereo plug-in: "auto" and "left" bring it out centred,
// dry and held, and the capture gate reads it as it reads the guitar on both
// sides. Taken as stereo, it stays on the left.
TEST (GuitarSides, OneSidedGuitarComesOutCentred)
{
    double rate = 0.0;
    const auto take = recordings::load (chord, rate);
    ASSERT_FALSE (take.empty()) << chord << " (package sonic-pi-samples)";
    auto oneSided = recordings::excerpt (take, rate, 3.0, 0.5);
    oneSided.resize (at (6.0, rate));
    auto both = oneSided;
    for (std::size_t n = 0; n < oneSided.size(); ++n)
    {
        oneSided[n][1] = 0.0f;
        both[n][1] = both[n][0];
    }

    const auto gate = [rate] (const Frames& input, int choice) {
        HalvoEngine engine;
        engine.prepare (rate);
        Controls c;
        c.input = choice;
        double sum = 0.0;
        for (std::size_t n = 0; n < at (2.0, rate); ++n)
        {
            engine.process (input[n], c);
            if (n % 1024 == 0)
                sum += engine.inputLevel.load();
        }
        return sum;
    };
    const double real = gate (both, HalvoEngine::Input::stereo);

    struct Case
    {
        int input;
        bool centred;
    };
    for (const auto k : { Case { HalvoEngine::Input::automatic, true },
                          Case { HalvoEngine::Input::left, true },
                          Case { HalvoEngine::Input::stereo, false } })
    {
        auto c = engaged();
        c.input = k.input;
        bool held = false;
        const auto out = play (oneSided, rate, c, held);
        ASSERT_TRUE (held) << "input " << k.input;

        // The dry guitar with the held chord, then the held chord alone.
        for (const auto& [from, to] : { std::pair { 1.0, 3.0 }, std::pair { 4.0, 6.0 } })
        {
            const double left = level (out, at (from, rate), at (to, rate), 0);
            const double right = level (out, at (from, rate), at (to, rate), 1);
            EXPECT_GT (left, -40.0) << "input " << k.input << " from " << from;
            if (k.centred)
                EXPECT_NEAR (right, left, 1.0) << "input " << k.input << " from " << from;
            else
                EXPECT_LT (right, left - 10.0) << "input " << k.input << " from " << from;
        }
        if (k.centred)
            EXPECT_NEAR (gate (oneSided, k.input) / real, 1.0, 1e-3) << "input " << k.input;
        else
            EXPECT_NEAR (gate (oneSided, k.input) / real, std::sqrt (0.5), 1e-3);
    }
}

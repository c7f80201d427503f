#include "EngineSignals.h"
#include "Measure.h"
#include "engine/HalvoEngine.h"
#include "engine/InputSides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// The sides of the input, the dry choice and the bypass: what reaches the
// engine and the output, and that no change among them clicks.
namespace
{
using Controls = HalvoEngine::Controls;
using Frames = measure::Frames;
using Choice = InputSides::Choice;

constexpr double rate = 48000.0;

std::size_t at (double seconds)
{
    return (std::size_t) (seconds * rate);
}

// A sine on each side from start on (from a zero crossing, so that neither
// begins with a step), either side silent at amplitude 0.
Frames sines (float left, float right, double seconds, double start = 0.0)
{
    Frames out (at (seconds));
    for (std::size_t n = at (start); n < out.size(); ++n)
    {
        const double t = (double) (n - at (start)) / rate;
        out[n] = { left * (float) std::sin (signals::twoPi * 220.0 * t),
                   right * (float) std::sin (signals::twoPi * 330.0 * t) };
    }
    return out;
}

Frames run (InputSides& sides, const Frames& input, const std::function<int (std::size_t)>& choice)
{
    Frames out (input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        out[n] = sides.process (input[n][0], input[n][1], choice (n));
    return out;
}

// Runs the input through a fresh engine; before each sample, act may change
// the controls or press a command.
Frames play (const Frames& input, Controls c, const std::function<void (std::size_t, Controls&, HalvoEngine&)>& act)
{
    HalvoEngine engine;
    engine.prepare (rate);
    Frames out (input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        act (n, c, engine);
        out[n] = engine.process (input[n], c);
    }
    return out;
}

// A held 220 Hz sine beside its dry self: engaged from the start, captured
// within the first 0.3 s, the room open.
Controls holding()
{
    Controls c;
    c.engage = true;
    c.attack = 20.0f;
    c.threshold = -40.0f;
    return c;
}

Frames held (Frames input, std::size_t from)
{
    for (std::size_t n = from; n < input.size(); ++n)
        input[n] = {};
    return input;
}
} // namespace

// Each choice's sides, on a stereo input and on a guitar that comes on one
// side only (the other exact zeros), from the first sample: a choice taken
// after a reset, or on a note after silence, holds at once, and automatic
// leaves a stereo input as it is, to the bit.
TEST (InputSides, EachChoiceFeedsTheChosenSides)
{
    enum Source
    {
        fromLeft,
        fromRight,
        average
    };
    struct Case
    {
        int choice;
        float left, right;
        Source outLeft, outRight;
    };
    const Case cases[] = {
        { Choice::automatic, 0.3f, 0.2f, fromLeft, fromRight },  { Choice::automatic, 0.3f, 0.0f, fromLeft, fromLeft },
        { Choice::automatic, 0.0f, 0.2f, fromRight, fromRight }, { Choice::stereo, 0.3f, 0.0f, fromLeft, fromRight },
        { Choice::left, 0.3f, 0.2f, fromLeft, fromLeft },        { Choice::right, 0.3f, 0.2f, fromRight, fromRight },
        { Choice::sum, 0.3f, 0.2f, average, average },           { Choice::count + 3, 0.3f, 0.0f, fromLeft, fromRight },
    };
    const auto pick = [] (Source s, const std::array<float, 2>& in) {
        return s == fromLeft ? in[0] : s == fromRight ? in[1] : 0.5f * in[0] + 0.5f * in[1];
    };

    for (const auto& k : cases)
    {
        InputSides sides;
        sides.prepare (rate);
        // Silence first: a one-sided guitar is found once the other side has
        // been silent for a while, at its first note.
        const auto input = sines (k.left, k.right, 1.0, 0.1);
        const auto out = run (sides, input, [&] (std::size_t) { return k.choice; });
        for (std::size_t n = 0; n < out.size(); ++n)
        {
            ASSERT_EQ (out[n][0], pick (k.outLeft, input[n])) << "choice " << k.choice << ", sample " << n;
            ASSERT_EQ (out[n][1], pick (k.outRight, input[n])) << "choice " << k.choice << ", sample " << n;
        }
    }
}

// A one-sided guitar whose other side comes alive and goes again, then every
// choice in turn: each change crosses over without a step larger than the
// input's own. Between notes (both sides silent) automatic keeps what it
// found.
TEST (InputSides, SwitchingNeverClicks)
{
    // The right side comes and goes where it crosses zero and the left does
    // not, so that a switch without a crossover would step.
    Frames input = sines (0.5f, 0.0f, 4.0, 0.2);
    const auto stereo = sines (0.5f, 0.4f, 4.0);
    for (std::size_t n = at (1.0 + 1.0 / 660.0); n < at (2.0 + 1.0 / 660.0); ++n)
        input[n][1] = stereo[n][1];
    for (std::size_t n = at (2.5); n < at (2.6); ++n)
        input[n] = {};
    const float own = measure::largestStep (input, 0, input.size());

    InputSides sides;
    sides.prepare (rate);
    const auto out = run (sides, input, [] (std::size_t) { return Choice::automatic; });
    EXPECT_LE (measure::largestStep (out, 0, out.size()), own);
    EXPECT_EQ (out[at (0.5)][1], input[at (0.5)][0]) << "one-sided: both sides from the left";
    EXPECT_EQ (out[at (1.5)][1], input[at (1.5)][1]) << "both sides live: stereo";
    EXPECT_EQ (out[at (2.7)][1], input[at (2.7)][0]) << "after the pause: one-sided still";

    InputSides cycling;
    cycling.prepare (rate);
    const auto cycled = run (cycling, stereo, [] (std::size_t n) { return (int) (n / at (0.3013)) % Choice::count; });
    // A crossover between two mixes of the sides moves by at most their
    // difference over the ramp on top of their own steps: a few per cent.
    EXPECT_LE (measure::largestStep (cycled, 0, cycled.size()),
               1.25f * measure::largestStep (stereo, 0, stereo.size()));
}

// The capture gate reads the level of the guitar, not of the guitar beside a
// silent side: a one-sided guitar in automatic (or on its side) reads what it
// reads on both sides, where stereo reads it 3 dB low.
TEST (EngineSides, GateReadsAOneSidedGuitarAtItsLevel)
{
    const auto oneSided = sines (0.3f, 0.0f, 0.5, 0.1);
    Frames both = oneSided;
    for (auto& frame : both)
        frame[1] = frame[0];

    const auto gate = [] (const Frames& input, int choice) {
        HalvoEngine engine;
        engine.prepare (rate);
        Controls c;
        c.input = choice;
        for (const auto& frame : input)
            engine.process (frame, c);
        return 20.0 * std::log10 (engine.inputLevel.load());
    };
    const double real = gate (both, Choice::stereo);
    EXPECT_NEAR (real, 20.0 * std::log10 (0.3 / std::sqrt (2.0)), 0.05);
    EXPECT_DOUBLE_EQ (gate (oneSided, Choice::automatic), real);
    EXPECT_DOUBLE_EQ (gate (oneSided, Choice::left), real);
    EXPECT_NEAR (gate (oneSided, Choice::stereo), real - 3.01, 0.05);
}

// The dry choice changed while a layer is held crosses over: no step larger
// than the largest the output takes with each choice held steady.
TEST (EngineSides, DryChoiceChangesWithoutAClick)
{
    const auto input = sines (0.3f, 0.3f, 3.0);
    float steady = 0.0f;
    for (int dry = 0; dry < HalvoEngine::Dry::count; ++dry)
    {
        auto c = holding();
        c.dry = dry;
        const auto out = play (input, c, [] (std::size_t, Controls&, HalvoEngine&) {});
        steady = std::max (steady, measure::largestStep (out, at (0.5), out.size()));
    }

    const auto out = play (input, holding(), [] (std::size_t n, Controls& c, HalvoEngine&) {
        if (n >= at (0.5))
            c.dry = (int) ((n - at (0.5)) / at (0.2371)) % HalvoEngine::Dry::count;
    });
    EXPECT_LE (measure::largestStep (out, at (0.5), out.size()), steady);
}

// "off" is the wet signal alone: nothing of the guitar reaches the output
// before a capture, and after one the output is the same whether the guitar
// goes on playing or stops.
TEST (EngineSides, DryOffLeavesNoDry)
{
    const auto input = sines (0.3f, 0.3f, 2.0);
    auto idle = holding();
    idle.engage = false;
    idle.dry = HalvoEngine::Dry::off;
    const auto silent = play (input, idle, [] (std::size_t, Controls&, HalvoEngine&) {});
    EXPECT_EQ (measure::largestStep (silent, 0, silent.size()), 0.0f);

    auto c = holding();
    c.dry = HalvoEngine::Dry::off;
    bool captured = false;
    const auto playing = play (input, c, [&] (std::size_t n, Controls&, HalvoEngine& e) {
        if (n == at (0.5))
            captured = e.holding.load();
    });
    ASSERT_TRUE (captured);
    const auto stopped = play (held (input, at (0.5)), c, [] (std::size_t, Controls&, HalvoEngine&) {});
    for (std::size_t n = at (0.5); n < input.size(); ++n)
        ASSERT_EQ (playing[n], stopped[n]) << "sample " << n;
    EXPECT_GT (measure::level (playing, at (1.0), at (2.0)), -30.0);
}

// Bypass on at 1 s and off at 2 s while a layer is held. A click would be a
// step far beyond the signals': the crossfades take none larger than the dry
// guitar's at unity and the held layer's at full added together (a held layer
// cut off at once steps by its whole level). Bypassed with trails off, the
// output is the dry guitar alone; with trails on, the held layer releases and
// what is left of it after the release is far below the dry. When the bypass
// ends the held layer is back at its level.
TEST (EngineSides, BypassCrossfadesAndLosesNothing)
{
    const auto input = sines (0.3f, 0.3f, 3.2);
    const float dryStep = measure::largestStep (input, 0, input.size());
    const double fade = DryPath::fadeSeconds;
    for (const bool trails : { true, false })
    {
        auto c = holding();
        c.trails = trails;
        c.release = 300.0f;
        bool heldThrough = true;
        const auto out = play (input, c, [&] (std::size_t n, Controls& k, HalvoEngine& e) {
            k.bypass = n >= at (1.0) && n < at (2.0);
            if (n > at (0.5))
                heldThrough = heldThrough && e.holding.load();
        });
        const auto context = trails ? "trails on" : "trails off";
        EXPECT_TRUE (heldThrough) << context;

        // Before the bypass the dry is at 1 - mix.
        Frames layer (out.size());
        for (std::size_t n = 0; n < out.size(); ++n)
            layer[n] = { out[n][0] - (1.0f - c.mix) * input[n][0], out[n][1] - (1.0f - c.mix) * input[n][1] };
        const float bound = dryStep + measure::largestStep (layer, at (0.5), at (1.0));
        for (const double edge : { 1.0, 2.0 })
            EXPECT_LE (measure::largestStep (out, at (edge), at (edge + fade) + 1), bound) << context << " at " << edge;

        Frames wet (out.size());
        for (std::size_t n = 0; n < out.size(); ++n)
            wet[n] = { out[n][0] - input[n][0], out[n][1] - input[n][1] };
        const double dry = measure::level (input, at (1.5), at (2.0));
        if (trails)
            EXPECT_LT (measure::level (wet, at (1.9), at (2.0)), dry - 40.0) << context;
        else
            EXPECT_LT (measure::level (wet, at (1.0 + fade) + 1, at (2.0)), dry - 120.0) << context;
        EXPECT_NEAR (measure::level (out, at (2.7), at (3.2)), measure::level (out, at (0.5), at (1.0)), 0.3)
            << context;
    }
}

// Bypassed, the engine takes no new capture, whatever is pressed: a note
// armed for while bypassed is captured once the bypass ends.
TEST (EngineSides, BypassedTakesNoCapture)
{
    const auto input = sines (0.3f, 0.3f, 2.0);
    auto c = holding();
    c.engage = false;
    c.bypass = true;
    int heldAt = -1;
    play (input, c, [&] (std::size_t n, Controls& k, HalvoEngine& e) {
        k.engage = n >= at (0.2);
        k.bypass = n < at (1.0);
        if (n == at (0.6))
            e.arm();
        if (heldAt < 0 && e.holding.load())
            heldAt = (int) n;
    });
    EXPECT_GE (heldAt, (int) at (1.0));
    EXPECT_LT (heldAt, (int) at (1.2));
}

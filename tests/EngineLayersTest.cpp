#include "EngineSignals.h"
#include "HeldOnly.h"
#include "Measure.h"
#include "engine/HalvoEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Frames = std::vector<std::array<float, 2>>;

constexpr double rate = 48000.0;

std::size_t at (double seconds)
{
    return (std::size_t) (seconds * rate);
}

// Notes of a chord, each plucked and stopped after 0.4 s (a 30 ms fade), with
// 0.4 s of silence between them, so that each capture takes one note.
constexpr double pitches[] = { 220.0, 277.18, 329.63, 392.0, 466.16 };
constexpr double spacing = 0.8;

double onset (int note)
{
    return 0.5 + spacing * note;
}

// Notes (frequency, onset) over seconds of input.
Frames notesAt (const std::vector<std::pair<double, double>>& plucks, double seconds)
{
    Frames out (at (seconds));
    for (const auto& [frequency, start] : plucks)
    {
        const signals::Pluck pluck { frequency, start, 0.3f };
        for (std::size_t n = at (start); n < at (start + 0.4) && n < out.size(); ++n)
        {
            const float fade = (float) std::min (1.0, (start + 0.4 - (double) n / rate) / 0.03);
            const auto v = pluck.at ((double) n / rate);
            out[n] = { v[0] * fade, v[1] * fade };
        }
    }
    return out;
}

Frames notes (const std::vector<double>& frequencies, double seconds)
{
    std::vector<std::pair<double, double>> plucks;
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        plucks.emplace_back (frequencies[k], onset ((int) k));
    return notesAt (plucks, seconds);
}

// Only the held layers once the envelope is open, with layers on.
HalvoEngine::Controls layered()
{
    auto c = heldOnly();
    c.engage = true;
    c.layer = true;
    return c;
}

struct Run
{
    Frames out;
    std::vector<int> layers; // the engine's count, per sample
};

// The input, then silence, through a fresh engine, engaged throughout and,
// when rearm, re-armed 0.2 s before each of notes' notes after the first;
// act, if given, runs before each sample.
Run play (const Frames& input,
          double seconds,
          HalvoEngine::Controls c,
          const std::function<void (HalvoEngine&, std::size_t, HalvoEngine::Controls&)>& act = {},
          bool rearm = true)
{
    HalvoEngine engine;
    engine.prepare (rate);
    Run run { Frames (at (seconds)), std::vector<int> (at (seconds)) };
    for (std::size_t n = 0; n < run.out.size(); ++n)
    {
        for (int k = 1; k < 5 && rearm; ++k)
            if (n == at (onset (k) - 0.2))
                engine.arm();
        if (act)
            act (engine, n, c);
        run.out[n] = engine.process (n < input.size() ? input[n] : std::array<float, 2> {}, c);
        run.layers[n] = engine.layers.load();
    }
    return run;
}

double decibelsAt (const Frames& out, double from, double frequency)
{
    return 10.0 * std::log10 (signals::powerAt (out, at (from), at (from + 0.5), frequency, rate) + 1e-30);
}
} // namespace

// The quietest stretch of span samples in [from, to), in steps of half a span.
double quietest (const Frames& frames, std::size_t from, std::size_t to, std::size_t span)
{
    double least = 300.0;
    for (std::size_t n = from; n + span <= to; n += span / 2)
        least = std::min (least, measure::level (frames, n, n + span));
    return least;
}

// The same note held four times over is at most twice as loud as once (+6
// dB), whatever the phases between the captures, and each layer comes in
// without a swell or a dip: the level over each change stays within the
// levels before and after it. Nothing leaves full scale.
TEST (Layers, FourOfTheSameNoteAreNoLouderThanSixDecibelsOverOne)
{
    const auto input = notes ({ 220.0, 220.0, 220.0, 220.0 }, 4.0);
    const auto run = play (input, 5.5, layered());
    EXPECT_EQ (run.layers.back(), 4);

    // The held level once each layer is in: 0.4 s after its note, in the
    // silence before the next.
    std::vector<double> levels;
    for (int k = 1; k < 4; ++k)
        levels.push_back (measure::level (run.out, at (onset (k) - 0.3), at (onset (k) - 0.05)));
    levels.push_back (measure::level (run.out, at (4.8), at (5.5)));
    EXPECT_LE (levels.back() - levels[0], 6.5);
    for (std::size_t k = 1; k < levels.size(); ++k)
    {
        SCOPED_TRACE (::testing::Message() << "layer " << k + 1);
        const auto from = at (onset ((int) k) + 0.4);
        const auto to = at (onset ((int) k + 1) - 0.3);
        EXPECT_LT (measure::loudest (run.out, from, to, at (0.02)), std::max (levels[k - 1], levels[k]) + 1.0);
        EXPECT_GT (quietest (run.out, from, to, at (0.02)), std::min (levels[k - 1], levels[k]) - 1.5);
    }
    float peak = 0.0f;
    for (const auto& frame : run.out)
        peak = std::max ({ peak, std::abs (frame[0]), std::abs (frame[1]) });
    EXPECT_LE (peak, 1.0f);
}

// What a run holds at the end, note by note: the fundamental of each of the
// five pitches, in dB against the loudest of them, over the last 0.5 s.
std::vector<double> held (const Run& run)
{
    const double from = (double) run.out.size() / rate - 0.5;
    std::vector<double> out;
    for (const double f : pitches)
        out.push_back (decibelsAt (run.out, from, f));
    const double top = *std::max_element (out.begin(), out.end());
    for (auto& v : out)
        v -= top;
    return out;
}

// Which of the five notes a run holds at its end: within 12 dB of the
// loudest (the gain law leaves each of n layers 10 log n below one), where a
// note not held is more than 40 dB down.
std::vector<bool> holds (const Run& run)
{
    std::vector<bool> out;
    for (const double v : held (run))
    {
        EXPECT_TRUE (v > -12.0 || v < -40.0) << "a note neither held nor gone: " << v << " dB";
        out.push_back (v > -12.0);
    }
    return out;
}

// The largest step of the output over [from, to) against the held sound's own
// before from and after to: a layer comes and goes without a click.
float stepRatio (const Run& run, double from, double to)
{
    const float own = std::max (measure::largestStep (run.out, at (from - 0.3), at (from)),
                                measure::largestStep (run.out, at (to), std::min (at (to + 0.3), run.out.size())));
    return measure::largestStep (run.out, at (from), at (to)) / own;
}

// Chords of up to five notes, each re-armed for, with layers on and off: on,
// each note is added, a fifth drops the oldest, and undo drops the newest (an
// undo of the last layer releases it: nothing is held once it has faded);
// off, each replaces the one before.
TEST (Layers, AddedDroppedAndUndone)
{
    struct Case
    {
        const char* name;
        int notes;
        bool layer;
        int undos; // pressed 0.3 s apart after the last note has been captured
        std::vector<bool> held;
        int layers;
    };
    const Case cases[] = {
        { "three notes", 3, true, 0, { true, true, true, false, false }, 3 },
        { "a fifth drops the oldest", 5, true, 0, { false, true, true, true, true }, 4 },
        { "undo drops the newest", 3, true, 1, { true, true, false, false, false }, 2 },
        { "undo twice", 3, true, 2, { true, false, false, false, false }, 1 },
        { "undo of the last layer", 1, true, 1, { false, false, false, false, false }, 0 },
        { "layers off", 3, false, 0, { false, false, true, false, false }, 1 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto c = layered();
        c.layer = k.layer;
        c.release = 300.0f;
        const std::vector<double> frequencies (pitches, pitches + k.notes);
        const double last = onset (k.notes - 1) + 0.45;
        const double end = last + 0.3 * k.undos + 1.5;
        const auto run = play (notes (frequencies, end), end, c, [&] (HalvoEngine& engine, std::size_t n, auto&) {
            for (int u = 0; u < k.undos; ++u)
                if (n == at (last + 0.3 * u))
                    engine.undoLayer();
        });
        EXPECT_EQ (run.layers.back(), k.layers);
        if (k.layers == 0)
            EXPECT_LT (measure::level (run.out, run.out.size() - at (0.5), run.out.size()), -120.0);
        else
            EXPECT_EQ (holds (run), k.held);
        for (int u = 0; u < k.undos; ++u)
            EXPECT_LE (stepRatio (run, last + 0.3 * u, last + 0.3 * u + 0.3), 1.2f) << "undo " << u + 1;
        if (k.notes == 5)
            EXPECT_LE (stepRatio (run, onset (4), onset (4) + 0.6), 1.2f);
    }
}

// KILL clears every layer: the output is silent from the end of its 4 ms fade,
// and the next capture holds only the new note, as the first layer.
TEST (Layers, KillClearsEveryLayer)
{
    const double kill = onset (2) + 0.45;
    const auto run = play (notes ({ pitches[0], pitches[1], pitches[2], pitches[3] }, 4.0),
                           4.0,
                           layered(),
                           [&] (HalvoEngine& engine, std::size_t n, auto&) {
                               if (n == at (kill))
                                   engine.panic();
                           });
    EXPECT_EQ (run.layers[at (kill)], 0);
    for (std::size_t n = at (kill + 0.005); n < at (onset (3)); ++n)
        ASSERT_EQ (run.out[n], (std::array<float, 2> {})) << "at " << (double) n / rate << " s";
    EXPECT_EQ (run.layers.back(), 1);
    EXPECT_EQ (holds (run), (std::vector<bool> { false, false, false, true, false }));
}

// With layers on, engaging again while the held sound still sounds (let go
// for 0.1 s) keeps it and adds the next note; once it has released below
// -60 dB (let go for 2 s), engaging starts afresh. Follow refreshes only the
// newest layer: a third note played without re-capture replaces the second.
TEST (Layers, EngagingAgainAndFollow)
{
    struct Case
    {
        const char* name;
        double released; // seconds let go from 1 s on, then engaged again
        bool follow;
        std::vector<bool> held;
        int layers;
    };
    const Case cases[] = {
        { "engaged again while sounding", 0.1, false, { true, true, false, false, false }, 2 },
        { "engaged again after the release", 2.0, false, { false, true, false, false, false }, 1 },
        { "follow", 0.0, true, { true, false, true, false, false }, 2 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto c = layered();
        c.follow = k.follow;
        const double second = 1.3 + k.released;
        const double third = second + 0.8;
        const auto input =
            notesAt ({ { pitches[0], 0.5 }, { pitches[1], second }, { pitches[2], third } }, third + 1.2);
        const auto run = play (
            input,
            third + 1.2,
            c,
            [&] (HalvoEngine& engine, std::size_t n, auto& controls) {
                controls.engage = ! (n >= at (1.0) && n < at (1.0 + k.released));
                if (k.follow && n == at (second - 0.2))
                    engine.arm();
            },
            false);
        EXPECT_EQ (run.layers.back(), k.layers);
        EXPECT_EQ (holds (run), k.held);
    }
}

// What is held, saved and restored into a fresh engine, sounds again from that
// engine's first hop and is, once the overlap-add has filled (three hops on),
// the very sound the saved engine goes on making from its next hop (with the
// room closed: the room's tail is not saved). A sound saved while engaged
// holds without an engage in the restored one.
TEST (Layers, RestoredIntoAFreshEngineTheHeldSoundGoesOnExactly)
{
    auto c = layered();
    c.harmonics = 0.4f;
    c.y = 0.5f;
    const auto input = notes ({ pitches[0], pitches[2] }, 2.0);
    HalvoEngine saved;
    saved.prepare (rate);
    std::size_t n = 0;
    for (; n < at (3.0) + 100; ++n)
    {
        if (n == at (onset (1) - 0.2))
            saved.arm();
        saved.process (n < input.size() ? input[n] : std::array<float, 2> {}, c);
    }
    ASSERT_EQ (saved.layers.load(), 2);
    auto hold = std::make_unique<HalvoEngine::Hold>();
    saved.save (*hold);
    ASSERT_EQ (hold->count, 2);
    EXPECT_TRUE (hold->engaged);

    HalvoEngine restored;
    restored.prepare (rate);
    restored.restore (*hold);
    EXPECT_EQ (restored.layers.load(), 2);
    EXPECT_TRUE (restored.holding.load());

    // The saved engine's next hop falls on the sample whose count since its
    // reset is one short of a multiple of the hop; a fresh engine's first, on
    // the window's last sample.
    auto released = c;
    released.engage = false;
    const int hop = HalvoEngine::hopSize;
    const auto next = (std::size_t) ((n + 1 + hop - 1) / hop * hop - 1);
    for (; n < next; ++n)
        saved.process ({}, c);
    Frames a, b;
    for (int i = 0; i < HalvoEngine::fftSize - 1; ++i)
        restored.process ({}, released);
    for (int i = 0; i < 4 * hop + 48000; ++i)
    {
        a.push_back (saved.process ({}, c));
        b.push_back (restored.process ({}, released));
    }
    EXPECT_GT (measure::level (b, 0, (std::size_t) hop), -60.0);
    for (std::size_t i = 3 * (std::size_t) hop; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "at " << i << " samples from the hop";
}

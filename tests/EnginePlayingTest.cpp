#include "EngineSignals.h"
#include "HeldOnly.h"
#include "Measure.h"
#include "engine/HalvoEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

// The held sound as a guitarist plays it: engage and then pluck, re-capture
// while holding, follow a phrase and stop, bend with X, kill. Each rule is
// measured on what comes out, against a capture made on the steady part of
// the same note.
namespace
{
using Controls = HalvoEngine::Controls;
using Frames = measure::Frames;

constexpr double rate = 48000.0;

std::size_t at (double seconds, double r = rate)
{
    return (std::size_t) (seconds * r);
}

struct Take
{
    Frames out;
    double captured = -1.0; // seconds, when holding first went on
};

// Runs the input through a fresh engine; before each sample, act may change
// the controls or press a command.
Take play (const Frames& input,
           Controls c,
           const std::function<void (std::size_t, Controls&, HalvoEngine&)>& act,
           double r = rate)
{
    HalvoEngine engine;
    engine.prepare (r);
    Take take { Frames (input.size()) };
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        act (n, c, engine);
        take.out[n] = engine.process (input[n], c);
        if (take.captured < 0.0 && engine.holding.load())
            take.captured = (double) n / r;
    }
    return take;
}

Frames cut (Frames frames, double from, double r = rate)
{
    std::fill (frames.begin() + (std::ptrdiff_t) std::min (frames.size(), at (from, r)),
               frames.end(),
               std::array<float, 2> {});
    return frames;
}

// The level of 50 ms stretches over [from, to): the largest minus the smallest.
double wobble (const Frames& frames, std::size_t from, std::size_t to)
{
    double lo = 1e9, hi = -1e9;
    for (std::size_t n = from; n + at (0.05) <= to; n += at (0.05))
    {
        const double l = measure::level (frames, n, n + at (0.05));
        lo = std::min (lo, l);
        hi = std::max (hi, l);
    }
    return hi - lo;
}
} // namespace

// Engaged first, then plucked after silence or room noise, at every phase of
// the onset on the hop grid: the held layer is the note, as a capture made on
// its steady part holds it (engaged 0.3 s into the note), in level, in the
// pitch of its partials and in how little lies between them. The capture
// waits until the window it takes and the one before lie wholly in the note,
// and comes within 400 ms of the onset.
TEST (EngagedThenPlucked, HoldsTheNoteAtEveryHopPhase)
{
    struct Case
    {
        float gate; // dB
        double attack; // dBFS
        double room; // dBFS rms before and under the note
        int period; // of the string, samples
        double rate;
        int phases; // onsets 1024 / phases samples apart on the hop grid
    };
    const Case cases[] = {
        { -60.0f, -40.0, -300.0, 218, 48000.0, 16 }, { -60.0f, -40.0, -70.0, 218, 48000.0, 16 },
        { -40.0f, -12.0, -70.0, 109, 48000.0, 16 },  { -20.0f, 0.0, -300.0, 218, 48000.0, 16 },
        { -50.0f, -20.0, -70.0, 300, 44100.0, 4 },   { -50.0f, -20.0, -70.0, 400, 96000.0, 4 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (::testing::Message()
                      << "gate " << k.gate << " attack " << k.attack << " room " << k.room << " at " << k.rate);
        signals::String string;
        string.period = k.period;
        string.attack = k.attack;
        string.room = k.room;
        string.decay = 20.0;
        const double f0 = string.frequency (k.rate);
        const auto held = [&] (const Take& t) {
            return std::pair { at (t.captured + 0.2, k.rate), at (t.captured + 0.7, k.rate) };
        };

        // The reference: engaged on the note's steady part.
        string.onset = 0.3;
        const auto note = string.render (1.8, k.rate);
        const auto steady = play (
            note,
            heldOnly (k.gate),
            [&] (std::size_t n, Controls& c, HalvoEngine&) { c.engage = n >= at (0.6, k.rate); },
            k.rate);
        ASSERT_GT (steady.captured, 0.0);
        const auto [sa, sb] = held (steady);
        const auto steadySpectrum = measure::spectrum (steady.out, sa, sb);
        const double steadyLevel = measure::level (steady.out, sa, sb);
        const double steadyOff = measure::offPartials (steadySpectrum, k.rate, f0);
        auto exact = measure::partials (steadySpectrum, k.rate, f0);
        for (std::size_t p = 0; p < exact.size(); ++p)
            exact[p].frequency = (double) (p + 1) * f0;
        EXPECT_LT (measure::worstCents (measure::partials (steadySpectrum, k.rate, f0), exact), 10.0);

        for (int phase = 0; phase < k.phases; ++phase)
        {
            SCOPED_TRACE (::testing::Message() << "phase " << phase);
            const double hop = HalvoEngine::hopSize / k.rate;
            string.onset = 0.3 + hop * phase / k.phases;
            const auto take = play (
                string.render (1.8, k.rate),
                heldOnly (k.gate),
                [] (std::size_t, Controls& c, HalvoEngine&) { c.engage = true; },
                k.rate);
            ASSERT_GT (take.captured, 0.0);
            EXPECT_GE (take.captured - string.onset, (HalvoEngine::fftSize + HalvoEngine::hopSize) / k.rate);
            EXPECT_LE (take.captured - string.onset, 0.4);

            const auto [a, b] = held (take);
            const auto spectrum = measure::spectrum (take.out, a, b);
            EXPECT_NEAR (measure::level (take.out, a, b), steadyLevel, 3.0);
            EXPECT_LT (measure::worstCents (measure::partials (spectrum, k.rate, f0), exact), 10.0);
            EXPECT_LT (measure::offPartials (spectrum, k.rate, f0), steadyOff + 3.0);
        }
    }
}

// RE-CAPTURE while a note is held, pressed while the next note rings or just
// before it is plucked: over the change the level rises by no more than 3 dB
// above the louder of the two held sounds, and a window after the new
// capture the new sound alone is heard.
TEST (ReCapture, CrossesOverWithoutABurst)
{
    struct Case
    {
        double first; // attack of the held note, dBFS
        double second; // and of the one captured next
        double press; // seconds after the second note's onset (before it when negative)
    };
    const Case cases[] = {
        { -6.0, -30.0, 0.4 }, { -30.0, -6.0, 0.4 }, { -12.0, -12.0, 0.4 }, { -6.0, -30.0, -0.2 }, { -30.0, -6.0, -0.2 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (::testing::Message() << k.first << " then " << k.second << " dBFS, pressed at " << k.press);
        signals::String a, b;
        a.onset = 0.2;
        a.attack = k.first;
        a.decay = 20.0;
        b.onset = 1.5;
        b.attack = k.second;
        b.period = 163;
        b.seed = 7;
        b.decay = 20.0;
        auto input = cut (a.render (3.5, rate), b.onset);
        const auto second = b.render (3.5, rate);
        for (std::size_t n = 0; n < input.size(); ++n)
            for (std::size_t c = 0; c < 2; ++c)
                input[n][c] += second[n][c];

        const std::size_t press = at (b.onset + k.press);
        double recaptured = -1.0;
        const auto take = play (input, heldOnly (-60.0f), [&] (std::size_t n, Controls& c, HalvoEngine& e) {
            c.engage = n >= at (0.7);
            if (n == press)
                e.arm();
            if (n > press && recaptured < 0.0 && ! e.armed.load())
                recaptured = (double) n / rate;
        });
        ASSERT_GT (recaptured, 0.0);

        const double old = measure::level (take.out, press - at (0.3), press);
        const double settled = recaptured + (double) HalvoEngine::fftSize / rate;
        const double now = measure::level (take.out, at (settled), at (settled + 0.5));
        EXPECT_LE (measure::loudest (take.out, press, at (settled + 0.5), at (0.01)), std::max (old, now) + 3.0);
        EXPECT_LT (wobble (take.out, at (settled), at (settled + 0.5)), 1.0) << "the new sound alone";
    }
}

// FOLLOW through a note and stop, in every character: the frozen layer is
// the note's body, within 4 dB of a capture made on the note's steady part
// and as steady as it; stopping gives no swell over 3 dB and no step larger
// than the held layer's own. A stopped string, a short staccato note and a
// note left to die away through the gate.
TEST (Follow, FreezesTheNotesBody)
{
    struct Case
    {
        double stop; // seconds after the onset the string is stopped (0: it dies away)
        double decay; // 60 dB, seconds
    };
    const Case cases[] = { { 0.6, 20.0 }, { 0.25, 20.0 }, { 0.0, 1.0 } };
    constexpr float gate = -50.0f;

    for (int mode = 0; mode < Character::count; ++mode)
        for (const auto& k : cases)
        {
            SCOPED_TRACE (::testing::Message() << characters[(std::size_t) mode].name << ", stopped at " << k.stop);
            signals::String string;
            string.onset = 0.3;
            string.attack = -12.0;
            string.decay = k.decay;
            const auto note = string.render (3.0, rate);
            const double end = k.stop > 0.0 ? string.onset + k.stop : 2.0;
            auto c = heldOnly (gate);
            c.mode = mode;

            auto followed = c;
            followed.follow = true;
            const auto take = play (k.stop > 0.0 ? cut (note, end) : note,
                                    followed,
                                    [] (std::size_t, Controls& x, HalvoEngine&) { x.engage = true; });
            const auto steady =
                play (note, c, [] (std::size_t n, Controls& x, HalvoEngine&) { x.engage = n >= at (0.5); });
            ASSERT_GT (take.captured, 0.0);
            ASSERT_GT (steady.captured, 0.0);

            const auto from = at (end + 0.3), to = at (end + 0.8);
            const auto steadyFrom = at (steady.captured + 0.3);
            EXPECT_NEAR (measure::level (take.out, from, to),
                         measure::level (steady.out, steadyFrom, steadyFrom + (to - from)),
                         4.0);
            EXPECT_LT (wobble (take.out, from, to), wobble (steady.out, steadyFrom, steadyFrom + (to - from)) + 1.0);
            if (k.stop > 0.0)
            {
                const double before = measure::level (take.out, at (end - 0.1), at (end));
                EXPECT_LT (measure::loudest (take.out, at (end), at (end + 0.3), at (0.01)), before + 3.0);
                EXPECT_LE (measure::largestStep (take.out, at (end), at (end + 0.3)),
                           1.1f * measure::largestStep (take.out, at (end - 0.3), at (end)));
            }
        }
}

// Every character holds every note the gate admits: even a soft one, whose
// capture's gain is at its bound, and at full Y, where Fracture's steps are
// coarsest, each character's held layer is within 12 dB of Anchor's.
TEST (Characters, HoldEveryNoteTheGateAdmits)
{
    struct Case
    {
        double attack;
        float gate;
        float y;
    };
    const Case cases[] = { { -46.0, -70.0f, 0.3f }, { -46.0, -70.0f, 1.0f }, { -12.0, -50.0f, 1.0f } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (::testing::Message() << "attack " << k.attack << " y " << k.y);
        signals::String string;
        string.attack = k.attack;
        string.decay = 20.0;
        const auto note = string.render (2.0, rate);
        double anchor = 0.0;
        for (int mode = 0; mode < Character::count; ++mode)
        {
            auto c = heldOnly (k.gate);
            c.mode = mode;
            c.y = k.y;
            const auto take = play (note, c, [] (std::size_t, Controls& x, HalvoEngine&) { x.engage = true; });
            ASSERT_GT (take.captured, 0.0);
            const double level = measure::level (take.out, at (take.captured + 0.3), at (take.captured + 1.0));
            if (mode == Character::anchor)
                anchor = level;
            EXPECT_GT (level, anchor - 12.0) << characters[(std::size_t) mode].name;
        }
    }
}

// Bending with X keeps the level: across x from 0.3 to 0.7 (bend 12) the held
// layer stays within 2 dB of its level at 0.5, for a string and for pure
// tones between bins, and the string's partials move by the bend exactly.
TEST (Bend, KeepsTheLevel)
{
    struct Source
    {
        const char* name;
        Frames input;
        double f0;
    };
    signals::String string;
    string.onset = 0.0;
    string.decay = 20.0;
    auto tone = [] (double f) {
        Frames out (at (1.0));
        for (std::size_t n = 0; n < out.size(); ++n)
        {
            const auto v = (float) (0.3 * std::sin (signals::twoPi * f * (double) n / rate));
            out[n] = { v, v };
        }
        return out;
    };
    const Source sources[] = { { "string", cut (string.render (1.0, rate), 0.5), string.frequency (rate) },
                               { "tone at 330 Hz", tone (330.0), 330.0 },
                               { "tone at 1234.5 Hz", tone (1234.5), 1234.5 } };

    for (const auto& s : sources)
    {
        auto render = [&] (float x) {
            auto c = heldOnly (-50.0f);
            c.engage = true;
            c.x = x;
            Frames input = s.input;
            input.resize (at (2.5));
            return play (input, c, [] (std::size_t, Controls&, HalvoEngine&) {}).out;
        };
        const auto from = at (1.5), to = at (2.1);
        const auto centre = render (0.5f);
        const double level = measure::level (centre, from, to);
        const auto unbent = measure::partials (measure::spectrum (centre, from, to), rate, s.f0, 4);
        for (const float x : { 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.55f, 0.6f, 0.65f, 0.7f })
        {
            SCOPED_TRACE (::testing::Message() << s.name << " at x " << x);
            const auto out = render (x);
            EXPECT_NEAR (measure::level (out, from, to), level, 2.0);
            const double ratio = std::exp2 (12.0 * (x - 0.5) * 2.0 / 12.0);
            auto bent = unbent;
            for (auto& p : bent)
                p.frequency *= ratio;
            EXPECT_LT (measure::worstCents (
                           measure::partials (measure::spectrum (out, from, to), rate, ratio * s.f0, 4), bent),
                       3.0);
        }
    }
}

// KILL fades out over a few milliseconds instead of one sample: with the dry
// guitar still playing beside a held note, no step in the output is larger
// than the dry signal's own, and after the fade the output is the dry signal.
TEST (Kill, FadesOutWithoutAClick)
{
    for (const float space : { 0.0f, 0.6f })
    {
        SCOPED_TRACE (::testing::Message() << "space " << space);
        Frames input (at (2.0));
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            const auto v = (float) (0.3 * std::sin (signals::twoPi * 220.0 * (double) n / rate));
            input[n] = { v, v };
        }
        auto c = heldOnly (-50.0f);
        c.mix = 0.7f;
        c.space = space;
        const std::size_t press = at (1.5);
        const auto take = play (input, c, [&] (std::size_t n, Controls& x, HalvoEngine& e) {
            x.engage = n < press;
            if (n == press)
                e.panic();
        });
        ASSERT_GT (take.captured, 0.0);
        EXPECT_LE (measure::largestStep (take.out, press, press + at (0.01)),
                   measure::largestStep (input, at (1.0), press));
        for (std::size_t n = press + at (0.005); n < press + at (0.1); ++n)
            ASSERT_EQ (take.out[n][0], input[n][0]) << "sample " << n - press << " after the press";
    }
}

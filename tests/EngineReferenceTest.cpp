#include "EngineSignals.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using Controls = HalvoEngine::Controls;

// A played phrase: notes, holds with bends and motion, a follow passage, a
// release, a re-engage, a recapture while sustaining and a panic. The
// controls for time t (seconds); the caller adds arm and panic at their times.
Controls score (double t, int mode)
{
    Controls c;
    c.mode = mode;
    c.y = 0.7f;
    c.harmonics = 0.5f;
    c.motion = 0.6f;
    c.space = 0.6f;
    c.attack = 20.0f;
    c.release = 400.0f;
    c.engage = (t > 0.05 && t < 2.4) || (t > 2.9 && t < 5.3) || t > 5.6;
    c.follow = t > 1.6 && t < 2.2;
    // Bends up and down while holding, and a different range later on.
    c.x = (float) (0.5 + 0.45 * std::sin (1.3 * t) * std::min (1.0, t));
    c.bend = t < 3.0 ? 12.0f : 7.0f;
    if (t > 4.5)
        c.y = 0.1f;
    return c;
}

struct Case
{
    int mode;
    double rate;
};
} // namespace

// The engine is optimised; the reference is the plain reading it started
// from. Both render the same phrase and must agree sample by sample.
TEST (EngineAgainstReference, SamePhraseSameOutput)
{
    // Every character at 48 kHz, and two at other rates.
    std::vector<Case> cases;
    for (int mode = 0; mode < Character::count; ++mode)
        cases.push_back ({ mode, 48000.0 });
    cases.push_back ({ Character::halo, 44100.0 });
    cases.push_back ({ Character::fracture, 96000.0 });
    const std::vector<signals::Pluck> notes {
        { 196.0, 0.3, 0.4f }, { 293.7, 1.0, 0.3f }, { 146.8, 1.7, 0.5f },  { 220.0, 1.9, 0.3f },
        { 329.6, 3.2, 0.4f }, { 110.0, 4.1, 0.5f }, { 246.9, 5.8, 0.05f },
    };
    constexpr double seconds = 6.5;

    for (const auto& k : cases)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << k.mode << " at " << k.rate);
        const auto input = signals::render (notes, seconds, k.rate);
        HalvoEngine fast;
        ReferenceEngine plain;
        // A host may prepare again at another rate: the engine prepared
        // before, holding a sound, must start the phrase as a fresh one does.
        fast.prepare (k.rate == 96000.0 ? 44100.0 : 96000.0);
        for (std::size_t n = 0; n < 6000; ++n)
            fast.process (input[n], score (1.0, k.mode));
        fast.prepare (k.rate);
        plain.prepare (k.rate);

        float worst = 0.0f;
        std::size_t worstAt = 0;
        int over = 0;
        int armedCaptures = 0;
        bool wasArmed = false;
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            const double t = (double) n / k.rate;
            if (n == (std::size_t) (4.0 * k.rate))
            {
                fast.arm();
                plain.arm();
            }
            if (n == (std::size_t) (5.45 * k.rate))
            {
                fast.panic();
                plain.panic();
            }
            const auto c = score (t, k.mode);
            const auto a = fast.process (input[n], c);
            const auto b = plain.process (input[n], c);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float d = std::abs (a[(size_t) ch] - b[(size_t) ch]);
                over += d > 1e-4f ? 1 : 0;
                if (d > worst)
                {
                    worst = d;
                    worstAt = n;
                }
            }
            ASSERT_EQ (fast.holding.load(), plain.holding.load()) << "sample " << n;
            ASSERT_EQ (fast.armed.load(), plain.armed.load()) << "sample " << n;
            const bool armed = plain.armed.load();
            armedCaptures += wasArmed && ! armed && plain.holding.load() ? 1 : 0;
            wasArmed = armed;
        }
        if (k.mode != Character::fracture)
        {
            EXPECT_LE (worst, 1e-4f) << "at sample " << worstAt;
        }
        else
        {
            // Fracture rounds the held layer to steps of 1/steps: where the
            // plain engine's value lies within a rounding error of a step's
            // edge, the fast one may land on the neighbouring step. Such flips
            // stay rare and no larger than one step after the level stage
            // (under 0.02 at this level and mix); all else agrees as above.
            // Their number follows how far the engines drift apart: every bin
            // of a region advances at its peak's frequency, so the fast
            // arctangent's error in that one estimate (2.8e-7 rad) moves the
            // region as a whole instead of averaging out over its bins, by up
            // to some 3e-5 over a held second.
            EXPECT_LE (over, (int) (input.size() / 250)) << "samples over 1e-4";
            EXPECT_LE (worst, 0.02f) << "at sample " << worstAt;
        }
        EXPECT_EQ (armedCaptures, 4);
    }
}

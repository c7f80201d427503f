#include "EngineProbe.h"
#include "EngineSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Controls = HalvoEngine::Controls;
using Frames = std::vector<std::array<float, 2>>;

constexpr double rate = 48000.0;

// An engine holding a plucked note with the room fully open, fed nothing
// but silence from the capture on.
struct Holding : ::testing::Test
{
    HalvoEngine engine;
    Controls c;

    void SetUp() override
    {
        engine.prepare (rate);
        c.engage = true;
        c.space = 1.0f;
        c.mix = 1.0f;
        c.release = 50.0f;
        const signals::Pluck pluck { 196.0, 0.0, 0.5f };
        for (int n = 0; n < 5120; ++n)
            engine.process (pluck.at (n / rate), c);
        ASSERT_TRUE (engine.holding.load());
        run (48000);
    }

    Frames run (int samples)
    {
        Frames out ((std::size_t) samples);
        for (auto& frame : out)
            frame = engine.process ({}, c);
        return out;
    }
};
} // namespace

// After a release the held layer is gone within a few tens of milliseconds,
// while the room rings on and dies away over seconds. Without the room the
// same release falls silent.
TEST_F (Holding, RoomTailRingsOnAfterAReleaseAndDecays)
{
    c.engage = false;
    const auto tail = run (4 * 48000);
    const auto at = [&] (double seconds) {
        const auto from = (std::size_t) (seconds * rate);
        return signals::level (tail, from, from + 4800);
    };

    EXPECT_GT (at (0.3), 1e-3);
    EXPECT_LT (at (1.0), at (0.3));
    EXPECT_LT (at (2.0), at (1.0));
    EXPECT_LT (at (3.5), 0.1 * at (0.3));
    EXPECT_LT (at (3.5), 1e-3);

    // The same release with the room closed: nothing but the fading layer.
    HalvoEngine dry;
    dry.prepare (rate);
    c.engage = true;
    c.space = 0.0f;
    const signals::Pluck pluck { 196.0, 0.0, 0.5f };
    for (int n = 0; n < 5120 + 48000; ++n)
        dry.process (pluck.at (n / rate), c);
    c.engage = false;
    float loudest = 0.0f;
    for (int n = 0; n < 48000; ++n)
    {
        const auto out = dry.process ({}, c);
        if (n >= (int) (0.3 * rate))
            loudest = std::max (loudest, std::abs (out[0]));
    }
    EXPECT_LT (loudest, 1e-6f);
}

// panic silences the room within its few milliseconds of fade, falling all
// the way: not one sample of the old tail comes back afterwards, neither
// while the lines are muted nor when they are read again.
TEST_F (Holding, PanicSilencesTheRoomAfterItsFade)
{
    c.engage = false;
    const auto tail = run (24000);
    ASSERT_GT (signals::level (tail, 19200, 24000), 1e-3);

    engine.panic();
    const auto fade = (std::size_t) std::lround (halvo::killSeconds * rate);
    const auto n4 = EngineProbe::roomLength (engine, 3);
    const auto after = run ((int) (2 * n4));
    float lastPeak = 0.0f, fadePeak = 0.0f;
    for (std::size_t n = tail.size() - 480; n < tail.size(); ++n)
        lastPeak = std::max (lastPeak, std::abs (tail[n][0]));
    for (std::size_t n = 0; n < after.size(); ++n)
    {
        if (n + 1 < fade)
        {
            fadePeak = std::max (fadePeak, std::abs (after[n][0]));
            continue;
        }
        ASSERT_EQ (after[n][0], 0.0f) << "sample " << n << " (the fade is " << fade << ")";
        ASSERT_EQ (after[n][1], 0.0f) << "sample " << n;
    }
    EXPECT_LE (fadePeak, lastPeak);
}

// A new note after a panic is heard in the room again once its shortest line
// comes round: the muting does not outlast the lines.
TEST_F (Holding, RoomReturnsForTheNextNoteAfterPanic)
{
    engine.panic();
    c.engage = false; // as the processor does on a panic
    const auto n1 = EngineProbe::roomLength (engine, 0);

    // The next note, engaged as it rings, is captured once it has settled.
    const signals::Pluck pluck { 196.0, 0.0, 0.5f };
    for (int n = 0; n < (int) (0.5 * rate) && ! engine.holding.load(); ++n)
    {
        c.engage = n >= 3072;
        engine.process (pluck.at (n / rate), c);
    }
    ASSERT_TRUE (engine.holding.load());
    run (24000);
    c.engage = false;
    const auto tail = run (24000);
    EXPECT_GT (signals::level (tail, 19200, 24000), 1e-3) << "N1 " << n1;
}

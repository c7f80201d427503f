/*
 * Drives the editor's pad with synthetic mouse events and reads the effect back as raw parameter
 * values, so the path from pointer to processor is tested as a whole. A press sets x and y and
 * acts on engage, drags move x and y, and a release ends the press; how engage ends depends on
 * latch. The last tests count host gestures, including when the editor closes in the middle of a
 * press.
 */
#include "EditorProbe.h"
#include "PadMouse.h"

namespace
{
juce::MouseEvent at (juce::Component& pad, float x, float y)
{
    return padMouse (pad, { x, y });
}

struct Pad : EditorFixture
{
    // Bound to the editor that the fixture opens, so it serves only while that editor lives.
    HalvoPad& pad = probe.pad();

    void press (float x, float y) { pad.mouseDown (at (pad, x, y)); }
    void drag (float x, float y) { pad.mouseDrag (at (pad, x, y)); }
    void lift (float x, float y) { pad.mouseUp (at (pad, x, y)); }
    void tap (float x, float y)
    {
        press (x, y);
        lift (x, y);
    }
};
} // namespace

// The editor's pad is 620 x 372 with a 16-pixel margin: the inner area runs
// from (16, 16) to (604, 356), y growing upward.
TEST_F (Pad, PressMapsTheInnerAreaToXAndY)
{
    struct Case
    {
        float px, py, x, y;
    };
    // The inner area is 588 wide and 340 high. Pixel (163, 271) gives x = (163 - 16) / 588 = 0.25
    // and y = (356 - 271) / 340 = 0.25.
    const Case cases[] = {
        { 16.0f, 356.0f, 0.0f, 0.0f }, // bottom-left corner
        { 604.0f, 16.0f, 1.0f, 1.0f }, // top-right corner
        { 310.0f, 186.0f, 0.5f, 0.5f }, // centre
        { 163.0f, 271.0f, 0.25f, 0.25f }, { 5.0f, 5.0f, 0.0f, 1.0f }, // in the margin: the nearest edges
        { 615.0f, 366.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        tap (c.px, c.py);
        EXPECT_NEAR (raw ("x"), c.x, 1e-6f) << c.px << ", " << c.py;
        EXPECT_NEAR (raw ("y"), c.y, 1e-6f) << c.px << ", " << c.py;
    }
}

TEST_F (Pad, DragFollowsThePointerAndClampsOutsideButReleaseDoesNotMove)
{
    press (310.0f, 186.0f);
    drag (163.0f, 101.0f);
    EXPECT_NEAR (raw ("x"), 0.25f, 1e-6f);
    EXPECT_NEAR (raw ("y"), 0.75f, 1e-6f);
    drag (-200.0f, 900.0f);
    EXPECT_EQ (raw ("x"), 0.0f);
    EXPECT_EQ (raw ("y"), 0.0f);
    // This corner would read as 1, 1 if a release also moved the values.
    lift (604.0f, 16.0f);
    EXPECT_EQ (raw ("x"), 0.0f);
    EXPECT_EQ (raw ("y"), 0.0f);

    // Without a press, drags and releases do nothing.
    drag (310.0f, 186.0f);
    lift (310.0f, 186.0f);
    EXPECT_EQ (raw ("x"), 0.0f);
    EXPECT_EQ (raw ("engage"), 0.0f);
}

TEST_F (Pad, LatchOffIsMomentaryLatchOnToggles)
{
    press (310.0f, 186.0f);
    EXPECT_EQ (raw ("engage"), 1.0f);
    drag (320.0f, 186.0f);
    EXPECT_EQ (raw ("engage"), 1.0f);
    lift (320.0f, 186.0f);
    EXPECT_EQ (raw ("engage"), 0.0f);

    // With latch on, the press does the toggling and the release leaves engage alone, so it takes
    // a second press to turn it off.
    processor.set ("latch", 1.0f);
    press (310.0f, 186.0f);
    EXPECT_EQ (raw ("engage"), 1.0f);
    lift (310.0f, 186.0f);
    EXPECT_EQ (raw ("engage"), 1.0f);
    press (310.0f, 186.0f);
    EXPECT_EQ (raw ("engage"), 0.0f);
    lift (310.0f, 186.0f);
    EXPECT_EQ (raw ("engage"), 0.0f);
}

TEST_F (Pad, EachPressIsOneGesturePerParameter)
{
    for (const float latch : { 0.0f, 1.0f })
    {
        processor.set ("latch", latch);
        // A new counter for each latch setting starts from zero, after latch itself has been set.
        GestureCounter gestures (processor);
        press (100.0f, 100.0f);
        for (const std::string id : { "x", "y", "engage" })
        {
            EXPECT_EQ (gestures.begins[id], 1) << id << " latch " << latch;
            EXPECT_EQ (gestures.ends[id], 0) << id << " latch " << latch;
        }
        for (int k = 0; k < 10; ++k)
            drag (100.0f + 30.0f * (float) k, 100.0f + 10.0f * (float) k);
        lift (400.0f, 200.0f);
        for (const std::string id : { "x", "y", "engage" })
        {
            EXPECT_EQ (gestures.begins[id], 1) << id << " latch " << latch;
            EXPECT_EQ (gestures.ends[id], 1) << id << " latch " << latch;
        }
        // The three ids are already accounted for, so a size of three means no other parameter had
        // a gesture.
        EXPECT_EQ (gestures.begins.size(), 3u);
        EXPECT_EQ (gestures.ends.size(), 3u);
    }
}

TEST_F (Pad, ClosingTheEditorMidPressReleasesIt)
{
    struct Case
    {
        float latch;
        float engageAfter;
    };
    // Latch off: the momentary engagement ends. Latch on: it stays.
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f } })
    {
        if (editor == nullptr)
            editor.reset (open());
        // With latch on a press toggles, so engage must start at 0 for the press below to turn it
        // on.
        processor.set ("engage", 0.0f);
        processor.set ("latch", c.latch);
        GestureCounter gestures (processor);
        // The second pass runs on a newly opened editor, so the pad is looked up again instead of
        // using the fixture's member.
        auto& held = EditorProbe { *editor }.pad();
        held.mouseDown (at (held, 200.0f, 200.0f));
        EXPECT_EQ (raw ("engage"), 1.0f);
        // No mouse-up is sent: closing alone has to end the three gestures.
        close();
        EXPECT_EQ (raw ("engage"), c.engageAfter) << "latch " << c.latch;
        for (const std::string id : { "x", "y", "engage" })
        {
            EXPECT_EQ (gestures.begins[id], 1) << id;
            EXPECT_EQ (gestures.ends[id], 1) << id;
        }
    }
}

#include "EditorProbe.h"
#include "editor/EditorText.h"
#include "editor/Fonts.h"
#include "editor/HalvoLook.h"

namespace
{
using Editor = EditorFixture;

// What a click on the button does: a toggling button flips and notifies its
// listeners, any other button runs its action.
void click (juce::Button& button)
{
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    else
        button.onClick();
}

juce::uint32 pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

int countExactly (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y) == colour ? 1 : 0;
    return n;
}

int countDrawn (const juce::Image& image, juce::Rectangle<int> area)
{
    return area.getWidth() * area.getHeight() - countExactly (image, area, HalvoLook::ink);
}

bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

const juce::Rectangle<int> statusArea { 656, 387, 222, 27 };
const juce::Rectangle<int> hintArea { 28, 515, 588, 18 };
const juce::Rectangle<int> midiArea { 28, 788, 790, 20 };
const juce::Rectangle<int> versionArea { 823, 788, 189, 20 };
const juce::Rectangle<int> holdArea { 656, 416, 356, 20 };
} // namespace

TEST_F (Editor, OpensAtItsOneSizeWithNothingChosenYet)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 820);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (probe.presetBox().getSelectedId(), 0);
    EXPECT_EQ (probe.presetBox().getTextWhenNothingSelected(), "Choose an ignition...");
    EXPECT_EQ (probe.presetBox().getNumItems(), 5);
    EXPECT_EQ (probe.presetBox().getItemText (4), "Deep atmosphere");
    EXPECT_TRUE (probe.modeButton (0).getToggleState());
    EXPECT_EQ (probe.learnButton (0).getButtonText(), "LEARN X");
    EXPECT_EQ (probe.learnButton (4).getButtonText(), "LEARN KILL");
    EXPECT_EQ (probe.modeButton (3).getButtonText(), "FRACTURE");
    EXPECT_EQ (probe.knobLabel (0).getText(), "SUSTAIN");
    EXPECT_EQ (probe.sustainButton().getButtonText(), "SUSTAIN");
    EXPECT_EQ (probe.invertToggle().getButtonText(), "INVERT TOUCH");
}

TEST_F (Editor, ChildrenSitWhereTheLayoutPutsThem)
{
    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { &probe.presetBox(), { 730, 27, 282, 34 } },        { &probe.modeButton (0), { 28, 101, 235, 33 } },
        { &probe.modeButton (3), { 778, 101, 235, 33 } },    { &probe.pad(), { 12, 157, 620, 372 } },
        { &probe.sustainButton(), { 656, 174, 160, 38 } },   { &probe.killButton(), { 951, 174, 61, 38 } },
        { &probe.latchToggle(), { 652, 222, 100, 24 } },     { &probe.invertToggle(), { 862, 222, 150, 24 } },
        { &probe.learnButton (1), { 839, 260, 173, 31 } },   { &probe.learnButton (2), { 656, 301, 356, 31 } },
        { &probe.learnButton (3), { 656, 342, 173, 31 } },   { &probe.clearMidiButton(), { 882, 389, 130, 25 } },
        { &probe.ySlider(), { 682, 481, 330, 25 } },         { &probe.knob (0), { 28, 584, 116, 116 } },
        { &probe.knob (7), { 896, 584, 116, 116 } },         { &probe.knobLabel (5), { 648, 703, 116, 22 } },
        { &probe.thresholdSlider(), { 191, 746, 300, 26 } }, { &probe.bendSlider(), { 702, 746, 310, 26 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();
}

TEST_F (Editor, TextBoxesShowTheParameterTextAndTheirSuffix)
{
    struct Case
    {
        juce::Slider* slider;
        const char* text;
    };
    const Case cases[] = {
        { &probe.knob (0), "0.60" },    { &probe.knob (4), "60 ms" }, { &probe.knob (5), "800 ms" },
        { &probe.knob (7), "0.00 dB" }, { &probe.xSlider(), "0.50" }, { &probe.thresholdSlider(), "-50" },
        { &probe.bendSlider(), "12" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.slider->getTextFromValue (c.slider->getValue()), c.text);

    processor.set ("attack", 250.0f);
    EXPECT_EQ (probe.knob (4).getTextFromValue (probe.knob (4).getValue()), "250 ms");
}

TEST_F (Editor, LearnButtonsShowAssignmentsAndListening)
{
    struct Case
    {
        int button;
        const char* id;
        float assignment;
        int slot;
        const char* text;
    };
    const Case cases[] = {
        { 0, "ccX", -1.0f, 0, "LEARN X" },
        { 0, "ccX", 74.0f, 0, "LEARN X / CC74" },
        { 1, "ccY", 127.0f, 0, "LEARN Y / CC127" },
        { 2, "ccTouch", 188.0f, 0, "LEARN TOUCH / N60" },
        { 3, "ccRegrab", 128.0f, 0, "LEARN RE-GRAB / N0" },
        { 3, "ccRegrab", 0.0f, 0, "LEARN RE-GRAB / CC0" },
        { 4, "ccPanic", 255.0f, 0, "LEARN KILL / N127" },
        { 2, "ccTouch", 188.0f, 3, "LISTENING: TOUCH" },
        { 4, "ccPanic", -1.0f, 5, "LISTENING: KILL" },
        { 4, "ccPanic", -1.0f, 1, "LEARN KILL" },
    };
    for (const auto& c : cases)
    {
        processor.set (c.id, c.assignment);
        processor.midi.learnSlot = c.slot;
        editor->timerCallback();
        const auto& button = probe.learnButton (c.button);
        EXPECT_EQ (button.getButtonText(), c.text);
        EXPECT_EQ (button.getToggleState(), c.slot == c.button + 1) << c.text;
    }
}

TEST_F (Editor, LearnClicksArmMoveAndCancelListening)
{
    processor.set ("ccX", 74.0f);
    editor->timerCallback();

    click (probe.learnButton (0));
    EXPECT_EQ (processor.midi.learnSlot.load(), 1);
    editor->timerCallback();
    EXPECT_EQ (probe.learnButton (0).getButtonText(), "LISTENING: X");
    EXPECT_TRUE (probe.learnButton (0).getToggleState());

    click (probe.learnButton (0));
    editor->timerCallback();
    EXPECT_EQ (processor.midi.learnSlot.load(), 0);
    EXPECT_EQ (probe.learnButton (0).getButtonText(), "LEARN X / CC74");
    EXPECT_FALSE (probe.learnButton (0).getToggleState());

    click (probe.learnButton (0));
    click (probe.learnButton (1));
    editor->timerCallback();
    EXPECT_EQ (processor.midi.learnSlot.load(), 2);
    EXPECT_FALSE (probe.learnButton (0).getToggleState());
    EXPECT_EQ (probe.learnButton (1).getButtonText(), "LISTENING: Y");

    // A learned controller resets the slot; the next refresh shows it.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 90), 0);
    juce::AudioBuffer<float> audio (2, 32);
    audio.clear();
    processor.prepareToPlay (48000.0, 32);
    processor.processBlock (audio, midi);
    runMessageLoop();
    editor->timerCallback();
    EXPECT_EQ (probe.learnButton (1).getButtonText(), "LEARN Y / CC21");
    EXPECT_FALSE (probe.learnButton (1).getToggleState());

    click (probe.learnButton (2));
    click (probe.clearMidiButton());
    editor->timerCallback();
    EXPECT_EQ (processor.midi.learnSlot.load(), 0);
    const char* plain[] = { "LEARN X", "LEARN Y", "LEARN TOUCH", "LEARN RE-GRAB", "LEARN KILL" };
    for (int i = 0; i < LearnTarget::count; ++i)
    {
        EXPECT_EQ (probe.learnButton (i).getButtonText(), plain[i]);
        EXPECT_FALSE (probe.learnButton (i).getToggleState());
    }
    EXPECT_EQ (raw ("ccX"), -1.0f);
    EXPECT_EQ (raw ("ccY"), -1.0f);
}

TEST_F (Editor, CharacterButtonsSetModeInOneGestureAndFollowIt)
{
    GestureCounter gestures (processor);
    click (probe.modeButton (2));
    EXPECT_EQ (raw ("mode"), 2.0f);
    EXPECT_EQ (gestures.begins["mode"], 1);
    EXPECT_EQ (gestures.ends["mode"], 1);
    editor->timerCallback();
    for (int k = 0; k < Character::count; ++k)
        EXPECT_EQ (probe.modeButton (k).getToggleState(), k == 2);

    // A preset (here "Broken filament", Fracture) or the host moves the lit button too.
    probe.presetBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (raw ("mode"), 3.0f);
    EXPECT_EQ (raw ("attack"), 15.0f);
    editor->timerCallback();
    EXPECT_TRUE (probe.modeButton (3).getToggleState());
    EXPECT_FALSE (probe.modeButton (2).getToggleState());
    EXPECT_EQ (probe.presetBox().getText(), "Broken filament");

    processor.set ("mode", 1.0f);
    editor->timerCallback();
    EXPECT_TRUE (probe.modeButton (1).getToggleState());
    EXPECT_FALSE (probe.modeButton (3).getToggleState());
}

TEST_F (Editor, TransportButtonsDriveTheProcessor)
{
    click (probe.sustainButton());
    EXPECT_EQ (raw ("engage"), 1.0f);
    processor.set ("engage", 0.0f);
    EXPECT_FALSE (probe.sustainButton().getToggleState());

    click (probe.latchToggle());
    EXPECT_EQ (raw ("latch"), 1.0f);
    click (probe.followToggle());
    EXPECT_EQ (raw ("follow"), 1.0f);

    click (probe.recaptureButton());
    click (probe.killButton());
    EXPECT_EQ (processor.commandFlags.load(), HalvoProcessor::recaptureCommand | HalvoProcessor::panicCommand);
}

TEST (EditorText, StatusLineTakesTheFirstRuleThatHolds)
{
    struct Case
    {
        bool engaged, holding, armed;
        float envelope;
        const char* text;
    };
    const Case cases[] = {
        { true, false, true, 0.0f, "ARMED / PLAY A NOTE" },
        { true, true, true, 1.0f, "ARMED / PLAY A NOTE" }, // re-capture while sustaining
        { false, false, true, 0.0f, "ARMED / PLAY A NOTE" },
        { true, true, false, 1.0f, "SUSTAINING" },
        { true, true, false, 0.0f, "SUSTAINING" },
        { false, true, false, 0.5f, "RELEASING" },
        { true, false, false, 0.02f, "RELEASING" },
        { false, true, false, 0.01f, "READY TO CAPTURE" },
        { false, false, false, 0.0f, "READY TO CAPTURE" },
    };
    HalvoEngine engine;
    for (const auto& c : cases)
    {
        engine.holding = c.holding;
        engine.armed = c.armed;
        engine.envelope = c.envelope;
        EXPECT_EQ (statusText (c.engaged, engine), c.text);
    }
}

TEST (EditorText, HoldMidiHintAndRangeLines)
{
    EXPECT_EQ (holdLine (3.24f, -7.0f), "HOLD AGE  3.2 s    /    BEND  -7.0 st");
    EXPECT_EQ (holdLine (0.0f, 0.0f), "HOLD AGE  0.0 s    /    BEND  0.0 st");
    EXPECT_EQ (holdLine (12.96f, -11.96f), "HOLD AGE  13.0 s    /    BEND  -12.0 st");

    EXPECT_EQ (midiLine (-1, 0), "MIDI: waiting. Learn X, Y, then Touch.");
    EXPECT_EQ (midiLine (74, 64), "MIDI RECEIVED: CC 74  /  64");
    EXPECT_EQ (midiLine (0, 0), "MIDI RECEIVED: CC 0  /  0");
    EXPECT_EQ (midiLine (127, 127), "MIDI RECEIVED: CC 127  /  127");
    EXPECT_EQ (midiLine (188, 127), "MIDI RECEIVED: NOTE 60  /  127");
    EXPECT_EQ (midiLine (188, 0), "MIDI RECEIVED: NOTE 60  /  0");
    EXPECT_EQ (midiLine (128, 127), "MIDI RECEIVED: NOTE 0  /  127");

    EXPECT_EQ (hintText (false), "HOLD THE PAD TO CAPTURE / RELEASE FOR THE TAIL");
    EXPECT_EQ (hintText (true), "TAP PAD TO LATCH / TAP AGAIN TO RELEASE");

    EXPECT_EQ (rangeText ('-', 12.0f), "-12 SEMITONES");
    EXPECT_EQ (rangeText ('+', 0.0f), "+0 SEMITONES");
    EXPECT_EQ (rangeText ('+', 7.9f), "+7 SEMITONES");

    EXPECT_EQ (versionText(), juce::String (JucePlugin_VersionString) + " / SPECTRAL SUSTAIN");
    EXPECT_FALSE (versionText().startsWith ("0.1.0"));
}

TEST_F (Editor, PaintsThePaletteWhereItIsFixed)
{
    auto image = render();
    ASSERT_EQ (image.getWidth(), 1040);
    ASSERT_EQ (image.getHeight(), 820);

    // Panel ink between the character buttons and the pad, and at the bottom edge.
    EXPECT_EQ (pixel (image, 640, 140), HalvoLook::ink.getARGB());
    EXPECT_EQ (pixel (image, 520, 815), HalvoLook::ink.getARGB());
    // Pad face, inside the inner area, far from the puck's glow and the grid.
    EXPECT_EQ (pixel (image, 32, 202), 0xff1b1a13u);
    // Rule lines.
    EXPECT_EQ (pixel (image, 600, 91), 0xff514a2bu);
    EXPECT_EQ (pixel (image, 40, 732), 0xff514a2bu);
    // The puck's dot at x 0.5, y 0.3: pad (310, 254), editor (322, 411); muted while not engaged.
    EXPECT_EQ (pixel (image, 322, 411), HalvoLook::muted.getARGB());

    // The lit character button is flame, the others panel. JUCE 7's V4 button
    // drawing multiplies the fill's saturation by 0.9, so the match is close, not exact.
    EXPECT_TRUE (near (image.getPixelAt (40, 117), HalvoLook::flame, 24)) << image.getPixelAt (40, 117).toString();
    EXPECT_TRUE (near (image.getPixelAt (290, 117), HalvoLook::panel, 8)) << image.getPixelAt (290, 117).toString();

    processor.set ("engage", 1.0f);
    processor.set ("mode", 1.0f);
    image = render();
    EXPECT_EQ (pixel (image, 322, 411), HalvoLook::flame.getARGB());
    EXPECT_TRUE (near (image.getPixelAt (290, 117), HalvoLook::flame, 24));
    EXPECT_TRUE (near (image.getPixelAt (40, 117), HalvoLook::panel, 8));
    EXPECT_TRUE (near (image.getPixelAt (670, 180), HalvoLook::flame, 24)); // SUSTAIN is on

    // The puck follows the parameters: x 0.2, y 0.8 is pad (133.6, 84).
    processor.set ("x", 0.2f);
    processor.set ("y", 0.8f);
    image = render();
    EXPECT_EQ (pixel (image, 12 + 134, 157 + 84), HalvoLook::flame.getARGB());
    EXPECT_NE (pixel (image, 322, 411), HalvoLook::flame.getARGB());
}

TEST_F (Editor, StatusLineIsFlameWhileEngagedAndMutedOtherwise)
{
    auto image = render();
    EXPECT_GT (countExactly (image, statusArea, HalvoLook::muted), 0);
    EXPECT_EQ (countExactly (image, statusArea, HalvoLook::flame), 0);
    const auto ready = image;

    processor.set ("engage", 1.0f);
    processor.engine.holding = true;
    image = render();
    EXPECT_GT (countExactly (image, statusArea, HalvoLook::flame), 0);
    EXPECT_EQ (countExactly (image, statusArea, HalvoLook::muted), 0);
    EXPECT_FALSE (sameArea (image, ready, statusArea));
}

TEST_F (Editor, HintMidiHoldAndVersionLinesAreDrawn)
{
    const auto latchOff = render();
    processor.set ("latch", 1.0f);
    processor.midi.lastMidiNumber = 188;
    processor.midi.lastMidiValue = 127;
    processor.engine.holdSeconds = 42.5f;
    const auto latchOn = render();

    for (const auto& area : { hintArea, midiArea, holdArea, versionArea })
    {
        EXPECT_GT (countDrawn (latchOff, area), 20) << area.toString();
        EXPECT_GT (countDrawn (latchOn, area), 20) << area.toString();
    }
    EXPECT_FALSE (sameArea (latchOff, latchOn, hintArea));
    EXPECT_FALSE (sameArea (latchOff, latchOn, midiArea));
    EXPECT_FALSE (sameArea (latchOff, latchOn, holdArea));
    EXPECT_TRUE (sameArea (latchOff, latchOn, versionArea));
}

TEST_F (Editor, RaysAndGlowFollowTheEngine)
{
    // Band 0 points at three o'clock from the pad's centre (pad 310, 186):
    // a band of 1 reaches from radius 99 to 144.
    const int cy = 157 + 186;
    const int cx = 12 + 310;
    const auto dark = render();
    processor.engine.bands[0] = 1.0f;
    const auto lit = render();
    EXPECT_GT (lit.getPixelAt (cx + 140, cy).getBrightness(), dark.getPixelAt (cx + 140, cy).getBrightness() + 0.05f);
    EXPECT_EQ (lit.getPixelAt (cx + 150, cy), dark.getPixelAt (cx + 150, cy));

    // The glow around the puck brightens with the envelope.
    processor.engine.envelope = 1.0f;
    const auto bright = render();
    const int px = 12 + 310 + 60;
    const int py = 157 + 254 + 30;
    EXPECT_GT (bright.getPixelAt (px, py).getBrightness(), lit.getPixelAt (px, py).getBrightness() + 0.05f);
}

TEST_F (Editor, KnobValueArcCoversTheTrackUpToThePointer)
{
    // The top of knob 0's arc (position 0.5 of its travel) is flame once the
    // value passes the middle, track colour below it.
    const juce::Rectangle<int> top { 84, 586, 5, 12 };
    processor.set ("level", 1.0f);
    auto image = render();
    EXPECT_GT (countExactly (image, top, HalvoLook::flame), 0);
    processor.set ("level", 0.0f);
    image = render();
    EXPECT_EQ (countExactly (image, top, HalvoLook::flame), 0);
    EXPECT_GT (countExactly (image, top, juce::Colour (0xff57502e)), 0);
}

TEST_F (Editor, DisplayFontIsOneSharedRubikDirtFace)
{
    const auto first = grunge (47.0f).getTypefacePtr();
    for (const float height : { 47.0f, 34.0f, 112.0f })
    {
        const auto font = grunge (height);
        EXPECT_EQ (font.getTypefaceName(), "Rubik Dirt");
        EXPECT_EQ (font.getTypefaceStyle(), "Regular");
        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.getTypefacePtr(), first);
    }
    close();
    editor.reset (open());
    render();
    EXPECT_EQ (grunge (34.0f).getTypefacePtr(), first);
}

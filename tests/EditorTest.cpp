/*
 * Checks what the editor shows and what its controls do to the processor. Tests set parameters,
 * engine fields and MIDI state directly, let a timer tick bring them to the controls, then read
 * texts, toggle states and pixels. In the other direction they click controls and read the
 * parameters, commands and gestures that result. The pixel positions are those of the editor at
 * 100 %, 1040 by 820. The rules for the texts are also tested by themselves, without an editor.
 */
#include "EditorProbe.h"
#include "editor/EditorText.h"
#include "editor/Fonts.h"
#include "editor/HalvoLook.h"

#include <cmath>

namespace
{
using Editor = EditorFixture;

// What a click on the button does: a toggling button flips and notifies its
// listeners, any other button runs its action.
void click (juce::Button& button)
{
    // The notification is synchronous, so the parameter has its new value when click returns and
    // no message loop is needed.
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    else
        button.onClick();
}

juce::uint32 pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// Pixels on the soft edge of a letter or a curve are blends and do not count; just those fully in
// the colour do.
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
    // Whatever is not plain ink counts as drawn, blended edges too. The area must lie inside the
    // image, as JUCE gives a transparent colour for a pixel outside it, which would count as
    // drawn.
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
    // The channels are promoted to int before the subtraction, so a darker first colour gives a
    // negative difference and not a wrapped one. Alpha is not compared.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Where the lines of text stand in the editor at 100 %, as x, y, width and height. At another size
// these would cover other parts of the picture.
const juce::Rectangle<int> statusArea { 656, 387, 222, 27 };
const juce::Rectangle<int> hintArea { 28, 515, 588, 18 };
const juce::Rectangle<int> midiArea { 28, 788, 790, 20 };
const juce::Rectangle<int> versionArea { 823, 788, 189, 20 };
const juce::Rectangle<int> holdArea { 656, 416, 356, 20 };
} // namespace

TEST_F (Editor, OpensAtFullSizeWithNothingChosenYet)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 820);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (probe.scaleBox().getText(), "100 %");
    // A JUCE combo box gives 0 when no item is selected, which is why item ids start at 1 while
    // item indices start at 0.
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
    // Bounds are relative to the parent, so they are the layout's own numbers and stay the same
    // when the editor is scaled.
    const Case cases[] = {
        { &probe.presetBox(), { 730, 27, 282, 34 } },        { &probe.modeButton (0), { 28, 101, 235, 33 } },
        { &probe.modeButton (3), { 778, 101, 235, 33 } },    { &probe.pad(), { 12, 157, 620, 372 } },
        { &probe.sustainButton(), { 656, 174, 104, 38 } },   { &probe.killButton(), { 960, 174, 52, 38 } },
        { &probe.undoButton(), { 888, 174, 62, 38 } },       { &probe.learnButton (5), { 839, 342, 173, 31 } },
        { &probe.layerToggle(), { 24, 547, 80, 24 } },       { &probe.layerPips(), { 106, 554, 50, 10 } },
        { &probe.dryButton (0), { 222, 545, 62, 28 } },      { &probe.inputButton (4), { 750, 545, 66, 28 } },
        { &probe.trailsToggle(), { 836, 547, 84, 24 } },     { &probe.bypassButton(), { 924, 545, 88, 28 } },
        { &probe.latchToggle(), { 652, 222, 100, 24 } },     { &probe.invertToggle(), { 862, 222, 150, 24 } },
        { &probe.learnButton (1), { 839, 260, 173, 31 } },   { &probe.learnButton (2), { 656, 301, 173, 31 } },
        { &probe.learnButton (3), { 839, 301, 173, 31 } },   { &probe.clearMidiButton(), { 882, 389, 130, 25 } },
        { &probe.ySlider(), { 682, 481, 330, 25 } },         { &probe.knob (0), { 28, 584, 116, 116 } },
        { &probe.knob (7), { 896, 584, 116, 116 } },         { &probe.knobLabel (5), { 648, 703, 116, 22 } },
        { &probe.thresholdSlider(), { 191, 746, 300, 26 } }, { &probe.bendSlider(), { 702, 746, 310, 26 } },
        { &probe.scaleBox(), { 640, 27, 80, 34 } },          { &probe.statusRow(), { 656, 387, 222, 27 } },
        { &probe.holdRow(), { 656, 416, 356, 20 } },         { &probe.hintRow(), { 28, 513, 588, 20 } },
        { &probe.midiRow(), { 28, 788, 790, 20 } },          { &probe.heldMeter(), { 641, 173, 6, 340 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();

    // The input meter spans the gate slider's track: its ends are the
    // thumb's places at the lowest and highest gate.
    auto& gate = probe.thresholdSlider();
    // The slider reports a thumb position relative to its own left edge, so its x is added to
    // compare it with the meter's bounds. Were the two to differ, a level would not line up with
    // the gate it is measured against.
    const auto meter = probe.inputMeter().getBounds();
    EXPECT_EQ (meter.getX(), gate.getX() + juce::roundToInt (gate.getPositionOfValue (-70.0)));
    EXPECT_EQ (meter.getRight(), gate.getX() + juce::roundToInt (gate.getPositionOfValue (-20.0)));
    EXPECT_GE (meter.getY(), gate.getBottom());
    EXPECT_LE (meter.getBottom(), probe.midiRow().getY());
}

namespace
{
// The width that a button's look gives its caption, which is drawn squeezed
// when it is wider.
int captionRoom (juce::Button& button)
{
    // Repeats the arithmetic that JUCE's look and feel uses to place a button's text, so it has to
    // change along with that drawing.
    const int h = button.getHeight();
    // The tick box is 1.1 times the font's height wide. The 12 pixels are the 10 between the
    // button's edge and the text, apart from the box, and 2 on the right.
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&button))
        return toggle->getWidth() - juce::roundToInt (std::min (15.0f, (float) h * 0.75f) * 1.1f) - 12;
    auto& text = dynamic_cast<juce::TextButton&> (button);
    auto& look = dynamic_cast<HalvoLook&> (button.getLookAndFeel());
    const int corner = std::min (h, text.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (look.getTextButtonFont (text, h).getHeight() * 0.6f);
    // A rounded free end needs more indent than one joined to a neighbour. For a button 38 high
    // the corner is 19: a free end takes at most 2 + 9 = 11 pixels and a joined one 2 + 4 = 6, or
    // less when the font is small.
    const int left = std::min (fontHeight, 2 + corner / (text.isConnectedOnLeft() ? 4 : 2));
    const int right = std::min (fontHeight, 2 + corner / (text.isConnectedOnRight() ? 4 : 2));
    return text.getWidth() - left - right;
}

float captionWidth (juce::Button& button, const juce::String& caption)
{
    // The caption has to be measured in the font it is drawn with: a text button asks the look for
    // it, a toggle uses 15 or three quarters of its height, whichever is less.
    if (auto* text = dynamic_cast<juce::TextButton*> (&button))
        return dynamic_cast<HalvoLook&> (button.getLookAndFeel())
            .getTextButtonFont (*text, button.getHeight())
            .getStringWidthFloat (caption);
    return juce::Font (std::min (15.0f, (float) button.getHeight() * 0.75f)).getStringWidthFloat (caption);
}
} // namespace

TEST_F (Editor, NoControlsOverlapAndEveryCaptionFitsItsButton)
{
    // The panel is scaled as a whole, so what fits and stands apart at 100 %
    // does so at every size.
    std::vector<juce::Component*> controls;
    // Hidden children take no room, and the backdrop is left out because the controls may lie over
    // it.
    for (auto* child : probe.panel().getChildren())
        if (child->isVisible() && child != &probe.backdrop())
            controls.push_back (child);
    for (size_t a = 0; a < controls.size(); ++a)
        for (size_t b = a + 1; b < controls.size(); ++b)
        {
            // The hint runs across the pad's bottom margin, inside it.
            const bool hintOnPad = (controls[a] == &probe.pad() && controls[b] == &probe.hintRow())
                || (controls[b] == &probe.pad() && controls[a] == &probe.hintRow());
            if (hintOnPad)
                continue;
            // Rectangles that just touch along an edge do not intersect in JUCE, so neighbours
            // without a gap pass.
            EXPECT_FALSE (controls[a]->getBounds().intersects (controls[b]->getBounds()))
                << controls[a]->getBounds().toString() << " and " << controls[b]->getBounds().toString();
        }

    int buttons = 0;
    for (auto* control : controls)
        if (auto* button = dynamic_cast<juce::Button*> (control))
        {
            ++buttons;
            // Starts with the text the button has now; a learn button's list is replaced, as its
            // present text may be shorter than those it shows later.
            std::vector<juce::String> captions { button->getButtonText() };
            // A learn button's widest texts: listening, and a key assigned.
            for (int i = 0; i < LearnTarget::count; ++i)
                if (button == &probe.learnButton (i))
                    captions = { learnText (learnTargets[(size_t) i].caption, 255.0f, false),
                                 learnText (learnTargets[(size_t) i].caption, -1.0f, true) };
            for (const auto& caption : captions)
                EXPECT_LE (captionWidth (*button, caption), (float) captionRoom (*button)) << caption;
        }
    // Guards the loop above, which would pass without checking anything if it found no buttons.
    // The 11 are sustain, re-capture, undo, kill, layer, trails, bypass, clear MIDI, latch, follow
    // and invert.
    EXPECT_EQ (buttons,
               Character::count + LearnTarget::count + HalvoEngine::Dry::count + HalvoEngine::Input::count + 11);
}

TEST_F (Editor, TextBoxesShowEachParameterAtItsOwnPrecision)
{
    struct Case
    {
        juce::Slider* slider;
        const char* id;
        float value;
        const char* text;
    };
    // ms as whole numbers, dB with one decimal, 0 to 1 with two; never "-0".
    const Case cases[] = {
        { &probe.knob (0), "level", 0.6f, "0.60" },
        { &probe.knob (1), "harmonics", 0.99661f, "1.00" },
        { &probe.knob (4), "attack", 125.74f, "126 ms" },
        { &probe.knob (5), "release", 800.0f, "800 ms" },
        { &probe.knob (7), "output", 0.0f, "0.0 dB" },
        { &probe.knob (7), "output", -0.04f, "0.0 dB" },
        { &probe.knob (7), "output", -3.26f, "-3.3 dB" },
        { &probe.xSlider(), "x", 0.5f, "0.50" },
        { &probe.thresholdSlider(), "threshold", -35.2345f, "-35.2" },
        { &probe.thresholdSlider(), "threshold", -50.0f, "-50.0" },
        { &probe.bendSlider(), "bend", 7.9f, "8" },
        { &probe.bendSlider(), "bend", 0.3f, "0" },
    };
    for (const auto& c : cases)
    {
        // No tick follows: the slider must take the parameter's new value within this call.
        processor.set (c.id, c.value);
        // The text is made afresh from the slider's value. An output of -0.04 rounds to zero and
        // loses its sign, while -3.26 becomes -3.3.
        EXPECT_EQ (c.slider->getTextFromValue (c.slider->getValue()), c.text) << c.id << " " << c.value;
    }

    // Typing takes the number as typed, not as the box rounds it.
    EXPECT_NEAR (probe.knob (4).getValueFromText ("333.3 ms"), 333.3, 1e-3);
    // The box would show this as -41.3; the value read from the text must still be -41.27.
    EXPECT_NEAR (probe.thresholdSlider().getValueFromText ("-41.27"), -41.27, 1e-3);
}

TEST_F (Editor, RangeCaptionsShowWhatTheRangeSliderShows)
{
    // The values that are not whole test that both sides round alike: 0.4 shows as 0, 7.4 as 7 and
    // 7.9 as 8.
    for (const float bend : { 0.0f, 0.4f, 7.4f, 7.9f, 12.0f, 24.0f })
    {
        processor.set ("bend", bend);
        editor->timerCallback();
        const auto shown = probe.bendSlider().getTextFromValue (probe.bendSlider().getValue());
        const auto& frame = probe.pad().frame();
        // Taken from the rounded text and not from the value, so a bend of 0.4, shown as 0, gets
        // neither a minus nor a plus.
        const juce::String sign = shown == "0" ? "" : "-";
        EXPECT_EQ (frame.lower, sign + shown + " SEMITONES") << bend;
        EXPECT_EQ (frame.upper, (shown == "0" ? "" : "+") + shown + " SEMITONES") << bend;
    }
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
    // An assignment is one number: -1 for none, 0 to 127 for a controller, and from 128 up for a
    // note, so 188 is note 60. The slot is 0 when nothing listens, otherwise the button's index
    // plus one.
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
        { 5, "ccUndo", 130.0f, 0, "LEARN UNDO / N2" },
        { 5, "ccUndo", 64.0f, 6, "LISTENING: UNDO" },
    };
    for (const auto& c : cases)
    {
        processor.set (c.id, c.assignment);
        // Set directly, as if a click had armed it. Listening takes the place of the assignment in
        // the text, though the assignment itself stays.
        processor.midi.learnSlot = c.slot;
        editor->timerCallback();
        const auto& button = probe.learnButton (c.button);
        EXPECT_EQ (button.getButtonText(), c.text);
        // Lit exactly when the slot is this button's own. The case with button 4 and slot 1 has
        // another button listening, and this one must stay plain.
        EXPECT_EQ (button.getToggleState(), c.slot == c.button + 1) << c.text;
    }
}

TEST_F (Editor, LearnClicksArmMoveAndCancelListening)
{
    processor.set ("ccX", 74.0f);
    editor->timerCallback();

    click (probe.learnButton (0));
    // The click reaches the processor at once; the button's text waits for the next tick.
    EXPECT_EQ (processor.midi.learnSlot.load(), 1);
    editor->timerCallback();
    EXPECT_EQ (probe.learnButton (0).getButtonText(), "LISTENING: X");
    EXPECT_TRUE (probe.learnButton (0).getToggleState());

    // A second click on the listening button cancels. The controller assigned before is still
    // there, so its text comes back.
    click (probe.learnButton (0));
    editor->timerCallback();
    EXPECT_EQ (processor.midi.learnSlot.load(), 0);
    EXPECT_EQ (probe.learnButton (0).getButtonText(), "LEARN X / CC74");
    EXPECT_FALSE (probe.learnButton (0).getToggleState());

    click (probe.learnButton (0));
    // There is a single slot, so arming the second button takes it over from the first without a
    // cancel in between.
    click (probe.learnButton (1));
    editor->timerCallback();
    EXPECT_EQ (processor.midi.learnSlot.load(), 2);
    EXPECT_FALSE (probe.learnButton (0).getToggleState());
    EXPECT_EQ (probe.learnButton (1).getButtonText(), "LISTENING: Y");

    // A learned controller resets the slot; the next refresh shows it.
    juce::MidiBuffer midi;
    // Controller 21 on channel 1 with the value 90, at the first sample of the block. The learn
    // takes the controller's number, not its value.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 90), 0);
    juce::AudioBuffer<float> audio (2, 32);
    audio.clear();
    // The processor has to be prepared before it gets a block, here for the same 32 samples that
    // the buffer holds.
    processor.prepareToPlay (48000.0, 32);
    processor.processBlock (audio, midi);
    // The assignment was made inside the block, so its notifications must be delivered before the
    // tick can show it.
    runMessageLoop();
    editor->timerCallback();
    EXPECT_EQ (probe.learnButton (1).getButtonText(), "LEARN Y / CC21");
    EXPECT_FALSE (probe.learnButton (1).getToggleState());

    click (probe.learnButton (2));
    // Clearing must end the listening begun on the line above as well as remove the assignments of
    // X and Y.
    click (probe.clearMidiButton());
    editor->timerCallback();
    EXPECT_EQ (processor.midi.learnSlot.load(), 0);
    const char* plain[] = { "LEARN X", "LEARN Y", "LEARN TOUCH", "LEARN RE-GRAB", "LEARN KILL", "LEARN UNDO" };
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
    // Listens from before the click, so that the start of the gesture is counted too.
    GestureCounter gestures (processor);
    click (probe.modeButton (2));
    EXPECT_EQ (raw ("mode"), 2.0f);
    // Hosts record automation between the begin and the end of a gesture, so a click must give one
    // of each.
    EXPECT_EQ (gestures.begins["mode"], 1);
    EXPECT_EQ (gestures.ends["mode"], 1);
    editor->timerCallback();
    for (int k = 0; k < Character::count; ++k)
        EXPECT_EQ (probe.modeButton (k).getToggleState(), k == 2);

    // A preset (here "Broken filament", Fracture) or the host moves the lit button too.
    probe.presetBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (raw ("mode"), 3.0f);
    // The attack shows that the preset set its other parameters as well and not just the mode.
    EXPECT_EQ (raw ("attack"), 15.0f);
    editor->timerCallback();
    EXPECT_TRUE (probe.modeButton (3).getToggleState());
    EXPECT_FALSE (probe.modeButton (2).getToggleState());
    EXPECT_EQ (probe.presetBox().getText(), "Broken filament");

    // A change with no click behind it, as automation makes it; the tick alone must move the
    // light.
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
    // Read without a tick: the button has to follow its parameter as soon as that is set.
    EXPECT_FALSE (probe.sustainButton().getToggleState());

    click (probe.latchToggle());
    EXPECT_EQ (raw ("latch"), 1.0f);
    click (probe.followToggle());
    EXPECT_EQ (raw ("follow"), 1.0f);

    click (probe.recaptureButton());
    click (probe.killButton());
    // Commands are bits in one word, so two clicks made before the audio side has taken the first
    // are both kept.
    EXPECT_EQ (processor.commandFlags.load(), HalvoProcessor::recaptureCommand | HalvoProcessor::panicCommand);
    // No block runs in this test to take the commands, so they are cleared by hand. Otherwise the
    // comparison below would see the earlier bits as well.
    processor.commandFlags = 0;
    click (probe.undoButton());
    EXPECT_EQ (processor.commandFlags.load(), HalvoProcessor::undoCommand);
}

TEST_F (Editor, SignalPathClicksSetTheirParametersInOneGestureEach)
{
    struct Case
    {
        juce::Button* button;
        const char* id;
        float value;
    };
    // The order matters, as each click starts from the state the last one left. Choice 0 comes
    // after others so that its click changes something, and trails starts switched on, so its
    // first click gives 0.
    const Case cases[] = {
        { &probe.dryButton (1), "dry", 1.0f },     { &probe.dryButton (2), "dry", 2.0f },
        { &probe.dryButton (0), "dry", 0.0f },     { &probe.inputButton (4), "input", 4.0f },
        { &probe.inputButton (1), "input", 1.0f }, { &probe.inputButton (2), "input", 2.0f },
        { &probe.inputButton (3), "input", 3.0f }, { &probe.inputButton (0), "input", 0.0f },
        { &probe.layerToggle(), "layer", 1.0f },   { &probe.layerToggle(), "layer", 0.0f },
        { &probe.trailsToggle(), "trails", 0.0f }, { &probe.trailsToggle(), "trails", 1.0f },
        { &probe.bypassButton(), "bypass", 1.0f }, { &probe.bypassButton(), "bypass", 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new counter for each case, so that its counts start from zero.
        GestureCounter gestures (processor);
        click (*c.button);
        EXPECT_EQ (raw (c.id), c.value) << c.id;
        EXPECT_EQ (gestures.begins[c.id], 1) << c.id << " " << c.value;
        EXPECT_EQ (gestures.ends[c.id], 1) << c.id << " " << c.value;
        editor->timerCallback();
        // A value above 0 means that the clicked button is lit. For 0 nothing is asked, because it
        // can be the first choice of a row, which is lit, or a switch that is now off.
        EXPECT_TRUE (c.button->getToggleState() || c.value == 0.0f) << c.id << " " << c.value;
    }
    EXPECT_EQ (probe.dryButton (0).getButtonText(), "BLEND");
    EXPECT_EQ (probe.inputButton (0).getButtonText(), "AUTO");
    EXPECT_EQ (probe.inputButton (4).getButtonText(), "SUM");

    // The host moves them: one lit button for each choice, the switches follow.
    processor.set ("dry", 2.0f);
    processor.set ("input", 3.0f);
    processor.set ("layer", 1.0f);
    processor.set ("trails", 0.0f);
    processor.set ("bypass", 1.0f);
    editor->timerCallback();
    // Checks the whole row, so a button left lit from the choice before would be found.
    for (int i = 0; i < HalvoEngine::Dry::count; ++i)
        EXPECT_EQ (probe.dryButton (i).getToggleState(), i == 2) << i;
    for (int i = 0; i < HalvoEngine::Input::count; ++i)
        EXPECT_EQ (probe.inputButton (i).getToggleState(), i == 3) << i;
    EXPECT_TRUE (probe.layerToggle().getToggleState());
    EXPECT_FALSE (probe.trailsToggle().getToggleState());
    EXPECT_TRUE (probe.bypassButton().getToggleState());
}

TEST (EditorText, StatusLineTakesTheFirstRuleThatHolds)
{
    struct Case
    {
        bool engaged, holding, armed;
        float envelope;
        const char* text;
        // Last and with a default, so that the rows about other states can leave it out.
        bool bypassed = false;
    };
    // The rows fix the order of the rules: bypassed comes before armed, armed before sustaining,
    // and sustaining before releasing. Engaged and holding is sustaining even at an envelope of 0,
    // when the attack is just starting. Otherwise the envelope decides: 0.02 still counts as
    // releasing, 0.01 does not.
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
        { true, true, false, 1.0f, "BYPASSED", true }, // the held sound rings out, nothing is captured
        { true, false, true, 0.0f, "BYPASSED", true },
        { false, false, false, 0.0f, "BYPASSED", true },
    };
    // One engine serves all rows, so each row sets the three fields anew.
    HalvoEngine engine;
    for (const auto& c : cases)
    {
        engine.holding = c.holding;
        engine.armed = c.armed;
        engine.envelope = c.envelope;
        EXPECT_EQ (statusText (c.engaged, c.bypassed, engine), c.text);
    }
}

TEST (EditorText, NumbersRoundToTheirDecimalsWithoutANegativeZero)
{
    struct Case
    {
        float value;
        int decimals;
        const char* text;
    };
    // A half goes away from zero: 12.5 becomes 13, and -0.05 becomes -0.1. What rounds to zero has
    // no sign, as with -0.4. A value that is not a number gives two dashes.
    const Case cases[] = {
        { 125.74f, 0, "126" }, { 0.0f, 0, "0" },       { -0.4f, 0, "0" },   { -0.0f, 2, "0.00" },
        { -0.04f, 1, "0.0" },  { -0.05f, 1, "-0.1" },  { 3.24f, 1, "3.2" }, { -11.96f, 1, "-12.0" },
        { 0.996f, 2, "1.00" }, { -24.0f, 1, "-24.0" }, { 12.5f, 0, "13" },  { std::nanf (""), 1, "--" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (valueText (c.value, c.decimals), c.text) << c.value << " " << c.decimals;

    // Milliseconds have no decimals, a share from 0 to 1 has two, and decibels have one.
    EXPECT_EQ (boxDecimals (Param::attack), 0);
    EXPECT_EQ (boxDecimals (Param::mix), 2);
    EXPECT_EQ (boxDecimals (Param::output), 1);
    EXPECT_EQ (boxDecimals (Param::threshold), 1);
}

TEST (EditorText, HoldLineOnlyWhileSomethingIsHeldOrReleasing)
{
    struct Case
    {
        bool engaged, holding;
        float envelope, seconds, bend;
        const char* text;
    };
    // The line follows the same rules as the status: shown while engaged and holding, even at an
    // envelope of 0, and after that until the envelope has fallen to 0.01. Both numbers are
    // rounded to one decimal, so 12.96 reads 13.0 and a bend of -0.01 reads 0.0 without a sign.
    const Case cases[] = {
        { true, true, 1.0f, 3.24f, -7.0f, "HOLD AGE  3.2 s    /    BEND  -7.0 st" },
        { true, true, 0.0f, 12.96f, -11.96f, "HOLD AGE  13.0 s    /    BEND  -12.0 st" }, // attack starting
        { true, true, 1.0f, 0.0f, -0.01f, "HOLD AGE  0.0 s    /    BEND  0.0 st" }, // X back at the centre
        { false, true, 0.5f, 4.0f, 2.0f, "HOLD AGE  4.0 s    /    BEND  2.0 st" }, // releasing
        { false, true, 0.01f, 9.0f, 2.0f, "" }, // the release has died away
        { true, false, 0.0f, 0.0f, 0.0f, "" }, // armed, nothing captured yet
        { false, false, 0.0f, 0.0f, 0.0f, "" },
    };
    // Shared by the rows; the four fields that the line depends on are set before each use.
    HalvoEngine engine;
    for (const auto& c : cases)
    {
        engine.holding = c.holding;
        engine.envelope = c.envelope;
        engine.holdSeconds = c.seconds;
        engine.bendSemitones = c.bend;
        EXPECT_EQ (holdLine (c.engaged, engine), c.text);
    }
}

TEST (EditorText, MidiHintRangePresetAndScaleTexts)
{
    // The first number uses the coding of the assignments, with -1 for nothing received yet.
    // Controller 0 with the value 0 is a real message and must not read as waiting.
    EXPECT_EQ (midiLine (-1, 0), "MIDI: waiting. Learn X, Y, then Touch.");
    EXPECT_EQ (midiLine (74, 64), "MIDI RECEIVED: CC 74  /  64");
    EXPECT_EQ (midiLine (0, 0), "MIDI RECEIVED: CC 0  /  0");
    EXPECT_EQ (midiLine (127, 127), "MIDI RECEIVED: CC 127  /  127");
    EXPECT_EQ (midiLine (188, 127), "MIDI RECEIVED: NOTE 60  /  127");
    // A value of 0 for a note is shown like any other value.
    EXPECT_EQ (midiLine (188, 0), "MIDI RECEIVED: NOTE 60  /  0");
    EXPECT_EQ (midiLine (128, 127), "MIDI RECEIVED: NOTE 0  /  127");

    EXPECT_EQ (hintText (false), "HOLD THE PAD TO CAPTURE / RELEASE FOR THE TAIL");
    EXPECT_EQ (hintText (true), "TAP PAD TO LATCH / TAP AGAIN TO RELEASE");

    EXPECT_EQ (rangeText ('-', 12.0f), "-12 SEMITONES");
    EXPECT_EQ (rangeText ('+', 7.9f), "+8 SEMITONES");
    // The sign passed in is dropped when the rounded number is 0, whichever sign it was.
    EXPECT_EQ (rangeText ('+', 0.0f), "0 SEMITONES");
    EXPECT_EQ (rangeText ('-', 0.4f), "0 SEMITONES");

    EXPECT_EQ (presetText ("Halo bloom", false), "Halo bloom");
    // The star marks settings that differ from the preset's own.
    EXPECT_EQ (presetText ("Halo bloom", true), "Halo bloom *");
    EXPECT_EQ (scaleText (0.75f), "75 %");
    EXPECT_EQ (scaleText (2.0f), "200 %");

    // The number comes from the macro that the build defines, so the text follows the plugin's
    // version without an edit here.
    EXPECT_EQ (versionText(), juce::String (JucePlugin_VersionString) + " / SPECTRAL SUSTAIN");
    EXPECT_FALSE (versionText().startsWith ("0.1.0"));
}

TEST_F (Editor, PaintsThePaletteWhereItIsFixed)
{
    auto image = render();
    // The positions below hold at this size alone, so a wrong size ends the test here instead of
    // giving a row of misleading failures.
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

    // The same three points are read again after this, so the puck and both character buttons must
    // have swapped their colours.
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
    // 133.6 is rounded to 134 to name a pixel, and the dot is large enough to cover it.
    EXPECT_EQ (pixel (image, 12 + 134, 157 + 84), HalvoLook::flame.getARGB());
    // The old place must have been painted over.
    EXPECT_NE (pixel (image, 322, 411), HalvoLook::flame.getARGB());
}

TEST_F (Editor, StatusLineIsFlameWhileEngagedAndMutedOtherwise)
{
    auto image = render();
    // Letters have pixels that are fully covered and so have the exact colour, next to blended
    // ones. One such pixel is enough to tell the colour of the text.
    EXPECT_GT (countExactly (image, statusArea, HalvoLook::muted), 0);
    EXPECT_EQ (countExactly (image, statusArea, HalvoLook::flame), 0);
    // Images share their pixels when copied, but the next render makes a new image and leaves this
    // one as it was.
    const auto ready = image;

    processor.set ("engage", 1.0f);
    // With engage on, holding turns the text itself from ready to sustaining, so the words change
    // along with the colour.
    processor.engine.holding = true;
    image = render();
    EXPECT_GT (countExactly (image, statusArea, HalvoLook::flame), 0);
    EXPECT_EQ (countExactly (image, statusArea, HalvoLook::muted), 0);
    EXPECT_FALSE (sameArea (image, ready, statusArea));
}

TEST_F (Editor, HintMidiHoldAndVersionLinesAreDrawn)
{
    const auto latchOff = render();
    // Nothing is held: no hold age.
    EXPECT_EQ (countDrawn (latchOff, holdArea), 0);

    processor.set ("latch", 1.0f);
    processor.set ("engage", 1.0f);
    processor.engine.holding = true;
    // 188 is note 60, so the MIDI line changes from its waiting text to a note.
    processor.midi.lastMidiNumber = 188;
    processor.midi.lastMidiValue = 127;
    processor.engine.holdSeconds = 42.5f;
    const auto latchOn = render();

    // More than 20 pixels that are not ink mean a line of text; a few stray ones would not pass.
    for (const auto& area : { hintArea, midiArea, versionArea })
        EXPECT_GT (countDrawn (latchOff, area), 20) << area.toString();
    for (const auto& area : { hintArea, midiArea, holdArea, versionArea })
        EXPECT_GT (countDrawn (latchOn, area), 20) << area.toString();
    EXPECT_FALSE (sameArea (latchOff, latchOn, hintArea));
    EXPECT_FALSE (sameArea (latchOff, latchOn, midiArea));
    // Nothing that changed concerns the version, so its area has to be the same to the pixel.
    EXPECT_TRUE (sameArea (latchOff, latchOn, versionArea));
}

TEST_F (Editor, RaysShowTheShapeOfTheCaptureAtAnyLevel)
{
    // Band 0 points at three o'clock from the pad's centre (pad 310, 186),
    // band 16 at six o'clock. The loudest band reaches from radius 99 to 144.
    const int cy = 157 + 186;
    // The pad stands at (12, 157) in the editor and its centre is half of 620 by 372, so the rays
    // start around (322, 343).
    const int cx = 12 + 310;
    // The puck and its crosshair away from the rays.
    processor.set ("x", 0.9f);
    processor.set ("y", 0.9f);
    const auto dark = render();
    const auto lit = [&] (juce::Point<int> p, const juce::Image& image) {
        // Compared with the picture that has no rays, so that the grid or the pad's face is not
        // taken for a ray. The margin of 0.05 leaves out faint differences.
        return image.getPixelAt (p.x, p.y).getBrightness() > dark.getPixelAt (p.x, p.y).getBrightness() + 0.05f;
    };

    struct Case
    {
        float loudest; // the capture's level: a quiet note or a loud one
        float below; // band 16, in dB below band 0
        float radius16; // where band 16's ray ends
    };
    // The lengths depend on the level below the loudest band, not on the level itself: both
    // captures with -24 dB give a ray of 22.5 pixels, half of the full 45, though one is 500 times
    // quieter. At -60 dB nothing is left beyond the radius of 99.
    for (const auto& c :
         { Case { 1.0f, -24.0f, 121.5f }, Case { 0.002f, -24.0f, 121.5f }, Case { 0.5f, -60.0f, 99.0f } })
    {
        // Clears what the case before left; an old band that was louder would become the measure
        // for the others.
        for (auto& band : processor.engine.bands)
            band = 0.0f;
        processor.engine.bands[0] = c.loudest;
        // Decibels to a factor: -24 dB is about 0.063 of band 0.
        processor.engine.bands[16] = c.loudest * std::pow (10.0f, c.below / 20.0f);
        const auto image = render();
        // The loudest ray ends at 144, so 140 lies on it and 150 beyond it.
        EXPECT_TRUE (lit ({ cx + 140, cy }, image)) << c.loudest;
        EXPECT_FALSE (lit ({ cx + 150, cy }, image)) << c.loudest;
        // The frame holds the ray's length counted from the inner radius, hence the 99 taken off.
        EXPECT_FLOAT_EQ (probe.pad().frame().rays[16], c.radius16 - 99.0f) << c.loudest;
        // A ray without length has no inner point to look at.
        if (c.radius16 > 100.0f)
        {
            // 121.5 is cut to 121, so the points are at 118, inside the ray, and at 125, past its
            // end. The few pixels between them keep the soft end out of the test.
            EXPECT_TRUE (lit ({ cx, cy + (int) c.radius16 - 3 }, image)) << c.loudest;
            EXPECT_FALSE (lit ({ cx, cy + (int) c.radius16 + 4 }, image)) << c.loudest;
        }
    }

    // The glow around the puck, at pad (545.2, 50), brightens with the envelope.
    const auto before = render();
    processor.engine.envelope = 1.0f;
    const auto bright = render();
    // 60 pixels to the left of the puck and 30 below it, about 67 away: off both lines of the
    // crosshair and off the dot, so that the glow alone can change the brightness.
    const int px = 12 + 545 - 60;
    const int py = 157 + 50 + 30;
    EXPECT_GT (bright.getPixelAt (px, py).getBrightness(), before.getPixelAt (px, py).getBrightness() + 0.05f);
}

TEST_F (Editor, PuckGlowAndCrosshairStayInsideThePadsRoundedFace)
{
    // The puck in the top-left corner of the inner area, (16, 16) in the pad,
    // engaged and glowing at full strength.
    processor.set ("x", 0.0f);
    processor.set ("y", 1.0f);
    processor.set ("engage", 1.0f);
    // The brightest glow is the one that would show most clearly outside the face.
    processor.engine.envelope = 1.0f;
    // The points read next are 1 to 4 pixels from the puck, where the glow is strong, yet outside
    // the rounded corner: (17, 17) is about 18 from the corner's centre, (19, 17) about 17 and
    // (17, 20) about 16, all more than 14.
    const auto image = render();
    // Outside the corner's radius of 14 around (30, 30): the panel's ink.
    for (const auto& p : { juce::Point<int> (17, 17), juce::Point<int> (19, 17), juce::Point<int> (17, 20) })
        EXPECT_EQ (pixel (image, 12 + p.x, 157 + p.y), HalvoLook::ink.getARGB()) << p.toString();
    // Inside the face, next to the puck, the glow shows.
    EXPECT_GT (image.getPixelAt (12 + 40, 157 + 40).getBrightness(), juce::Colour (0xff1b1a13).getBrightness() + 0.05f);
}

TEST_F (Editor, MetersShowTheInputAgainstTheGateAndTheHeldLevel)
{
    // Turns decibels into the linear level that the engine holds: -40 dB is 0.01.
    auto decibels = [] (float db) { return std::pow (10.0f, db / 20.0f); };
    auto& input = probe.inputMeter();
    auto& held = probe.heldMeter();
    const auto inputBounds = input.getBounds();
    const int barRow = inputBounds.getCentreY();
    const auto& gate = probe.thresholdSlider();
    // The meter's place of a gate level is where the gate slider's thumb stands.
    auto thumbAt = [&] (float db) { return gate.getX() + juce::roundToInt (gate.getPositionOfValue (db)); };

    struct Case
    {
        float gate, input;
        bool lit; // above the gate: flame, else muted
    };
    // The same input of -40 dB is lit with the gate at -50 and muted with the gate at -30, so the
    // colour must come from the comparison and not from the level.
    for (const auto& c :
         { Case { -50.0f, -40.0f, true }, Case { -50.0f, -60.0f, false }, Case { -30.0f, -40.0f, false } })
    {
        processor.set ("threshold", c.gate);
        processor.engine.inputLevel = decibels (c.input);
        const auto image = render();
        // The meter and the slider each round to whole pixels, so they may differ by one.
        EXPECT_NEAR (inputBounds.getX() + input.mark(), thumbAt (c.gate), 1) << c.gate;
        EXPECT_NEAR (inputBounds.getX() + input.bar(), thumbAt (c.input), 1) << c.input;
        // Four pixels to each side of the bar's end keep clear of that rounding. The gate's mark
        // is 10 dB away in all three cases and does not get in the way.
        const int inside = thumbAt (c.input) - 4;
        EXPECT_EQ (pixel (image, inside, barRow), (c.lit ? HalvoLook::flame : HalvoLook::muted).getARGB()) << c.input;
        EXPECT_EQ (pixel (image, thumbAt (c.input) + 4, barRow), HalvoLook::panel.getARGB()) << c.input;
        // The gate's mark crosses the bar, beyond it on both sides.
        EXPECT_EQ (pixel (image, inputBounds.getX() + input.mark(), inputBounds.getY()), HalvoLook::cream.getARGB());
        EXPECT_EQ (pixel (image, inputBounds.getX() + input.mark(), inputBounds.getBottom() - 1),
                   HalvoLook::cream.getARGB());
    }

    // Silence shows no bar.
    processor.engine.inputLevel = 0.0f;
    // The picture is not used: the call is made for its tick, which brings the new level to the
    // meter.
    render();
    // A level of 0 has no finite value in decibels and must still give an empty bar.
    EXPECT_EQ (input.bar(), 0);

    // The held meter fills upward from its foot: -30 dB is half of -60 to 0.
    processor.engine.heldLevel = decibels (-30.0f);
    const auto image = render();
    const auto heldBounds = held.getBounds();
    // The meter is 340 pixels high, and -30 dB lies halfway up its 60 dB: 340 / 2 = 170.
    EXPECT_EQ (held.bar(), 170);
    EXPECT_EQ (pixel (image, heldBounds.getCentreX(), heldBounds.getBottom() - 5), HalvoLook::flame.getARGB());
    // 175 up from the foot is just above the end of the bar at 170.
    EXPECT_EQ (pixel (image, heldBounds.getCentreX(), heldBounds.getBottom() - 175), HalvoLook::panel.getARGB());
    processor.engine.heldLevel = 1.0f;
    // A level of 1 is 0 dB, the top of the scale, so the bar takes the full height.
    render();
    EXPECT_EQ (held.bar(), 340);
}

TEST_F (Editor, PresetMenuShowsTheLastPresetAndMarksItWhenChanged)
{
    // Loaded by the host, not from this menu: the editor opened later shows it.
    processor.preset (1);
    // The editor opened by the fixture is from before the preset was loaded; a new one must find
    // the name by itself.
    close();
    editor.reset (open());
    // The fixture's own probe still refers to the closed editor and must not be used from here on.
    EditorProbe reopened { *editor };
    auto& box = reopened.presetBox();
    EXPECT_EQ (box.getText(), "Halo bloom");
    // The preset at index 1 has the id 2.
    EXPECT_EQ (box.getSelectedId(), 2);

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The changes add up. The attack of 300 brings the star and 120 takes it away again, although
    // the output and the pad are still changed, so the star depends on the preset's own values and
    // not on whether something was touched.
    const Case cases[] = {
        { "x", 0.9f, "Halo bloom" }, // the pad is played, not set
        { "y", 0.1f, "Halo bloom" },          { "output", -6.0f, "Halo bloom" }, // not one of the preset's
        { "attack", 300.0f, "Halo bloom *" }, { "attack", 120.0f, "Halo bloom" }, // back to the preset's value
        { "mode", 0.0f, "Halo bloom *" },
    };
    for (const auto& c : cases)
    {
        processor.set (c.id, c.value);
        editor->timerCallback();
        EXPECT_EQ (box.getText(), c.text) << c.id << " " << c.value;
    }

    // Choosing the changed preset again loads it again.
    box.setSelectedId (2, juce::sendNotificationSync);
    editor->timerCallback();
    EXPECT_EQ (raw ("mode"), 1.0f);
    EXPECT_EQ (box.getText(), "Halo bloom");
}

TEST_F (Editor, KnobValueArcCoversTheTrackUpToThePointer)
{
    // The top of knob 0's arc (position 0.5 of its travel) is flame once the
    // value passes the middle, track colour below it.
    const juce::Rectangle<int> top { 84, 586, 5, 12 };
    // At full level the value's arc runs past the top and covers the strip.
    processor.set ("level", 1.0f);
    auto image = render();
    EXPECT_GT (countExactly (image, top, HalvoLook::flame), 0);
    processor.set ("level", 0.0f);
    image = render();
    EXPECT_EQ (countExactly (image, top, HalvoLook::flame), 0);
    // The arc must still be there in the colour of the track; without this, a knob that drew no
    // arc would pass the line above.
    EXPECT_GT (countExactly (image, top, juce::Colour (0xff57502e)), 0);
}

TEST_F (Editor, DisplayFontIsOneSharedRubikDirtFace)
{
    // The pointer identifies the typeface object itself, so an equal one shows that the font was
    // not loaded a second time.
    const auto first = grunge (47.0f).getTypefacePtr();
    for (const float height : { 47.0f, 34.0f, 112.0f })
    {
        const auto font = grunge (height);
        EXPECT_EQ (font.getTypefaceName(), "Rubik Dirt");
        EXPECT_EQ (font.getTypefaceStyle(), "Regular");
        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.getTypefacePtr(), first);
    }
    // The face has to outlive the editor: opening and painting a second one must find the same
    // object.
    close();
    editor.reset (open());
    render();
    EXPECT_EQ (grunge (34.0f).getTypefacePtr(), first);
}

TEST_F (Editor, SignalPathRowShowsTheChoicesTheSwitchesAndTheLayersHeld)
{
    // A point of a control's face, clear of its caption and its rounded ends.
    auto face = [&] (juce::Component& c) {
        const auto b = editor->getLocalArea (c.getParentComponent(), c.getBounds());
        // Five pixels in from the left edge and halfway down the control.
        return juce::Point<int> (b.getX() + 5, b.getCentreY());
    };
    auto lit = [&] (const juce::Image& image, juce::Component& c) {
        const auto p = face (c);
        // A tolerance and not an exact match, since the button drawing alters the fill's
        // saturation a little.
        return near (image.getPixelAt (p.x, p.y), HalvoLook::flame, 24);
    };
    // A switch's tick box is lit with a flame tick when on.
    auto ticked = [&] (const juce::Image& image, juce::ToggleButton& toggle) {
        const auto b = toggle.getBounds();
        // The area holds the tick box and ends before the caption. The flame of the tick is looked
        // for exactly, so one solid pixel is enough.
        return countExactly (image, { b.getX() + 4, b.getY() + 3, 17, 18 }, HalvoLook::flame) > 0;
    };
    // The pips' centres: 10 pixels square, 13 pixels apart.
    auto pipsLit = [&] (const juce::Image& image) {
        const auto b = probe.layerPips().getBounds();
        int n = 0;
        for (int i = 0; i < HalvoEngine::maxLayers; ++i)
        {
            // The pitch of 13 puts the centres at 5, 18, 31 and so on from the left edge of the
            // row.
            const auto c = image.getPixelAt (b.getX() + 13 * i + 5, b.getCentreY());
            // A pip must be one colour or the other. A point that missed the pip would otherwise
            // be counted as unlit.
            EXPECT_TRUE (c == HalvoLook::flame || c == HalvoLook::track) << i << " " << c.toString();
            n += c == HalvoLook::flame ? 1 : 0;
        }
        return n;
    };

    auto image = render();
    // Before anything is set, the first choice of each row is the lit one.
    EXPECT_TRUE (lit (image, probe.dryButton (0)));
    EXPECT_FALSE (lit (image, probe.dryButton (1)));
    EXPECT_TRUE (lit (image, probe.inputButton (0)));
    EXPECT_FALSE (lit (image, probe.inputButton (4)));
    EXPECT_FALSE (lit (image, probe.bypassButton()));
    EXPECT_FALSE (ticked (image, probe.layerToggle()));
    EXPECT_TRUE (ticked (image, probe.trailsToggle())); // trails are on by default
    EXPECT_EQ (pipsLit (image), 0);
    EXPECT_EQ (probe.statusRow().text(), "READY TO CAPTURE");

    struct Case
    {
        int layers, shown;
    };
    // A count outside the range is limited to it: 7 lights the four pips there are, and -1 lights
    // none.
    for (const auto& c : { Case { 1, 1 }, Case { 3, 3 }, Case { 4, 4 }, Case { 7, 4 }, Case { -1, 0 } })
    {
        processor.engine.layers = c.layers;
        EXPECT_EQ (pipsLit (render()), c.shown) << c.layers;
        // Read after the render, whose tick passed the count on, so the control's own number and
        // its picture are both checked.
        EXPECT_EQ (probe.layerPips().lit(), c.shown) << c.layers;
    }

    // Changes the whole row at once, so that each control must move while its neighbours do.
    processor.engine.layers = 3;
    processor.set ("dry", 2.0f);
    processor.set ("input", 4.0f);
    processor.set ("layer", 1.0f);
    processor.set ("trails", 0.0f);
    processor.set ("bypass", 1.0f);
    processor.set ("engage", 1.0f);
    // With engage on and a hold, the status would read sustaining; bypass has to win over it.
    processor.engine.holding = true;
    image = render();
    EXPECT_FALSE (lit (image, probe.dryButton (0)));
    EXPECT_TRUE (lit (image, probe.dryButton (2)));
    EXPECT_FALSE (lit (image, probe.inputButton (0)));
    EXPECT_TRUE (lit (image, probe.inputButton (4)));
    EXPECT_TRUE (lit (image, probe.bypassButton()));
    EXPECT_TRUE (ticked (image, probe.layerToggle()));
    EXPECT_FALSE (ticked (image, probe.trailsToggle()));
    EXPECT_EQ (pipsLit (image), 3);
    // Bypassed while holding: the status says so, in cream, not the flame of sustaining.
    EXPECT_EQ (probe.statusRow().text(), "BYPASSED");
    EXPECT_GT (countExactly (image, statusArea, HalvoLook::cream), 0);
    // Cream being present is not enough: no letter may keep the flame of the sustaining text.
    EXPECT_EQ (countExactly (image, statusArea, HalvoLook::flame), 0);
}

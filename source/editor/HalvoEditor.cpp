/*
 * Connects the controls to the processor and keeps the display current by polling. The constructor
 * puts the components on one panel, binds sliders and switches through attachments, then runs
 * layout, setScale and a first timerCallback before the timer starts. Edits leave through
 * attachments, choose, the processor's set and preset calls, or bits in commandFlags. Readings
 * come back on the timer, which loads parameter values, engine atomics and MIDI state. The chosen
 * size lives in the state tree, so the size box and a loaded state both reach setScale.
 */
#include "HalvoEditor.h"

#include "EditorText.h"
#include "Fonts.h"
#include "PluginProcessor.h"
#include "Presets.h"

#include <cmath>

namespace
{
// One row describes one rotary control; the row's index also picks its slider in knobs and its
// caption in knobLabels.
struct Knob
{
    Param::Index param;
    const char* caption;
    const char* tooltip;
    const char* suffix;
};

// The order here is the order on screen, left to right. The constructor reads a row for each
// element of knobs, so the table needs at least as many rows as that array has sliders, now eight.
constexpr Knob knobTable[] = {
    { Param::level, "SUSTAIN", "Held layer level, with capture normalization limited to avoid extreme boosts.", "" },
    { Param::harmonics, "HARMONICS", "Blend in upper spectral voices. Y adds more.", "" },
    { Param::motion, "MOTION", "Subtle pitch motion; also sets Orbit and Fracture movement.", "" },
    { Param::space, "SPACE", "Four-line diffused room around the held note.", "" },
    { Param::attack, "ATTACK", "Sustain fade-in time in milliseconds.", " ms" },
    { Param::release,
      "RELEASE",
      "Release fade time to approximately -60 dB. The room tail can continue afterward.",
      " ms" },
    { Param::mix, "MIX", "Blend from live guitar toward the held sound while engaged.", "" },
    { Param::output, "OUTPUT", "Final gain in dB. The output is bounded at full scale.", " dB" },
};

const char* id (Param::Index index)
{
    return params[(size_t) index].id;
}

// The size kept in the state, if it is one the editor offers; 100 % for a
// state saved before sizes were kept, or one that holds something else.
float savedScale (const juce::ValueTree& state)
{
    // A missing property reads as 0, which matches no size and falls through to 1.0. On a match
    // the table's own float is returned instead of the stored number, and that lets setScale and
    // timerCallback compare scales with plain equality.
    const auto wanted = (float) static_cast<double> (state.getProperty (HalvoEditor::scaleProperty));
    for (const float s : HalvoEditor::scales)
        if (std::abs (wanted - s) < 0.001f)
            return s;
    return 1.0f;
}

// The pad's axes are played, not set: a preset counts as changed when
// anything else it sets differs from its row.
bool changedSince (const Preset& preset, const juce::AudioProcessorValueTreeState& tree)
{
    for (const auto& setting : preset.sound)
    {
        // Moving on the pad therefore never marks the preset as changed.
        if (setting.param == Param::x || setting.param == Param::y)
            continue;
        // The tolerance follows the parameter's span: a range of 100 units allows a difference of
        // 0.01. The comparison below is negated on purpose, because a value that is not a number
        // fails "<=" and so counts as changed.
        const auto& p = params[(size_t) setting.param];
        const float value = tree.getRawParameterValue (p.id)->load();
        // The host's normalised form leaves a few ulps of difference.
        if (! (std::abs (value - setting.value) <= 1.0e-4f * (p.maximum - p.minimum)))
            return true;
    }
    // The character is held outside the preset's sound list, so it needs its own test. It is a
    // whole-number choice and is compared without a tolerance.
    return (int) tree.getRawParameterValue (id (Param::mode))->load() != preset.character;
}
} // namespace

HalvoEditor::HalvoEditor (HalvoProcessor& p) : AudioProcessorEditor (p), processorRef (p)
{
    setLookAndFeel (&look);
    // The panel covers the editor at every size: what lies behind it, the
    // host's window, is never painted.
    setOpaque (true);

    addAndMakeVisible (panel);
    panel.addAndMakeVisible (backdrop);
    panel.addAndMakeVisible (pad);
    panel.addAndMakeVisible (hintRow);
    panel.addAndMakeVisible (presetBox);
    presetBox.setTextWhenNothingSelected ("Choose an ignition...");
    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected"; the handler below
    // subtracts 1 to get back to the preset's index.
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].name, (int) i + 1);
    presetBox.onChange = [this] {
        const int selected = presetBox.getSelectedId();
        // The id is 0 while the box shows text that belongs to no item, such as a name with the
        // changed mark.
        if (selected > 0)
            processorRef.preset (selected - 1);
    };

    panel.addAndMakeVisible (scaleBox);
    for (size_t i = 0; i < scales.size(); ++i)
        scaleBox.addItem (scaleText (scales[i]), (int) i + 1);
    scaleBox.setTooltip ("Size of the editor.");
    scaleBox.onChange = [this] {
        const int selected = scaleBox.getSelectedId();
        if (selected <= 0)
            return;
        const float chosen = scales[(size_t) selected - 1];
        // The state must hold the new size as well as the window: timerCallback compares the two
        // and would otherwise put the old size back at its next tick. The null pointer keeps the
        // change out of any undo history.
        processorRef.tree.state.setProperty (scaleProperty, chosen, nullptr);
        setScale (chosen);
    };

    for (int i = 0; i < Character::count; ++i)
    {
        auto& button = modeButtons[(size_t) i];
        panel.addAndMakeVisible (button);
        button.setButtonText (characters[(size_t) i].caption);
        // The index is captured by value, since the loop variable is gone when the click comes.
        // The click sets the parameter, and the timer then lights the button.
        button.onClick = [this, i] { choose (Param::mode, i); };
    }

    // Each choice's buttons join into one bar, captioned with its texts.
    auto addChoice = [this] (auto& buttons, Param::Index param, const char* tooltip) {
        // The parameter's row must offer at least as many choice texts as there are buttons,
        // because the loop indexes both with i.
        const auto& row = params[(size_t) param];
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            auto& button = buttons[i];
            panel.addAndMakeVisible (button);
            button.setButtonText (juce::String (row.choices[i]).toUpperCase());
            // The first button joins on its right, the last on its left and those between on both
            // sides. The bounds set in layout must touch for this to look like one bar.
            button.setConnectedEdges ((i > 0 ? juce::Button::ConnectedOnLeft : 0)
                                      | (i + 1 < buttons.size() ? juce::Button::ConnectedOnRight : 0));
            button.setTooltip (tooltip);
            button.onClick = [this, param, i] { choose (param, (int) i); };
        }
    };
    addChoice (dryButtons,
               Param::dry,
               "The dry guitar. BLEND: it falls as the held sound rises with Mix. FULL: it stays at full level. "
               "OFF: only the held sound and the room, for a parallel loop or a send.");
    addChoice (inputButtons,
               Param::input,
               "The input that feeds the effect and the dry path. AUTO: a side that is silent while the other plays "
               "is taken as a mono guitar on both. STEREO as it comes, LEFT or RIGHT alone, or the SUM of both.");

    auto& tree = processorRef.tree;
    panel.addAndMakeVisible (sustainButton);
    // A TextButton does not toggle by itself. The attachment passes on the button's toggle state,
    // so without this a click would leave the parameter as it was.
    sustainButton.setClickingTogglesState (true);
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        tree, id (Param::engage), sustainButton));

    panel.addAndMakeVisible (recaptureButton);
    // The click just leaves a bit for the processor. fetch_or keeps other commands that are still
    // pending, and a repeated click before the bit is taken merges with the first.
    recaptureButton.onClick = [this] { processorRef.commandFlags.fetch_or (HalvoProcessor::recaptureCommand); };
    recaptureButton.setTooltip ("Capture a new note while the previous one holds. Also engages Sustain.");
    panel.addAndMakeVisible (undoButton);
    undoButton.onClick = [this] { processorRef.commandFlags.fetch_or (HalvoProcessor::undoCommand); };
    undoButton.setTooltip ("Drop the newest of the held layers.");
    panel.addAndMakeVisible (killButton);
    killButton.onClick = [this] { processorRef.commandFlags.fetch_or (HalvoProcessor::panicCommand); };
    killButton.setTooltip ("Immediately clear the held sound and room tail, and return to dry.");

    panel.addAndMakeVisible (latchToggle);
    panel.addAndMakeVisible (followToggle);
    panel.addAndMakeVisible (invertToggle);
    const auto attach = [this, &tree] (juce::Button& button, Param::Index index) {
        buttonAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, id (index), button));
    };
    attach (latchToggle, Param::latch);
    attach (followToggle, Param::follow);
    attach (invertToggle, Param::invert);
    followToggle.setTooltip ("Refresh the spectrum while input remains above the capture threshold; freeze the most "
                             "recent spectrum when the input falls below it.");
    latchToggle.setTooltip (
        "Pad/touch presses toggle Sustain. With Latch off, releasing touch starts the release envelope.");

    panel.addAndMakeVisible (layerToggle);
    panel.addAndMakeVisible (trailsToggle);
    panel.addAndMakeVisible (bypassButton);
    bypassButton.setClickingTogglesState (true);
    attach (layerToggle, Param::layer);
    attach (trailsToggle, Param::trails);
    attach (bypassButton, Param::bypass);
    layerToggle.setTooltip ("Each new capture is added on top of what is held, up to four layers; the oldest goes "
                            "when a fifth comes. UNDO drops the newest.");
    trailsToggle.setTooltip ("When bypassed, the held sound releases and the room rings out. Off: they fade out with "
                             "the bypass.");
    bypassButton.setTooltip ("The dry guitar only, crossfaded in and out. MIDI assignments still act.");

    // Learn button i listens on learn slot i + 1.
    for (int i = 0; i < LearnTarget::count; ++i)
    {
        panel.addAndMakeVisible (learnButtons[(size_t) i]);
        // The smaller look is declared before these buttons in the class, so it is destroyed after
        // them and needs no reset in the destructor.
        learnButtons[(size_t) i].setLookAndFeel (&learnLook);
        // A load and a separate store: a second click cancels listening, a
        // click on another button moves listening there.
        learnButtons[(size_t) i].onClick = [this, i] {
            // Slot 0 means that nothing listens. Clicking the first button takes the slot from 0
            // to 1, and clicking it again takes it back to 0.
            auto& slot = processorRef.midi.learnSlot;
            const int s = slot.load();
            slot.store (s == i + 1 ? 0 : i + 1);
        };
    }

    panel.addAndMakeVisible (clearMidiButton);
    clearMidiButton.onClick = [this] {
        // Listening ends before the assignments are cleared, so that a slot still waiting does not
        // remain armed afterwards. The value -1 means unassigned, which learnText shows as a
        // caption without a suffix.
        processorRef.midi.learnSlot.store (0);
        for (const auto& target : learnTargets)
            processorRef.set (id (target.assignment), -1.0f);
    };

    // Value boxes show each parameter at its own precision, and a value that
    // is not a number as the default the processor plays then; typing takes
    // any number, which the parameter reads.
    auto showDecimals = [] (juce::Slider& slider, Param::Index param) {
        const int decimals = boxDecimals (param);
        const float fallback = params[(size_t) param].defaultValue;
        // Both values are copied into the function, which the slider keeps long after this
        // lambda's parameters are gone.
        slider.textFromValueFunction = [decimals, fallback] (double value) {
            return valueText (std::isfinite (value) ? (float) value : fallback, decimals);
        };
        // The slider already holds text made with its earlier formatter; this rewrites it at once
        // instead of at the next value change.
        slider.updateText();
    };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        auto& knob = knobs[i];
        panel.addAndMakeVisible (knob);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 94, 22);
        knob.setTooltip (row.tooltip);
        // The attachment comes before showDecimals because its constructor sets the slider's range
        // and installs a text function of its own. In the reverse order the editor's formatting
        // would be overwritten.
        sliderAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id (row.param), knob));
        showDecimals (knob, row.param);
        if (*row.suffix != 0)
            knob.setTextValueSuffix (row.suffix);

        auto& label = knobLabels[i];
        panel.addAndMakeVisible (label);
        label.setText (row.caption, juce::dontSendNotification);
        label.setFont (defaultFont (11.0f));
        label.setColour (juce::Label::textColourId, HalvoLook::muted);
        label.setJustificationType (juce::Justification::centred);
    }

    const std::pair<juce::Slider*, Param::Index> linear[] = { { &xSlider, Param::x },
                                                              { &ySlider, Param::y },
                                                              { &thresholdSlider, Param::threshold },
                                                              { &bendSlider, Param::bend } };
    // These four follow the same order as the knobs: attachment first, then the text function.
    for (const auto& [slider, param] : linear)
    {
        panel.addAndMakeVisible (*slider);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 22);
        sliderAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id (param), *slider));
        showDecimals (*slider, param);
    }

    panel.addAndMakeVisible (statusRow);
    panel.addAndMakeVisible (holdRow);
    panel.addAndMakeVisible (midiRow);
    panel.addAndMakeVisible (inputMeter);
    panel.addAndMakeVisible (heldMeter);
    panel.addAndMakeVisible (layerPips);
    layerPips.setTooltip ("The layers held, of four.");
    inputMeter.setTooltip ("Input level. Past the mark, the capture gate, a note is captured.");
    heldMeter.setTooltip ("Level of the held sound.");

    // The attachments must exist by now, since layout asks the gate slider where its minimum and
    // maximum lie and needs the parameter's range for that.
    layout();
    setScale (savedScale (tree.state));
    // A direct call fills the texts, lights and meters before the first paint, rather than 40 ms
    // later at the first tick.
    timerCallback();
    startTimerHz (25);
}

HalvoEditor::~HalvoEditor()
{
    // No tick may arrive while the attachments and components are being taken apart.
    stopTimer();
    // Every attachment goes, last created first, before any component it drives.
    while (! sliderAttachments.empty())
        sliderAttachments.pop_back();
    while (! buttonAttachments.empty())
        buttonAttachments.pop_back();
    // The look is a member and is destroyed before the Component base class, which must not keep a
    // pointer to it.
    setLookAndFeel (nullptr);
}

void HalvoEditor::layout()
{
    // Coordinates are those of the unscaled panel. Layout runs once, from the constructor; a new
    // size changes the panel's transform and leaves these numbers alone.
    panel.setBounds (0, 0, panelWidth, panelHeight);
    backdrop.setBounds (panel.getLocalBounds());
    presetBox.setBounds (730, 27, 282, 34);
    scaleBox.setBounds (640, 27, 80, 34);
    // A step of 250 with a width of 235 leaves a gap of 15 between neighbours.
    for (int i = 0; i < Character::count; ++i)
        modeButtons[(size_t) i].setBounds (28 + 250 * i, 101, 235, 33);
    pad.setBounds (12, 157, 620, 372);
    heldMeter.setBounds (641, 173, 6, 340);
    sustainButton.setBounds (656, 174, 104, 38);
    recaptureButton.setBounds (770, 174, 108, 38);
    undoButton.setBounds (888, 174, 62, 38);
    killButton.setBounds (960, 174, 52, 38);
    latchToggle.setBounds (652, 222, 100, 24);
    followToggle.setBounds (754, 222, 100, 24);
    invertToggle.setBounds (862, 222, 150, 24);
    learnButtons[LearnTarget::x].setBounds (656, 260, 173, 31);
    learnButtons[LearnTarget::y].setBounds (839, 260, 173, 31);
    learnButtons[LearnTarget::touch].setBounds (656, 301, 173, 31);
    learnButtons[LearnTarget::recapture].setBounds (839, 301, 173, 31);
    learnButtons[LearnTarget::panic].setBounds (656, 342, 173, 31);
    learnButtons[LearnTarget::undo].setBounds (839, 342, 173, 31);
    statusRow.setBounds (656, 387, 222, 27);
    clearMidiButton.setBounds (882, 389, 130, 25);
    holdRow.setBounds (656, 416, 356, 20);
    xSlider.setBounds (682, 446, 330, 25);
    ySlider.setBounds (682, 481, 330, 25);
    hintRow.setBounds (28, 513, 588, 20);
    // The signal path's row, between the pad and the knobs.
    layerToggle.setBounds (24, 547, 80, 24);
    layerPips.setBounds (106, 554, 50, 10);
    // Here the step equals the width, 62, so that the joined edges meet; the input buttons do the
    // same with 66.
    for (int i = 0; i < HalvoEngine::Dry::count; ++i)
        dryButtons[(size_t) i].setBounds (222 + 62 * i, 545, 62, 28);
    for (int i = 0; i < HalvoEngine::Input::count; ++i)
        inputButtons[(size_t) i].setBounds (486 + 66 * i, 545, 66, 28);
    trailsToggle.setBounds (836, 547, 84, 24);
    bypassButton.setBounds (924, 545, 88, 28);
    // The eighth knob starts at 28 + 124 * 7 = 896 and ends at 1012, the right edge that the rows
    // above share. Another knob would not fit in the panel's 1040 at this spacing.
    for (int i = 0; i < 8; ++i)
    {
        knobs[(size_t) i].setBounds (28 + 124 * i, 584, 116, 116);
        knobLabels[(size_t) i].setBounds (28 + 124 * i, 703, 116, 22);
    }
    // The gate slider needs its bounds before the meter is placed below, because the track
    // positions depend on its width and text box.
    thresholdSlider.setBounds (191, 746, 300, 26);
    bendSlider.setBounds (702, 746, 310, 26);
    midiRow.setBounds (28, 788, 790, 20);

    // The input meter runs under the gate slider's track, end to end, so that
    // the slider's thumb and the meter's mark stand at the same level.
    const auto& gate = params[Param::threshold];
    // getPositionOfValue counts from the slider's own left edge, so getX is added to reach panel
    // coordinates. The value box at the right is left out of the meter's length this way.
    const int from = thresholdSlider.getX() + juce::roundToInt (thresholdSlider.getPositionOfValue (gate.minimum));
    const int to = thresholdSlider.getX() + juce::roundToInt (thresholdSlider.getPositionOfValue (gate.maximum));
    inputMeter.setBounds (from, 775, to - from, 8);
}

void HalvoEditor::resized()
{
    // The panel keeps its own 1040 x 820 layout and is drawn at the editor's
    // size, so fonts and lines are drawn at that size rather than stretched.
    panel.setTransform (juce::AffineTransform::scale (shownScale));
}

void HalvoEditor::setScale (float newScale)
{
    // Stored before setSize, which can call resized at once, and resized reads it for the
    // transform.
    shownScale = newScale;
    // The box follows a size that came from a loaded state. Sending no notification keeps its
    // handler from writing the property and calling back into setScale.
    for (size_t i = 0; i < scales.size(); ++i)
        if (scales[i] == newScale)
            scaleBox.setSelectedId ((int) i + 1, juce::dontSendNotification);
    // At 0.75 the editor becomes 780 x 615, at 1.25 it becomes 1300 x 1025.
    setSize (juce::roundToInt ((float) panelWidth * newScale), juce::roundToInt ((float) panelHeight * newScale));
    // setSize calls resized only when the bounds really change. The explicit call brings the
    // transform up to date even if the window already had this size.
    resized();
}

void HalvoEditor::timerCallback()
{
    auto& tree = processorRef.tree;

    // A state loaded while the editor is open brings its size.
    const float wanted = savedScale (tree.state);
    // Exact comparison works because both sides come from the scales table; a stored size that
    // matches none has already become 1.0.
    if (wanted != shownScale)
        setScale (wanted);

    // Each choice lights the button of its value; a toggle that does not
    // change repaints nothing.
    auto light = [&tree] (auto& buttons, Param::Index param) {
        // The lights follow the parameter and not the click, so host automation and presets move
        // them too. No notification is sent, so lighting a button does not count as a user's
        // change.
        const int chosen = (int) tree.getRawParameterValue (id (param))->load();
        for (size_t k = 0; k < buttons.size(); ++k)
            buttons[k].setToggleState (chosen == (int) k, juce::dontSendNotification);
    };
    light (modeButtons, Param::mode);
    light (dryButtons, Param::dry);
    light (inputButtons, Param::input);

    for (int i = 0; i < LearnTarget::count; ++i)
    {
        const auto& target = learnTargets[(size_t) i];
        const float v = tree.getRawParameterValue (id (target.assignment))->load();
        // Slot numbers are one above the button's index, as in the click handler.
        const bool listening = processorRef.midi.learnSlot.load() == i + 1;
        auto& button = learnButtons[(size_t) i];
        button.setButtonText (learnText (target.caption, v, listening));
        button.setToggleState (listening, juce::dontSendNotification);
    }

    refreshPreset();
    refreshReadouts();
    pad.refresh();
}

void HalvoEditor::refreshPreset()
{
    // With no valid preset index the box is left as it stands, for instance on its opening prompt.
    const int loaded = processorRef.lastPreset();
    if (loaded < 0 || loaded >= (int) presets.size())
        return;
    const auto& preset = presets[(size_t) loaded];
    if (changedSince (preset, processorRef.tree))
    {
        // This text matches no item, so setting it leaves the box with id 0. Choosing the same
        // preset from the menu then counts as a change and loads it again.
        const auto text = presetText (preset.name, true);
        if (presetBox.getText() != text)
            presetBox.setText (text, juce::dontSendNotification);
    }
    else if (presetBox.getSelectedId() != loaded + 1)
    {
        // Also reached when the player turns a changed value back to the preset's: the id is 0
        // from the marked text, so the plain name returns. Without a notification the preset is
        // not loaded a second time.
        presetBox.setSelectedId (loaded + 1, juce::dontSendNotification);
    }
}

void HalvoEditor::refreshReadouts()
{
    auto& tree = processorRef.tree;
    const auto& engine = processorRef.engine;
    const auto& midi = processorRef.midi;

    // Switches are stored as floats, 0 or 1, so the midpoint decides.
    const bool engaged = tree.getRawParameterValue (id (Param::engage))->load() > 0.5f;
    const bool latch = tree.getRawParameterValue (id (Param::latch))->load() > 0.5f;
    const bool bypassed = tree.getRawParameterValue (id (Param::bypass))->load() > 0.5f;
    // Bypass comes before engaged here, in the same order as in statusText, so that colour and
    // words agree.
    const auto statusColour = bypassed ? HalvoLook::cream : engaged ? HalvoLook::flame : HalvoLook::muted;
    statusRow.show (statusText (engaged, bypassed, engine), statusColour);
    holdRow.show (holdLine (engaged, engine), HalvoLook::muted);
    hintRow.show (hintText (latch), HalvoLook::muted);
    midiRow.show (midiLine (midi.lastMidiNumber.load(), midi.lastMidiValue.load()), HalvoLook::muted);

    // A gate that is not a number is the default gate, as the processor has it.
    const float gate = tree.getRawParameterValue (id (Param::threshold))->load();
    inputMeter.show (engine.inputLevel.load(), std::isfinite (gate) ? gate : params[Param::threshold].defaultValue);
    heldMeter.show (engine.heldLevel.load(), std::nullopt);
    layerPips.show (engine.layers.load());
}

// Used by the mode, dry and input buttons, which have no attachment. It leaves the buttons' lights
// to the next timer tick, up to about 40 ms later.
void HalvoEditor::choose (Param::Index param, int index)
{
    // One gesture, so that a host records one discrete automation step.
    auto* parameter = processorRef.tree.getParameter (id (param));
    // Begin and end must stay paired around the set, because a host may treat the parameter as
    // held by the user until the gesture ends.
    parameter->beginChangeGesture();
    processorRef.set (id (param), (float) index);
    parameter->endChangeGesture();
}

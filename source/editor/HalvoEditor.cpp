#include "HalvoEditor.h"

#include "EditorText.h"
#include "Fonts.h"
#include "PluginProcessor.h"
#include "Presets.h"

namespace
{
struct Knob
{
    Param::Index param;
    const char* caption;
    const char* tooltip;
    const char* suffix;
};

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

void draw (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h, juce::Justification j)
{
    g.drawText (text, x, y, w, h, j, true);
}
} // namespace

HalvoEditor::HalvoEditor (HalvoProcessor& p) : AudioProcessorEditor (p), processorRef (p)
{
    setLookAndFeel (&look);

    addAndMakeVisible (pad);
    addAndMakeVisible (presetBox);
    presetBox.setTextWhenNothingSelected ("Choose an ignition...");
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].name, (int) i + 1);
    presetBox.onChange = [this] {
        const int selected = presetBox.getSelectedId();
        if (selected > 0)
            processorRef.preset (selected - 1);
    };

    for (int i = 0; i < Character::count; ++i)
    {
        auto& button = modeButtons[(size_t) i];
        addAndMakeVisible (button);
        button.setButtonText (characters[(size_t) i].caption);
        button.onClick = [this, i] {
            // One gesture, so that a host records one discrete automation step.
            auto* mode = processorRef.tree.getParameter (id (Param::mode));
            mode->beginChangeGesture();
            processorRef.set (id (Param::mode), (float) i);
            mode->endChangeGesture();
        };
    }

    auto& tree = processorRef.tree;
    addAndMakeVisible (sustainButton);
    sustainButton.setClickingTogglesState (true);
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        tree, id (Param::engage), sustainButton));

    addAndMakeVisible (recaptureButton);
    recaptureButton.onClick = [this] { processorRef.commandFlags.fetch_or (HalvoProcessor::recaptureCommand); };
    recaptureButton.setTooltip ("Capture a new note while the previous one holds. Also engages Sustain.");
    addAndMakeVisible (killButton);
    killButton.onClick = [this] { processorRef.commandFlags.fetch_or (HalvoProcessor::panicCommand); };
    killButton.setTooltip ("Immediately clear the held sound and room tail, and return to dry.");

    addAndMakeVisible (latchToggle);
    addAndMakeVisible (followToggle);
    addAndMakeVisible (invertToggle);
    buttonAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, id (Param::latch), latchToggle));
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        tree, id (Param::follow), followToggle));
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        tree, id (Param::invert), invertToggle));
    followToggle.setTooltip ("Refresh the spectrum while input remains above the capture threshold; freeze the most "
                             "recent spectrum when the input falls below it.");
    latchToggle.setTooltip (
        "Pad/touch presses toggle Sustain. With Latch off, releasing touch starts the release envelope.");

    // Learn button i listens on learn slot i + 1.
    for (int i = 0; i < LearnTarget::count; ++i)
    {
        addAndMakeVisible (learnButtons[(size_t) i]);
        // A load and a separate store: a second click cancels listening, a
        // click on another button moves listening there.
        learnButtons[(size_t) i].onClick = [this, i] {
            auto& slot = processorRef.midi.learnSlot;
            const int s = slot.load();
            slot.store (s == i + 1 ? 0 : i + 1);
        };
    }

    addAndMakeVisible (clearMidiButton);
    clearMidiButton.onClick = [this] {
        processorRef.midi.learnSlot.store (0);
        for (const auto& target : learnTargets)
            processorRef.set (id (target.assignment), -1.0f);
    };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 94, 22);
        knob.setTooltip (row.tooltip);
        sliderAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id (row.param), knob));
        if (*row.suffix != 0)
            knob.setTextValueSuffix (row.suffix);

        auto& label = knobLabels[i];
        addAndMakeVisible (label);
        label.setText (row.caption, juce::dontSendNotification);
        label.setFont (defaultFont (11.0f));
        label.setColour (juce::Label::textColourId, HalvoLook::muted);
        label.setJustificationType (juce::Justification::centred);
    }

    const std::pair<juce::Slider*, Param::Index> linear[] = { { &xSlider, Param::x },
                                                              { &ySlider, Param::y },
                                                              { &thresholdSlider, Param::threshold },
                                                              { &bendSlider, Param::bend } };
    for (const auto& [slider, param] : linear)
    {
        addAndMakeVisible (*slider);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 22);
        sliderAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id (param), *slider));
    }

    setSize (1040, 820);
    timerCallback();
    startTimerHz (25);
}

HalvoEditor::~HalvoEditor()
{
    stopTimer();
    // Every attachment goes, last created first, before any component it drives.
    while (! sliderAttachments.empty())
        sliderAttachments.pop_back();
    while (! buttonAttachments.empty())
        buttonAttachments.pop_back();
    setLookAndFeel (nullptr);
}

void HalvoEditor::resized()
{
    presetBox.setBounds (730, 27, 282, 34);
    for (int i = 0; i < Character::count; ++i)
        modeButtons[(size_t) i].setBounds (28 + 250 * i, 101, 235, 33);
    pad.setBounds (12, 157, 620, 372);
    sustainButton.setBounds (656, 174, 160, 38);
    recaptureButton.setBounds (827, 174, 114, 38);
    killButton.setBounds (951, 174, 61, 38);
    latchToggle.setBounds (652, 222, 100, 24);
    followToggle.setBounds (754, 222, 100, 24);
    invertToggle.setBounds (862, 222, 150, 24);
    learnButtons[LearnTarget::x].setBounds (656, 260, 173, 31);
    learnButtons[LearnTarget::y].setBounds (839, 260, 173, 31);
    learnButtons[LearnTarget::touch].setBounds (656, 301, 356, 31);
    learnButtons[LearnTarget::recapture].setBounds (656, 342, 173, 31);
    learnButtons[LearnTarget::panic].setBounds (839, 342, 173, 31);
    clearMidiButton.setBounds (882, 389, 130, 25);
    xSlider.setBounds (682, 446, 330, 25);
    ySlider.setBounds (682, 481, 330, 25);
    for (int i = 0; i < 8; ++i)
    {
        knobs[(size_t) i].setBounds (28 + 124 * i, 584, 116, 116);
        knobLabels[(size_t) i].setBounds (28 + 124 * i, 703, 116, 22);
    }
    thresholdSlider.setBounds (191, 746, 300, 26);
    bendSlider.setBounds (702, 746, 310, 26);
}

void HalvoEditor::timerCallback()
{
    auto& tree = processorRef.tree;

    const int m = (int) tree.getRawParameterValue (id (Param::mode))->load();
    for (int k = 0; k < Character::count; ++k)
        modeButtons[(size_t) k].setToggleState (m == k, juce::dontSendNotification);

    for (int i = 0; i < LearnTarget::count; ++i)
    {
        const auto& target = learnTargets[(size_t) i];
        const float v = tree.getRawParameterValue (id (target.assignment))->load();
        const bool listening = processorRef.midi.learnSlot.load() == i + 1;
        auto& button = learnButtons[(size_t) i];
        button.setButtonText (learnText (target.caption, v, listening));
        button.setToggleState (listening, juce::dontSendNotification);
    }

    pad.repaint();
    repaint();
}

void HalvoEditor::paint (juce::Graphics& g)
{
    auto& tree = processorRef.tree;
    const auto& engine = processorRef.engine;

    g.fillAll (HalvoLook::ink);

    g.setGradientFill (juce::ColourGradient (
        HalvoLook::flame.withAlpha (0.28f), 46.0f, 46.0f, juce::Colours::transparentBlack, 71.0f, 46.0f, true));
    g.fillEllipse (21.0f, 19.0f, 50.0f, 54.0f);

    juce::Path outer;
    outer.startNewSubPath (45.0f, 65.0f);
    outer.cubicTo (21.0f, 63.0f, 25.0f, 46.0f, 34.0f, 36.0f);
    outer.cubicTo (39.0f, 30.0f, 40.0f, 24.0f, 39.0f, 18.0f);
    outer.cubicTo (52.0f, 26.0f, 54.0f, 36.0f, 49.0f, 44.0f);
    outer.cubicTo (55.0f, 41.0f, 58.0f, 36.0f, 58.0f, 32.0f);
    outer.cubicTo (73.0f, 50.0f, 62.0f, 66.0f, 45.0f, 65.0f);
    outer.closeSubPath();
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xffffec71), 44.0f, 20.0f, juce::Colour (0xffef771c), 45.0f, 65.0f, false));
    g.fillPath (outer);

    juce::Path innerFlame;
    innerFlame.startNewSubPath (45.0f, 63.0f);
    innerFlame.cubicTo (34.0f, 61.0f, 38.0f, 51.0f, 44.0f, 46.0f);
    innerFlame.cubicTo (47.0f, 42.0f, 47.0f, 38.0f, 46.0f, 35.0f);
    innerFlame.cubicTo (59.0f, 47.0f, 57.0f, 60.0f, 45.0f, 63.0f);
    innerFlame.closeSubPath();
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xfffff9ca), 46.0f, 41.0f, HalvoLook::flame, 46.0f, 64.0f, false));
    g.fillPath (innerFlame);

    const auto left = juce::Justification::left;
    g.setColour (HalvoLook::cream);
    g.setFont (grunge (34.0f));
    draw (g, "HALVO", 75, 23, 145, 44, left);
    g.setColour (HalvoLook::flame);
    draw (g, "XY", 226, 23, 65, 44, left);
    g.setColour (HalvoLook::muted);
    g.setFont (defaultFont (11.0f));
    draw (g, "CAPTURE. SUSTAIN. IGNITE.", 317, 36, 270, 22, left);
    draw (g, "TESK AUDIO / 003", 28, 77, 250, 18, left);

    g.setColour (juce::Colour (0xff514a2b));
    for (const int y : { 91, 535, 732 })
        g.drawHorizontalLine (y, 28.0f, 1012.0f);

    const bool engaged = tree.getRawParameterValue (id (Param::engage))->load() > 0.5f;
    g.setColour (engaged ? HalvoLook::flame : HalvoLook::muted);
    g.setFont (boldFont (13.0f));
    draw (g, statusText (engaged, engine), 656, 387, 222, 27, left);

    g.setColour (HalvoLook::muted);
    g.setFont (defaultFont (11.0f));
    draw (g, holdLine (engine.holdSeconds.load(), engine.bendSemitones.load()), 656, 416, 356, 20, left);
    draw (g, "X", 656, 446, 25, 25, left);
    draw (g, "Y", 656, 481, 25, 25, left);

    const bool latch = tree.getRawParameterValue (id (Param::latch))->load() > 0.5f;
    draw (g, hintText (latch), 28, 513, 588, 20, juce::Justification::centred);

    g.setFont (grunge (112.0f));
    g.setColour (HalvoLook::flame.withAlpha (0.065f));
    draw (g, "HALVO", 28, 546, 984, 118, juce::Justification::centred);

    g.setFont (defaultFont (11.0f));
    g.setColour (HalvoLook::muted);
    draw (g, "CAPTURE GATE dB", 28, 746, 160, 26, left);
    draw (g, "X RANGE / SEMITONES", 530, 746, 170, 26, left);

    const auto& midi = processorRef.midi;
    draw (g, midiLine (midi.lastMidiNumber.load(), midi.lastMidiValue.load()), 28, 788, 790, 20, left);
    draw (g, versionText(), 823, 788, 189, 20, juce::Justification::right);
}

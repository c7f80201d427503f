#pragma once

#include "Backdrop.h"
#include "Fonts.h"
#include "HalvoLook.h"
#include "HalvoPad.h"
#include "MidiControl.h"
#include "Readouts.h"
#include "engine/Character.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class HalvoProcessor;

// The editor: the pad, the character, transport and learn buttons, eight
// knobs, four linear sliders, the signal path's row (layers, dry, input,
// trails, bypass), the meters and the readouts, laid out on a
// 1040 x 820 panel that is drawn at one of five sizes. A 25 Hz timer
// refreshes what the processor and the engine show; only what has changed
// is repainted.
class HalvoEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // The sizes the player can choose, as factors of the panel's size.
    static constexpr std::array<float, 5> scales { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    static constexpr int panelWidth = 1040;
    static constexpr int panelHeight = 820;
    // The state tree's root property that keeps the size chosen.
    static inline const juce::Identifier scaleProperty { "editorScale" };

    explicit HalvoEditor (HalvoProcessor& p);
    ~HalvoEditor() override;

    void resized() override;
    void timerCallback() override;

private:
    friend struct EditorProbe;

    void layout();
    void setScale (float newScale);
    void refreshPreset();
    void refreshReadouts();
    void choose (Param::Index param, int index);

    HalvoProcessor& processorRef;
    HalvoLook look;
    // The learn buttons' captions a size smaller, so that the longest, such
    // as "LEARN RE-GRAB / N127", fit two buttons to a row.
    HalvoLook learnLook { 15.0f };
    // Every control sits on the panel, which is scaled as a whole.
    juce::Component panel;
    Backdrop backdrop;
    HalvoPad pad { processorRef };
    // In front of the pad: the hint runs across the pad's bottom margin.
    TextLine hintRow { defaultFont (11.0f), juce::Justification::centred };
    std::array<juce::TextButton, Character::count> modeButtons;
    std::array<juce::TextButton, LearnTarget::count> learnButtons;
    // One button for each text of the dry and input choices, lit where the
    // parameter stands.
    std::array<juce::TextButton, HalvoEngine::Dry::count> dryButtons;
    std::array<juce::TextButton, HalvoEngine::Input::count> inputButtons;
    std::array<juce::Slider, 8> knobs;
    std::array<juce::Label, 8> knobLabels;
    juce::TextButton sustainButton { "SUSTAIN" };
    juce::TextButton recaptureButton { "RE-CAPTURE" };
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton killButton { "KILL" };
    juce::TextButton clearMidiButton { "CLEAR MIDI" };
    juce::ToggleButton latchToggle { "LATCH" };
    juce::ToggleButton followToggle { "FOLLOW" };
    juce::ToggleButton invertToggle { "INVERT TOUCH" };
    juce::ToggleButton layerToggle { "LAYER" };
    juce::ToggleButton trailsToggle { "TRAILS" };
    juce::TextButton bypassButton { "BYPASS" };
    juce::ComboBox presetBox;
    juce::ComboBox scaleBox;
    juce::Slider xSlider;
    juce::Slider ySlider;
    juce::Slider thresholdSlider;
    juce::Slider bendSlider;
    TextLine statusRow { boldFont (13.0f), juce::Justification::left };
    TextLine holdRow { defaultFont (11.0f), juce::Justification::left };
    TextLine midiRow { defaultFont (11.0f), juce::Justification::left };
    // The input on the capture gate's own scale, under its slider.
    Meter inputMeter { params[Param::threshold].minimum, params[Param::threshold].maximum, 4 };
    // The held layer, beside the pad, from -60 dB to full scale.
    Meter heldMeter { -60.0f, 0.0f, 6 };
    // The layers held, beside the LAYER switch.
    Pips layerPips { HalvoEngine::maxLayers };
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    juce::TooltipWindow tooltipWindow { &panel, 600 };
    float shownScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvoEditor)
};

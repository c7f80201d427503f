#pragma once

#include "HalvoLook.h"
#include "HalvoPad.h"
#include "MidiControl.h"
#include "engine/Character.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class HalvoProcessor;

// The 1040 x 820 editor: the pad, the character, transport and learn
// buttons, eight knobs and four linear sliders at fixed positions, and a
// painted layer of masthead, status and captions, refreshed at 25 Hz.
class HalvoEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit HalvoEditor (HalvoProcessor& p);
    ~HalvoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    friend struct EditorProbe;

    HalvoProcessor& processorRef;
    HalvoLook look;
    HalvoPad pad { processorRef };
    std::array<juce::TextButton, Character::count> modeButtons;
    std::array<juce::TextButton, LearnTarget::count> learnButtons;
    std::array<juce::Slider, 8> knobs;
    std::array<juce::Label, 8> knobLabels;
    juce::TextButton sustainButton { "SUSTAIN" };
    juce::TextButton recaptureButton { "RE-CAPTURE" };
    juce::TextButton killButton { "KILL" };
    juce::TextButton clearMidiButton { "CLEAR MIDI" };
    juce::ToggleButton latchToggle { "LATCH" };
    juce::ToggleButton followToggle { "FOLLOW" };
    juce::ToggleButton invertToggle { "INVERT TOUCH" };
    juce::ComboBox presetBox;
    juce::Slider xSlider;
    juce::Slider ySlider;
    juce::Slider thresholdSlider;
    juce::Slider bendSlider;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    juce::TooltipWindow tooltipWindow { this, 600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvoEditor)
};

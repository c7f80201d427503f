#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel: JUCE's dark V4 scheme recoloured from the
// editor palette, with its own rotary knob, and sliders that show a value
// that is not a number at their default.
class HalvoLook : public juce::LookAndFeel_V4
{
public:
    static inline const juce::Colour ink { 0xff151511 };
    static inline const juce::Colour panel { 0xff26251d };
    static inline const juce::Colour cream { 0xfff6f3df };
    static inline const juce::Colour muted { 0xffb5af92 };
    static inline const juce::Colour flame { 0xffffd62e };
    static inline const juce::Colour sand { 0xffd0c88f };
    // A knob's track, a light that is off.
    static inline const juce::Colour track { 0xff57502e };

    // Text buttons' captions at most `buttonText` high (JUCE's is 16).
    explicit HalvoLook (float buttonText = 16.0f);
    ~HalvoLook() override = default;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float position,
                           float startAngle,
                           float endAngle,
                           juce::Slider& slider) override;
    void drawLinearSlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float position,
                           float minPosition,
                           float maxPosition,
                           juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;

private:
    float buttonText;
};

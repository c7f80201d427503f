#pragma once

#include "Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

class HalvoProcessor;

// The XY pad: a press engages Sustain (momentary, or toggled with latch on),
// the pointer sets "x" (bend) and "y" (bloom), and the face shows the puck,
// the envelope glow and the rays of the captured spectrum.
class HalvoPad : public juce::Component
{
public:
    explicit HalvoPad (HalvoProcessor& p);
    ~HalvoPad() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // Maps the event's position in the inner area to "x" and "y".
    void move (const juce::MouseEvent& e);

private:
    float raw (Param::Index index) const;
    juce::Rectangle<float> inner() const;
    void gestures (bool begin);
    void release();

    HalvoProcessor& processor;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvoPad)
};

#pragma once

#include "Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class HalvoProcessor;

// The XY pad: a press engages Sustain (momentary, or toggled with latch on),
// the pointer sets "x" (bend) and "y" (bloom), and the face shows the puck,
// the envelope glow and the rays of the captured spectrum.
class HalvoPad : public juce::Component
{
public:
    // What the pad draws, worked out from the parameters and the engine: two
    // frames that are equal paint the same pixels.
    struct Frame
    {
        float x = 0.0f;
        float y = 0.0f;
        bool engaged = false;
        juce::uint8 glowAlpha = 0;
        juce::uint8 rayAlpha = 0;
        // Past the ring's radius, in pixels.
        std::array<float, HalvoEngine::bandCount> rays {};
        // The captions of the bend range, at the left and right.
        juce::String lower;
        juce::String upper;

        bool operator== (const Frame& other) const;
        bool operator!= (const Frame& other) const { return ! (*this == other); }
    };

    // The longest ray, which the loudest band of a capture reaches, and how
    // far below the loudest band (in dB) a band has no ray.
    static constexpr float rayLength = 45.0f;
    static constexpr float rayRangeDb = 48.0f;

    explicit HalvoPad (HalvoProcessor& p);
    ~HalvoPad() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // Maps the event's position in the inner area to "x" and "y".
    void move (const juce::MouseEvent& e);

    // Works out the frame from the current values and repaints if it differs
    // from the one on show. The editor's timer calls it.
    void refresh();
    const Frame& frame() const { return shown; }

private:
    float raw (Param::Index index) const;
    juce::Rectangle<float> inner() const;
    void gestures (bool begin);
    void release();
    Frame current() const;
    juce::Point<float> puck (const Frame& f) const;
    void repaintPuck (const Frame& f);
    void drawGlow (juce::Graphics& g, juce::Point<float> centre, juce::uint8 alpha);
    // What lies on the face inside its outline, under the clip given.
    void paintFace (juce::Graphics& g);

    HalvoProcessor& processor;
    bool dragging = false;
    Frame shown;
    // The glow as last drawn for a drag, at its alpha and the screen's scale.
    juce::Image glow;
    juce::uint8 glowAlpha = 0;
    float glowScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvoPad)
};

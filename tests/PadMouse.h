#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A synthetic mouse event at a point in a component's own coordinates, made
// now, with the left button held when down.
inline juce::MouseEvent padMouse (juce::Component& pad, juce::Point<float> p, bool down = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             p,
                             down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure,
                             0.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             &pad,
                             &pad,
                             now,
                             p,
                             now,
                             1,
                             false);
}

/*
 * Recolours JUCE's V4 look from one palette and takes over part of its drawing. The constructor
 * sets the colours once; after that JUCE calls the overridden methods whenever a text button or
 * slider using this look is painted. The rotary knob is drawn here from start to finish, while the
 * linear slider only has its position checked before the base class draws it. The only state of
 * its own is the caption height limit, so the drawing depends on the arguments and the slider
 * passed in.
 */
#include "HalvoLook.h"

#include <algorithm>
#include <cmath>

// The V4 base has already filled in its own scheme, so these calls replace entries in it, and any
// id not named here keeps the V4 colour. A component's own setColour still wins over these.
HalvoLook::HalvoLook (float text) : buttonText (text)
{
    setColour (juce::TextButton::buttonColourId, panel);
    setColour (juce::TextButton::buttonOnColourId, flame);
    setColour (juce::TextButton::textColourOffId, cream);
    setColour (juce::TextButton::textColourOnId, ink);
    setColour (juce::Slider::thumbColourId, flame);
    setColour (juce::Slider::trackColourId, flame);
    setColour (juce::Slider::textBoxTextColourId, cream);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ToggleButton::textColourId, muted);
    setColour (juce::ToggleButton::tickColourId, flame);
    setColour (juce::ComboBox::backgroundColourId, panel);
    setColour (juce::ComboBox::textColourId, cream);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff62572b));
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, cream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, flame);
    setColour (juce::PopupMenu::highlightedTextColourId, ink);
}

juce::Font HalvoLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // With a limit of 16, a button 20 high gets a 12 high caption; from about 27 up the limit
    // applies.
    return juce::Font (std::min (buttonText, (float) buttonHeight * 0.6f));
}

void HalvoLook::drawRotarySlider (juce::Graphics& g,
                                  int x,
                                  int y,
                                  int width,
                                  int height,
                                  float position,
                                  float startAngle,
                                  float endAngle,
                                  juce::Slider& slider)
{
    // A host can leave a parameter that is not a number: the knob stands at
    // the parameter's default (the value a double click returns), which is
    // what the processor plays then.
    if (! std::isfinite (position))
        position = (float) slider.valueToProportionOfLength (slider.getDoubleClickReturnValue());

    // Nine pixels stay free on each side for the arc's stroke, which reaches 1.5 beyond its
    // radius. The floor of 0 keeps a tiny slider from giving a negative radius.
    const auto w = (float) std::max (width - 18, 0);
    const auto h = (float) std::max (height - 18, 0);
    const auto cx = (float) x + 9.0f + w * 0.5f;
    const auto cy = (float) y + 9.0f + h * 0.5f;
    const auto r = std::min (w, h) * 0.5f;

    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (track);
    g.strokePath (arc, juce::PathStrokeType (3.0f));

    // The position is a proportion from 0 to 1: between angles of -2 and 2, 0.75 gives 1.
    const auto a = startAngle + position * (endAngle - startAngle);
    juce::Path value;
    value.addCentredArc (cx, cy, r, r, 0.0f, startAngle, a, true);
    g.setColour (flame);
    g.strokePath (value, juce::PathStrokeType (3.0f));

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff84702f), cx, cy - r, juce::Colour (0xff2c2a1d), cx, cy + r, false));
    g.fillEllipse (cx - r + 6.0f, cy - r + 6.0f, 2.0f * r - 12.0f, 2.0f * r - 12.0f);

    // Path arcs measure angles clockwise from twelve o'clock, cos and sin from three o'clock,
    // hence the quarter turn. At a = 0 the pointer goes straight up, since y grows downwards.
    const auto u = a - juce::MathConstants<float>::halfPi;
    g.setColour (cream);
    g.drawLine (juce::Line<float> (cx + 0.45f * r * std::cos (u),
                                   cy + 0.45f * r * std::sin (u),
                                   cx + 0.73f * r * std::cos (u),
                                   cy + 0.73f * r * std::sin (u)),
                2.3f);
}

void HalvoLook::drawLinearSlider (juce::Graphics& g,
                                  int x,
                                  int y,
                                  int width,
                                  int height,
                                  float position,
                                  float minPosition,
                                  float maxPosition,
                                  juce::Slider::SliderStyle style,
                                  juce::Slider& slider)
{
    // As for the knob: a value that is not a number is shown at the default.
    if (! std::isfinite (position))
        position = (float) slider.getPositionOfValue (slider.getDoubleClickReturnValue());
    // Here the position is a pixel coordinate, not a proportion as for the knob.
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, position, minPosition, maxPosition, style, slider);
}

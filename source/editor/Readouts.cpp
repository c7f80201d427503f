/*
 * Small display components that split their work the same way: show() reduces its input to what
 * will be drawn, compares that with the stored state, and stores it and asks for a repaint only on
 * a difference. paint() then reads the stored state alone, so show() is cheap to call repeatedly.
 */
#include "Readouts.h"

#include "HalvoLook.h"

#include <algorithm>
#include <cmath>

TextLine::TextLine (juce::Font f, juce::Justification j) : font (std::move (f)), justification (j)
{
    // Clicks pass through to whatever lies beneath the text.
    setInterceptsMouseClicks (false, false);
}

void TextLine::show (const juce::String& text, juce::Colour c)
{
    if (text == shown && c == colour)
        return;
    shown = text;
    colour = c;
    repaint();
}

void TextLine::paint (juce::Graphics& g)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawText (shown, getLocalBounds(), justification, true);
}

Meter::Meter (float lowestDb, float highestDb, int t) : lowest (lowestDb), highest (highestDb), thickness (t) {}

int Meter::along (float db) const
{
    // Needs highest and lowest to differ. On a scale of -60 to 0 dB and 200 pixels, -15 dB gives
    // 0.75, so 150.
    const float share = juce::jlimit (0.0f, 1.0f, (db - lowest) / (highest - lowest));
    return juce::roundToInt (share * (float) length());
}

void Meter::show (float level, std::optional<float> markDb)
{
    // Silence, and a level that is not a number, show no bar.
    const float db = level > 0.0f ? 20.0f * std::log10 (level) : lowest - 1.0f;
    const int bar = std::isfinite (db) ? along (db) : 0;
    const int at = markDb && std::isfinite (*markDb) ? along (*markDb) : -1;
    // Compared in pixels, so the colour agrees with the drawn bar; bar > 0 keeps a mark at offset
    // 0 from lighting an empty meter.
    const bool on = at >= 0 && bar > 0 && bar >= at;
    if (bar == barLength && at == markAt && on == lit)
        return;
    barLength = bar;
    markAt = at;
    lit = on;
    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const int across = upright() ? getWidth() : getHeight();
    // Whole-pixel halving can leave the track one pixel thicker: 11 across with thickness 4 gives
    // an inset of 3 and a track of 5.
    const int inset = std::max (0, (across - thickness) / 2);
    auto track = upright() ? getLocalBounds().reduced (inset, 0) : getLocalBounds().reduced (0, inset);

    g.setColour (HalvoLook::panel);
    g.fillRect (track);
    // An empty bar draws nothing: at a fractional scale an empty rectangle
    // would still leave a sliver.
    if (barLength > 0)
    {
        g.setColour (lit || markAt < 0 ? HalvoLook::flame : HalvoLook::muted);
        g.fillRect (upright() ? track.removeFromBottom (barLength) : track.removeFromLeft (barLength));
    }

    if (markAt >= 0)
    {
        // Two pixels wide, across the whole meter, inside its ends.
        const int at = juce::jlimit (0, length() - 2, markAt - 1);
        g.setColour (HalvoLook::cream);
        // Upright offsets count from the bottom, so y is flipped: at 0 lands on the lowest two
        // rows.
        g.fillRect (upright() ? juce::Rectangle<int> (0, getHeight() - at - 2, getWidth(), 2)
                              : juce::Rectangle<int> (at, 0, 2, getHeight()));
    }
}

Pips::Pips (int n) : count (n) {}

void Pips::show (int lit)
{
    // Clamped before comparing, so changes beyond the range cause no repaint.
    const int n = juce::jlimit (0, count, lit);
    if (n == shown)
        return;
    shown = n;
    repaint();
}

void Pips::paint (juce::Graphics& g)
{
    // Square lights across the width, a third of a light apart.
    const float side = std::min ((float) getHeight(), (float) getWidth() / ((float) count * 4.0f / 3.0f - 1.0f / 3.0f));
    // Four lights and three gaps span five sides: a width of 100 gives side 20, and the last light
    // ends at 100.
    const float step = side * 4.0f / 3.0f;
    const float top = ((float) getHeight() - side) * 0.5f;
    for (int i = 0; i < count; ++i)
    {
        g.setColour (i < shown ? HalvoLook::flame : HalvoLook::track);
        g.fillRoundedRectangle ((float) i * step, top, side, side, side * 0.2f);
    }
}

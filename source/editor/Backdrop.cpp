/*
 * Paints the still part of the editor in one pass, back to front: background, glow, two-layer
 * flame, titles, dividing lines, a faint large word and the small labels. Positions are literals
 * that do not follow the component's size, so any scaling has to come from a transform outside.
 * Colour and font are state of the Graphics object and carry over from one draw call to the next,
 * so the order of calls matters.
 */
#include "Backdrop.h"

#include "EditorText.h"
#include "Fonts.h"
#include "HalvoLook.h"

namespace
{
void draw (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h, juce::Justification j)
{
    g.drawText (text, x, y, w, h, j, true);
}
} // namespace

Backdrop::Backdrop()
{
    // Opaque means JUCE paints nothing behind this component, so paint has to cover the whole
    // area, which its fillAll does first.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    // JUCE keeps the image at the scale it is painted at: a new editor size
    // or screen scale draws it again, sharp at the new size.
    setBufferedToImage (true);
}

void Backdrop::paint (juce::Graphics& g)
{
    g.fillAll (HalvoLook::ink);

    // A radial gradient: the second point lies 25 from the centre (46, 46), which is half the
    // ellipse's width, so the glow has faded out where the ellipse ends at x 21 and 71.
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

    // Drawn over the outer flame and kept within it, with its base at y 63 against 65 and its tip
    // at y 35 against 18, so that a darker rim stays visible.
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

    g.setColour (HalvoLook::muted);
    draw (g, "X", 656, 446, 25, 25, left);
    draw (g, "Y", 656, 481, 25, 25, left);
    g.setFont (defaultFont (9.0f));
    draw (g, "HELD", 632, 515, 24, 14, juce::Justification::centred);

    // The box spans y 572 to 690, between the lines at 535 and 732.
    g.setFont (grunge (112.0f));
    g.setColour (HalvoLook::flame.withAlpha (0.065f));
    draw (g, "HALVO", 28, 572, 984, 118, juce::Justification::centred);

    g.setFont (defaultFont (11.0f));
    // Without this the labels below would take the almost transparent colour of the large word.
    g.setColour (HalvoLook::muted);
    draw (g, "DRY", 186, 545, 36, 28, left);
    draw (g, "INPUT", 440, 545, 46, 28, left);
    draw (g, "CAPTURE GATE dB", 28, 746, 160, 26, left);
    draw (g, "X RANGE / SEMITONES", 530, 746, 170, 26, left);
    draw (g, versionText(), 823, 788, 189, 20, juce::Justification::right);
}

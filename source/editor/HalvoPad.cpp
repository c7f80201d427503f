#include "HalvoPad.h"

#include "EditorText.h"
#include "Fonts.h"
#include "HalvoLook.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float margin = 16.0f;
constexpr float corner = 14.0f;
constexpr float glowRadius = 180.0f;
constexpr Param::Index gestured[] = { Param::x, Param::y, Param::engage };
} // namespace

HalvoPad::HalvoPad (HalvoProcessor& p) : processor (p)
{
    // The pad paints all of its bounds, its margin in the panel's ink, so
    // nothing beneath it is painted.
    setOpaque (true);
}

HalvoPad::~HalvoPad()
{
    // Closing the editor mid-press must not leave a momentary engagement on
    // or a host gesture open.
    if (dragging)
        release();
}

float HalvoPad::raw (Param::Index index) const
{
    return processor.tree.getRawParameterValue (params[(size_t) index].id)->load();
}

juce::Rectangle<float> HalvoPad::inner() const
{
    return { margin,
             margin,
             std::max ((float) getWidth() - 2.0f * margin, 0.0f),
             std::max ((float) getHeight() - 2.0f * margin, 0.0f) };
}

void HalvoPad::gestures (bool begin)
{
    for (const auto index : gestured)
    {
        auto* parameter = processor.tree.getParameter (params[(size_t) index].id);
        if (begin)
            parameter->beginChangeGesture();
        else
            parameter->endChangeGesture();
    }
}

void HalvoPad::release()
{
    if (raw (Param::latch) < 0.5f)
        processor.set (params[Param::engage].id, 0.0f);
    gestures (false);
}

void HalvoPad::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    gestures (true);
    float v = 1.0f;
    if (raw (Param::latch) > 0.5f)
        v = raw (Param::engage) > 0.5f ? 0.0f : 1.0f;
    processor.set (params[Param::engage].id, v);
    move (e);
}

void HalvoPad::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        move (e);
}

void HalvoPad::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    release();
    dragging = false;
    // The glow was copied from its picture during the drag; draw it anew.
    repaintPuck (shown);
}

void HalvoPad::move (const juce::MouseEvent& e)
{
    const auto area = inner();
    const auto p = e.position;
    // A pad too small to have an inner area maps that axis to 0.
    const float x = area.getWidth() > 0.0f ? (p.x - area.getX()) / area.getWidth() : 0.0f;
    const float y = area.getHeight() > 0.0f ? (area.getBottom() - p.y) / area.getHeight() : 0.0f;
    processor.set (params[Param::x].id, juce::jlimit (0.0f, 1.0f, x));
    processor.set (params[Param::y].id, juce::jlimit (0.0f, 1.0f, y));
}

bool HalvoPad::Frame::operator== (const Frame& other) const
{
    return x == other.x && y == other.y && engaged == other.engaged && glowAlpha == other.glowAlpha
        && rayAlpha == other.rayAlpha && rays == other.rays && lower == other.lower && upper == other.upper;
}

HalvoPad::Frame HalvoPad::current() const
{
    // A host can leave a parameter that is not a number: the pad shows it at
    // its default, which is what the processor plays then.
    auto played = [this] (Param::Index index) {
        const float v = raw (index);
        return std::isfinite (v) ? v : params[(size_t) index].defaultValue;
    };

    Frame f;
    f.x = played (Param::x);
    f.y = played (Param::y);
    f.engaged = raw (Param::engage) > 0.5f;

    // The colours carry their alpha as a byte: an envelope step that does not
    // change a byte changes no pixel.
    const float env = processor.engine.envelope.load();
    f.glowAlpha = HalvoLook::flame.withAlpha (0.03f + 0.2f * env).getAlpha();
    f.rayAlpha = HalvoLook::flame.withAlpha (0.1f + 0.25f * env).getAlpha();

    // The rays show the shape of the capture, whatever its level: on a
    // decibel scale below its loudest band, which reaches the full length.
    std::array<float, HalvoEngine::bandCount> bands {};
    float loudest = 0.0f;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        bands[i] = processor.engine.bands[i].load();
        if (bands[i] > loudest)
            loudest = bands[i];
    }
    if (loudest > 0.0f && std::isfinite (loudest))
        for (size_t i = 0; i < bands.size(); ++i)
            if (bands[i] > 0.0f)
            {
                const float below = 20.0f * std::log10 (bands[i] / loudest);
                f.rays[i] = rayLength * juce::jlimit (0.0f, 1.0f, 1.0f + below / rayRangeDb);
            }

    const float bend = played (Param::bend);
    f.lower = rangeText ('-', bend);
    f.upper = rangeText ('+', bend);
    return f;
}

void HalvoPad::refresh()
{
    auto next = current();
    if (next == shown)
        return;

    // A move of the puck alone, as a drag makes, repaints only where the
    // puck, its glow and its crosshair were and are now.
    const bool puckOnly = next.glowAlpha == shown.glowAlpha && next.rayAlpha == shown.rayAlpha
        && next.rays == shown.rays && next.lower == shown.lower && next.upper == shown.upper;
    if (puckOnly)
        repaintPuck (shown);
    shown = std::move (next);
    if (puckOnly)
        repaintPuck (shown);
    else
        repaint();
}

juce::Point<float> HalvoPad::puck (const Frame& f) const
{
    const auto area = inner();
    return { area.getX() + f.x * area.getWidth(), area.getBottom() - f.y * area.getHeight() };
}

void HalvoPad::repaintPuck (const Frame& f)
{
    const auto area = inner();
    const auto p = puck (f);
    // The glow's disc, and the crosshair's lines with their antialiased edges.
    repaint (juce::Rectangle<float> (p.x - glowRadius, p.y - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius)
                 .getSmallestIntegerContainer()
                 .expanded (1));
    repaint (juce::Rectangle<float> (p.x - 2.0f, area.getY() - 1.0f, 4.0f, area.getHeight() + 2.0f)
                 .getSmallestIntegerContainer());
    repaint (juce::Rectangle<float> (area.getX() - 1.0f, p.y - 2.0f, area.getWidth() + 2.0f, 4.0f)
                 .getSmallestIntegerContainer());
}

namespace
{
void fillGlow (juce::Graphics& g, juce::Point<float> centre, juce::uint8 alpha)
{
    g.setGradientFill (juce::ColourGradient (HalvoLook::flame.withAlpha (alpha),
                                             centre,
                                             juce::Colours::transparentBlack,
                                             centre.translated (glowRadius, 0.0f),
                                             true));
    g.fillEllipse (centre.x - glowRadius, centre.y - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);
}
} // namespace

void HalvoPad::drawGlow (juce::Graphics& g, juce::Point<float> centre, juce::uint8 alpha)
{
    // The radial gradient is the dearest thing the pad paints. While a drag
    // moves it every frame it is copied from a picture of it drawn once;
    // the pointer's positions are whole pixels, where the copy is exactly
    // the gradient, and the release paints the gradient itself again.
    if (! dragging)
    {
        fillGlow (g, centre, alpha);
        return;
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (glow.isNull() || glowAlpha != alpha || glowScale != scale)
    {
        const int size = (int) std::ceil (2.0f * glowRadius * scale) + 2;
        glow = juce::Image (juce::Image::ARGB, size, size, true);
        juce::Graphics drawn (glow);
        drawn.addTransform (juce::AffineTransform::scale (scale));
        fillGlow (drawn, { glowRadius, glowRadius }, alpha);
        glowAlpha = alpha;
        glowScale = scale;
    }
    g.drawImageTransformed (
        glow, juce::AffineTransform::scale (1.0f / scale).translated (centre.x - glowRadius, centre.y - glowRadius));
}

void HalvoPad::paint (juce::Graphics& g)
{
    const auto area = inner();
    const auto r = area.toNearestInt();
    const int c = juce::roundToInt (corner);

    // The margin, and the face's corners outside its rounded outline.
    juce::RectangleList<int> margin (getLocalBounds());
    margin.subtract (r.reduced (c, 0));
    margin.subtract (r.reduced (0, c));
    g.setColour (HalvoLook::ink);
    g.fillRectList (margin);

    g.setColour (juce::Colour (0xff1b1a13));
    g.fillRoundedRectangle (area, corner);

    // The glow, the rays and the puck stay inside the face's rounded outline.
    // Between its corners the outline is the inner area's rectangle, which
    // clips far more cheaply than a path; only the four corner squares are
    // clipped to the path itself, which their small size keeps cheap.
    const juce::Rectangle<int> corners[] = { r.withSize (c, c),
                                             r.withLeft (r.getRight() - c).withHeight (c),
                                             r.withTop (r.getBottom() - c).withWidth (c),
                                             r.withTrimmedLeft (r.getWidth() - c).withTrimmedTop (r.getHeight() - c) };
    juce::RectangleList<int> middle (r);
    juce::RectangleList<int> ends;
    for (const auto& square : corners)
    {
        middle.subtract (square);
        ends.add (square);
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (middle))
            paintFace (g);
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (ends))
        {
            juce::Path outline;
            outline.addRoundedRectangle (area, corner);
            g.reduceClipRegion (outline);
            paintFace (g);
        }
    }

    g.setColour (juce::Colour (0xff7d682d));
    g.drawRoundedRectangle (area, corner, 1.0f);
}

void HalvoPad::paintFace (juce::Graphics& g)
{
    const auto area = inner();
    const float x0 = area.getX();
    const float y0 = area.getY();
    const float w = area.getWidth();
    const float h = area.getHeight();
    const auto r = area.toNearestInt();
    const auto& f = shown;

    g.setColour (HalvoLook::flame.withAlpha (0.07f));
    for (int k = 1; k <= 7; ++k)
    {
        const float share = (float) k / 8.0f;
        g.drawVerticalLine ((int) (x0 + w * share), y0, y0 + h);
        g.drawHorizontalLine ((int) (y0 + h * share), x0, x0 + w);
    }

    const auto [px, py] = puck (f);
    drawGlow (g, { px, py }, f.glowAlpha);

    const float cx = x0 + w * 0.5f;
    const float cy = y0 + h * 0.5f;
    g.setColour (HalvoLook::sand.withAlpha (0.09f));
    g.drawEllipse (cx - 95.0f, cy - 95.0f, 190.0f, 190.0f, 1.0f);

    g.setColour (HalvoLook::flame.withAlpha (f.rayAlpha));
    for (size_t i = 0; i < f.rays.size(); ++i)
    {
        if (f.rays[i] <= 0.0f)
            continue;
        const float theta = (float) i * 6.2831855f * 0.015625f;
        const float rho = 99.0f + f.rays[i];
        g.drawLine (juce::Line<float> (cx + 99.0f * std::cos (theta),
                                       cy + 99.0f * std::sin (theta),
                                       cx + rho * std::cos (theta),
                                       cy + rho * std::sin (theta)),
                    2.0f);
    }

    g.setFont (grunge (47.0f));
    g.setColour (HalvoLook::cream.withAlpha (0.09f));
    g.drawText ("HALVO", r, juce::Justification::centred, true);

    g.setColour (HalvoLook::flame.withAlpha (0.4f));
    g.drawLine (px, y0, px, y0 + h, 1.0f);
    g.drawLine (x0, py, x0 + w, py, 1.0f);

    g.setColour (f.engaged ? HalvoLook::flame : HalvoLook::muted);
    g.drawEllipse (px - 14.0f, py - 14.0f, 28.0f, 28.0f, 1.5f);
    g.fillEllipse (px - 4.0f, py - 4.0f, 8.0f, 8.0f);

    g.setFont (defaultFont (11.0f));
    g.setColour (HalvoLook::muted);
    const auto strips = r.reduced (14);
    const int s = std::min (20, strips.getHeight());
    const auto top = strips.withHeight (s);
    const auto bottom = strips.withTrimmedTop (strips.getHeight() - s);
    g.drawText ("HARMONICS / TEXTURE", top, juce::Justification::left, true);
    g.drawText (f.lower, bottom, juce::Justification::left, true);
    g.drawText (f.upper, bottom, juce::Justification::right, true);
}

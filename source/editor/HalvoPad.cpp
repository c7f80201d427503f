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
constexpr Param::Index gestured[] = { Param::x, Param::y, Param::engage };
} // namespace

HalvoPad::HalvoPad (HalvoProcessor& p) : processor (p) {}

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

void HalvoPad::paint (juce::Graphics& g)
{
    const auto area = inner();
    const float x0 = area.getX();
    const float y0 = area.getY();
    const float w = area.getWidth();
    const float h = area.getHeight();
    const juce::Rectangle<int> r (
        juce::roundToInt (x0), juce::roundToInt (y0), juce::roundToInt (w), juce::roundToInt (h));

    g.setColour (juce::Colour (0xff1b1a13));
    g.fillRoundedRectangle (area, 14.0f);

    g.saveState();
    g.reduceClipRegion (r);

    g.setColour (HalvoLook::flame.withAlpha (0.07f));
    for (int k = 1; k <= 7; ++k)
    {
        const float f = (float) k / 8.0f;
        g.drawVerticalLine ((int) (x0 + w * f), y0, y0 + h);
        g.drawHorizontalLine ((int) (y0 + h * f), x0, x0 + w);
    }

    const float px = x0 + raw (Param::x) * w;
    const float py = y0 + h - raw (Param::y) * h;

    const float env = processor.engine.envelope.load();
    g.setGradientFill (juce::ColourGradient (HalvoLook::flame.withAlpha (0.03f + 0.2f * env),
                                             px,
                                             py,
                                             juce::Colours::transparentBlack,
                                             px + 180.0f,
                                             py,
                                             true));
    g.fillEllipse (px - 180.0f, py - 180.0f, 360.0f, 360.0f);

    const float cx = x0 + w * 0.5f;
    const float cy = y0 + h * 0.5f;
    g.setColour (HalvoLook::sand.withAlpha (0.09f));
    g.drawEllipse (cx - 95.0f, cy - 95.0f, 190.0f, 190.0f, 1.0f);

    g.setColour (HalvoLook::flame.withAlpha (0.1f + 0.25f * env));
    for (int i = 0; i < HalvoEngine::bandCount; ++i)
    {
        const float m = processor.engine.bands[(size_t) i].load();
        const float theta = (float) i * 6.2831855f * 0.015625f;
        const float rho = 99.0f + 45.0f * m;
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

    g.setColour (raw (Param::engage) > 0.5f ? HalvoLook::flame : HalvoLook::muted);
    g.drawEllipse (px - 14.0f, py - 14.0f, 28.0f, 28.0f, 1.5f);
    g.fillEllipse (px - 4.0f, py - 4.0f, 8.0f, 8.0f);

    g.setFont (defaultFont (11.0f));
    g.setColour (HalvoLook::muted);
    const auto strips = r.reduced (14);
    const int s = std::min (20, strips.getHeight());
    const auto top = strips.withHeight (s);
    const auto bottom = strips.withTrimmedTop (strips.getHeight() - s);
    const float bend = raw (Param::bend);
    g.drawText ("HARMONICS / TEXTURE", top, juce::Justification::left, true);
    g.drawText (rangeText ('-', bend), bottom, juce::Justification::left, true);
    g.drawText (rangeText ('+', bend), bottom, juce::Justification::right, true);

    g.restoreState();
    g.setColour (juce::Colour (0xff7d682d));
    g.drawRoundedRectangle (area, 14.0f, 1.0f);
}

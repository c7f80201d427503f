#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <utility>

// Stands in for the window an editor sits in, without a display: it collects
// the areas that the editor and its children ask to repaint and, at each
// frame, paints only those into its image, as JUCE's window does on its next
// paint. Repaints reach the top component's cached image, whichever child
// asked, so the collector is installed there.
class EditorFrames
{
public:
    explicit EditorFrames (juce::Component& c)
        : component (c), image (juce::Image::ARGB, std::max (c.getWidth(), 1), std::max (c.getHeight(), 1), true)
    {
        auto owned = std::make_unique<Collector>();
        collector = owned.get();
        component.setCachedComponentImage (owned.release());
        component.repaint();
    }

    ~EditorFrames() { component.setCachedComponentImage (nullptr); }

    EditorFrames (const EditorFrames&) = delete;
    EditorFrames& operator= (const EditorFrames&) = delete;

    // Paints what was asked since the last frame; returns how many pixels
    // that was (0 when nothing asked). A component that has changed size
    // starts the image again, as a resized window does.
    int paint()
    {
        painted.clear();
        if (image.getWidth() != component.getWidth() || image.getHeight() != component.getHeight())
        {
            image = juce::Image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
            collector->dirty = component.getLocalBounds();
        }

        auto dirty = std::exchange (collector->dirty, {});
        dirty.clipTo (component.getLocalBounds());
        if (dirty.isEmpty())
            return 0;

        {
            juce::Graphics g (image);
            g.reduceClipRegion (dirty);
            component.paintEntireComponent (g, true);
        }
        painted = dirty;

        int pixels = 0;
        for (const auto& r : dirty)
            pixels += r.getWidth() * r.getHeight();
        return pixels;
    }

    // The areas the last frame painted.
    const juce::RectangleList<int>& lastPainted() const { return painted; }

    // The picture built up frame by frame.
    const juce::Image& picture() const { return image; }

private:
    struct Collector : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            dirty = juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20);
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            dirty.add (area);
            return true;
        }
        void releaseResources() override {}

        juce::RectangleList<int> dirty;
    };

    juce::Component& component;
    juce::Image image;
    juce::RectangleList<int> painted;
    Collector* collector = nullptr;
};

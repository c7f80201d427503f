/*
 * Pins down how little the editor repaints. A change goes into a parameter or an engine field, one
 * timer tick lets the editor notice it, and the frame painted after it is compared with the
 * children that may look different. Because the frames build on one kept image, comparing that
 * image with a full snapshot at the end exposes a change that was never asked to be repainted.
 */
#include "EditorFrames.h"
#include "EditorProbe.h"
#include "PadMouse.h"
#include "editor/HalvoLook.h"

#include <cmath>
#include <functional>

namespace
{
// The editor in a stand-in window, painted frame by frame as a window paints
// it: only the areas asked for.
struct Frames : EditorFixture
{
    std::unique_ptr<EditorFrames> frames;

    Frames()
    {
        // A JUCE component that is not visible drops its repaint requests, so this comes before
        // the collector asks for the first one.
        editor->setVisible (true);
        frames = std::make_unique<EditorFrames> (*editor);
        // Uses up the repaint of the whole editor that the constructor asked for; otherwise the
        // first tick would count all of it as changed.
        frames->paint();
    }

    // EditorFrames keeps a reference to the editor and takes its collector off it when destroyed,
    // so it goes before the base destructor closes the editor.
    ~Frames() override { frames.reset(); }

    // One tick of the editor's timer and the frame it asks for.
    int tick()
    {
        editor->timerCallback();
        return frames->paint();
    }
};

bool samePictures (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

juce::Rectangle<int> inEditor (juce::Component& c, HalvoEditor& editor)
{
    // getBounds is in the parent's coordinates, hence the parent as the source; getLocalArea also
    // takes in any scaling between there and the editor.
    return editor.getLocalArea (c.getParentComponent(), c.getBounds());
}
} // namespace

TEST_F (Frames, RepaintOnlyWhatChanged)
{
    auto& engine = processor.engine;
    processor.set ("engage", 1.0f);
    // The engine is not run here: its fields are written by hand, and the tick below shows them,
    // so that the first case starts with nothing pending.
    engine.holding = true;
    engine.envelope = 1.0f;
    engine.holdSeconds = 0.5f;
    engine.inputLevel = 0.01f;
    engine.heldLevel = 0.1f;
    tick();

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::vector<juce::Component*> allowed; // the repaint stays inside these
    };
    // The cases run in order on the same editor, and each starts from what the earlier ones left.
    // The hold age goes 0.5, 0.52, 0.6: the first two both read 0.5 s, the third 0.6 s. Raising
    // the input from 0.01 to 0.01001 is under 0.01 dB, far less than a pixel of the meter.
    const Case cases[] = {
        { "nothing", [] {}, {} },
        { "hold age by less than the tenth shown", [&] { engine.holdSeconds = 0.52f; }, {} },
        { "envelope by less than a step of alpha", [&] { engine.envelope = 0.999f; }, {} },
        { "input by less than a pixel", [&] { engine.inputLevel = 0.01001f; }, {} },
        { "hold age", [&] { engine.holdSeconds = 0.6f; }, { &probe.holdRow() } },
        { "input level", [&] { engine.inputLevel = 0.05f; }, { &probe.inputMeter() } },
        { "held level", [&] { engine.heldLevel = 0.3f; }, { &probe.heldMeter() } },
        { "gate", [&] { processor.set ("threshold", -30.0f); }, { &probe.inputMeter(), &probe.thresholdSlider() } },
        { "x", [&] { processor.set ("x", 0.7f); }, { &probe.pad(), &probe.xSlider() } },
        { "bands", [&] { engine.bands[3] = 0.5f; }, { &probe.pad() } },
        { "controller", [&] { processor.set ("ccX", 74.0f); }, { &probe.learnButton (0) } },
        { "midi", [&] { processor.midi.lastMidiNumber = 74; }, { &probe.midiRow() } },
        { "layers", [&] { engine.layers = 2; }, { &probe.layerPips() } },
        { "dry", [&] { processor.set ("dry", 1.0f); }, { &probe.dryButton (0), &probe.dryButton (1) } },
        { "layer", [&] { processor.set ("layer", 1.0f); }, { &probe.layerToggle() } },
        { "bypass", [&] { processor.set ("bypass", 1.0f); }, { &probe.bypassButton(), &probe.statusRow() } },
        { "bypass ends", [&] { processor.set ("bypass", 0.0f); }, { &probe.bypassButton(), &probe.statusRow() } },
        { "release",
          [&] { processor.set ("engage", 0.0f); },
          { &probe.sustainButton(), &probe.statusRow(), &probe.pad() } },
    };

    for (const auto& c : cases)
    {
        c.change();
        const int pixels = tick();
        if (c.allowed.empty())
        {
            EXPECT_EQ (pixels, 0) << c.what;
            continue;
        }
        EXPECT_GT (pixels, 0) << c.what;
        juce::RectangleList<int> allowed;
        for (auto* component : c.allowed)
            allowed.add (inEditor (*component, *editor));
        for (const auto& r : frames->lastPainted())
            EXPECT_TRUE (allowed.containsRectangle (r)) << c.what << ": " << r.toString();
        // A second tick with nothing new paints nothing.
        EXPECT_EQ (tick(), 0) << c.what;
    }

    // Frame by frame, the picture is the one a full paint gives.
    EXPECT_TRUE (samePictures (frames->picture(), editor->createComponentSnapshot (editor->getLocalBounds())));
}

TEST_F (Frames, DraggingThePadRepaintsThePadAndItsSliders)
{
    auto& pad = probe.pad();
    auto at = [&] (float x, float y) { return padMouse (pad, { x, y }); };
    pad.mouseDown (at (300.0f, 200.0f));
    // Takes the repaints of the press itself, so the frames in the loop belong to the drag alone.
    tick();

    juce::RectangleList<int> allowed;
    for (juce::Component* c : { (juce::Component*) &pad,
                                (juce::Component*) &probe.xSlider(),
                                (juce::Component*) &probe.ySlider(),
                                (juce::Component*) &probe.holdRow(),
                                (juce::Component*) &probe.statusRow(),
                                (juce::Component*) &probe.sustainButton() })
        allowed.add (inEditor (*c, *editor));
    for (int k = 1; k <= 10; ++k)
    {
        pad.mouseDrag (at (300.0f + 20.0f * (float) k, 200.0f - 10.0f * (float) k));
        EXPECT_GT (tick(), 0);
        for (const auto& r : frames->lastPainted())
            EXPECT_TRUE (allowed.containsRectangle (r)) << r.toString();
    }
    pad.mouseUp (at (500.0f, 100.0f));
    tick();
    EXPECT_TRUE (samePictures (frames->picture(), editor->createComponentSnapshot (editor->getLocalBounds())));
}

TEST_F (Frames, ParametersThatAreNotNumbersShowTheirDefaultsAndRepaintOnce)
{
    // A host may hand a parameter a normalised value that is not a number,
    // which JUCE keeps as it is; the processor plays the default then, and
    // the pad, the knobs and the sliders show it (painting them with the
    // value itself is undefined behaviour in JUCE's path code).
    for (const char* id : { "x", "y", "bend", "threshold", "attack" })
        processor.tree.getParameter (id)->setValueNotifyingHost (std::nanf (""));
    EXPECT_GT (tick(), 0);
    // A value that is not a number differs even from itself, so a refresh that compared it with
    // the last one shown would repaint at every tick. Nothing painted here shows that this does
    // not happen.
    EXPECT_EQ (tick(), 0);

    const auto& frame = probe.pad().frame();
    EXPECT_EQ (frame.x, 0.5f);
    EXPECT_EQ (frame.y, 0.3f);
    EXPECT_EQ (frame.lower, "-12 SEMITONES");
    EXPECT_EQ (probe.knob (4).getTextFromValue (probe.knob (4).getValue()), "60 ms");
    EXPECT_EQ (probe.thresholdSlider().getTextFromValue (probe.thresholdSlider().getValue()), "-50.0");

    // Drawn as the defaults themselves are.
    const auto shown = editor->createComponentSnapshot (editor->getLocalBounds());
    // Now the same five parameters get their defaults as real numbers; the two snapshots must not
    // differ by a pixel.
    for (const char* id : { "x", "y", "bend", "threshold", "attack" })
        processor.set (id, params[(size_t) findParam (id)].defaultValue);
    editor->timerCallback();
    EXPECT_TRUE (samePictures (shown, editor->createComponentSnapshot (editor->getLocalBounds())));
}

#include "EditorProbe.h"
#include "editor/HalvoLook.h"

namespace
{
using EditorSize = EditorFixture;

const juce::Identifier scaleId { "editorScale" };

// The share of a text's pixels that are its edges, neither the text's colour
// nor the ground's. A text drawn at twice the size has fewer edges for its
// area than at its own size; a stretched picture of the small one has as many
// or, blurred, more.
double edgeShare (const juce::Image& image, juce::Rectangle<int> area, juce::Colour text, juce::Colour ground)
{
    int edges = 0;
    int solid = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c == text)
                ++solid;
            else if (c != ground)
                ++edges;
        }
    return (double) edges / (double) std::max (1, edges + solid);
}
} // namespace

TEST_F (EditorSize, OpensAtTheSizeTheStateKeeps)
{
    struct Case
    {
        juce::var saved;
        int width, height;
        const char* menu;
    };
    const Case cases[] = {
        { {}, 1040, 820, "100 %" }, // a state from before sizes were kept
        { 0.75, 780, 615, "75 %" }, // fits a 1366 x 768 screen with the title bar
        { 1.25, 1300, 1025, "125 %" }, { "1.5", 1560, 1230, "150 %" }, // as a saved state's XML gives it back
        { 2.0, 2080, 1640, "200 %" },  { 3.0, 1040, 820, "100 %" }, // not a size on offer
        { "big", 1040, 820, "100 %" },
    };
    for (const auto& c : cases)
    {
        close();
        if (c.saved.isVoid())
            processor.tree.state.removeProperty (scaleId, nullptr);
        else
            processor.tree.state.setProperty (scaleId, c.saved, nullptr);
        editor.reset (open());
        EXPECT_EQ (editor->getWidth(), c.width) << c.saved.toString();
        EXPECT_EQ (editor->getHeight(), c.height) << c.saved.toString();
        EXPECT_EQ (EditorProbe { *editor }.scaleBox().getText(), c.menu) << c.saved.toString();
    }
}

TEST_F (EditorSize, TheChosenSizeIsKeptWithTheState)
{
    probe.scaleBox().setSelectedId (5, juce::sendNotificationSync); // 200 %
    EXPECT_EQ (editor->getWidth(), 2080);
    EXPECT_EQ (editor->getHeight(), 1640);
    // The controls keep their places on the panel; the panel is drawn larger.
    EXPECT_EQ (probe.pad().getBounds(), juce::Rectangle<int> (12, 157, 620, 372));
    EXPECT_EQ (editor->getLocalArea (&probe.pad(), probe.pad().getLocalBounds()),
               juce::Rectangle<int> (24, 314, 1240, 744));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    HalvoProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> reopened (restored.createEditor());
    EXPECT_EQ (reopened->getWidth(), 2080);
    restored.editorBeingDeleted (reopened.get());
    reopened.reset();

    // A state loaded while the editor is open brings its size at the next tick.
    probe.scaleBox().setSelectedId (1, juce::sendNotificationSync); // 75 %
    EXPECT_EQ (editor->getWidth(), 780);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    editor->timerCallback();
    EXPECT_EQ (editor->getWidth(), 2080);
    EXPECT_EQ (probe.scaleBox().getText(), "200 %");
}

TEST_F (EditorSize, TheHostsScaleComesOnTopOfThePlayers)
{
    // VST3 and LV2 hosts pass their scale to the editor, which JUCE applies
    // as the editor's transform.
    probe.scaleBox().setSelectedId (1, juce::sendNotificationSync); // 75 %
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getWidth(), 780);
    EXPECT_EQ (editor->getBoundsInParent().getWidth(), 1560);
    EXPECT_EQ (editor->getBoundsInParent().getHeight(), 1230);
}

TEST_F (EditorSize, LinesAndTextsAreDrawnAtTheLargerSize)
{
    const auto small = render();
    probe.scaleBox().setSelectedId (5, juce::sendNotificationSync); // 200 %
    const auto large = render();
    ASSERT_EQ (large.getWidth(), 2080);

    // The one-pixel rule at y 91 becomes two rows of its own colour, not a
    // blurred band.
    for (const int x : { 60, 1000, 2000 })
    {
        EXPECT_EQ (large.getPixelAt (x, 181), HalvoLook::ink) << x;
        EXPECT_EQ (large.getPixelAt (x, 182).getARGB(), 0xff514a2bu) << x;
        EXPECT_EQ (large.getPixelAt (x, 183).getARGB(), 0xff514a2bu) << x;
        EXPECT_EQ (large.getPixelAt (x, 184), HalvoLook::ink) << x;
    }
    // The masthead's "HALVO" and the caption under the first knob, drawn anew
    // at the size: a smaller share of their pixels are edges. (Stretching the
    // small picture keeps the share, or blurs it up towards 1.)
    const juce::Rectangle<int> masthead { 75, 23, 145, 44 };
    EXPECT_LT (edgeShare (large, masthead * 2, HalvoLook::cream, HalvoLook::ink),
               edgeShare (small, masthead, HalvoLook::cream, HalvoLook::ink) - 0.1);
    const juce::Rectangle<int> caption { 28, 703, 116, 22 };
    EXPECT_LT (edgeShare (large, caption * 2, HalvoLook::muted, HalvoLook::ink),
               edgeShare (small, caption, HalvoLook::muted, HalvoLook::ink) - 0.1);
}

TEST_F (EditorSize, EmptyMetersShowNoBarAtAnySize)
{
    // Nothing played: neither meter has a bar, whatever the size (at 75 % an
    // empty bar once left a lit sliver at the held meter's foot).
    for (int choice = 1; choice <= (int) HalvoEditor::scales.size(); ++choice)
    {
        probe.scaleBox().setSelectedId (choice, juce::sendNotificationSync);
        const auto image = render();
        for (juce::Component* meter : { (juce::Component*) &probe.heldMeter(), (juce::Component*) &probe.inputMeter() })
        {
            const auto area = editor->getLocalArea (meter, meter->getLocalBounds()).getIntersection (image.getBounds());
            int lit = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    // The bar's flame, or the muted of a bar below the gate.
                    lit += c.getRed() > 120 && c.getBlue() < 110 ? 1 : 0;
                }
            EXPECT_EQ (lit, 0) << probe.scaleBox().getText() << " " << meter->getBounds().toString();
        }
    }
}

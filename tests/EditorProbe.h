/*
 * Gives the tests a processor with an open editor, without a host or a window. The fixture opens
 * the editor through the processor, the probe hands out the editor's child controls, and the
 * counter records gestures as the processor announces them. render calls the editor's timer
 * callback by hand, and runMessageLoop delivers what waits in JUCE's queue. close tells the
 * processor before it deletes the editor.
 */
#pragma once

#include "PluginProcessor.h"
#include "editor/HalvoEditor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

// JUCE's message loop step on Linux (its public wrapper needs modal loops).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Reaches the editor's children, which a person finds by where they are.
struct EditorProbe
{
    // A probe holds for this one editor: after closing it and opening another, a new probe is
    // needed.
    HalvoEditor& editor;

    juce::Component& panel() { return editor.panel; }
    juce::Component& backdrop() { return editor.backdrop; }
    HalvoPad& pad() { return editor.pad; }
    juce::TextButton& modeButton (int i) { return editor.modeButtons[(size_t) i]; }
    juce::TextButton& learnButton (int i) { return editor.learnButtons[(size_t) i]; }
    juce::Slider& knob (int i) { return editor.knobs[(size_t) i]; }
    juce::Label& knobLabel (int i) { return editor.knobLabels[(size_t) i]; }
    juce::TextButton& sustainButton() { return editor.sustainButton; }
    juce::TextButton& recaptureButton() { return editor.recaptureButton; }
    juce::TextButton& undoButton() { return editor.undoButton; }
    juce::TextButton& killButton() { return editor.killButton; }
    juce::TextButton& dryButton (int i) { return editor.dryButtons[(size_t) i]; }
    juce::TextButton& inputButton (int i) { return editor.inputButtons[(size_t) i]; }
    juce::ToggleButton& layerToggle() { return editor.layerToggle; }
    juce::ToggleButton& trailsToggle() { return editor.trailsToggle; }
    juce::TextButton& bypassButton() { return editor.bypassButton; }
    Pips& layerPips() { return editor.layerPips; }
    juce::TextButton& clearMidiButton() { return editor.clearMidiButton; }
    juce::ToggleButton& latchToggle() { return editor.latchToggle; }
    juce::ToggleButton& followToggle() { return editor.followToggle; }
    juce::ToggleButton& invertToggle() { return editor.invertToggle; }
    juce::ComboBox& presetBox() { return editor.presetBox; }
    juce::Slider& xSlider() { return editor.xSlider; }
    juce::Slider& ySlider() { return editor.ySlider; }
    juce::Slider& thresholdSlider() { return editor.thresholdSlider; }
    juce::Slider& bendSlider() { return editor.bendSlider; }
    juce::ComboBox& scaleBox() { return editor.scaleBox; }
    TextLine& statusRow() { return editor.statusRow; }
    TextLine& holdRow() { return editor.holdRow; }
    TextLine& hintRow() { return editor.hintRow; }
    TextLine& midiRow() { return editor.midiRow; }
    Meter& inputMeter() { return editor.inputMeter; }
    Meter& heldMeter() { return editor.heldMeter; }
};

// Counts the change gestures a host would see, by parameter id.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (HalvoProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[id (index)]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[id (index)]; }

    // Host indices follow the layout, not the id table.
    std::string id (int index)
    {
        auto* parameter = processor.getParameters()[index];
        // The index must be valid and the parameter must be one with an ID, as a null from the
        // lookup or the cast would be dereferenced.
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID.toStdString();
    }

    HalvoProcessor& processor;
    std::map<std::string, int> begins;
    std::map<std::string, int> ends;
};

// A processor with its editor open, as the host's window holds it.
struct EditorFixture : ::testing::Test
{
    // The order of these members matters: the editor is opened from a processor already built, and
    // the probe refers to that editor.
    HalvoProcessor processor;
    std::unique_ptr<HalvoEditor> editor { open() };
    EditorProbe probe { *editor };

    ~EditorFixture() override { close(); }

    HalvoEditor* open()
    {
        auto* created = processor.createEditor();
        auto* halvo = dynamic_cast<HalvoEditor*> (created);
        if (halvo == nullptr)
            delete created;
        // Null when the processor made some other kind of editor, which is then already deleted;
        // otherwise the caller owns the result.
        return halvo;
    }

    void close()
    {
        // Tests may close the editor themselves; the destructor's call then finds nothing to do.
        if (editor == nullptr)
            return;
        // Lets the processor forget the editor while the pointer is still good; JUCE expects this
        // before the deletion.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // In the parameter's own units, such as 15 for an attack of 15 ms, not the host's 0 to 1. The
    // id must exist, since the pointer is dereferenced at once.
    float raw (const char* id) { return processor.tree.getRawParameterValue (id)->load(); }

    // Runs the message loop for a while, as a host's does, so that changes
    // the processor made in a block reach the editor's controls and values.
    static void runMessageLoop()
    {
        // The full 60 ms pass even when the queue is empty at first, as messages may be posted
        // later; the short sleep keeps the wait from spinning.
        const auto until = juce::Time::getMillisecondCounter() + 60;
        while (juce::Time::getMillisecondCounter() < until)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    juce::Image render()
    {
        // The tick first brings the controls up to the parameters and the engine's state; the
        // snapshot then paints everything, whatever was asked to repaint.
        editor->timerCallback();
        return editor->createComponentSnapshot (editor->getLocalBounds());
    }
};

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// JUCE's message loop step on Linux. Its public wrapper, runDispatchLoopUntil,
// is compiled only with modal loops, which the plug-in does without.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// The message thread does everything a player and a host do at once (moves
// parameters, presses RE-CAPTURE and KILL, arms learn slots, loads presets and
// states, opens, paints and closes the editor) while an audio thread processes
// blocks with MIDI. Meant to run under ThreadSanitizer, which reports any
// unsynchronised access; the output must stay bounded throughout.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int rounds = 80;

void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {}
}

juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

struct AudioThread
{
    HalvoProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badSamples { 0 };
    std::thread thread { [this] { run(); } };

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer events;
        events.ensureSize (1024);
        juce::Random random (7);
        double phase = 0.0;

        for (int b = 0; ! stop; ++b)
        {
            events.clear();
            const int note = 60 + random.nextInt (4);
            events.addEvent (juce::MidiMessage::controllerEvent (1, 74, random.nextInt (128)),
                             random.nextInt (blockSize));
            if (b % 16 == 0)
                events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), random.nextInt (blockSize));
            if (b % 16 == 9)
                events.addEvent (juce::MidiMessage::noteOff (1, note), random.nextInt (blockSize));
            if (b % 64 == 40)
                events.addEvent (juce::MidiMessage::controllerEvent (1, 20, b % 128 == 40 ? 127 : 0), 3);

            for (int i = 0; i < blockSize; ++i)
            {
                phase += 220.0 / rate;
                const auto v = 0.7f * (float) std::sin (6.283185307179586 * phase);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }

            processor.processBlock (buffer, events);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! (std::abs (buffer.getSample (ch, i)) <= 1.0f))
                        ++badSamples;
            ++blocks;
        }
    }

    // The message thread waits for a few blocks between its steps, so that
    // each of them overlaps with audio processing.
    void waitForBlocks (int count) const
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }
};
} // namespace

TEST (Concurrency, MessageThreadAgainstAudioThread)
{
    HalvoProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.set ("ccX", 74.0f);
    processor.set ("ccTouch", 128.0f + 60.0f);

    juce::Random random (11);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    AudioThread audio { processor };
    juce::AudioProcessorEditor* editor = nullptr;

    for (int round = 0; round < rounds; ++round)
    {
        for (int k = 0; k < Param::count; ++k)
            if (k != Param::panic && k != Param::regrab)
                processor.tree.getParameter (HalvoProcessor::id (k))->setValueNotifyingHost (random.nextFloat());
        processor.set ("engage", 1.0f);
        processor.set ("regrab", (float) (round % 2));
        processor.set ("panic", (float) (round % 7 == 0));

        processor.commandFlags.fetch_or (round % 5 == 4 ? HalvoProcessor::panicCommand
                                                        : HalvoProcessor::recaptureCommand);
        processor.midi.learnSlot = round % (LearnTarget::count + 1);

        if (round % 10 == 3)
            processor.preset (round / 10);
        if (round % 10 == 6)
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
        if (round % 10 == 8)
            processor.getStateInformation (saved);

        if (round % 8 == 0)
            editor = processor.createEditorIfNeeded();

        if (editor != nullptr)
        {
            if (auto* button = findButton (*editor, round % 2 == 0 ? "RE-CAPTURE" : "KILL"))
                button->triggerClick();
            editor->createComponentSnapshot (editor->getLocalBounds());
        }

        if (editor != nullptr && round % 8 == 5)
        {
            processor.editorBeingDeleted (editor);
            delete editor;
            editor = nullptr;
        }

        dispatchPendingMessages();
        audio.waitForBlocks (4);
    }

    if (editor != nullptr)
    {
        processor.editorBeingDeleted (editor);
        delete editor;
    }
    dispatchPendingMessages();

    EXPECT_EQ (audio.badSamples.load(), 0);
    EXPECT_GT (audio.blocks.load(), rounds * 4);
}

// Saves and loads of what is held while the audio thread plays and
// re-captures with layers on: each save of held layers holds them, taken from
// the audio thread between its blocks, and each load hands them back.
TEST (Concurrency, HeldLayersSavedAndLoadedAgainstTheAudioThread)
{
    HalvoProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.set ("layer", 1.0f);
    processor.set ("engage", 1.0f);
    AudioThread audio { processor };
    while (processor.engine.layers.load() == 0)
        audio.waitForBlocks (1);

    int held = 0;
    for (int round = 0; round < 20; ++round)
    {
        processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        held += xml->getChildByName ("HELD") != nullptr ? 1 : 0;
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        processor.set ("engage", 1.0f);
        audio.waitForBlocks (10);
    }
    EXPECT_GT (held, 10);
    EXPECT_EQ (audio.badSamples.load(), 0);
}

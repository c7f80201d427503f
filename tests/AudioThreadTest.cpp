#include "LockCounter.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "editor/HalvoEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

// JUCE's message loop step on Linux (its public wrapper needs modal loops).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// The audio thread never locks or waits, whatever a block carries: commands,
// momentary parameters, the reset after a state load, MIDI that moves
// parameters and learns assignments, a program chosen on the audio thread.
// The host and the editor still hear of every change, in order, on the
// message thread.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

// What the host is told, in order, and on which threads.
struct Host : juce::AudioProcessorListener
{
    std::map<juce::String, std::vector<float>> told;
    std::vector<std::thread::id> threads;

    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index]);
        told[p->paramID].push_back (p->convertFrom0to1 (value));
        threads.push_back (std::this_thread::get_id());
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

struct AudioThread : ::testing::TestWithParam<bool>
{
    HalvoProcessor processor;
    Host host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::size_t locks = 0;

    void SetUp() override
    {
        processor.prepareToPlay (rate, blockSize);
        processor.set ("ccX", 74.0f);
        processor.set ("ccTouch", 128.0f + 60.0f);
        processor.set ("ccRegrab", 128.0f + 62.0f);
        processor.set ("ccPanic", 20.0f);
        processor.addListener (&host);
        if (GetParam())
            editor.reset (processor.createEditor());
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
        processor.removeListener (&host);
    }

    // Blocks on an audio thread of their own, the MIDI of each made by
    // `events` (block index, buffer), while the message thread runs its loop;
    // `between` runs on the audio thread after each block.
    void play (int count,
               const std::function<void (int, juce::MidiBuffer&)>& events,
               const std::function<void (int)>& between = {})
    {
        std::atomic<bool> done { false };
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (256);
            double phase = 0.0;
            LockCounter counter;
            for (int b = 0; b < count; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    phase += 220.0 / rate;
                    const auto v = 0.5f * (float) std::sin (6.283185307179586 * phase);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }
                midi.clear();
                events (b, midi);
                processor.processBlock (buffer, midi);
                if (between)
                    between (b);
            }
            locks += counter.count();
            done = true;
        });
        while (! done)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        audio.join();
    }

    // Runs the message loop until what was changed has been told.
    void settle()
    {
        const auto until = juce::Time::getMillisecondCounter() + 300;
        while (juce::Time::getMillisecondCounter() < until)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    float value (const char* id) const { return processor.raw ((Param::Index) findParam (id)); }
};

void none (int, juce::MidiBuffer&) {}
} // namespace

TEST_P (AudioThread, NeverLocksAndTheHostIsToldOfEveryChange)
{
    ASSERT_TRUE (LockCounter::works()) << "no lock counting in this build";

    // A note is captured and held.
    processor.set ("engage", 1.0f);
    play (100, none);
    ASSERT_TRUE (processor.engine.holding.load());

    // RE-CAPTURE, then KILL, from the editor's buttons.
    processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    play (2, none);
    EXPECT_TRUE (processor.engine.armed.load());
    processor.commandFlags.fetch_or (HalvoProcessor::panicCommand);
    play (2, none);
    EXPECT_EQ (value ("engage"), 0.0f);

    // The momentary parameters, switched on by the host.
    processor.set ("regrab", 1.0f);
    play (2, none);
    EXPECT_EQ (value ("engage"), 1.0f);
    processor.set ("panic", 1.0f);
    play (2, none);
    EXPECT_EQ (value ("engage"), 0.0f);

    // A state load, whose reset the next block makes.
    processor.set ("engage", 1.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    play (2, none);
    EXPECT_EQ (value ("engage"), 0.0f);

    // MIDI: X from its controller, a touch pressed and released within one
    // block, a recapture key, the kill controller, and Y learned from a
    // controller that moves it in the same message.
    processor.midi.learnSlot = 2;
    play (6, [] (int b, juce::MidiBuffer& midi) {
        switch (b)
        {
            case 0: midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), 3); break;
            case 1:
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 40);
                break;
            case 2: midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0); break;
            case 3: midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 9); break;
            case 4: midi.addEvent (juce::MidiMessage::controllerEvent (1, 75, 127), 1); break;
            default: break;
        }
    });
    EXPECT_EQ (value ("x"), 100.0f / 127.0f);
    EXPECT_EQ (value ("ccY"), 75.0f);
    EXPECT_EQ (value ("y"), 1.0f);
    EXPECT_EQ (processor.midi.learnSlot.load(), 0);

    // A host that chooses a program on its audio thread, between blocks.
    play (2, none, [this] (int b) {
        if (b == 0)
            processor.setCurrentProgram (3);
    });
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (value ("mode"), (float) presets[3].character);

    EXPECT_EQ (locks, 0u) << "the audio thread locked or waited";

    settle();
    const auto messageThread = std::this_thread::get_id();
    for (const auto& thread : host.threads)
        ASSERT_EQ (thread, messageThread) << "the host was told on another thread";

    // Each change in order, the press and release in one block included.
    // On, recapture, kill, "regrab", "panic", on, the load, its reset, the
    // touch's press and release, the recapture key, the kill controller.
    const std::vector<float> engage { 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0 };
    EXPECT_EQ (host.told["engage"], engage);
    const std::vector<float> x { 100.0f / 127.0f, presets[3].sound[0].value };
    EXPECT_EQ (host.told["x"], x);
    EXPECT_EQ (host.told["ccY"], std::vector<float> { 75.0f });
    EXPECT_EQ (host.told["y"].front(), 1.0f);
    EXPECT_EQ (host.told["mode"].back(), (float) presets[3].character);

    // The editor's view of every parameter ends where the processor is.
    for (const auto& row : params)
        EXPECT_EQ (processor.tree.getRawParameterValue (row.id)->load(), value (row.id)) << row.id;
}

// More changes in one block than the queue holds (a flood of MIDI): those it
// has no room for are not told one by one, but the host and the editor still
// end at the value the processor holds.
TEST_P (AudioThread, AFloodOfChangesEndsWhereTheProcessorIs)
{
    play (1, [] (int, juce::MidiBuffer& midi) {
        for (int i = 0; i < 3000; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, (i * 7) % 128), i % blockSize);
    });
    settle();
    ASSERT_FALSE (host.told["x"].empty());
    EXPECT_GT (host.told["x"].size(), 1000u);
    EXPECT_EQ (host.told["x"].back(), value ("x"));
    EXPECT_EQ (processor.tree.getRawParameterValue ("x")->load(), value ("x"));
}

INSTANTIATE_TEST_SUITE_P (Editor, AudioThread, ::testing::Bool(), [] (const auto& test) {
    return std::string (test.param ? "Open" : "Closed");
});

// A VST3 host hands every change the processor tells it back to the
// processor as its own edit, a block or more later. One that comes after the
// processor has moved on (the touch released meanwhile) is not taken, or the
// release would be undone; the host's own edits are.
TEST (AudioThreadEcho, AToldValueReturnedLateIsNotTaken)
{
    HalvoProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.set ("ccTouch", 128.0f + 60.0f);
    auto& engage = *processor.tree.getParameter ("engage");

    auto onAudioThread = [&processor] (const std::function<void (juce::MidiBuffer&)>& events,
                                       const std::function<void()>& host = {}) {
        std::thread audio ([&] {
            if (host)
                host();
            juce::AudioBuffer<float> buffer (2, blockSize);
            buffer.clear();
            juce::MidiBuffer midi;
            events (midi);
            processor.processBlock (buffer, midi);
        });
        audio.join();
    };
    auto runMessageLoop = [] {
        const auto until = juce::Time::getMillisecondCounter() + 60;
        while (juce::Time::getMillisecondCounter() < until)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    onAudioThread ([] (juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0); });
    runMessageLoop();
    onAudioThread ([] (juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0); });
    ASSERT_EQ (processor.raw (Param::engage), 0.0f);

    onAudioThread ([] (juce::MidiBuffer&) {}, [&engage] { engage.setValueNotifyingHost (1.0f); });
    EXPECT_EQ (processor.raw (Param::engage), 0.0f) << "the press, handed back after the release";
    onAudioThread ([] (juce::MidiBuffer&) {}, [&engage] { engage.setValueNotifyingHost (1.0f); });
    EXPECT_EQ (processor.raw (Param::engage), 1.0f) << "the host's own press";

    // The value told last is an ordinary one for the editor, presets and loads.
    runMessageLoop();
    onAudioThread ([] (juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0); });
    processor.set ("engage", 1.0f);
    EXPECT_EQ (processor.raw (Param::engage), 1.0f);
}

// The counter sees what the thread that holds it waits on, and only that.
TEST (LockCounter, CountsTheLocksAndWaitsOfItsThread)
{
    ASSERT_TRUE (LockCounter::works());
    LockCounter counter;
    {
        const juce::CriticalSection section;
        const juce::ScopedLock lock (section);
    }
    juce::WaitableEvent event;
    event.wait (1);
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    EXPECT_GE (counter.count(), 3u);

    const auto mine = counter.count();
    std::thread other ([] {
        std::mutex m;
        for (int i = 0; i < 10; ++i)
        {
            m.lock();
            m.unlock();
        }
    });
    other.join();
    EXPECT_LE (counter.count(), mine + 1) << "another thread's locks were counted";
}

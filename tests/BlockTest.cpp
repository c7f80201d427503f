/*
 * Drives a HalvoProcessor block by block on the test's own thread and checks what is left behind:
 * parameter values, the engine's atomics, output samples and the MIDI buffer. Parameters, command
 * flags and events are set between blocks and show their effect once the next block has run, so
 * the order of set, process and check matters. Where two processors should agree, or part at a
 * known sample, both get the same input in step and are compared for exact equality. The
 * allocation test adds a per-thread counter around its blocks.
 */
#include "AllocationCounter.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The extra processors and buffers made in these tests take the rig's own figures; a sample by
// sample comparison with the rig's processor needs the same rate and block length on both sides.
constexpr double rate = ProcessorRig::rate;
constexpr int blockSize = ProcessorRig::blockSize;

// GoogleTest builds a new fixture for each test, so flags, edges and held sound never carry over
// from one to the next.
struct Block : ::testing::Test, ProcessorRig
{};
} // namespace

TEST_F (Block, RecaptureCommandEngagesAndArms)
{
    processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    // Setting a bit that is already set changes nothing, so two presses before a block reach it as
    // one request.
    processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    block();
    EXPECT_EQ (processor.commandFlags.load(), 0);
    EXPECT_EQ (raw ("engage"), 1.0f);
    EXPECT_TRUE (processor.engine.armed.load());
}

TEST_F (Block, PanicWinsOverRecaptureInOneCommandWord)
{
    // Leaves the engine holding a note, so that the kill has something to let go.
    sustain();
    processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    // Both bits sit in one word by the time the block reads it. The order of these two calls is
    // lost, and the outcome rests on how the processor ranks the commands.
    processor.commandFlags.fetch_or (HalvoProcessor::panicCommand);
    block();
    EXPECT_EQ (raw ("engage"), 0.0f);
    EXPECT_FALSE (processor.engine.holding.load());
    EXPECT_FALSE (processor.engine.armed.load());
    EXPECT_EQ (processor.commandFlags.load(), 0);
}

TEST_F (Block, MomentaryRegrabActsOnItsRisingEdgeOnly)
{
    processor.set ("regrab", 1.0f);
    block();
    EXPECT_EQ (raw ("engage"), 1.0f);
    EXPECT_TRUE (processor.engine.armed.load());

    // Left on: no further recapture.
    processor.set ("engage", 0.0f);
    // The parameter is still at 1 here. Acting on its level rather than its edge would bring
    // engage back to 1 in the first of these blocks.
    blocks (3);
    EXPECT_EQ (raw ("engage"), 0.0f);
    EXPECT_FALSE (processor.engine.armed.load());

    processor.set ("regrab", 0.0f);
    // This block runs with the parameter off. Without it the processor would see 1 before and 1
    // after, and no new edge.
    block();
    processor.set ("regrab", 1.0f);
    block();
    EXPECT_EQ (raw ("engage"), 1.0f);
    EXPECT_TRUE (processor.engine.armed.load());
}

TEST_F (Block, RegrabLeftOnRecapturesAgainAfterPrepare)
{
    processor.set ("regrab", 1.0f);
    block();
    processor.set ("engage", 0.0f);
    block();

    // Preparing forgets the last seen value, so a parameter that stayed at 1 counts as a fresh
    // rise and engage goes from 0 back to 1.
    processor.prepareToPlay (rate, blockSize);
    block();
    EXPECT_EQ (raw ("engage"), 1.0f);
    EXPECT_TRUE (processor.engine.armed.load());
}

TEST_F (Block, RegrabThenPanicInOneBlockEndsOff)
{
    sustain();
    processor.set ("regrab", 1.0f);
    // Both edges fall in the same block. Were the recapture acted on last, engage would end at 1
    // and the engine armed.
    processor.set ("panic", 1.0f);
    block();
    EXPECT_EQ (raw ("engage"), 0.0f);
    EXPECT_FALSE (processor.engine.holding.load());
    EXPECT_FALSE (processor.engine.armed.load());

    // The host leaves "panic" on: it does not fire again.
    processor.set ("engage", 1.0f);
    block();
    EXPECT_EQ (raw ("engage"), 1.0f);
}

TEST_F (Block, LoadedStatePanicsTheNextBlock)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    sustain();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // Set after the load and still overruled: the reset belongs to the next block, not to the load
    // call, which is also why the engine is still holding on the next line.
    processor.set ("engage", 1.0f);
    EXPECT_TRUE (processor.engine.holding.load());

    block();
    EXPECT_EQ (raw ("engage"), 0.0f);
    EXPECT_FALSE (processor.engine.holding.load());
    // Exactly zero after one block, so the sound is cut by a reset and not let go through a
    // release.
    EXPECT_EQ (processor.engine.envelope.load(), 0.0f);
}

TEST_F (Block, SnapshotIsRetakenAtTheEventsSample)
{
    // Two processors holding the same note: a touch released at sample 10
    // lets go of one of them, whose envelope starts to fall at that sample,
    // not before.
    ProcessorRig twin;
    // The cast gives both list entries one pointer type. The two rigs must go through identical
    // calls up to the release, or their samples would already differ before it.
    for (auto* rig : { static_cast<ProcessorRig*> (this), &twin })
    {
        rig->processor.set ("ccTouch", 128.0f + 60.0f);
        rig->processor.set ("space", 0.0f);
        rig->processor.set ("release", 50.0f);
        rig->processor.set ("mix", 1.0f);
        rig->midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        rig->block();
        rig->sustain();
        rig->blocks (100);
    }

    // Only this rig gets the release. Samples 0 to 9 must match the twin bit for bit, and from
    // sample 10 on each one must differ.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    block();
    twin.block();
    EXPECT_EQ (raw ("engage"), 0.0f);
    EXPECT_EQ (twin.raw ("engage"), 1.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (buffer.getSample (0, i), twin.buffer.getSample (0, i)) << "sample " << i;
    for (int i = 10; i < blockSize; ++i)
        EXPECT_NE (buffer.getSample (0, i), twin.buffer.getSample (0, i)) << "sample " << i;
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (Block, OtherMessagesAreSkipped)
{
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 3);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 4);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 70), 5);
    block();
    // -1 and 0 are what these hold before a note or controller has been noted, so none of the
    // three messages was recorded.
    EXPECT_EQ (processor.midi.lastMidiNumber.load(), -1);
    EXPECT_EQ (processor.midi.lastMidiValue.load(), 0);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (Block, MonoFeedsBothSidesAndWritesOneChannel)
{
    HalvoProcessor stereo;
    stereo.prepareToPlay (rate, blockSize);
    for (auto* p : { &processor, &stereo })
    {
        p->set ("engage", 1.0f);
        p->set ("mode", (float) Character::orbit); // Orbit pans, so left and right differ
    }

    // The bus layout is left as it was, so it is the buffer's single channel that selects the mono
    // path here.
    juce::AudioBuffer<float> mono (1, blockSize);
    for (int b = 0; b < 120; ++b)
    {
        fill();
        // Only the left side is copied. The outputs can match only while fill writes the same
        // signal to both channels of the buffer.
        mono.copyFrom (0, 0, buffer, 0, 0, blockSize);
        processor.processBlock (mono, midi);
        stereo.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (mono.getSample (0, i), buffer.getSample (0, i)) << "block " << b << " sample " << i;
    }
    // Shows that the comparison covered held sound; without a capture it would have compared
    // little more than the dry path.
    EXPECT_TRUE (processor.engine.holding.load());
}

// A mono guitar into a stereo output: the guitar feeds both sides, the held
// layer and the room come out in stereo, and what the second channel holds
// when the block comes in (a host's output buffer) is never read.
TEST_F (Block, MonoInFeedsBothSidesOfAStereoOut)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    // Prepared again after the layout change, so that the processor sets itself up for one input
    // and two outputs.
    processor.prepareToPlay (rate, blockSize);
    HalvoProcessor stereo;
    stereo.prepareToPlay (rate, blockSize);
    for (auto* p : { &processor, &stereo })
    {
        p->set ("engage", 1.0f);
        p->set ("mode", (float) Character::orbit);
    }

    juce::AudioBuffer<float> both (2, blockSize);
    bool sidesDiffer = false;
    for (int b = 0; b < 120; ++b)
    {
        fill();
        // Copied before the right channel is overwritten below, so the reference processor still
        // gets the guitar on both sides.
        both.makeCopyOf (buffer);
        // Fills the right channel with loud nonsense between -5.4 and 5.4: sample 0 gives 0 - 6,
        // so -5.4, and sample 1 gives 2 - 6, so -3.6. Reading it even once would break the
        // equality below.
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (1, i, 0.9f * (float) ((i * 7919) % 13 - 6));
        processor.processBlock (buffer, midi);
        stereo.processBlock (both, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), both.getSample (ch, i)) << "block " << b << " sample " << i;
        // One differing block is enough. Otherwise two equal sides would pass the comparison
        // without showing stereo output.
        sidesDiffer = sidesDiffer || buffer.getSample (0, 10) != buffer.getSample (1, 10);
    }
    EXPECT_TRUE (processor.engine.holding.load());
    EXPECT_TRUE (sidesDiffer) << "Orbit pans the held layer";
}

// Bypassed by its parameter or by a host's own bypass call, the processor
// does the same: the dry guitar through the engine's crossfade, no new
// capture, and MIDI still acting, so that a footswitch on touch engages
// while bypassed and the note is captured once the bypass ends.
TEST_F (Block, BypassedByEitherPathMidiStillActs)
{
    EXPECT_EQ (processor.getBypassParameter(), processor.tree.getParameter ("bypass"));

    HalvoProcessor twin;
    twin.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> copy (2, blockSize);
    for (auto* p : { &processor, &twin })
        p->set ("ccTouch", 128.0f + 60.0f);
    // Only this processor has the parameter on. The twin's is left alone, and its bypass comes
    // from calling processBlockBypassed.
    processor.set ("bypass", 1.0f);

    const auto both = [&] (bool press) {
        fill();
        copy.makeCopyOf (buffer);
        juce::MidiBuffer events;
        if (press)
            events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
        // Copied before either call, because processing empties the buffer it is given.
        juce::MidiBuffer twinEvents (events);
        processor.processBlock (buffer, events);
        twin.processBlockBypassed (copy, twinEvents);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), copy.getSample (ch, i)) << "sample " << i;
    };
    both (false);
    both (true);
    // About a second of blocks, ample time for a capture to happen if bypass did not hold it back.
    for (int b = 0; b < (int) rate / blockSize; ++b)
        both (false);
    for (auto* p : { &processor, &twin })
    {
        EXPECT_EQ (p->raw (Param::engage), 1.0f);
        EXPECT_TRUE (p->engine.armed.load());
        EXPECT_FALSE (p->engine.holding.load());
    }

    processor.set ("bypass", 0.0f);
    // Allows up to 0.4 seconds for the capture and stops as soon as the engine holds.
    for (int b = 0; b < (int) (0.4 * rate) / blockSize && ! processor.engine.holding.load(); ++b)
        block();
    EXPECT_TRUE (processor.engine.holding.load());
}

TEST_F (Block, ZeroChannelsTakeCommandsAndKeepMidi)
{
    juce::AudioBuffer<float> none (0, blockSize);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    processor.processBlock (none, midi);
    EXPECT_EQ (raw ("engage"), 1.0f);
    EXPECT_EQ (processor.commandFlags.load(), 0);
    // Without channels the event is neither acted on nor removed, though the command is still
    // taken.
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (processor.midi.lastMidiNumber.load(), -1);
}

TEST_F (Block, ZeroSamplesTakeCommandsAndDropMidi)
{
    juce::AudioBuffer<float> empty (2, 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    processor.processBlock (empty, midi);
    EXPECT_EQ (raw ("engage"), 1.0f);
    // With channels but no samples the event is dropped unread: the buffer is empty, yet the last
    // MIDI number stays at -1.
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (processor.midi.lastMidiNumber.load(), -1);
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    HalvoProcessor processor;
    for (const auto& k : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (k.in);
        layout.outputBuses.add (k.out);
        // Asks about the layout without applying it, so the cases don't affect each other.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), k.supported)
            << k.in.getDescription() << " -> " << k.out.getDescription();
    }
}

TEST (Processor, HostFacingFacts)
{
    HalvoProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getName(), "HALVO XY");
    EXPECT_EQ (processor.getTailLengthSeconds(), 15.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Guitar");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

// With layers on: re-captures every 50 blocks stack up to four layers and
// drop the oldest at a fifth, undo drops the newest, KILL clears them, and a
// state that holds them is saved and loaded between blocks (the save and the
// load on this thread are not counted, the blocks that take them are).
TEST_F (Block, ProcessingAllocatesNothing)
{
    processor.set ("ccTouch", 128.0f + 60.0f);
    processor.set ("ccX", 74.0f);
    processor.set ("ccPanic", 20.0f);
    processor.set ("mode", (float) Character::halo);
    processor.set ("harmonics", 1.0f);
    processor.set ("space", 1.0f);
    processor.set ("layer", 1.0f);
    juce::MidiBuffer events;
    // Room is reserved once, outside the count. Otherwise addEvent could grow the buffer inside it
    // and be charged to the processor.
    events.ensureSize (1024);
    struct Switch
    {
        const char* id;
        int period, count;
    };
    // Each moves in the middle of its period, through count even steps from 0 to 1. "input" gets 0
    // at block 65, 0.25 at 195 and 0.5 at 325. A count must be at least 2, as the step is divided
    // by count - 1.
    const Switch switches[] = { { "dry", 90, 3 }, { "input", 130, 5 }, { "bypass", 170, 2 }, { "trails", 230, 2 } };

    std::size_t allocations = 0;
    int most = 0;
    for (int b = 0; b < 1400; ++b)
    {
        if (b == 450 || b == 1200)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.set ("engage", 1.0f);
        }
        // Made after the save and load above, and anew for each block, so their allocations stay
        // out of the sum.
        AllocationCounter counter;
        events.clear();
        if (b % 100 == 10)
            events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 5);
        if (b % 100 == 95)
            events.addEvent (juce::MidiMessage::noteOff (1, 60), 7);
        if (b % 7 == 0)
            events.addEvent (juce::MidiMessage::controllerEvent (2, 74, b % 128), 33);
        if (b == 500)
            events.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 1);
        if (b % 50 == 0)
            processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
        // Block 420 carries the undo alone; block 1000 is also a multiple of 50, so undo and
        // recapture arrive in one word.
        if (b == 420 || b == 1000)
            processor.commandFlags.fetch_or (HalvoProcessor::undoCommand);
        if (b == 700)
            processor.commandFlags.fetch_or (HalvoProcessor::panicCommand);
        // The dry choice, the input's sides and the bypass move too.
        for (const auto& [id, period, count] : switches)
            if (b % period == period / 2)
                static_cast<HalvoParameter*> (processor.tree.getParameter (id))
                    ->store ((float) ((b / period) % count) / (float) (count - 1));

        fill();
        processor.processBlock (buffer, events);
        allocations += counter.count();
        // Taken per block, since undo, KILL and loads lower the number again before the end.
        most = std::max (most, processor.engine.layers.load());
    }
    EXPECT_EQ (allocations, 0u);
    // Shows that the stack did fill up; an idle engine would also have allocated nothing.
    EXPECT_EQ (most, HalvoEngine::maxLayers);
    EXPECT_GT (processor.engine.holdSeconds.load(), 0.0f);
}

// Checks the counter itself: if the allocator were not interposed it would read 0, and the test
// above would pass whatever the blocks did.
TEST (AllocationCounter, CountsEveryHeapAllocation)
{
    AllocationCounter counter;
    juce::HeapBlock<float> heap (1000, true);
    auto vector = std::make_unique<std::vector<int>> (100);
    // The heap block, the vector object and its elements make three requests. The bound still
    // holds if the compiler leaves one out, as C++ allows for new expressions.
    EXPECT_GE (counter.count(), 2u);
}

/*
 * Checks how MIDI messages learn assignments and then drive the parameters and actions bound to
 * them. A controller keeps its number, 0 to 127, and a note counts as 128 plus its key, so one
 * assignment parameter can hold either. One test hands messages straight to a MidiControl whose
 * host only stores values and counts actions; the others go through a whole processor and read
 * back its parameters, its engine flags and the last message shown. A learn slot has to be armed
 * before the message that teaches it, and whether a target was last on or off carries over from
 * one message to the next.
 */
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

namespace
{
constexpr int blockSize = ProcessorRig::blockSize;

using Message = juce::MidiMessage;

// The number comes first and the channel last, unlike JUCE's own order, because most tests leave
// the channel at 1.
Message cc (int number, int value, int channel = 1)
{
    return Message::controllerEvent (channel, number, value);
}

// The cast picks JUCE's overload for velocities from 0 to 127; the other one takes a float from 0
// to 1. A velocity of 0 makes the running-status form of a release, which the tests use beside
// real note-offs.
Message noteOn (int note, int velocity = 100, int channel = 1)
{
    return Message::noteOn (channel, note, (juce::uint8) velocity);
}

Message noteOff (int note, int channel = 1)
{
    return Message::noteOff (channel, note);
}

// A prepared processor on a 220 Hz sine, driven by MIDI through processBlock
// as a host drives it.
struct Rig : ProcessorRig
{
    bool engaged() { return raw ("engage") > 0.5f; }

    // Puts the message on the block's first sample and runs that block, so its effect can be read
    // as soon as this returns. Each call also moves the audio on by one block, which matters where
    // a test counts blocks.
    void send (const Message& message)
    {
        midi.addEvent (message, 0);
        block();
    }
};

// Nothing may be logged or printed while a test runs.
struct Midi : QuietTest, Rig
{};

// What MIDI control drives, without a processor: parameters held in place,
// at their defaults, and a count of each action.
struct TestHost : MidiControl::Host
{
    // Starts from the defaults in params, so an assignment reads -1 until something is learned,
    // and X and Y rest at 0.5 and 0.3.
    std::array<float, Param::count> values = [] {
        std::array<float, Param::count> v {};
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = params[k].defaultValue;
        return v;
    }();
    int recaptures = 0;
    int kills = 0;
    int undos = 0;

    float raw (Param::Index index) const override { return values[(size_t) index]; }
    // Stores the plain value as it comes, with no clamping or rounding, so a test sees exactly
    // what MidiControl wrote.
    void setPlain (Param::Index index, float value) override { values[(size_t) index] = value; }
    void recapture() override { ++recaptures; }
    void kill() override { ++kills; }
    void undoLayer() override { ++undos; }
};
} // namespace

// Each target learned from a key (refused by X and Y) and then from a
// controller, which is then pressed again, released and pressed: message by
// message, with no audio.
TEST (MidiControl, EveryTargetLearnsAndActs)
{
    // The host's state after one target has been taught by controller 20 at 127 and has then
    // received 127, 0 and 64. The rows stand in the order of learnTargets, since the loop uses one
    // index for both.
    struct Expected
    {
        float x, y, engage;
        int recaptures, kills, undos;
    };
    constexpr Expected expected[] = {
        { 64.0f / 127.0f, 0.3f, 0.0f, 0, 0, 0 }, // X moves with every message, the teaching one too
        { 0.5f, 64.0f / 127.0f, 0.0f, 0, 0, 0 },
        { 0.5f, 0.3f, 1.0f, 0, 0, 0 }, // the teaching press counts as held: on, off, on
        { 0.5f, 0.3f, 0.0f, 1, 0, 0 }, // again only after a release
        { 0.5f, 0.3f, 0.0f, 0, 1, 0 },
        { 0.5f, 0.3f, 0.0f, 0, 0, 1 },
    };
    // A target added without a row here stops the build instead of reading past the end of the
    // table.
    static_assert (std::size (expected) == LearnTarget::count);

    for (int t = 0; t < LearnTarget::count; ++t)
    {
        const auto& target = learnTargets[(size_t) t];
        SCOPED_TRACE (target.caption);
        // Fresh for each target: a number held by another assignment is refused, and here all
        // targets learn the same two, 188 and 20.
        TestHost host;
        MidiControl control (host);

        // Slots count from 1 and 0 means that nothing is listening, hence the + 1 on the table
        // index.
        control.learnSlot = t + 1;
        control.handle (noteOn (60));
        // Key 60 is number 188. A target that takes notes stores it and closes the slot; X and Y
        // leave the slot armed and their assignment at -1.
        EXPECT_EQ (control.learnSlot.load(), target.notes ? 0 : t + 1);
        EXPECT_EQ (host.values[(size_t) target.assignment], target.notes ? 188.0f : -1.0f);
        EXPECT_EQ (host.values[Param::engage], 0.0f) << "a teaching message does not act";

        // Armed again for every target, so a controller also has to replace a note learned before.
        // The first 127 teaches, the second is no new press, 0 releases and 64 presses: recapture,
        // kill and undo therefore count one action, not two or three.
        control.learnSlot = t + 1;
        for (const int value : { 127, 127, 0, 64 })
            control.handle (cc (20, value));
        EXPECT_EQ (control.learnSlot.load(), 0);
        EXPECT_EQ (host.values[(size_t) target.assignment], 20.0f);

        const auto& e = expected[t];
        EXPECT_FLOAT_EQ (host.values[Param::x], e.x);
        EXPECT_FLOAT_EQ (host.values[Param::y], e.y);
        EXPECT_EQ (host.values[Param::engage], e.engage);
        EXPECT_EQ (host.recaptures, e.recaptures);
        EXPECT_EQ (host.kills, e.kills);
        EXPECT_EQ (host.undos, e.undos);
        EXPECT_EQ (control.lastMidiNumber.load(), 20);
        EXPECT_EQ (control.lastMidiValue.load(), 64);
    }
}

TEST_F (Midi, EncodingOfNumberValueAndOnFlag)
{
    EXPECT_EQ (processor.midi.lastMidiNumber.load(), -1);
    EXPECT_EQ (processor.midi.lastMidiValue.load(), 0);

    // What is shown for a message: a controller keeps its value, while a note shows 127 for a
    // press of any velocity and 0 for a release. The channel leaves no trace in the number.
    struct Case
    {
        Message message;
        int number, value;
        bool on;
    };
    const Case cases[] = {
        { cc (74, 64), 74, 64, true },
        { cc (74, 64, 16), 74, 64, true },
        { cc (0, 127, 5), 0, 127, true },
        { cc (127, 1), 127, 1, true },
        { cc (64, 0), 64, 0, false },
        { noteOn (60, 100), 188, 127, true },
        { noteOn (60, 1, 16), 188, 127, true },
        { noteOn (0, 127), 128, 127, true },
        { noteOn (127, 64, 9), 255, 127, true },
        { Message::noteOff (1, 60, (juce::uint8) 64), 188, 0, false },
        { noteOn (60, 0), 188, 0, false },
        { noteOff (127, 3), 255, 0, false },
    };

    // The on flag shows as touch with latch off: on engages, off releases.
    for (const auto& c : cases)
    {
        const auto context = c.message.getDescription();
        processor.set ("ccTouch", (float) c.number);
        // Set to the opposite of the expected result, so that a message which does nothing fails.
        // The second row repeats controller 74 with no release between and still has to engage.
        processor.set ("engage", c.on ? 0.0f : 1.0f);
        send (c.message);
        EXPECT_EQ (processor.midi.lastMidiNumber.load(), c.number) << context;
        EXPECT_EQ (processor.midi.lastMidiValue.load(), c.value) << context;
        EXPECT_EQ (engaged(), c.on) << context;
    }
}

TEST_F (Midi, OtherMessagesAreIgnoredAndNotShown)
{
    // The assignments use numbers that also occur in the messages below, such as 60 in the
    // aftertouch and 74 in the song position, and slot 3 is armed. A message wrongly taken for a
    // note or controller would then act or be learned.
    processor.set ("ccTouch", 128.0f + 60.0f);
    processor.set ("ccRegrab", 74.0f);
    processor.set ("ccPanic", 7.0f);
    processor.midi.learnSlot = 3;
    const auto before = [this] {
        std::vector<float> v;
        for (int k = 0; k < Param::count; ++k)
            v.push_back (raw (HalvoProcessor::id (k)));
        return v;
    }();

    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    // Messages cut short: a controller without its value, a bare status byte and a note without
    // its velocity. Their missing bytes must not be read, so the length has to be checked before
    // the data.
    const juce::uint8 shortControl[] = { 0xb0, 74 };
    const juce::uint8 loneControl[] = { 0xb7 };
    const juce::uint8 shortNote[] = { 0x90, 60 };
    midi.addEvent (Message::aftertouchChange (1, 60, 100), 0);
    midi.addEvent (Message::pitchWheel (1, 9000), 1);
    midi.addEvent (Message::programChange (1, 60), 2);
    midi.addEvent (Message::channelPressureChange (1, 70), 3);
    midi.addEvent (Message::midiClock(), 4);
    midi.addEvent (Message::midiStart(), 5);
    midi.addEvent (Message::songPositionPointer (74), 6);
    midi.addEvent (sysex, (int) sizeof (sysex), 7);
    midi.addEvent (shortControl, (int) sizeof (shortControl), 8);
    midi.addEvent (loneControl, (int) sizeof (loneControl), 9);
    midi.addEvent (shortNote, (int) sizeof (shortNote), 10);
    block();

    EXPECT_EQ (processor.midi.lastMidiNumber.load(), -1);
    EXPECT_EQ (processor.midi.lastMidiValue.load(), 0);
    EXPECT_EQ (processor.midi.learnSlot.load(), 3);
    for (int k = 0; k < Param::count; ++k)
        EXPECT_EQ (raw (HalvoProcessor::id (k)), before[(size_t) k]) << HalvoProcessor::id (k);
    // The block also empties the buffer, so incoming MIDI is not passed on to the host.
    EXPECT_TRUE (midi.isEmpty());
}

// A host may hand on bytes that are no MIDI (JUCE's LV2 wrapper passes them
// unchecked). A data byte with its high bit set is no number or value: the
// message acts as nothing and is not shown, whatever it would be read as.
TEST_F (Midi, DataBytesAbove127ActAsNothing)
{
    // The numbers are chosen to collide with bad bytes: 0xc8 is 200, the number of note 72, and
    // 0xbc is 188, the number of note 60. Without a range check, a controller numbered 0xc8 at
    // value 0 would pass for the release of touch.
    processor.set ("ccX", 74.0f);
    processor.set ("ccTouch", 128.0f + 72.0f);
    processor.set ("ccPanic", 128.0f + 60.0f);
    processor.midi.learnSlot = 3;
    // Engaged and holding from here on, so that a false release or kill shows in the checks at the
    // end of the loop.
    sustain();

    struct Case
    {
        const char* what;
        juce::uint8 bytes[3];
    };
    const Case cases[] = {
        { "controller 0xc8 at 0, read as a release of note 72", { 0xb0, 0xc8, 0x00 } },
        { "controller 0x85 while touch listens", { 0xb3, 0x85, 0x40 } },
        { "note 0xbc, read as note 188", { 0x90, 0xbc, 0x64 } },
        { "note off 0xbc", { 0x80, 0xbc, 0x00 } },
        { "value 0xff on X's controller", { 0xb0, 74, 0xff } },
        { "velocity 0x80 on the kill note", { 0x90, 60, 0x80 } },
    };
    for (const auto& c : cases)
    {
        // Added as raw bytes because JUCE's message factories keep data bytes within 0 to 127 and
        // could not produce these.
        midi.addEvent (c.bytes, 3, 0);
        block();
        EXPECT_EQ (processor.midi.lastMidiNumber.load(), -1) << c.what;
        EXPECT_EQ (processor.midi.lastMidiValue.load(), 0) << c.what;
        EXPECT_EQ (processor.midi.learnSlot.load(), 3) << c.what;
        EXPECT_EQ (raw ("ccTouch"), 200.0f) << c.what;
        EXPECT_EQ (raw ("x"), 0.5f) << c.what;
        EXPECT_TRUE (engaged()) << c.what;
        EXPECT_TRUE (processor.engine.holding.load()) << c.what;
    }
}

TEST_F (Midi, LearnXOrYThenMoveInTheSameMessage)
{
    struct Case
    {
        int slot;
        const char *assignment, *moved;
    };
    for (const auto& c : { Case { 1, "ccX", "x" }, Case { 2, "ccY", "y" } })
    {
        // A rig of its own for each case: with X already on controller 74, Y would be refused the
        // same number.
        Rig fresh;
        fresh.processor.midi.learnSlot = c.slot;
        fresh.send (cc (74, 64, 3));
        EXPECT_EQ (fresh.raw (c.assignment), 74.0f) << c.moved;
        EXPECT_EQ (fresh.processor.midi.learnSlot.load(), 0) << c.moved;
        // The teaching message moves the target as well: 64 of 127 gives about 0.504, just off X's
        // default of 0.5, so the move can be told from no move.
        EXPECT_FLOAT_EQ (fresh.raw (c.moved), 64.0f / 127.0f) << c.moved;
        EXPECT_EQ (fresh.processor.midi.lastMidiNumber.load(), 74);
        EXPECT_EQ (fresh.processor.midi.lastMidiValue.load(), 64);

        // Learned on channel 3, it answers on every channel.
        fresh.send (cc (74, 127, 16));
        EXPECT_EQ (fresh.raw (c.moved), 1.0f) << c.moved;
        fresh.send (cc (74, 0, 1));
        EXPECT_EQ (fresh.raw (c.moved), 0.0f) << c.moved;
    }
}

TEST_F (Midi, RefusedLearningKeepsTheSlotArmedAndTheMessageActs)
{
    // Learning is refused on two grounds: X and Y take no notes, and a number held by another
    // assignment stays there. A refused message is then handled as usual. In the fourth case key
    // 60 is 188, which touch holds, so it engages while recapture goes on listening.
    struct Case
    {
        const char* name;
        int slot;
        const char* holder; // the assignment that already has the number, if any
        int number;
        Message message;
        bool engagedBefore;
        const char* moved;
        float movedTo;
    };
    const Case cases[] = {
        { "note for X", 1, nullptr, 0, noteOn (60), false, "x", 0.5f },
        { "note for Y", 2, nullptr, 0, noteOn (61), false, "y", 0.3f },
        { "CC for Y taken by X", 2, "ccX", 74, cc (74, 64), false, "x", 64.0f / 127.0f },
        { "note for recapture taken by touch", 4, "ccTouch", 188, noteOn (60), false, "engage", 1.0f },
        { "CC for touch taken by panic", 3, "ccPanic", 20, cc (20, 127), true, "engage", 0.0f },
        { "CC for panic taken by X", 5, "ccX", 1, cc (1, 127), false, "x", 1.0f },
    };
    // The assignment a slot learns.
    auto slotAssignment = [] (int slot) { return params[(size_t) learnTargets[(size_t) slot - 1].assignment].id; };

    for (const auto& c : cases)
    {
        Rig fresh;
        if (c.holder != nullptr)
            fresh.processor.set (c.holder, (float) c.number);
        fresh.processor.set ("engage", c.engagedBefore ? 1.0f : 0.0f);
        fresh.processor.midi.learnSlot = c.slot;
        fresh.send (c.message);

        EXPECT_EQ (fresh.processor.midi.learnSlot.load(), c.slot) << c.name;
        // Each case starts with the learning target unassigned, so -1 shows that the refused
        // number was not stored even for a moment that lasted past the block.
        EXPECT_EQ (fresh.raw (slotAssignment (c.slot)), -1.0f) << c.name;
        EXPECT_FLOAT_EQ (fresh.raw (c.moved), c.movedTo) << c.name;
        if (c.holder != nullptr)
        {
            EXPECT_EQ (fresh.raw (c.holder), (float) c.number) << c.name;
        }

        // Still listening: a free controller is learned.
        fresh.send (cc (30, 0));
        // A value of 0 is enough to teach: learning looks at the number, not at whether the
        // message is a press.
        EXPECT_EQ (fresh.processor.midi.learnSlot.load(), 0) << c.name;
        EXPECT_EQ (fresh.raw (slotAssignment (c.slot)), 30.0f) << c.name;
    }
}

TEST_F (Midi, LearningTouchRecordsItsOnFlagSoTheNextMessageIsATrueEdge)
{
    // The teaching message leaves engage alone, but its on or off is remembered as touch's last
    // state, and the messages in then are judged against that.
    struct Case
    {
        const char* name;
        bool latch, invert, engagedBefore;
        Message teach;
        std::vector<std::pair<Message, bool>> then; // message, "engage" after it
    };
    // With latch on, a note taught by its press ignores a second press, and only a press after a
    // release toggles. With invert also on, the release right after the teaching press changes
    // nothing, the next press ends the touch and the release after that toggles engage on. A
    // controller taught at 0 under the same settings toggles on the very next 0.
    const Case cases[] = {
        { "note, latch off",
          false,
          false,
          false,
          noteOn (60),
          { { noteOff (60), false }, { noteOn (60), true }, { noteOff (60), false } } },
        { "release teaches, latch off",
          false,
          false,
          true,
          noteOff (60),
          { { noteOn (60), true }, { noteOff (60), false } } },
        { "note, latch on",
          true,
          false,
          false,
          noteOn (60),
          { { noteOn (60), false }, { noteOff (60), false }, { noteOn (60), true }, { noteOn (60, 0), true } } },
        { "controller at 0, latch on",
          true,
          false,
          false,
          cc (64, 0),
          { { cc (64, 0), false }, { cc (64, 90), true } } },
        { "note, latch and invert on",
          true,
          true,
          false,
          noteOn (60),
          { { noteOff (60), false }, { noteOn (60), false }, { noteOff (60), true } } },
        { "controller at 0, latch and invert on",
          true,
          true,
          false,
          cc (64, 0),
          { { cc (64, 0), true }, { cc (64, 127), true }, { cc (64, 0), false } } },
    };

    for (const auto& c : cases)
    {
        Rig fresh;
        fresh.processor.set ("latch", c.latch ? 1.0f : 0.0f);
        fresh.processor.set ("invert", c.invert ? 1.0f : 0.0f);
        fresh.processor.set ("engage", c.engagedBefore ? 1.0f : 0.0f);
        fresh.processor.midi.learnSlot = 3;
        fresh.send (c.teach);
        EXPECT_EQ (fresh.processor.midi.learnSlot.load(), 0) << c.name;
        EXPECT_EQ (fresh.raw ("ccTouch"),
                   (float) (c.teach.isController() ? c.teach.getControllerNumber() : 128 + c.teach.getNoteNumber()))
            << c.name;
        EXPECT_EQ (fresh.engaged(), c.engagedBefore) << c.name << ": the teaching message does not act";

        int step = 0;
        for (const auto& [message, expected] : c.then)
        {
            fresh.send (message);
            EXPECT_EQ (fresh.engaged(), expected) << c.name << ", message " << ++step;
        }
    }
}

TEST_F (Midi, TouchFollowsLatchAndInvert)
{
    // With latch off, engage follows the touch; with latch on, only the start of a touch toggles
    // it. Invert swaps the two sides, so 0 touches and anything from 1 up releases. The second row
    // shows this without invert: 127 toggles on, the repeated 127 and the 0 do nothing, and the
    // last 127 toggles off.
    struct Case
    {
        bool latch, invert;
        std::vector<int> values; // of controller 64
        std::vector<bool> engaged; // "engage" after each
    };
    const Case cases[] = {
        { false, false, { 127, 0, 1, 64, 127, 0 }, { true, false, true, true, true, false } },
        { true, false, { 127, 127, 0, 127 }, { true, true, true, false } },
        { true, false, { 0, 1, 0, 0, 127, 0 }, { false, true, true, true, false, false } },
        { false, true, { 0, 127, 0, 5 }, { true, false, true, false } },
        { true, true, { 0, 0, 127, 0, 127, 127 }, { true, true, true, false, false, false } },
    };

    // One processor serves every row, so the touch state left by one row would leak into the next.
    // That is why each row first sends a release, which is 127 when invert is on.
    processor.set ("ccTouch", 64.0f);
    for (const auto& c : cases)
    {
        processor.set ("latch", c.latch ? 1.0f : 0.0f);
        processor.set ("invert", c.invert ? 1.0f : 0.0f);
        processor.set ("engage", 0.0f);
        // Start from a released touch.
        send (cc (64, c.invert ? 127 : 0));
        processor.set ("engage", 0.0f);

        for (size_t i = 0; i < c.values.size(); ++i)
        {
            // Every message comes on the next channel, so a touch begun on one channel has to be
            // ended by a release on another.
            send (cc (64, c.values[i], (int) i % 16 + 1));
            EXPECT_EQ (engaged(), c.engaged[i]) << "latch " << c.latch << ", invert " << c.invert << ", message " << i;
        }
    }

    // Notes, latch on: each press toggles, releases do nothing.
    processor.set ("ccTouch", 128.0f + 40.0f);
    processor.set ("invert", 0.0f);
    processor.set ("latch", 1.0f);
    processor.set ("engage", 0.0f);
    // Releases come in both forms, a note-on at velocity 0 and a note-off, and on other channels
    // than the presses. The third message is a second true press, so it toggles engage back off.
    const std::pair<Message, bool> notes[] = {
        { noteOn (40), true },      { noteOn (40, 0), true }, { noteOn (40, 7, 2), false },
        { noteOff (40, 9), false }, { noteOn (40), true },
    };
    for (const auto& [message, expected] : notes)
    {
        send (message);
        EXPECT_EQ (engaged(), expected) << message.getDescription();
    }
}

TEST_F (Midi, RecaptureActsOnItsOffToOnEdge)
{
    // Key 62 is number 190. Both kinds of trigger run through the same steps: press, press again,
    // release, press.
    struct Case
    {
        int number;
        Message on, off;
    };
    for (const auto& c : { Case { 21, cc (21, 127), cc (21, 0) }, Case { 190, noteOn (62), noteOff (62) } })
    {
        const auto context = c.on.getDescription();
        processor.set ("ccRegrab", (float) c.number);
        sustain();

        send (c.on);
        EXPECT_TRUE (engaged()) << context;
        EXPECT_TRUE (processor.engine.armed.load()) << context;
        // Still held: the held sound plays until the new capture replaces it.
        EXPECT_TRUE (processor.engine.holding.load()) << context;
        // Lets the pending capture happen, so armed is off again and the next press can only turn
        // it on by acting.
        sustain();

        send (c.on);
        EXPECT_FALSE (processor.engine.armed.load()) << context << " again without a release";

        send (c.off);
        EXPECT_FALSE (processor.engine.armed.load()) << context;
        send (c.on);
        EXPECT_TRUE (processor.engine.armed.load()) << context << " after a release";
        // Leaves the trigger released, so that the next case's first press is a change from off to
        // on.
        send (c.off);
    }
}

TEST_F (Midi, PanicActsOnItsOffToOnEdgeAndSilences)
{
    struct Case
    {
        int number;
        Message on, off;
    };
    for (const auto& c : { Case { 20, cc (20, 127), cc (20, 0) }, Case { 200, noteOn (72), noteOn (72, 0) } })
    {
        const auto context = c.on.getDescription();
        processor.set ("ccPanic", (float) c.number);
        // The room is fully open and the dry signal mixed out, so a tail left behind by the kill
        // would be at its plainest in the output.
        processor.set ("space", 1.0f);
        processor.set ("mix", 1.0f);
        amplitude = 0.5f;
        sustain();

        // The input goes silent before the kill, so whatever still sounds afterwards can only come
        // from the processor.
        amplitude = 0.0f;
        send (c.on);
        EXPECT_FALSE (engaged()) << context;
        EXPECT_FALSE (processor.engine.holding.load()) << context;
        // One less than the fade lasts, because send has already run its first block.
        blocks (fadeBlocks() - 1);
        float peak = 0.0f;
        for (int i = 0; i < 20; ++i)
            peak = std::max (peak, block());
        // Compared with exactly 0: the output has to be empty, not merely quiet.
        EXPECT_EQ (peak, 0.0f) << context << ": silence after a kill's fade";

        // Holding again while the panic trigger is still down; only this state can show that a
        // repeated press does not kill.
        amplitude = 0.5f;
        sustain();
        send (c.on);
        EXPECT_TRUE (processor.engine.holding.load()) << context << " again without a release";
        EXPECT_TRUE (engaged()) << context;

        send (c.off);
        send (c.on);
        EXPECT_FALSE (processor.engine.holding.load()) << context << " after a release";
        EXPECT_FALSE (engaged()) << context;
        send (c.off);
    }
}

TEST_F (Midi, LearningRecaptureOrPanicDoesNotActAndOwnAssignmentIsNotTaken)
{
    // Panic already on controller 20: learning it again is accepted and does not panic.
    processor.set ("ccPanic", 20.0f);
    sustain();
    processor.midi.learnSlot = 5;
    // A number counts as taken only when another assignment holds it, so panic may learn its own
    // 20 again. The slot closes and the sound goes on.
    send (cc (20, 127));
    EXPECT_EQ (processor.midi.learnSlot.load(), 0);
    EXPECT_EQ (raw ("ccPanic"), 20.0f);
    EXPECT_TRUE (engaged());
    EXPECT_TRUE (processor.engine.holding.load());
    send (cc (20, 127));
    EXPECT_TRUE (processor.engine.holding.load()) << "the teaching message counts as the press";
    send (cc (20, 0));
    send (cc (20, 127));
    EXPECT_FALSE (processor.engine.holding.load());

    // Recapture learned from a key: the press that teaches it does not recapture.
    sustain();
    processor.midi.learnSlot = 4;
    // Key 62 becomes 190. The second press changes nothing because the teaching one counts as
    // held; after a release the next press arms.
    send (noteOn (62));
    EXPECT_EQ (processor.midi.learnSlot.load(), 0);
    EXPECT_EQ (raw ("ccRegrab"), 190.0f);
    EXPECT_FALSE (processor.engine.armed.load());
    send (noteOn (62));
    EXPECT_FALSE (processor.engine.armed.load());
    send (noteOff (62));
    send (noteOn (62));
    EXPECT_TRUE (processor.engine.armed.load());
}

TEST_F (Midi, ANumberAssignedTwiceDrivesBoth)
{
    // Set directly, since learning refuses a number that is already taken. Handling a message
    // therefore has to go through all assignments and not stop at the first match.
    processor.set ("ccX", 30.0f);
    processor.set ("ccY", 30.0f);
    processor.set ("ccTouch", 30.0f);
    send (cc (30, 127));
    EXPECT_EQ (raw ("x"), 1.0f);
    EXPECT_EQ (raw ("y"), 1.0f);
    EXPECT_TRUE (engaged());
    send (cc (30, 0));
    EXPECT_EQ (raw ("x"), 0.0f);
    EXPECT_EQ (raw ("y"), 0.0f);
    EXPECT_FALSE (engaged());

    // Recapture and panic on one key: recapture, then panic.
    sustain();
    // Recapture leaves the engine armed and panic clears that, so the checks pass only if panic
    // has the last word.
    processor.set ("ccRegrab", 128.0f + 50.0f);
    processor.set ("ccPanic", 128.0f + 50.0f);
    send (noteOn (50));
    EXPECT_FALSE (engaged());
    EXPECT_FALSE (processor.engine.armed.load());
    EXPECT_FALSE (processor.engine.holding.load());
}

TEST_F (Midi, RandomTrafficStaysInRangeAndBounded)
{
    // A fixed seed, so a failing run can be repeated with the same standard library.
    std::mt19937 random (4);
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };
    // With output at 6 and a full-scale sine, the samples still have to stay within -1 to 1.
    processor.set ("output", 6.0f);

    for (int b = 0; b < 400; ++b)
    {
        if (b % 37 == 0)
            processor.midi.learnSlot = pick (0, LearnTarget::count);
        if (b % 53 == 0)
            for (const char* flag : { "latch", "invert" })
                processor.set (flag, (float) pick (0, 1));
        for (int e = 0; e < 3; ++e)
        {
            // Any status byte with data bytes in range. The length of 1 to 3 is drawn apart from
            // the status, so many messages are cut short and others are no notes or controllers at
            // all.
            const juce::uint8 bytes[] = { (juce::uint8) pick (0x80, 0xff),
                                          (juce::uint8) pick (0, 127),
                                          (juce::uint8) pick (0, 127) };
            midi.addEvent (bytes, pick (1, 3), pick (0, blockSize - 1));
        }
        // Sixty blocks of sound, then forty of silence, over and over, so that messages arrive
        // during both.
        amplitude = b % 100 < 60 ? 1.0f : 0.0f;
        block();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = buffer.getSample (ch, i);
                // An ASSERT, so the run stops at the first bad sample and names its block instead
                // of reporting thousands.
                ASSERT_TRUE (std::isfinite (s) && std::abs (s) <= 1.0f) << "block " << b;
            }
    }

    for (int k = 0; k < Param::count; ++k)
    {
        // Learned numbers are checked here too, as the assignments are parameters with ranges of
        // their own.
        auto* p = processor.tree.getParameter (HalvoProcessor::id (k));
        const auto v = raw (HalvoProcessor::id (k));
        EXPECT_GE (v, p->getNormalisableRange().start) << HalvoProcessor::id (k);
        EXPECT_LE (v, p->getNormalisableRange().end) << HalvoProcessor::id (k);
    }
    EXPECT_GE (processor.midi.learnSlot.load(), 0);
    EXPECT_LE (processor.midi.learnSlot.load(), LearnTarget::count);
    // At least 0 shows that some of the traffic was really handled; 255 is the highest number
    // there is, 128 plus key 127.
    EXPECT_GE (processor.midi.lastMidiNumber.load(), 0);
    EXPECT_LE (processor.midi.lastMidiNumber.load(), 255);
}

#pragma once

#include "Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// What a MIDI controller or key can be learned for: the parameter that holds
// its assignment, the caption of its learn button, and whether a key may be
// assigned. X and Y follow a controller's value; touch, recapture, panic
// (the KILL button's) and undo (which drops the newest layer) are switches,
// pressed and released, which a controller or a key can be.
struct LearnTarget
{
    enum Index : int
    {
        x,
        y,
        touch,
        recapture,
        panic,
        undo,
        count
    };

    Param::Index assignment;
    const char* caption;
    bool notes;
};

inline constexpr std::array<LearnTarget, LearnTarget::count> learnTargets { {
    { Param::ccX, "X", false },
    { Param::ccY, "Y", false },
    { Param::ccTouch, "TOUCH", true },
    { Param::ccRegrab, "RE-GRAB", true },
    { Param::ccPanic, "KILL", true },
    { Param::ccUndo, "UNDO", true },
} };

// An assignment runs from -1 (none) to 127 (controllers) or to 255 (a note
// is 128 plus its number).
static_assert (
    [] {
        for (const auto& target : learnTargets)
        {
            const auto& p = params[(std::size_t) target.assignment];
            if (p.kind != Param::Kind::integer || p.minimum != -1 || p.maximum != (target.notes ? 255 : 127))
                return false;
        }
        return true;
    }(),
    "an assignment's range must fit whether its target takes notes");

// MIDI control and learn, on the audio thread. Each note on, note off and
// control change becomes a number in the assignment encoding (a controller
// number, or 128 plus a note number), a value and an on flag. While the
// editor listens (learnSlot above 0) the number is learned for that target;
// then every target assigned that number acts.
class MidiControl
{
public:
    // What MIDI drives: parameters by plain value, and the actions.
    struct Host
    {
        virtual ~Host() = default;
        virtual float raw (Param::Index index) const = 0;
        virtual void setPlain (Param::Index index, float value) = 0;
        virtual void recapture() = 0;
        virtual void kill() = 0;
        virtual void undoLayer() = 0;
    };

    explicit MidiControl (Host& h) : host (h) {}

    // Whether bytes are a note on, note off or control change whose two data
    // bytes are MIDI numbers (0 to 127). Hosts may hand on anything: a data
    // byte with its high bit set would otherwise be read as a number above 127.
    static bool readable (const juce::uint8* bytes, int size);

    // Handles a readable note on, note off or control change; ignores anything else.
    void handle (const juce::MidiMessage& message);

    // Forgets which switches are held, so that the next press acts.
    void reset();

    // 0: not listening; 1 + i: listening for learnTargets[i]. Set by the
    // editor, cleared here once a number has been learned.
    std::atomic<std::int32_t> learnSlot { 0 };
    // The last message handled, for the editor's MIDI line: -1 until the first.
    std::atomic<std::int32_t> lastMidiNumber { -1 };
    std::atomic<std::int32_t> lastMidiValue { 0 };

private:
    bool assigned (int target, int number) const;
    bool learn (int target, int number, bool on);
    void act (int target, int value, bool on);

    Host& host;
    bool touchDown = false;
    bool regrabDown = false;
    bool panicDown = false;
    bool undoDown = false;
};

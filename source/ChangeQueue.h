#pragma once

#include "HalvoParameter.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

// The parameter changes the audio thread makes (commands, MIDI, the reset
// after a load), told to the parameters' listeners (the host's wrapper, the
// value tree, the editor's controls) from the message thread, in the order
// they were made. Telling a listener locks and runs the listener's code, which
// the audio thread must not do; it only stores the value, which takes effect
// at once, and queues the telling.
class ChangeQueue : private juce::Timer
{
public:
    using Parameters = std::array<HalvoParameter*, Param::count>;

    explicit ChangeQueue (const Parameters& parameters);
    ~ChangeQueue() override;

    // Audio thread: sets a parameter to a plain value, to be told later.
    void set (Param::Index index, float plain);

    // Message thread: tells each queued change in order, skipping those that
    // a later change made the ordinary way has overtaken, and then the value
    // each changed parameter holds now, where its listeners last heard
    // another. Runs on a timer, and before the processor changes parameters
    // itself on the message thread, so that those changes come after.
    void tell();

private:
    void timerCallback() override { tell(); }

    struct Change
    {
        Param::Index index;
        float normalised;
        std::uint32_t toldChanges; // the parameter's count when it was made
    };

    // Changes the message thread has not told yet; more than this between two
    // of its turns (a flood of MIDI) and the telling of a parameter's last
    // value still follows.
    static constexpr int capacity = 1024;

    const Parameters& parameters;
    std::array<Change, capacity> changes {};
    juce::AbstractFifo fifo { capacity };
    std::array<std::atomic<bool>, Param::count> overflowed {};
    std::atomic<bool> anyOverflowed { false };
    bool telling = false;
};

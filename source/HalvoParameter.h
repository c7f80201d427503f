#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

// The audio thread loads and stores these without waiting.
static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::thread::id>::is_always_lock_free
                   && std::atomic<std::uint32_t>::is_always_lock_free,
               "parameters need lock-free atomics");

// One parameter of the table, as hosts, the value tree and the editor see it:
// a continuous value, a switch, a choice or a controller assignment,
// with the ranges, steps and texts of JUCE's own parameter kinds. Unlike
// those, it never takes a value that is not a finite number (a host's such
// value keeps the current one, a text that reads as one counts as 0), and the
// audio thread can change it without telling anyone (`store`), leaving the
// telling to the message thread.
class HalvoParameter : public juce::RangedAudioParameter
{
public:
    explicit HalvoParameter (const Param& row);

    // The plain value, which the audio thread reads.
    float plain() const { return value.load(); }

    // Sets the normalised value and tells no listener. For the audio thread,
    // which has its changes told from the message thread.
    void store (float normalised);

    // How many times the value has been set the ordinary way (by a host, the
    // editor, a preset or a load), each telling its listeners at once.
    std::uint32_t toldChanges() const { return told.load(); }

    // Message thread: tells the listeners of a value the parameter took,
    // perhaps since changed again. While they are told, they read that value
    // from it, as they would have, told at the time: JUCE's VST3 wrapper, for
    // one, sets the parameter to any value it is told of that it does not hold.
    void tellListeners (float normalised);

    // Makes the value last told an ordinary one again (see setValue), before
    // the processor itself sets the parameter from another thread: a load or
    // a preset chosen by a host may well repeat it.
    void forgetEcho();

    float getValue() const override;
    void setValue (float normalised) override;
    float getDefaultValue() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override;
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const Param& row;
    const juce::NormalisableRange<float> range;
    std::atomic<float> value;
    std::atomic<std::uint32_t> told { 0 };
    std::atomic<std::thread::id> telling {};
    std::atomic<float> toldValue { 0.0f };
    // The value last told and the thread that tells (the message thread). A
    // VST3 host hands a told value back to the processor as its own edit, a
    // block or more later; a value from another thread that repeats it after
    // the parameter has moved on is that echo, and is not taken.
    std::atomic<float> echo { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<std::thread::id> teller {};
};

#pragma once

#include "Options.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <vector>

// A change of "engage" at a sample of the render.
struct EngageEdge
{
    juce::int64 sample = 0;
    bool on = false;
};

// A MIDI message at a sample of the render.
struct TimedMidi
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

// Everything the render loop needs besides the configured processor.
struct Job
{
    juce::AudioFormatReader& reader;
    juce::AudioFormatWriter& writer;
    juce::int64 tailSamples = 0;
    int blockSize = 512;
    std::vector<EngageEdge> edges;
    std::vector<TimedMidi> midi;
};

enum class Outcome
{
    done,
    readFailed,
    writeFailed,
    interrupted
};

// The sample nearest to a time, at a rate.
juce::int64 sampleAt (double seconds, double sampleRate);

// The on and off edges of the union of the windows, in time order.
std::vector<EngageEdge> engageEdges (const std::vector<Options::Window>& windows, double sampleRate);

// Runs the reader's audio and then the tail through the processor into the
// writer. Blocks are split at every edge so that each change of "engage"
// lands on its own sample whatever the block size; MIDI events reach
// processBlock at their sample positions. progress is told the fraction done
// after each chunk of the file; stop is polled before each chunk.
Outcome render (HalvoProcessor& processor,
                const Job& job,
                const std::function<void (double)>& progress,
                const std::atomic<bool>& stop);

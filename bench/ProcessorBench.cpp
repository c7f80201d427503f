#include "BenchSignal.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;

// A processor set to the heaviest settings of a character, holding a note.
struct Holding
{
    HalvoProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<std::array<float, 2>> signal = benchSignal (second, rate);
    std::size_t position = 0;

    Holding (int blockSize, int mode) : buffer (2, blockSize)
    {
        processor.prepareToPlay (rate, blockSize);
        const auto c = heaviest (mode);
        processor.set ("x", c.x);
        processor.set ("y", c.y);
        processor.set ("harmonics", c.harmonics);
        processor.set ("motion", c.motion);
        processor.set ("space", c.space);
        processor.set ("mode", (float) mode);
        processor.set ("engage", 1.0f);
        while (position < 5120)
            block();
    }

    void block()
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto& frame = signal[position++ % signal.size()];
            buffer.setSample (0, i, frame[0]);
            buffer.setSample (1, i, frame[1]);
        }
        processor.processBlock (buffer, midi);
    }
};

void processBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Holding h (blockSize, Character::halo);

    for (auto _ : state)
        h.block();

    if (! h.processor.engine.holding.load())
        state.SkipWithError ("no note was captured");
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

// 64-sample blocks, each with this many MIDI messages that change parameters:
// controllers moving X and, now and then, a touch key pressed and released.
// What the processor does to change a parameter from the audio thread and
// have the host and the editor told.
void processBlockMidi (benchmark::State& state)
{
    constexpr int blockSize = 64;
    const int messages = (int) state.range (0);
    Holding h (blockSize, Character::halo);
    h.processor.set ("ccX", 74.0f);
    h.processor.set ("ccTouch", 128.0f + 60.0f);
    h.midi.ensureSize (1024);

    int value = 0;
    for (auto _ : state)
    {
        h.midi.clear();
        for (int m = 0; m < messages; ++m)
        {
            const int at = m * blockSize / messages;
            if (m % 8 == 7)
                h.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), at);
            else if (m % 8 == 0 && m > 0)
                h.midi.addEvent (juce::MidiMessage::noteOff (1, 60), at);
            else
                h.midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, value++ % 128), at);
        }
        h.block();
    }
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

// The 64-sample blocks that carry a hop, at Halo's heaviest settings, as a
// share of their deadline (64 samples at 48 kHz, 1.33 ms). With argument 0
// the hop resynthesises a held note; with argument 1 it is the first capture
// after the player engages, the worst there is: it transforms both its own
// window and the one before, captures every bin and resynthesises them.
void worstBlock (benchmark::State& state)
{
    constexpr int blockSize = 64;
    constexpr int blocksPerHop = HalvoEngine::hopSize / blockSize;
    constexpr double deadline = blockSize / rate;
    const bool capturing = state.range (0) == 1;
    Holding h (blockSize, Character::halo);

    double total = 0.0;
    double worst = 0.0;
    for (auto _ : state)
    {
        // Blocks are aligned with hops: the last block of each sixteen
        // carries one. For a capture, a hop passes disengaged first.
        if (capturing)
        {
            h.processor.set ("engage", 0.0f);
            for (int i = 0; i < blocksPerHop; ++i)
                h.block();
            h.processor.set ("engage", 1.0f);
        }
        for (int i = 0; i < blocksPerHop - 1; ++i)
            h.block();
        const auto start = std::chrono::steady_clock::now();
        h.block();
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        total += seconds;
        worst = std::max (worst, seconds);
    }

    if (! h.processor.engine.holding.load())
        state.SkipWithError ("no note was captured");
    state.counters["deadline_share"] = total / (double) state.iterations() / deadline;
    state.counters["deadline_share_max"] = worst / deadline;
}
} // namespace

BENCHMARK (processBlock)->ArgName ("block")->Arg (32)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (processBlockMidi)->ArgName ("messages")->Arg (1)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (worstBlock)->ArgName ("capture")->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMicrosecond);

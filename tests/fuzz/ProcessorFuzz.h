#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// One processor for a whole fuzzing session, brought back to a fresh state
// (defaults, prepared at 48 kHz) before each input, and the checks that
// follow every block: every output sample finite and within [-1, 1], every
// parameter within its range.
struct ProcessorFuzz
{
    static constexpr double rate = 48000.0;
    static constexpr int maximumBlock = 2048;

    juce::ScopedJuceInitialiser_GUI juce;
    HalvoProcessor processor;
    juce::AudioBuffer<float> buffer { 2, maximumBlock };
    juce::MidiBuffer events;
    double phase = 0.0;

    static ProcessorFuzz& get()
    {
        static ProcessorFuzz fuzz;
        return fuzz;
    }

    [[noreturn]] static void fail (const char* what, const char* where, double value)
    {
        std::fprintf (stderr, "%s: %s (%g)\n", what, where, value);
        std::abort();
    }

    void start()
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
        processor.midi.learnSlot = 0;
        processor.commandFlags = 0;
        processor.prepareToPlay (rate, maximumBlock);
        events.clear();
        phase = 0.0;
    }

    // A plucked chord near full scale, so that the engine captures when engaged.
    void fill (int samples)
    {
        buffer.setSize (2, samples, false, false, true);
        for (int i = 0; i < samples; ++i)
        {
            phase += 1.0 / rate;
            const double decay = std::exp (-2.0 * std::fmod (phase, 1.5));
            const auto v = (float) (0.8 * decay * std::sin (6.283185307179586 * 196.0 * phase));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, 0.9f * v);
        }
    }

    void process (int samples)
    {
        fill (samples);
        processor.processBlock (buffer, events);
        check();
    }

    void check()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample (ch, i);
                if (! (std::isfinite (v) && std::abs (v) <= 1.0f))
                    fail ("output sample not finite or beyond full scale", "", v);
            }

        for (int k = 0; k < Param::count; ++k)
        {
            const auto* id = HalvoProcessor::id (k);
            const auto& range = processor.tree.getParameterRange (id);
            const float v = processor.raw ((Param::Index) k);
            if (! (v >= range.start && v <= range.end))
                fail ("parameter outside its range", id, v);
        }

        const int slot = processor.midi.learnSlot.load();
        if (slot < 0 || slot > LearnTarget::count)
            fail ("learn slot outside 0 to the number of learn targets", "", slot);
    }
};

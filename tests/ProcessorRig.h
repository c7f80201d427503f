#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

// A prepared processor fed a 220 Hz sine in 64-sample blocks at 48 kHz, with
// MIDI handed to processBlock as a host hands it.
struct ProcessorRig
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 64;

    HalvoProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    long long phase = 0;
    float amplitude = 0.5f;

    ProcessorRig() { processor.prepareToPlay (rate, blockSize); }

    // The value the processor holds, which changes made in a block reach at
    // once (the value tree's copy follows when the message thread tells it).
    float raw (const char* parameterId) { return processor.raw ((Param::Index) findParam (parameterId)); }

    // Writes the next block of the sine into every channel of the buffer.
    void fill()
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++phase)
        {
            const auto v = amplitude * (float) std::sin (6.283185307179586 * 220.0 * (double) phase / rate);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, v);
        }
    }

    // Processes one block with whatever is in `midi`; returns its peak output.
    float block()
    {
        fill();
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, buffer.getNumSamples());
    }

    void blocks (int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }

    // Engaged until the held layer has been captured: at the second hop for
    // a sine that has been sounding, once it has settled for one that has
    // just begun.
    void sustain()
    {
        processor.set ("engage", 1.0f);
        blocks (5120 / blockSize + 1);
        for (int i = 0; i < (int) (0.4 * rate) / blockSize && ! processor.engine.holding.load(); ++i)
            block();
        ASSERT_TRUE (processor.engine.holding.load());
        ASSERT_FALSE (processor.engine.armed.load());
    }

    // The blocks a KILL takes to fade out.
    static int fadeBlocks() { return (int) std::ceil (halvo::killSeconds * rate / blockSize); }
};

// A test during which nothing may be logged or printed.
struct QuietTest : ::testing::Test
{
    struct CountingLogger : juce::Logger
    {
        int messages = 0;
        void logMessage (const juce::String&) override { ++messages; }
    };

    CountingLogger logger;

    void SetUp() override
    {
        juce::Logger::setCurrentLogger (&logger);
        ::testing::internal::CaptureStderr();
    }

    void TearDown() override
    {
        const auto printed = ::testing::internal::GetCapturedStderr();
        juce::Logger::setCurrentLogger (nullptr);
        EXPECT_EQ (logger.messages, 0);
        EXPECT_EQ (printed, "");
    }
};

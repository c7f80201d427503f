/*
 * Turns engage windows into sample-numbered edges, then streams audio through the processor in
 * place, chunk by chunk. Two cursors, one over the edges and one over the MIDI events, only move
 * forward during the whole render, so both lists must be sorted by sample. Each chunk is read, cut
 * into blocks, processed and written before the next one starts, so a failure or a stop leaves the
 * earlier chunks already handed to the writer.
 */
#include "Render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

juce::int64 sampleAt (double seconds, double sampleRate)
{
    // Times past any render length stay representable.
    return (juce::int64) std::llround (std::min (seconds * sampleRate, 1.0e18));
}

std::vector<EngageEdge> engageEdges (const std::vector<Options::Window>& windows, double sampleRate)
{
    constexpr auto open = std::numeric_limits<juce::int64>::max();

    std::vector<std::pair<juce::int64, juce::int64>> spans;
    for (const auto& window : windows)
    {
        const auto start = sampleAt (window.start, sampleRate);
        // An endless window keeps the largest value as its mark; sampleAt would cap it at 1.0e18
        // and an off edge would follow.
        const auto end = std::isinf (window.end) ? open : sampleAt (window.end, sampleRate);
        if (end > start)
            spans.emplace_back (start, end);
    }
    std::sort (spans.begin(), spans.end());

    // Overlapping or touching windows make one span.
    std::vector<std::pair<juce::int64, juce::int64>> merged;
    // Sorted by start, a span can only meet the last merged one: 0-100 and 100-200 become 0-200,
    // with no off and on at sample 100.
    for (const auto& span : spans)
    {
        if (! merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max (merged.back().second, span.second);
        else
            merged.push_back (span);
    }

    std::vector<EngageEdge> edges;
    for (const auto& [start, end] : merged)
    {
        edges.push_back ({ start, true });
        if (end != open)
            edges.push_back ({ end, false });
    }
    return edges;
}

Outcome render (HalvoProcessor& processor,
                const Job& job,
                const std::function<void (double)>& progress,
                const std::atomic<bool>& stop)
{
    // Files are read and written in chunks of this size whatever the block
    // size, so that small blocks do not turn into small reads and writes.
    constexpr int chunkSize = 8192;

    const int channels = (int) job.reader.numChannels;
    const auto inputLength = job.reader.lengthInSamples;
    const auto total = inputLength + job.tailSamples;

    juce::AudioBuffer<float> chunk (channels, chunkSize);
    juce::MidiBuffer midi;
    size_t nextEdge = 0;
    size_t nextEvent = 0;

    for (juce::int64 chunkStart = 0; chunkStart < total; chunkStart += chunkSize)
    {
        if (stop)
            return Outcome::interrupted;

        const int chunkLength = (int) std::min<juce::int64> (chunkSize, total - chunkStart);
        chunk.clear();
        // Past the input this is 0 and the cleared chunk stays silent. With 10000 input samples,
        // the chunk at 8192 reads 1808.
        const auto fromInput = std::clamp<juce::int64> (inputLength - chunkStart, 0, chunkLength);
        if (fromInput > 0 && ! job.reader.read (chunk.getArrayOfWritePointers(), channels, chunkStart, (int) fromInput))
            return Outcome::readFailed;

        for (int offset = 0; offset < chunkLength;)
        {
            const auto position = chunkStart + offset;
            for (; nextEdge < job.edges.size() && job.edges[nextEdge].sample <= position; ++nextEdge)
                processor.set (params[Param::engage].id, job.edges[nextEdge].on ? 1.0f : 0.0f);

            // Edges up to position are used up, so the next lies ahead and a positive block size
            // gives a length of at least 1. With blocks of 512 and an edge at 700, they run 0-512,
            // 512-700, 700-1212.
            auto end = std::min (position + job.blockSize, chunkStart + chunkLength);
            if (nextEdge < job.edges.size())
                end = std::min (end, job.edges[nextEdge].sample);
            const int length = (int) (end - position);

            midi.clear();
            for (; nextEvent < job.midi.size() && job.midi[nextEvent].sample < end; ++nextEvent)
                midi.addEvent (job.midi[nextEvent].message, (int) (job.midi[nextEvent].sample - position));

            // For mono both pointers name channel 0 and the block uses just the first.
            float* pointers[2] = { chunk.getWritePointer (0, offset), chunk.getWritePointer (channels - 1, offset) };
            juce::AudioBuffer<float> block (pointers, channels, length);
            processor.processBlock (block, midi);
            offset += length;
        }

        if (! job.writer.writeFromAudioSampleBuffer (chunk, 0, chunkLength))
            return Outcome::writeFailed;
        progress ((double) (chunkStart + chunkLength) / (double) total);
    }
    return Outcome::done;
}

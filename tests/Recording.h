#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <vector>

// Real recordings (Debian's sonic-pi-samples, public domain), 44.1 kHz.
#define SAMPLES "/usr/share/sonic-pi/samples/"

namespace recordings
{
using Frames = std::vector<std::array<float, 2>>;

// A recording as stereo frames (a mono one on both sides), and its rate;
// nothing if it cannot be read.
inline Frames load (const char* path, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    Frames frames ((std::size_t) buffer.getNumSamples());
    const int right = buffer.getNumChannels() > 1 ? 1 : 0;
    for (int n = 0; n < buffer.getNumSamples(); ++n)
        frames[(std::size_t) n] = { buffer.getSample (0, n), buffer.getSample (right, n) };
    return frames;
}

// The first seconds of a recording, faded out over its last 30 ms, after
// silence.
inline Frames excerpt (const Frames& take, double rate, double seconds, double silence)
{
    const auto length = std::min (take.size(), (std::size_t) (seconds * rate));
    const auto fade = (std::size_t) (0.03 * rate);
    Frames out ((std::size_t) (silence * rate));
    for (std::size_t n = 0; n < length; ++n)
    {
        const float g = n + fade >= length ? (float) (length - n) / (float) fade : 1.0f;
        out.push_back ({ take[n][0] * g, take[n][1] * g });
    }
    return out;
}
} // namespace recordings

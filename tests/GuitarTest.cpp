#include "EngineSignals.h"
#include "engine/HalvoEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using Frames = std::vector<std::array<float, 2>>;

// A real recording (Debian's sonic-pi-samples, public domain): one ringing
// harmonic on a guitar string, about 490 Hz, gone after some 3.3 seconds.
constexpr const char* recording = "/usr/share/sonic-pi/samples/guit_harmonics.flac";

Frames load (const char* path, double& rate)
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
} // namespace

// The player engages with follow on and lets the note ring: the held
// spectrum follows the note while it rings above the gate and freezes on its
// last window; the held layer goes on at the note's pitch for seconds after
// the string itself has fallen silent.
TEST (Guitar, HeldLayerOutlivesTheString)
{
    double rate = 0.0;
    const auto note = load (recording, rate);
    ASSERT_FALSE (note.empty()) << recording << " (package sonic-pi-samples)";

    HalvoEngine engine;
    engine.prepare (rate);
    HalvoEngine::Controls c;
    c.engage = true;
    c.follow = true;
    c.threshold = -40.0f;
    c.motion = 0.0f;
    c.space = 0.0f;

    const auto seconds = [rate] (double s) { return (std::size_t) (s * rate); };
    Frames out (seconds (9.0));
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = engine.process (n < note.size() ? note[n] : std::array<float, 2> {}, c);
    ASSERT_TRUE (engine.holding.load());

    const double pitch = signals::dominantFrequency (note, seconds (0.4), seconds (1.2), 100.0, 2000.0, rate);
    const double stringLate = signals::level (note, seconds (3.2), note.size());
    const double heldLate = signals::level (out, seconds (7.0), seconds (9.0));
    const double heldPitch =
        signals::dominantFrequency (out, seconds (7.0), seconds (9.0), 0.8 * pitch, 1.25 * pitch, rate);

    EXPECT_NEAR (pitch, 490.0, 10.0);
    EXPECT_LT (stringLate, 0.001);
    EXPECT_GT (heldLate, 0.02);
    EXPECT_GT (heldLate, 50.0 * stringLate);
    EXPECT_NEAR (heldPitch, pitch, pitch * 0.003); // within about 5 cents
}

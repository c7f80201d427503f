// halvo-render: runs audio files through HALVO XY offline, with the same
// processor the plug-ins use.

#include "Options.h"
#include "PluginProcessor.h"
#include "Render.h"
#include "SavedState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace
{
constexpr int usageError = 2;
constexpr int inputError = 3;
constexpr int outputError = 4;
constexpr int interruptedExit = 130;

constexpr double lowestRate = 8000.0;
constexpr double highestRate = 384000.0;

std::atomic<bool> stopRequested { false };
// Until the render has a file of its own to remove, an interruption ends the
// tool at once, whatever it is waiting for (a state file on a slow disk, a
// pipe). From then on it asks the render loop to stop, which removes the file.
std::atomic<bool> stopAtOnce { true };

void requestStop (int)
{
    if (stopAtOnce)
    {
        constexpr char message[] = "halvo-render: interrupted\n";
        [[maybe_unused]] const auto written = write (STDERR_FILENO, message, sizeof (message) - 1);
        _exit (interruptedExit);
    }
    stopRequested = true;
}

int fail (int code, const juce::String& message)
{
    std::cerr << "halvo-render: " << message << "\n";
    if (code == usageError)
        std::cerr << "\n" << usage();
    return code;
}

juce::String named (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return a == b
        || std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// Why a --set value cannot be used, or an empty text.
juce::String checkSettings (const std::vector<Options::Setting>& settings)
{
    for (const auto& setting : settings)
    {
        const auto& p = params[(size_t) findParam (setting.id.toRawUTF8())];
        const bool whole = p.kind != Param::Kind::floating;
        if (setting.value < p.minimum || setting.value > p.maximum
            || (whole && setting.value != std::floor (setting.value)))
            return "--set " + setting.id + " takes " + (whole ? "a whole number from " : "") + juce::String (p.minimum)
                + " to " + juce::String (p.maximum) + ", not " + juce::String (setting.value);
    }
    return {};
}

// The file's channel messages with their sample positions, in time order.
// The tempo map turns ticks into seconds.
std::optional<std::vector<TimedMidi>> readMidi (const juce::File& file, double sampleRate, juce::String& problem)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        problem = stream.getStatus().getErrorMessage();
        return std::nullopt;
    }

    juce::MidiFile midiFile;
    if (! midiFile.readFrom (stream, false))
    {
        problem = "not a standard MIDI file";
        return std::nullopt;
    }
    midiFile.convertTimestampTicksToSeconds();

    std::vector<TimedMidi> events;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* event : *midiFile.getTrack (t))
            if (! event->message.isMetaEvent())
                events.push_back ({ sampleAt (event->message.getTimeStamp(), sampleRate), event->message });

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    return events;
}

// The file's state, checked as the processor checks it: the processor
// ignores a state it cannot use without a word; the tool says why.
std::optional<juce::MemoryBlock> readState (const juce::File& file, juce::String& problem)
{
    juce::MemoryBlock blob;
    if (! file.existsAsFile())
        problem = "no such file";
    else if (! file.loadFileAsData (blob))
        problem = "cannot be read";
    else
        problem = checkState (blob.getData(), (int) blob.getSize()).problem;

    if (problem.isNotEmpty())
        return std::nullopt;
    return blob;
}

// Whether a written file reads back with all its channels and samples.
bool isComplete (juce::AudioFormat& format, const juce::File& written, int channels, juce::int64 length)
{
    std::unique_ptr<juce::AudioFormatReader> check (
        format.createReaderFor (written.createInputStream().release(), true));
    return check != nullptr && (int) check->numChannels == channels && check->lengthInSamples == length;
}

class ProgressBar
{
public:
    explicit ProgressBar (bool visible) : shown (visible) {}

    void show (double fraction)
    {
        const int percent = (int) (fraction * 100.0);
        if (! shown || percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
                  << percent << "%" << std::flush;
    }

    void clear()
    {
        if (shown && lastPercent >= 0)
            std::cerr << "\r\033[K" << std::flush;
    }

private:
    bool shown;
    int lastPercent = -1;
};

void configure (HalvoProcessor& processor,
                const Options& options,
                const std::optional<juce::MemoryBlock>& state,
                double sampleRate,
                int channels)
{
    processor.setNonRealtime (true);
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (mono);
    }
    processor.setRateAndBufferSizeDetails (sampleRate, options.block);
    processor.prepareToPlay (sampleRate, options.block);

    if (state)
    {
        processor.setStateInformation (state->getData(), (int) state->getSize());
        // The processor takes a load in the block after it: it holds the
        // state's held sound, or panics, and switches "engage" off. An empty
        // block takes that now, so that it cannot cancel an engage at the
        // first sample of the render, and a saved drone sounds from it.
        juce::AudioBuffer<float> empty (channels, 0);
        juce::MidiBuffer none;
        processor.processBlock (empty, none);
    }

    if (options.preset >= 0)
        processor.preset (options.preset);

    // "engage" is driven by the engage edges of the render, not set here.
    for (const auto& setting : options.settings)
        if (setting.id != params[Param::engage].id)
            processor.set (setting.id, (float) setting.value);
}

int run (const Options& options)
{
    if (sameFile (options.input, options.output))
        return fail (usageError, "OUTPUT is the INPUT file; write to another file");

    HalvoProcessor processor;
    if (const auto problem = checkSettings (options.settings); problem.isNotEmpty())
        return fail (usageError, problem);

    if (! options.input.existsAsFile())
        return fail (inputError, named (options.input) + ": no such file");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return fail (
            inputError,
            named (options.input)
                + (options.input.hasReadAccess() ? ": not a WAV, AIFF, FLAC or Ogg Vorbis file" : ": cannot be read"));
    const auto channels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return fail (inputError,
                     named (options.input) + ": " + juce::String (channels) + " channels; mono or stereo only");
    if (sampleRate < lowestRate || sampleRate > highestRate)
        return fail (inputError,
                     named (options.input) + ": sample rate " + juce::String (sampleRate)
                         + " Hz; 8000 to 384000 Hz only");

    juce::String problem;
    std::vector<TimedMidi> midi;
    if (options.midi != juce::File())
    {
        auto events = readMidi (options.midi, sampleRate, problem);
        if (! events)
            return fail (inputError, named (options.midi) + ": " + problem);
        midi = std::move (*events);
    }

    std::optional<juce::MemoryBlock> state;
    if (options.state != juce::File())
    {
        state = readState (options.state, problem);
        if (! state)
            return fail (inputError, named (options.state) + ": " + problem);
    }

    if (options.output.isDirectory())
        return fail (outputError, named (options.output) + ": is a folder");
    if (! options.output.getParentDirectory().isDirectory())
        return fail (outputError, named (options.output) + ": its folder does not exist");

    configure (processor, options, state, sampleRate, channels);

    // The render goes to a hidden file beside OUTPUT, which replaces OUTPUT
    // only when everything has been written; on any failure or interruption
    // it is deleted and an existing OUTPUT stays as it was.
    stopAtOnce = false;
    juce::TemporaryFile temporary (options.output, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
        return fail (outputError, named (options.output) + ": " + stream->getStatus().getErrorMessage());

    std::unique_ptr<juce::AudioFormat> format;
    if (options.output.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    constexpr int flacDefaultCompression = 5;
    auto* file = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (file, sampleRate, (unsigned int) channels, options.bits, {}, flacDefaultCompression));
    if (writer == nullptr)
        return fail (outputError, named (options.output) + ": cannot write this format");
    stream.release();

    std::vector<Options::Window> windows = options.engage;
    for (const auto& setting : options.settings)
        if (setting.id == params[Param::engage].id && setting.value > 0.5)
            windows.push_back ({});

    const auto tailSamples = sampleAt (options.tail, sampleRate);
    const Job job { *reader, *writer, tailSamples, options.block, engageEdges (windows, sampleRate), std::move (midi) };

    ProgressBar bar (! options.quiet && isatty (STDERR_FILENO) != 0);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = render (
        processor, job, [&bar] (double fraction) { bar.show (fraction); }, stopRequested);
    bar.clear();

    if (outcome == Outcome::interrupted)
        return fail (interruptedExit, "interrupted; " + named (options.output) + " is unchanged");
    if (outcome == Outcome::readFailed)
        return fail (inputError, named (options.input) + ": read error part way through");
    if (outcome == Outcome::writeFailed)
        return fail (outputError, named (options.output) + ": write failed. " + file->getStatus().getErrorMessage());

    // Closing the writer writes the header and the last buffered data; the
    // file is checked afterwards because those writes report no error.
    writer.reset();
    if (stopRequested)
        return fail (interruptedExit, "interrupted; " + named (options.output) + " is unchanged");
    if (! isComplete (*format, temporary.getFile(), channels, reader->lengthInSamples + tailSamples))
        return fail (outputError, named (options.output) + ": write failed (is the disk full?)");

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail (outputError, named (options.output) + ": cannot be replaced");
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (! options.quiet)
    {
        const auto seconds = (double) (reader->lengthInSamples + tailSamples) / sampleRate;
        std::cout << "rendered " << juce::String (seconds, 1) << " s of audio in " << juce::String (elapsed, 2)
                  << " s (" << juce::roundToInt (seconds / std::max (elapsed, 0.001)) << "x real time)" << std::endl;
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    // The parameter tree needs JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    if (const auto problem = parse (arguments, options); problem.isNotEmpty())
        return fail (usageError, problem);
    if (options.help)
    {
        std::cout << usage();
        return 0;
    }
    return run (options);
}

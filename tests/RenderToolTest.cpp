// Runs the built halvo-render program as a user would and listens to what it
// writes: real guitar recordings, MIDI files and saved states made here.

#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The tests read their recordings from here by name. SetUp looks for one of them, so a machine
// without the sample package fails with an installation hint before a test body runs.
const juce::File samples ("/usr/share/sonic-pi/samples");

// Result of one run of the tool. The code stays -1 when the program could not be started or was
// killed for taking too long, so it cannot be mistaken for the exit codes 0, 2, 3 and 4 that the
// tests expect. The text holds standard output and standard error together, which is what
// juce::ChildProcess collects by default.
struct ToolResult
{
    int code = -1;
    juce::String text;
};

// A decoded audio file. One that cannot be read leaves these defaults, with both vectors empty;
// two such results compare as identical, so a test of equality also needs a check that something
// was rendered.
struct Audio
{
    double rate = 0.0;
    int channels = 0;
    int bits = 0;
    bool floating = false;
    std::vector<float> left;
    std::vector<float> interleaved; // every sample of every channel, for exact comparisons
};

// Turns an RMS amplitude into dB relative to 1.0: 0.01 gives -40 dB. The floor of 1.0e-10 keeps
// the logarithm finite, so digital silence reads as -200 dB.
double decibels (double rms)
{
    return 20.0 * std::log10 (std::max (rms, 1.0e-10));
}

// RMS level of the stretch between two times in seconds. The end is clamped to the length of the
// signal, and a stretch without samples reads as -200 dB, the same as silence.
double levelDb (const std::vector<float>& x, double rate, double from, double to)
{
    const auto a = (size_t) (from * rate);
    const auto b = std::min (x.size(), (size_t) (to * rate));
    double sum = 0.0;
    for (auto i = a; i < b; ++i)
        sum += (double) x[i] * x[i];
    return decibels (std::sqrt (sum / (double) std::max<size_t> (b - a, 1)));
}

// The frequency of the strongest partial between 40 Hz and 3 kHz, from a
// Hann-windowed DFT scanned in 1 Hz steps and refined in 0.05 Hz steps.
double strongestPartial (const std::vector<float>& x, double rate, double from, double to)
{
    // Unlike levelDb, nothing is clamped here: the whole stretch from `from` to `to` must lie
    // inside the signal, because the loop below indexes it directly.
    const auto a = (size_t) (from * rate);
    const auto n = (size_t) ((to - from) * rate);
    std::vector<double> windowed (n);
    for (size_t i = 0; i < n; ++i)
        windowed[i] = x[a + i] * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) n));

    // Squared magnitude of the windowed signal at one frequency. The phasor is turned by a fixed
    // angle per sample instead of computing a sine and cosine each time, which matters because the
    // scan repeats this loop for about 3000 frequencies. The result is not normalised, so it is
    // only good for comparing frequencies over the same window.
    auto power = [&] (double hz) {
        const std::complex<double> turn = std::polar (1.0, juce::MathConstants<double>::twoPi * hz / rate);
        std::complex<double> phasor = 1.0, sum = 0.0;
        for (size_t i = 0; i < n; ++i, phasor *= turn)
            sum += windowed[i] * phasor;
        return std::norm (sum);
    };

    // Returns the frequency with the most power in a range. Starting `most` below zero lets the
    // first frequency win even in silence, and on a tie the lower one stays.
    auto best = [&] (double low, double high, double step) {
        double found = low, most = -1.0;
        for (double hz = low; hz <= high; hz += step)
            if (const auto p = power (hz); p > most)
                most = p, found = hz;
        return found;
    };

    // A Hann window of T seconds has a main lobe 4/T Hz wide: 40 Hz for a 0.1 s stretch and 4 Hz
    // for a 1 s stretch. Steps of 1 Hz therefore cannot jump over a peak in the stretches used
    // here. A much longer stretch would need a finer first pass.
    const auto coarse = best (40.0, 3000.0, 1.0);
    return best (coarse - 1.0, coarse + 1.0, 0.05);
}

// The index of the first sample where two renders differ, or -1 when they are
// the same length and identical.
long differsAt (const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares exactly, with no tolerance. If one render has 100 samples and the other has the
    // same 100 plus 20 more, the answer is 100. A NaN counts as a difference even when both have
    // it, since it is unequal to itself.
    const auto n = std::min (a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return (long) i;
    return a.size() == b.size() ? -1 : (long) n;
}

// Gives each test an empty directory of its own, the means to run the tool, and helpers that make
// inputs and decode outputs. Tests on failures take listing() before a run and compare it
// afterwards, so whatever they need in the directory must exist before that first listing.
struct RenderTool : ::testing::Test
{
    juce::File dir;

    void SetUp() override
    {
        // CTest may run these tests side by side, each in its own process.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("halvo-render-test-" + juce::String (getpid()) + "-" + test->name());
        // A directory left by an earlier process with the same id would add its files to listing()
        // and to the renders, so the test starts by removing it.
        dir.deleteRecursively();
        ASSERT_TRUE (dir.createDirectory().wasOk());
        ASSERT_TRUE (samples.getChildFile ("guit_e_fifths.flac").existsAsFile()) << "install sonic-pi-samples";
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    // Runs the tool to its end and collects its output. Reading goes on until the tool closes its
    // output, so a tool that hangs would hang the test as well; runWithin is for runs where that
    // could happen.
    static ToolResult run (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        // The command is a list, not one string, so paths with spaces reach the tool as single
        // arguments.
        juce::StringArray command { HALVO_RENDER };
        command.addArray (arguments);
        ToolResult result;
        if (process.start (command))
        {
            result.text = process.readAllProcessOutput();
            // The exit code is only known once the process has gone: JUCE reads
            // it without waiting, and its output can close before it exits.
            process.waitForProcessToFinish (60000);
            result.code = (int) process.getExitCode();
        }
        return result;
    }

    // Runs the tool and gives it `seconds` to finish: one that has not is
    // killed and reported with code -1.
    static ToolResult runWithin (const juce::StringArray& arguments, int seconds)
    {
        juce::ChildProcess process;
        juce::StringArray command { HALVO_RENDER };
        command.addArray (arguments);
        ToolResult result;
        if (! process.start (command))
            return result;
        // The wait comes before the reading, so this suits runs that print little: a tool that
        // filled the pipe would block on writing and be killed as if it had hung.
        if (! process.waitForProcessToFinish (seconds * 1000))
        {
            process.kill();
            return result;
        }
        result.code = (int) process.getExitCode();
        result.text = process.readAllProcessOutput();
        return result;
    }

    // Renders and expects success.
    static void render (const juce::StringArray& arguments)
    {
        // A fatal assertion leaves only this helper, not the test that called it. After a failed
        // render the caller carries on, and its next read() may find no file and return an empty
        // Audio.
        const auto result = run (arguments);
        ASSERT_EQ (result.code, 0) << result.text;
    }

    static Audio read (const juce::File& source)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
        Audio audio;
        if (reader == nullptr)
            return audio;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        // JUCE scales integer samples to floats here, so 24-bit and float files come back in the
        // same units. That is what allows a FLAC render to be compared with a WAV one.
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        audio.rate = reader->sampleRate;
        audio.channels = (int) reader->numChannels;
        audio.bits = (int) reader->bitsPerSample;
        audio.floating = reader->usesFloatingPointData;
        audio.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        // Frame by frame, then channel by channel. In a stereo file, index 7 of this vector is the
        // right channel of frame 3, which helps when reading an index returned by differsAt.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                audio.interleaved.push_back (buffer.getSample (c, i));
        return audio;
    }

    static std::vector<float> samplesOf (const juce::File& source) { return read (source).interleaved; }

    // The first seconds of a recording as a float WAV: a short input keeps
    // the renders quick.
    juce::File excerpt (const juce::String& recording, double seconds) const
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (samples.getChildFile (recording)));
        // The length is cut to whole samples: 0.2 s at 44100 Hz is 8820 samples. Tests that check
        // lengths repeat this calculation.
        const int length = (int) (seconds * reader->sampleRate);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
        reader->read (&buffer, 0, length, 0, true, true);

        // The name depends only on the recording, so a test should take no more than one excerpt
        // of each.
        const auto target = file (recording.upToFirstOccurrenceOf (".", false, false) + ".wav");
        juce::WavAudioFormat wav;
        // The writer owns the stream. Both go away when this function returns, which completes the
        // WAV header and closes the file, so the tool can read it straight away.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (target), reader->sampleRate, reader->numChannels, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return target;
    }

    // A MIDI file with a tempo map: 120 bpm for the first beat, then 60 bpm.
    // At 480 ticks a beat, tick 480 is 0.5 s and each further beat 1 s.
    juce::File midiFile (const std::vector<juce::MidiMessage>& events) const
    {
        // Tempo events give microseconds per beat: 500000 is 120 bpm and 1000000 is 60 bpm. The
        // change at tick 480 makes a tool that ignored later tempo events place notes at the wrong
        // time: tick 1920 would come at 2 s instead of 3.5 s.
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        track.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 480.0);
        // The time stamps of the events are taken as ticks, not seconds, and go into the file as
        // they are.
        for (const auto& event : events)
            track.addEvent (event);
        track.updateMatchedPairs();

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        // The name is fixed and FileOutputStream appends to a file that already exists, so this is
        // for one call per test, in the fresh directory that SetUp made.
        const auto target = file ("touch.mid");
        juce::FileOutputStream stream (target);
        midi.writeTo (stream);
        return target;
    }

    // Every name in the folder, hidden temporary files included.
    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& entry : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (entry.getFileName());
        // The order in which a folder is read is not defined, so the names are sorted to make two
        // listings comparable with ==.
        names.sort (false);
        return names;
    }
};
} // namespace

// Renders one recording twice, with sustain engaged at 1 s and without, and compares both in the
// three seconds after the recording has ended. What still sounds there can only come from the
// tool's own processing.
TEST_F (RenderTool, GuitarNoteIsHeldAfterTheStringHasDied)
{
    const auto input = samples.getChildFile ("guit_e_fifths.flac");
    const auto held = file ("held.wav");
    const auto dry = file ("dry.wav");

    const auto result = run ({ input.getFullPathName(), held.getFullPathName(), "--engage", "1", "--tail", "3" });
    ASSERT_EQ (result.code, 0) << result.text;
    // The last line must report the length of the audio rendered: 9.0 s, of which 3 s are the
    // tail. The time taken and the speed vary from run to run, so wildcards stand for them.
    EXPECT_TRUE (juce::StringArray::fromLines (result.text.trim())
                     .strings.getLast()
                     .matchesWildcard ("rendered 9.0 s of audio in *.* s (*x real time)", false))
        << result.text;
    EXPECT_FALSE (result.text.containsChar ('\r')) << "no progress bar when standard error is not a terminal";
    render ({ input.getFullPathName(), dry.getFullPathName(), "--tail", "3", "--quiet" });

    const auto source = read (input);
    const auto out = read (held);
    const auto rate = source.rate;
    const auto end = (double) source.left.size() / rate;

    EXPECT_EQ (out.rate, rate);
    EXPECT_EQ (out.channels, 2);
    EXPECT_EQ (out.bits, 24);
    // The tail is added to the full length of the input, to the exact sample.
    EXPECT_EQ (out.left.size(), source.left.size() + (size_t) (3 * rate));
    for (const auto v : out.left)
        ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f);

    // The string has died by the end of the recording; the held layer has not.
    EXPECT_LT (levelDb (source.left, rate, end - 0.5, end), -40.0);
    // Measuring starts half a second after the input has ended, which leaves out the transition
    // from the recording to the held layer.
    EXPECT_GT (levelDb (out.left, rate, end + 0.5, end + 2.5), -35.0);
    // The control: with the same tail but no engage, the output is practically silent, so the
    // level measured above comes from the engage.
    EXPECT_LT (levelDb (read (dry).left, rate, end + 0.5, end + 2.5), -90.0);

    // It holds the note that sounded when sustain was engaged.
    const auto played = strongestPartial (source.left, rate, 0.9, 1.0);
    const auto sustained = strongestPartial (out.left, rate, end + 0.5, end + 1.5);
    // One percent is about 17 cents, far less than a semitone, so holding a neighbouring note
    // would fail.
    EXPECT_NEAR (sustained, played, played * 0.01) << "played " << played << " Hz, held " << sustained << " Hz";
}

// Drives sustain once by a MIDI note and once by --engage with the same times, and expects
// identical samples. That ties the tempo map, the note handling and the sample position together
// in one comparison.
TEST_F (RenderTool, MidiTouchNoteEngagesAndReleasesAtItsSamples)
{
    // Note 60 from tick 960 (1.5 s through the tempo map) to tick 1920 (3.5 s).
    const auto midi = midiFile ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (960.0),
                                  juce::MidiMessage::noteOff (1, 60).withTimeStamp (1920.0) });
    const auto input = samples.getChildFile ("guit_e_slide.flac").getFullPathName();
    const juce::StringArray common { "--tail", "1", "--bits", "32", "--quiet" };

    // INPUT and OUTPUT are put in front of the options, then the file is rendered and decoded. The
    // other tests with a renderTo build their command lines in the same way.
    auto renderTo = [&] (const juce::String& name, juce::StringArray options) {
        options.addArray (common);
        options.insert (0, input);
        options.insert (1, file (name).getFullPathName());
        render (options);
        return samplesOf (file (name));
    };

    const auto touched = renderTo ("midi.wav", { "--set", "ccTouch=188", "--midi", midi.getFullPathName() });
    const auto engaged = renderTo ("engage.wav", { "--engage", "1.5:3.5" });
    // At 44100 Hz, 3.5 s is sample 154350, so this release comes one sample later, at about
    // 3.500022676 s. Nine decimals are far finer than the 0.0000227 s between samples, so the
    // number survives being written as text.
    const auto oneLater = renderTo ("later.wav", { "--engage", "1.5:" + juce::String (154351.0 / 44100.0, 9) });
    const auto untouched = renderTo ("plain.wav", {});

    EXPECT_EQ (read (file ("midi.wav")).channels, 1) << "a mono input gives a mono output";
    // Two renders that both failed would be empty and count as identical, so the comparison below
    // needs this first.
    ASSERT_FALSE (touched.empty());
    EXPECT_EQ (differsAt (touched, engaged), -1);
    EXPECT_NE (differsAt (touched, oneLater), -1) << "a release one sample later sounds different";
    // Without this, a tool that ignored both the note and --engage would pass the equality above.
    EXPECT_NE (differsAt (touched, untouched), -1);
}

// Saves a state from a processor in this process and checks that the tool renders it sample for
// sample like the same settings given with --set. A second pair checks that a --set given along
// with a state overrides the value loaded from it.
TEST_F (RenderTool, SavedStateRendersLikeItsSettingsAndComesFirst)
{
    const auto input = excerpt ("guit_em9.flac", 2.0).getFullPathName();
    const auto state = file ("saved.halvo");
    {
        HalvoProcessor processor;
        processor.set ("mode", 2.0f);
        processor.set ("mix", 1.0f);
        processor.set ("x", 0.75f);
        processor.set ("level", 0.9f);
        processor.set ("space", 0.6f);
        processor.set ("engage", 1.0f);
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        ASSERT_TRUE (state.replaceWithData (blob.getData(), blob.getSize()));
    }

    auto renderTo = [&] (const juce::String& name, juce::StringArray options) {
        options.insert (0, input);
        options.insert (1, file (name).getFullPathName());
        options.addArray ({ "--engage", "0", "--tail", "1", "--bits", "32", "--quiet" });
        render (options);
        return samplesOf (file (name));
    };

    // The mode is left out because the two comparisons below need different ones: 2 as saved in
    // the state, and 0 as the override.
    const juce::StringArray saved { "--set", "mix=1", "--set", "x=0.75", "--set", "level=0.9", "--set", "space=0.6" };
    auto with = [] (juce::StringArray options, const juce::StringArray& more) {
        options.addArray (more);
        return options;
    };

    // The engage at 0 survives the load: the state's reset happens before the render.
    EXPECT_EQ (differsAt (renderTo ("state.wav", { "--state", state.getFullPathName() }),
                          renderTo ("set.wav", with (saved, { "--set", "mode=2" }))),
               -1);
    // The state says mode 2 and the option says mode 0. The render must match mode 0 with the
    // other saved values kept, which fails if the state is applied after the option or if the
    // option drops the rest of the state.
    EXPECT_EQ (differsAt (renderTo ("state-then-set.wav", { "--state", state.getFullPathName(), "--set", "mode=0" }),
                          renderTo ("set-anchor.wav", with (saved, { "--set", "mode=0" }))),
               -1);
    // Shows that the saved settings are audible at all; otherwise a tool that ignored --state and
    // --set alike would pass both comparisons.
    EXPECT_NE (differsAt (samplesOf (file ("state.wav")), renderTo ("default.wav", {})), -1);
}

// A state saved while a note was held starts the render holding it, without
// an engage: the tail rings at the held note's pitch (the recording's first,
// about 986 Hz). The same state without its held sound renders a silent tail.
TEST_F (RenderTool, SavedDroneIsHeldFromTheStart)
{
    const auto recording = read (samples.getChildFile ("guit_harmonics.flac"));
    HalvoProcessor processor;
    processor.prepareToPlay (recording.rate, 512);
    processor.set ("engage", 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Whole blocks only, so the feed stops just short of 1.5 s. At 44100 Hz that is 129 blocks, or
    // 66048 of 66150 samples.
    for (std::size_t n = 0; n + 512 <= (std::size_t) (1.5 * recording.rate); n += 512)
    {
        // The buffer is filled again for each block because processBlock writes its output over
        // the input. Both channels get the left channel of the recording.
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, recording.left[n + (std::size_t) i]);
        processor.processBlock (buffer, midi);
    }
    // The state has to be saved while a layer is held, or there would be no held sound in it to
    // test.
    ASSERT_EQ (processor.engine.layers.load(), 1);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto drone = file ("drone.halvo");
    ASSERT_TRUE (drone.replaceWithData (blob.getData(), blob.getSize()));
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml->getChildByName ("HELD"), nullptr);
    // Takes only the held sound out of the saved XML. All else stays the same, so a difference
    // between the two renders comes from that element.
    xml->removeChildElement (xml->getChildByName ("HELD"), true);
    juce::MemoryBlock plain;
    juce::AudioProcessor::copyXmlToBinary (*xml, plain);
    const auto settings = file ("settings.halvo");
    ASSERT_TRUE (settings.replaceWithData (plain.getData(), plain.getSize()));

    const auto input = excerpt ("guit_e_fifths.flac", 0.5).getFullPathName();
    for (const auto* state : { &drone, &settings })
    {
        SCOPED_TRACE (state->getFileName());
        const auto out = file ("out.wav");
        render ({ input, out.getFullPathName(), "--state", state->getFullPathName(), "--tail", "2", "--quiet" });
        const auto rendered = read (out);
        if (state == &drone)
        {
            // The input lasts 0.5 s and the tail 2 s, so 1.0 to 2.5 s lies wholly in the tail,
            // half a second after the input has stopped.
            EXPECT_GT (levelDb (rendered.left, rendered.rate, 1.0, 2.5), -35.0);
            EXPECT_NEAR (strongestPartial (rendered.left, rendered.rate, 1.0, 2.0), 986.5, 10.0);
        }
        else
        {
            EXPECT_LT (levelDb (rendered.left, rendered.rate, 1.0, 2.5), -90.0);
        }
    }
}

// Renders the same input with several block sizes and expects bit-identical output. This holds
// only if engage times and controller changes take effect at their own sample, not at the start of
// the block they fall in.
TEST_F (RenderTool, BlockSizeDoesNotChangeTheOutput)
{
    const auto input = excerpt ("guit_e_fifths.flac", 2.0).getFullPathName();
    // Through the tempo map these fall at about 0.104, 1.119 and 1.815 s. At 44100 Hz the second
    // is near sample 49337, which is inside a block of 512 and not at its edge.
    const auto midi = midiFile ({ juce::MidiMessage::controllerEvent (1, 74, 20).withTimeStamp (100.0),
                                  juce::MidiMessage::controllerEvent (1, 74, 110).withTimeStamp (777.0),
                                  juce::MidiMessage::controllerEvent (1, 74, 64).withTimeStamp (1111.0) });

    auto renderAt = [&] (int block) {
        // The file name carries the block size, so the renders stay side by side. The options mix
        // an engage that ends, one that stays on, and a controller moving a parameter during both.
        const auto out = file ("block" + juce::String (block) + ".wav");
        render ({ input,
                  out.getFullPathName(),
                  "--engage",
                  "0.3:1.2",
                  "--engage",
                  "1.4321",
                  "--set",
                  "ccX=74",
                  "--midi",
                  midi.getFullPathName(),
                  "--tail",
                  "0.5",
                  "--block",
                  juce::String (block),
                  "--bits",
                  "32",
                  "--quiet" });
        return samplesOf (out);
    };

    const auto reference = renderAt (512);
    EXPECT_TRUE (read (file ("block512.wav")).floating) << "--bits 32 writes float samples";
    // 2 s of input and 0.5 s of tail in two channels make 220500 samples. This also rules out an
    // empty reference, which would match a failed render.
    ASSERT_EQ (reference.size(), (size_t) (2.5 * 44100) * 2);
    // A single sample, a size that does not divide 512, and the largest size the tool accepts;
    // 8193 is refused in the test of failures.
    for (const int block : { 1, 7, 8192 })
        EXPECT_EQ (differsAt (renderAt (block), reference), -1) << "block " << block;
}

// Checks pairs of command lines that must mean the same by comparing their renders: a preset by
// name in any case or by number, and engage as a parameter or as a time.
TEST_F (RenderTool, ShortFormsMatchTheirLongForms)
{
    const auto input = excerpt ("guit_em9.flac", 1.5).getFullPathName();

    auto renderTo = [&] (const juce::String& name, juce::StringArray options) {
        options.insert (0, input);
        options.insert (1, file (name).getFullPathName());
        options.addArray ({ "--tail", "0.5", "--quiet" });
        render (options);
        return samplesOf (file (name));
    };

    EXPECT_EQ (differsAt (renderTo ("named.wav", { "--preset", "halo BLOOM", "--engage", "0" }),
                          renderTo ("numbered.wav", { "--preset", "1", "--engage", "0" })),
               -1);
    EXPECT_EQ (differsAt (renderTo ("set.wav", { "--set", "engage=1" }), renderTo ("engage.wav", { "--engage", "0" })),
               -1);
    // Both files hold 24-bit samples without loss, so they decode to the same floats. The WAV file
    // is the one rendered by the comparison just above, which therefore has to run first.
    EXPECT_EQ (differsAt (renderTo ("out.flac", { "--engage", "0" }), samplesOf (file ("engage.wav"))), -1);
    EXPECT_EQ (read (file ("out.flac")).bits, 24);
}

// Runs a table of bad command lines and files. After each run it checks the exit code, that the
// message names the culprit, that the folder holds the same names as before, and that an earlier
// output still has its content.
TEST_F (RenderTool, FailuresLeaveNoFileBehindAndSayWhy)
{
    const auto input = excerpt ("guit_em9.flac", 0.2);
    const auto output = file ("out.wav");
    // Stands for a render the user already has. Its text would change if the tool opened OUTPUT
    // for writing before it knew that it could finish.
    ASSERT_TRUE (output.replaceWithText ("an earlier render"));
    ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio"));
    ASSERT_TRUE (file ("text.mid").replaceWithText ("not MIDI"));
    ASSERT_TRUE (file ("text.state").replaceWithText ("not a state"));
    ASSERT_TRUE (file ("folder.wav").createDirectory().wasOk());
    {
        juce::MemoryBlock blob;
        // Well-formed state data with the root element of another plugin, so that the refusal has
        // to come from looking at the root and not from failing to parse.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER_PLUGIN"), blob);
        ASSERT_TRUE (file ("other.state").replaceWithData (blob.getData(), blob.getSize()));
    }
    // Taken once, after the files above are made and before the first run; a file created later in
    // this part would make the comparisons fail.
    const auto before = listing();

    const auto in = input.getFullPathName();
    const auto out = output.getFullPathName();
    struct Case
    {
        juce::StringArray arguments;
        int code;
        juce::String named;
    };
    // Three groups by exit code: 2 for a command line that is wrong in itself, 3 for an input,
    // MIDI or state file that cannot be used, and 4 for an output that cannot be written. The
    // third field is text that the message must contain, so a new case should pick a word that
    // points at its cause.
    const std::vector<Case> cases {
        { {}, 2, "usage:" },
        { { in }, 2, "usage:" },
        { { in, out, "--loud" }, 2, "--loud" },
        { { in, out, "--block", "0" }, 2, "--block" },
        { { in, out, "--block", "8193" }, 2, "--block" },
        { { in, out, "--bits", "20" }, 2, "--bits" },
        { { in, file ("out.flac").getFullPathName(), "--bits", "32" }, 2, "FLAC" },
        { { in, file ("out.mp3").getFullPathName() }, 2, ".wav" },
        { { in, out, "--set", "loudness=1" }, 2, "loudness" },
        { { in, out, "--set", "mix=5" }, 2, "mix" },
        { { in, out, "--set", "mode=1.5" }, 2, "mode" },
        { { in, out, "--preset", "7" }, 2, "--preset" },
        { { in, out, "--engage", "3:1" }, 2, "--engage" },
        { { in, out, "--tail" }, 2, "--tail" },
        { { in, in }, 2, "INPUT" },
        { { file ("missing.wav").getFullPathName(), out }, 3, "missing.wav" },
        { { file ("text.wav").getFullPathName(), out }, 3, "text.wav" },
        { { in, out, "--midi", file ("text.mid").getFullPathName() }, 3, "text.mid" },
        { { in, out, "--midi", file ("none.mid").getFullPathName() }, 3, "none.mid" },
        { { in, out, "--state", file ("text.state").getFullPathName() }, 3, "text.state" },
        { { in, out, "--state", file ("other.state").getFullPathName() }, 3, "other.state" },
        { { in, file ("no/such/folder.wav").getFullPathName() }, 4, "folder.wav" },
        { { in, file ("folder.wav").getFullPathName() }, 4, "folder.wav" },
    };

    for (const auto& c : cases)
    {
        const auto result = run (c.arguments);
        const auto what = c.arguments.joinIntoString (" ");
        EXPECT_EQ (result.code, c.code) << what << "\n" << result.text;
        EXPECT_TRUE (result.text.contains (c.named)) << what << "\n" << result.text;
        if (c.code == 2)
        {
            EXPECT_TRUE (result.text.contains ("usage: halvo-render INPUT OUTPUT")) << what;
        }
        EXPECT_EQ (listing(), before) << what;
        EXPECT_EQ (output.loadFileAsString(), "an earlier render") << what;
    }
    // One of the cases names the input as its own output; this shows that the recording still has
    // its full 8820 samples.
    EXPECT_EQ (read (input).left.size(), (size_t) (0.2 * 44100)) << "the input is untouched";

    // Root may write into a read-only folder, so under root this check would fail for no fault of
    // the tool.
    if (geteuid() != 0)
    {
        const auto locked = file ("locked");
        ASSERT_TRUE (locked.createDirectory().wasOk());
        ASSERT_TRUE (locked.setReadOnly (true));
        const auto result = run ({ in, locked.getChildFile ("out.wav").getFullPathName() });
        EXPECT_EQ (result.code, 4) << result.text;
        EXPECT_TRUE (locked.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
        locked.setReadOnly (false);
    }

    // Success replaces the earlier file.
    render ({ in, out, "--quiet" });
    // The length equals the input's, so without --tail nothing is added.
    EXPECT_EQ (read (output).left.size(), (size_t) (0.2 * 44100));
}

// Interrupts a render while it is writing and checks that its temporary file goes away and the
// earlier output stays. It starts the tool with posix_spawn because it needs the process id to
// send a signal to, and the raw status to tell an exit from a death by signal.
TEST_F (RenderTool, InterruptedRenderLeavesNoFileBehind)
{
    const auto input = excerpt ("guit_em9.flac", 0.2).getFullPathName().toStdString();
    const auto output = file ("out.wav");
    ASSERT_TRUE (output.replaceWithText ("an earlier render"));
    const auto before = listing();

    // An hour of tail: far longer than the wait below.
    const std::string tool = HALVO_RENDER;
    const auto out = output.getFullPathName().toStdString();
    std::vector<std::string> words { tool, input, out, "--tail", "3600", "--quiet" };
    std::vector<char*> argv;
    // The argument list points into the strings in `words`, so that vector must stay alive and
    // unchanged until the process has been started. The null pointer added below marks the end of
    // the list.
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // Wait until the render is writing its temporary file, then interrupt it.
    for (int i = 0; i < 500 && listing().size() == before.size(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // The wait above gives up after 500 steps of 10 ms, or 5 s. A tool that never got as far as
    // writing is reported here.
    EXPECT_EQ (listing().size(), before.size() + 1) << "a temporary file beside OUTPUT";
    kill (pid, SIGINT);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // The tool must catch the signal and exit by itself; a process killed by the signal would have
    // had no chance to delete its file. The code 130 is the shell's convention for an interrupt,
    // 128 plus signal number 2.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (listing(), before);
    EXPECT_EQ (output.loadFileAsString(), "an earlier render");
}

// Every state the processor refuses, the tool refuses too, with exit code 3
// and the reason, at once: also the ones JUCE's XML parser loops on for ever
// or crashes on, and the ones it takes without a word (a blob cut short, a
// comment, a number too long for a double).
TEST_F (RenderTool, StatesTheProcessorRefusesAreRefusedWithTheReason)
{
    const auto input = excerpt ("guit_em9.flac", 0.2).getFullPathName();
    const auto output = file ("out.wav");
    ASSERT_TRUE (output.replaceWithText ("an earlier render"));

    // Packs any text in the layout that JUCE uses for XML state: two 32-bit integers, the second
    // being the length with its closing null, then the text. This allows contents that JUCE's own
    // writer would not produce.
    auto wrapped = [] (const std::string& text) {
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        blob.writeInt ((int) text.size() + 1);
        blob.write (text.c_str(), text.size() + 1);
        return blob.getMemoryBlock();
    };
    juce::MemoryBlock good;
    {
        HalvoProcessor processor;
        processor.getStateInformation (good);
    }
    // Skips the 8 bytes of header to get at the XML text, which the cases below alter.
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8).toStdString();
    std::string nested = "<HALVO_XY>";
    for (int i = 0; i < 100000; ++i)
        nested += "<A>";
    auto withComment = goodText;
    withComment.insert (withComment.find ("<PARAM"), "<!-- a comment -->");
    auto longNumber = goodText;
    // Finds the value attribute that follows the name mix; adding 6 moves past `value=` to the
    // opening quote. The replacement covers both quotes, so for "0.5" it takes out 5 characters.
    // The new number, a 1 with 400 zeros, is beyond the largest double, about 1.8e308.
    const auto mixValue = longNumber.find ("value=", longNumber.find ("\"mix\"")) + 6;
    longNumber.replace (
        mixValue, longNumber.find ('"', mixValue + 1) + 1 - mixValue, "\"1" + std::string (400, '0') + "\"");

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        const char* reason;
    };
    const Case cases[] = {
        { "loop", wrapped ("<HALVO_XY><?p?>x</HALVO_XY>"), "not the plain XML" },
        { "nested", wrapped (nested), "not the plain XML" },
        { "cut", juce::MemoryBlock (good.getData(), good.getSize() - 40), "cut short" },
        { "comment", wrapped (withComment), "not the plain XML" },
        { "long-number", wrapped (longNumber), "'mix' has a value that is not a finite number" },
    };
    for (const auto& c : cases)
    {
        const auto state = file (juce::String (c.name) + ".state");
        ASSERT_TRUE (state.replaceWithData (c.blob.getData(), c.blob.getSize()));
        HalvoProcessor processor;
        // A marker value: if the processor took any part of the state that changes mix, the
        // comparison below would show it. Checking the processor first keeps this table in step
        // with what the plugin itself refuses.
        processor.set ("mix", 0.2f);
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        ASSERT_EQ (processor.tree.getRawParameterValue ("mix")->load(), 0.2f) << c.name << ": the processor takes it";

        // Taken anew for each case, because the state file just written adds a name to the folder.
        const auto before = listing();
        // The limit of 10 s turns an endless loop in the tool into a failed check with code -1
        // instead of a test that never ends.
        const auto result = runWithin ({ input, output.getFullPathName(), "--state", state.getFullPathName() }, 10);
        EXPECT_EQ (result.code, 3) << c.name << "\n" << result.text;
        EXPECT_TRUE (result.text.contains (state.getFileName())) << c.name << "\n" << result.text;
        EXPECT_TRUE (result.text.contains (c.reason)) << c.name << "\n" << result.text;
        EXPECT_EQ (listing(), before) << c.name;
        EXPECT_EQ (output.loadFileAsString(), "an earlier render") << c.name;
    }
}

// Ctrl-C, or a service manager's SIGTERM, stops the tool at any stage, also
// while it waits for a state file that is slow to come (here a pipe nobody
// writes to).
TEST_F (RenderTool, StopsAtOnceWhenInterruptedBeforeTheRender)
{
    const auto input = excerpt ("guit_em9.flac", 0.2).getFullPathName().toStdString();
    const auto state = file ("slow.state").getFullPathName().toStdString();
    // Reading from a named pipe waits until somebody writes or the last writer closes it, which
    // holds the tool at this stage for as long as the test wants.
    ASSERT_EQ (mkfifo (state.c_str(), 0600), 0);
    const auto before = listing();

    for (const int signal : { SIGINT, SIGTERM })
    {
        const std::string tool = HALVO_RENDER;
        const auto out = file ("out.wav").getFullPathName().toStdString();
        std::vector<std::string> words { tool, input, out, "--state", state, "--quiet" };
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);

        // Once the tool has the pipe open for reading, this end opens too.
        int writer = -1;
        for (int i = 0; i < 1000 && writer < 0; ++i)
        {
            // A non-blocking open for writing fails as long as nobody has the pipe open for
            // reading. Success therefore tells that the tool has got to the state file, without
            // guessing at a delay.
            writer = open (state.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_GE (writer, 0) << "the tool never opened the state";
        kill (pid, signal);

        int status = 0;
        bool exited = false;
        for (int i = 0; i < 1000 && ! exited; ++i)
        {
            // With WNOHANG, waitpid returns 0 while the tool is still running, so the loop can
            // give up after 10 s instead of waiting without end.
            exited = waitpid (pid, &status, WNOHANG) == pid;
            if (! exited)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        // Closed only now: closing it earlier would end the tool's read, and the tool might then
        // stop because of an empty state and not because of the signal.
        close (writer);
        if (! exited)
        {
            // A tool that ignored the signal is killed and reaped before the assertion below can
            // leave the test, so that no process is left behind.
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
        ASSERT_TRUE (exited) << "still running 10 s after signal " << signal;
        ASSERT_TRUE (WIFEXITED (status)) << "signal " << signal;
        // Both signals give 130, so the code says that the run was interrupted, not which signal
        // did it.
        EXPECT_EQ (WEXITSTATUS (status), 130) << "signal " << signal;
        EXPECT_EQ (listing(), before) << "signal " << signal;
    }
}

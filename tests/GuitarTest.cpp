#include "EngineSignals.h"
#include "HeldOnly.h"
#include "Measure.h"
#include "PluginProcessor.h"
#include "Recording.h"
#include "engine/HalvoEngine.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Frames = std::vector<std::array<float, 2>>;

// Ringing harmonics on a guitar string: a note of about 986 Hz with its
// octave first (0.18 s), one of about 490 Hz, gone after some 3.3 seconds,
// later.
constexpr const char* recording = SAMPLES "guit_harmonics.flac";

using recordings::excerpt;
using recordings::load;

struct Take
{
    Frames out;
    double captured = -1.0; // seconds, when holding first went on
    double recaptured = -1.0; // and after a press of arm
};

// The input, then silence up to seconds, through a fresh engine; engaged from
// engage on, armed again at arm.
Take play (const Frames& input, double rate, double seconds, HalvoEngine::Controls c, double engage, double arm = -1.0)
{
    HalvoEngine engine;
    engine.prepare (rate);
    Take take { Frames ((std::size_t) (seconds * rate)) };
    for (std::size_t n = 0; n < take.out.size(); ++n)
    {
        const double t = (double) n / rate;
        c.engage = t >= engage;
        if (arm > 0.0 && n == (std::size_t) (arm * rate))
            engine.arm();
        take.out[n] = engine.process (n < input.size() ? input[n] : std::array<float, 2> {}, c);
        if (take.captured < 0.0 && engine.holding.load())
            take.captured = t;
        if (arm > 0.0 && t > arm && take.recaptured < 0.0 && ! engine.armed.load())
            take.recaptured = t;
    }
    return take;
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

// Engaged, then a note of the recordings played after half a second of
// silence, at each of the 16 phases of its onset on the hop grid: the held
// layer is at the level of a capture made on the note's steady part (engaged
// 0.12 s into it) and has no more between its partials; each strong partial
// (within 20 dB of the strongest) that the note holds steady over the two
// windows the capture compares (within 5 cents) is held within 10 cents of
// it, both measured over a window. The recordings' weaker partials drift by 6
// to 13 cents from one window to the next or split into two lines, so the
// pitch of all six is held to the note's on the synthetic strings of the
// engine tests. The capture comes once both windows hold the note, within
// 400 ms.
TEST (Guitar, EngagedThenPluckedHoldsTheNote)
{
    struct Case
    {
        const char* path;
        double seconds; // of the recording, one note
        double f0;
    };
    const Case cases[] = { { SAMPLES "guit_e_slide.flac", 0.30, 665.5 }, { recording, 0.18, 986.5 } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.path);
        double rate = 0.0;
        const auto whole = load (k.path, rate);
        ASSERT_FALSE (whole.empty()) << k.path << " (package sonic-pi-samples)";
        const auto seconds = [rate] (double s) { return (std::size_t) (s * rate); };

        const auto note = excerpt (whole, rate, k.seconds, 0.5);
        const auto steady = play (note, rate, 2.5, heldOnly(), 0.62);
        ASSERT_GT (steady.captured, 0.0);
        const auto spectrum = [&] (const Take& t) { return measure::spectrum (t.out, seconds (1.3), seconds (2.3)); };
        const auto steadySpectrum = spectrum (steady);
        const double steadyLevel = measure::level (steady.out, seconds (1.3), seconds (2.3));
        const double steadyOff = measure::offPartials (steadySpectrum, rate, k.f0);

        for (int phase = 0; phase < 16; ++phase)
        {
            SCOPED_TRACE (::testing::Message() << "phase " << phase);
            const double silence = 0.5 + phase * HalvoEngine::hopSize / 16.0 / rate;
            const auto take = play (excerpt (whole, rate, k.seconds, silence), rate, 2.5, heldOnly(), 0.0);
            ASSERT_GT (take.captured, 0.0);
            EXPECT_GE (take.captured - silence, (HalvoEngine::fftSize + HalvoEngine::hopSize) / rate);
            EXPECT_LE (take.captured - silence, 0.4);

            const auto held = spectrum (take);
            EXPECT_NEAR (measure::level (take.out, seconds (1.3), seconds (2.3)), steadyLevel, 3.0);
            EXPECT_LT (measure::offPartials (held, rate, k.f0), steadyOff + 3.0);
            const auto input = excerpt (whole, rate, k.seconds, silence);
            const auto end = (std::size_t) (take.captured * rate);
            const auto window = [&] (std::size_t last) {
                return measure::partials (measure::spectrum (input, last - HalvoEngine::fftSize, last), rate, k.f0);
            };
            const auto now = window (end);
            const auto before = window (end - HalvoEngine::hopSize);
            // The held layer measured over a window's length too, so that
            // close lines the capture resolved merge as they do in the note's.
            const auto heldPartials = measure::partials (
                measure::spectrum (take.out, seconds (1.3), seconds (1.3) + HalvoEngine::fftSize), rate, k.f0);
            double strongest = 0.0;
            for (const auto& p : now)
                strongest = std::max (strongest, p.power);
            int steadyPartials = 0;
            for (std::size_t p = 0; p < now.size(); ++p)
                if (std::abs (measure::cents (now[p].frequency, before[p].frequency)) < 5.0
                    && now[p].power > 0.01 * strongest)
                {
                    ++steadyPartials;
                    EXPECT_LT (std::abs (measure::cents (heldPartials[p].frequency, now[p].frequency)), 10.0)
                        << "partial " << p + 1;
                }
            EXPECT_GE (steadyPartials, 1);
        }
    }
}

// Chords played with FOLLOW on and stopped short: the frozen layer is the
// chord's body, within 4 dB of a capture made on it as it rang, with no
// swell over 3 dB and no step beyond the layer's own when the strings stop.
// RE-CAPTURE on a later chord, pressed as it rings or just before it is
// struck, changes over without a burst of more than 3 dB.
TEST (Guitar, FollowAndRecaptureOnChords)
{
    double rate = 0.0;
    const auto fifths = load (SAMPLES "guit_e_fifths.flac", rate);
    const auto em9 = load (SAMPLES "guit_em9.flac", rate);
    ASSERT_FALSE (fifths.empty() || em9.empty()) << "package sonic-pi-samples";
    const auto seconds = [rate] (double s) { return (std::size_t) (s * rate); };

    auto followed = heldOnly();
    followed.follow = true;
    const double stop = 1.0;
    const auto take = play (excerpt (fifths, rate, stop, 0.0), rate, 2.5, followed, 0.0);
    const auto steady = play (fifths, rate, 2.5, heldOnly(), 0.85);
    ASSERT_GT (steady.captured, 0.0);
    const double frozen = measure::level (take.out, seconds (1.4), seconds (2.4));
    EXPECT_NEAR (frozen, measure::level (steady.out, seconds (1.4), seconds (2.4)), 4.0);
    EXPECT_LT (measure::loudest (take.out, seconds (stop), seconds (stop + 0.3), seconds (0.01)),
               measure::level (take.out, seconds (stop - 0.1), seconds (stop)) + 3.0);
    EXPECT_LE (measure::largestStep (take.out, seconds (stop), seconds (stop + 0.3)),
               1.1f * measure::largestStep (take.out, seconds (stop - 0.3), seconds (stop)));

    for (const double press : { 1.05, 1.35 })
    {
        SCOPED_TRACE (::testing::Message() << "re-capture pressed at " << press);
        const auto changed = play (em9, rate, 3.0, heldOnly(), 0.3, press);
        ASSERT_GT (changed.recaptured, 0.0);
        const double settled = changed.recaptured + HalvoEngine::fftSize / rate;
        const double old = measure::level (changed.out, seconds (press - 0.3), seconds (press));
        const double now = measure::level (changed.out, seconds (settled), seconds (settled + 0.5));
        EXPECT_LE (measure::loudest (changed.out, seconds (press), seconds (settled + 0.5), seconds (0.01)),
                   std::max (old, now) + 3.0);
    }
}

// A chord built from the three notes of the recording (about 988, 657 and 493
// Hz, the first two short), with layers on, engaging again at each new note:
// the held chord sounds each note's pitch at the power that note has held
// alone, less the share the gain law gives each of three layers (4.8 dB),
// within 2 dB (measured: 0.0 to 0.3 dB). With layers off the last note
// replaces the others: the first two pitches are more than 20 dB lower.
TEST (Guitar, ThreeNotesMakeAChord)
{
    double rate = 0.0;
    const auto take = load (recording, rate);
    ASSERT_FALSE (take.empty()) << recording << " (package sonic-pi-samples)";
    const auto seconds = [rate] (double s) { return (std::size_t) (s * rate); };
    const double starts[] = { 0.0, 0.22, 0.43 };

    // Engaged from each start in turn (let go 10 ms before the next), or only
    // from one of them on.
    auto hold = [&] (bool layer, int only) {
        auto c = heldOnly();
        c.layer = layer;
        HalvoEngine engine;
        engine.prepare (rate);
        Frames out (seconds (5.0));
        for (std::size_t n = 0; n < out.size(); ++n)
        {
            const double t = (double) n / rate;
            c.engage = only >= 0 ? t >= starts[only] : (t < 0.21 || (t >= 0.22 && t < 0.42) || t >= 0.43);
            out[n] = engine.process (n < take.size() ? take[n] : std::array<float, 2> {}, c);
        }
        return out;
    };
    const auto chord = hold (true, -1);
    const auto last = hold (false, -1);
    const auto power = [&] (const Frames& out, double f) {
        return 10.0 * std::log10 (signals::powerAt (out, seconds (3.5), seconds (5.0), f, rate));
    };
    for (int k = 0; k < 3; ++k)
    {
        const auto alone = hold (false, k);
        const double pitch = signals::dominantFrequency (alone, seconds (3.5), seconds (5.0), 450.0, 1050.0, rate);
        const double expected = power (alone, pitch) - 10.0 * std::log10 (3.0);
        SCOPED_TRACE (::testing::Message() << "note " << k + 1 << " at " << pitch << " Hz");
        EXPECT_NEAR (power (chord, pitch), expected, 2.0);
        if (k < 2)
        {
            EXPECT_LT (power (last, pitch), power (chord, pitch) - 20.0);
        }
    }
}

// Four layers (the recording's three notes and the first note of
// guit_e_slide) saved with the song: the state stays below 128 KB, and a
// fresh processor that loads it holds them again, without an engage, from
// its first hop; once the overlap-add has filled (three hops on) its output
// is the one the saved processor goes on making from its next hop, within
// the steps the saved magnitudes and phases are rounded to (-80 dB of its
// peak; measured: 75 KB, -86 dB).
TEST (Guitar, TheHeldChordIsSavedWithTheSong)
{
    double rate = 0.0;
    const auto take = load (recording, rate);
    const auto slide = load (SAMPLES "guit_e_slide.flac", rate);
    ASSERT_FALSE (take.empty() || slide.empty()) << "package sonic-pi-samples";
    const auto seconds = [rate] (double s) { return (std::size_t) (s * rate); };
    Frames input (take);
    input.resize (seconds (3.6));
    const auto note = excerpt (slide, rate, 0.3, 0.0);
    input.insert (input.end(), note.begin(), note.end());

    constexpr int block = 147; // 10 ms is three blocks
    auto setUp = [&] (HalvoProcessor& p) {
        p.prepareToPlay (rate, block);
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> { { "layer", 1.0f },
                                                                                              { "mix", 1.0f },
                                                                                              { "space", 0.0f },
                                                                                              { "motion", 0.0f },
                                                                                              { "harmonics", 0.0f },
                                                                                              { "y", 0.0f } })
            p.set (id, value);
    };
    // Blocks of the input (silence past its end) from sample from on,
    // engaged as engaged says at each block's start.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto run =
        [&] (HalvoProcessor& p, std::size_t from, std::size_t count, const std::function<bool (double)>& engaged) {
            Frames out;
            for (std::size_t n = from; n < from + count; n += block)
            {
                if (engaged)
                    p.set ("engage", engaged ((double) n / rate) ? 1.0f : 0.0f);
                for (int i = 0; i < block; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (
                            ch,
                            i,
                            n + (std::size_t) i < input.size() ? input[n + (std::size_t) i][(std::size_t) ch] : 0.0f);
                p.processBlock (buffer, midi);
                for (int i = 0; i < block; ++i)
                    out.push_back ({ buffer.getSample (0, i), buffer.getSample (1, i) });
            }
            return out;
        };

    // Engaged again at each note, let go 10 ms before it.
    HalvoProcessor saved;
    setUp (saved);
    const std::size_t end = seconds (5.5) / block * block;
    run (saved, 0, end, [] (double t) {
        return t < 0.21 || (t >= 0.22 && t < 0.42) || (t >= 0.43 && t < 3.59) || t >= 3.6;
    });
    ASSERT_EQ (saved.engine.layers.load(), 4);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    EXPECT_LT (state.getSize(), 128u * 1024u);

    HalvoProcessor restored;
    setUp (restored);
    restored.setStateInformation (state.getData(), (int) state.getSize());

    // The saved processor's next hop comes at the first sample whose count is
    // one short of a multiple of the hop; the restored one's first, at the
    // end of its first window. Both from the input's end: silence.
    const int hop = HalvoEngine::hopSize;
    const auto next = (end + 1 + (std::size_t) hop - 1) / (std::size_t) hop * (std::size_t) hop - 1;
    const auto length = seconds (2.0);
    const auto a = run (saved, end, next - end + 3 * (std::size_t) hop + length + block, {});
    const auto b = run (
        restored, input.size() + seconds (1.0), HalvoEngine::fftSize - 1 + 3 * (std::size_t) hop + length + block, {});
    EXPECT_EQ (restored.engine.layers.load(), 4);
    EXPECT_TRUE (restored.engine.holding.load());
    EXPECT_EQ (restored.raw (Param::engage), 0.0f);
    float peak = 0.0f, error = 0.0f;
    for (std::size_t i = 0; i < length; ++i)
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            const auto x = a[next - end + 3 * (std::size_t) hop + i][ch];
            const auto y = b[HalvoEngine::fftSize - 1 + 3 * (std::size_t) hop + i][ch];
            peak = std::max (peak, std::abs (x));
            error = std::max (error, std::abs (x - y));
        }
    EXPECT_GT (peak, 0.05f);
    EXPECT_LT (error, 1e-4f * peak); // measured: -86 dB
}

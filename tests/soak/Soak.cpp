#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

// Renders a long session at 48 kHz through the processor the plug-ins use:
// plucked notes at the input, Sustain engaged and released at random, MIDI
// moving X and Y and pressing touch, every continuous control automated, and
// KILL pressed now and then. It prints the resident memory once per minute of
// audio and fails when memory grows, when a sample leaves [-1, 1] or is not
// finite, or when a KILL's block is not the dry signal once its fade is over.
//
//   halvo_soak [MINUTES]   (default 60)
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double growthLimitMb = 2.0;

double residentMb()
{
    long pages = 0;
    long resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// A plucked string (Karplus-Strong), re-plucked at random with a new note.
struct Guitar
{
    juce::Random& random;
    std::vector<float> line = std::vector<float> (2048, 0.0f);
    int length = 200;
    int index = 0;
    int untilPluck = 0;

    float next()
    {
        if (--untilPluck <= 0)
        {
            length = (int) (rate / (82.41 * std::pow (2.0, random.nextInt (24) / 12.0)));
            for (int i = 0; i < length; ++i)
                line[(size_t) i] = 0.8f * (2.0f * random.nextFloat() - 1.0f);
            untilPluck = (int) (rate * (0.3 + 3.0 * random.nextDouble()));
        }
        const int after = (index + 1) % length;
        const float v = line[(size_t) index];
        line[(size_t) index] = 0.4985f * (v + line[(size_t) after]);
        index = after;
        return v;
    }
};

struct Soak
{
    HalvoProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::AudioBuffer<float> dry { 2, blockSize };
    juce::MidiBuffer events;
    juce::Random random { 2026 };
    Guitar guitar { random };
    long long badSamples = 0;
    int kills = 0;
    int stuckKills = 0;
    int captures = 0;
    bool wasHolding = false;

    Soak()
    {
        events.ensureSize (1024);
        processor.prepareToPlay (rate, blockSize);
        processor.set ("ccX", 1.0f);
        processor.set ("ccY", 2.0f);
        processor.set ("ccTouch", 128.0f + 64.0f);
    }

    void automate()
    {
        // Every continuous control but the output gain (kept at 0 dB, so that
        // the dry signal after a KILL can be compared sample for sample).
        for (int k = 0; k < Param::count; ++k)
        {
            if (params[(size_t) k].kind != Param::Kind::floating || k == Param::output || random.nextInt (4) != 0)
                continue;
            auto* p = processor.tree.getParameter (HalvoProcessor::id (k));
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->getValue() + 0.05f * (random.nextFloat() - 0.5f)));
        }
        if (random.nextInt (400) == 0)
            processor.set ("mode", (float) random.nextInt (Character::count));
        if (random.nextInt (150) == 0)
            processor.set ("engage", random.nextInt (3) == 0 ? 0.0f : 1.0f);
        if (random.nextInt (2000) == 0)
            processor.set ("follow", (float) random.nextInt (2));
        if (random.nextInt (1500) == 0)
            processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    }

    void addMidi()
    {
        events.clear();
        if (random.nextInt (8) == 0)
            events.addEvent (juce::MidiMessage::controllerEvent (1, 1 + random.nextInt (2), random.nextInt (128)),
                             random.nextInt (blockSize));
        if (random.nextInt (300) == 0)
            events.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), random.nextInt (blockSize));
        if (random.nextInt (300) == 0)
            events.addEvent (juce::MidiMessage::noteOff (1, 64), random.nextInt (blockSize));
    }

    void fill()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = guitar.next();
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, 0.9f * v);
        }
        dry.makeCopyOf (buffer, true);
    }

    void block()
    {
        const bool kill = random.nextInt (2000) == 0;
        if (kill)
        {
            processor.commandFlags.fetch_or (HalvoProcessor::panicCommand);
            events.clear();
        }
        else
        {
            automate();
            addMidi();
        }

        fill();
        processor.processBlock (buffer, events);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! (std::abs (buffer.getSample (ch, i)) <= 1.0f))
                    ++badSamples;

        const bool holding = processor.engine.holding.load();
        captures += holding && ! wasHolding ? 1 : 0;
        wasHolding = holding;

        // A KILL fades out over a few milliseconds from the block's start;
        // the rest of the block is the dry signal.
        if (kill)
        {
            ++kills;
            const int fade = (int) std::lround (halvo::killSeconds * rate);
            bool isDry = ! holding && processor.engine.envelope.load() == 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = fade; i < blockSize; ++i)
                    isDry = isDry && std::abs (buffer.getSample (ch, i) - dry.getSample (ch, i)) <= 1.0e-6f;
            stuckKills += isDry ? 0 : 1;
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int minutes = argc > 1 ? std::max (1, std::atoi (argv[1])) : 60;
    const int blocksPerMinute = (int) (60.0 * rate / blockSize);
    const auto started = std::chrono::steady_clock::now();

    Soak soak;
    std::printf ("minute  resident MB  wall s  captures  kills  stuck kills  bad samples\n");
    double firstMb = 0.0;
    double lastMb = 0.0;
    for (int minute = 1; minute <= minutes; ++minute)
    {
        for (int b = 0; b < blocksPerMinute; ++b)
            soak.block();

        lastMb = residentMb();
        if (minute == 1)
            firstMb = lastMb;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        std::printf ("%6d  %11.2f  %6.1f  %8d  %5d  %11d  %11lld\n",
                     minute,
                     lastMb,
                     wall.count(),
                     soak.captures,
                     soak.kills,
                     soak.stuckKills,
                     soak.badSamples);
        std::fflush (stdout);
    }

    const double growth = lastMb - firstMb;
    const bool passed =
        soak.badSamples == 0 && soak.stuckKills == 0 && soak.kills > 0 && soak.captures > 0 && growth <= growthLimitMb;
    std::printf ("%s: %d minutes of audio, memory %+.2f MB after the first minute (limit %.1f)\n",
                 passed ? "passed" : "FAILED",
                 minutes,
                 growth,
                 growthLimitMb);
    return passed ? 0 : 1;
}

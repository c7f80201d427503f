#include "AllocationCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// The host-side abuse a plug-in validator applies: every sample rate and block
// size a host may choose, every parameter automated at random in every block,
// MIDI at random positions and a new prepareToPlay at another rate while a
// held sound plays. Throughout, the output stays finite and within full scale,
// every parameter stays within its range and processBlock allocates nothing.
namespace
{
constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int blockSizes[] = { 0, 1, 17, 64, 512, 4096, 8192 };
constexpr int maximumBlock = 8192;

// Samples rendered for each pair of rate and block size (at least a few blocks).
constexpr int samplesPerCase = 12000;
constexpr int minimumBlocks = 3;

bool isToggle (int index)
{
    return params[(size_t) index].kind == Param::Kind::toggle;
}

struct Stress
{
    HalvoProcessor processor;
    juce::AudioBuffer<float> buffer { 2, maximumBlock };
    juce::MidiBuffer events;
    juce::Random random { 0x5eed };
    double phase = 0.0;
    double pluck = 0.0;
    std::size_t allocations = 0;
    bool everHeld = false;

    Stress() { events.ensureSize (4096); }

    // Every parameter gets a new value. The switches flip only now and then, so
    // that captures happen between the edges.
    void automate (int blockSize)
    {
        const float flip = std::min (1.0f, 0.2f + (float) blockSize / 4000.0f);
        for (int k = 0; k < Param::count; ++k)
        {
            auto* p = processor.tree.getParameter (HalvoProcessor::id (k));
            if (! isToggle (k))
                p->setValueNotifyingHost (random.nextFloat());
            else if (random.nextFloat() < flip * (k == Param::engage ? 0.3f : 0.05f))
                p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
        }
        if (random.nextInt (8) == 0)
            processor.commandFlags.fetch_or (random.nextBool() ? HalvoProcessor::recaptureCommand
                                                               : HalvoProcessor::panicCommand);
    }

    void addMidi (int blockSize)
    {
        events.clear();
        const int count = random.nextInt (4);
        for (int e = 0; e < count; ++e)
        {
            const int position = random.nextInt (blockSize + 2) - 1;
            const int number = random.nextInt (128);
            const auto value = (juce::uint8) random.nextInt (128);
            switch (random.nextInt (3))
            {
                case 0: events.addEvent (juce::MidiMessage::noteOn (1, number, value), position); break;
                case 1: events.addEvent (juce::MidiMessage::noteOff (1, number), position); break;
                default: events.addEvent (juce::MidiMessage::controllerEvent (1, number, value), position); break;
            }
        }
    }

    // A plucked string, re-plucked every half second, with now and then a
    // sample far beyond full scale or not a number at all.
    void fill (double rate, int blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            pluck = pluck > rate / 2.0 ? 0.0 : pluck + 1.0;
            phase += 196.0 / rate;
            float v = 0.9f * (float) (std::exp (-3.0 * pluck / rate) * std::sin (6.283185307179586 * phase));
            const int hostile = random.nextInt (20000);
            if (hostile == 0)
                v = std::nanf ("");
            else if (hostile == 1)
                v = 8.0f;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, -v);
        }
    }

    void run (double rate, int blockSize)
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate << ", block " << blockSize);
        buffer.setSize (2, blockSize, false, false, true);
        const int blocks = std::max (minimumBlocks, blockSize > 0 ? samplesPerCase / blockSize : 20);

        for (int b = 0; b < blocks; ++b)
        {
            automate (blockSize);
            addMidi (blockSize);
            fill (rate, blockSize);
            {
                AllocationCounter counter;
                processor.processBlock (buffer, events);
                allocations += counter.count();
            }
            everHeld = everHeld || processor.engine.holding.load();
            check();
            if (testing::Test::HasFailure())
                return;
        }
    }

    void check()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f) << "sample " << i << " is " << v;
            }

        for (int k = 0; k < Param::count; ++k)
        {
            const auto& range = processor.tree.getParameterRange (HalvoProcessor::id (k));
            const float v = processor.raw ((Param::Index) k);
            ASSERT_TRUE (v >= range.start && v <= range.end) << HalvoProcessor::id (k) << " is " << v;
        }
    }
};
} // namespace

TEST (Stress, EveryRateAndBlockSizeWithRandomAutomation)
{
    Stress stress;
    for (const double rate : rates)
    {
        // Prepared again at the new rate in the middle of the stream, while
        // the previous rate's held sound and room are still sounding.
        stress.processor.prepareToPlay (rate, maximumBlock);
        stress.everHeld = false;
        for (const int blockSize : blockSizes)
        {
            stress.run (rate, blockSize);
            if (testing::Test::HasFailure())
                return;
        }
        EXPECT_TRUE (stress.everHeld) << "nothing was captured at " << rate << " Hz";
    }
    EXPECT_EQ (stress.allocations, 0u);
}

namespace
{
// A note held by the effect, then silence at the input, so that what sounds
// is the held layer alone.
struct HeldNote
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    HalvoProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer events;
    double phase = 0.0;

    HeldNote()
    {
        processor.prepareToPlay (rate, blockSize);
        processor.set ("engage", 1.0f);
        for (int b = 0; b < 12; ++b)
            render (0.6f);
    }

    // The level a listener hears over the following blocks.
    float render (float input, int blocks = 1)
    {
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                phase += 220.0 / rate;
                const auto v = input * (float) std::sin (6.283185307179586 * phase);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor.processBlock (buffer, events);
            for (int i = 0; i < blockSize; ++i)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        return (float) std::sqrt (sum / (blocks * blockSize));
    }
};
} // namespace

// A host hands a parameter a normalised value that is not a number, or is
// infinite. The parameter keeps the value it had, so the held sound goes on
// as it was, and takes the host's next value at once.
TEST (Stress, NonFiniteHostValueKeepsTheCurrentValue)
{
    for (const auto& row : params)
    {
        if (row.momentary)
            continue;
        const auto* id = row.id;
        SCOPED_TRACE (id);
        HeldNote note;
        ASSERT_TRUE (note.processor.engine.holding.load());
        const float held = note.render (0.0f, 8);
        ASSERT_GT (held, 0.01f);

        auto* p = note.processor.tree.getParameter (id);
        const float before = p->getValue();
        for (const float hostile : { std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity() })
            p->setValueNotifyingHost (hostile);
        EXPECT_EQ (p->getValue(), before);
        EXPECT_EQ (note.processor.raw ((Param::Index) findParam (id)), p->convertFrom0to1 (before));

        EXPECT_GT (note.render (0.0f, 8), 0.3f * held) << "silenced by the hostile values";
        p->setValueNotifyingHost (before);
        EXPECT_GT (note.render (0.0f, 8), 0.3f * held) << "silenced after the host's next value";
        EXPECT_TRUE (note.processor.engine.holding.load());
        EXPECT_TRUE (std::isfinite (note.processor.engine.envelope.load()));
    }
}

// Corrupt states that JUCE's XML parser cannot take: a processing
// instruction inside an element followed, past any whitespace and comments,
// by text (an endless loop), text that is not valid UTF-8 and text that ends
// inside a hex character reference (reads past the end of the blob). The
// processor refuses them before parsing, so the host's load returns and
// nothing changes.
TEST (Stress, StatesTheXmlParserCannotTakeAreRefused)
{
    HalvoProcessor processor;
    processor.set ("mix", 0.2f);
    struct Case
    {
        const char* text;
        int length; // what the header says; -1 for the whole text
    };
    // The last one is valid UTF-8 as a whole, but its header cuts it inside a
    // character, which is what the parser reads.
    const Case cases[] = { { "<HALVO_XY><?p?>x</HALVO_XY>", -1 },
                           { "<?\?><Y><?\?>=", -1 },
                           { "<HALVO_XY><?p?>\n<!-- c -->\nx</HALVO_XY>", -1 },
                           { "<HALVO_XY>\xc0\xbc?p?>x</HALVO_XY>", -1 },
                           { "<HALVO_XY>&#x4", -1 },
                           { "<HALVO_XY>\xcc\xcc", -1 },
                           { "<HALVO_XY><PARAM id=\"x\" value=\"\xe8\x96\x9b\"/></HALVO_XY>", 33 } };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream blob;
        const auto size = (int) std::strlen (c.text) + 1;
        blob.writeInt (0x21324356);
        blob.writeInt (c.length < 0 ? size : c.length);
        blob.write (c.text, (size_t) size);
        processor.setStateInformation (blob.getData(), (int) blob.getDataSize());
        EXPECT_FLOAT_EQ (processor.tree.getRawParameterValue ("mix")->load(), 0.2f) << c.text;
    }
}

// The engine marks its envelope times as not yet seen at a reset. A time that
// equals the mark must still be taken, or a coefficient from before the reset
// (here not a number) survives it and silences even the dry signal.
TEST (Stress, ResetForgetsEveryEnvelopeTime)
{
    HalvoEngine engine;
    engine.prepare (48000.0);
    HalvoEngine::Controls c;
    c.release = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 256; ++i)
        engine.process ({ 0.5f, 0.5f }, c);

    engine.reset();
    c.release = -1.0f;
    for (int i = 0; i < 256; ++i)
    {
        const auto out = engine.process ({ 0.5f, -0.25f }, c);
        ASSERT_FLOAT_EQ (out[0], 0.5f) << "sample " << i;
        ASSERT_FLOAT_EQ (out[1], -0.25f) << "sample " << i;
    }
}

// Motion and Y drive the phases of Orbit's swell and pan and of Fracture's
// gate, which are looked up in tables. Controls that are not numbers, or that
// run the phases backwards, must still give a phase inside the table.
TEST (Stress, PhasesStayInTheirTablesWhateverTheControls)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float values[] = { nan, inf, -inf, -1.0f, -1.0e30f };

    for (const int mode : { Character::orbit, Character::fracture })
        for (const float v : values)
            for (const bool onY : { false, true })
            {
                SCOPED_TRACE (::testing::Message() << "mode " << mode << (onY ? " y " : " motion ") << v);
                HalvoEngine engine;
                engine.prepare (48000.0);
                HalvoEngine::Controls c;
                c.mode = mode;
                c.engage = true;
                (onY ? c.y : c.motion) = v;
                for (int i = 0; i < 12000; ++i)
                {
                    const float in = 0.5f * (float) std::sin (0.0288 * i);
                    const auto out = engine.process ({ in, in }, c);
                    ASSERT_TRUE (std::isfinite (out[0]) && std::abs (out[0]) <= 1.0f) << "sample " << i;
                    ASSERT_TRUE (std::isfinite (out[1]) && std::abs (out[1]) <= 1.0f) << "sample " << i;
                }
            }
}

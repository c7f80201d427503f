#include "ProcessorFuzz.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

// Arbitrary MIDI byte streams at arbitrary sample positions (negative and
// beyond the block included) into processBlock, with arbitrary controller
// assignments, learn slots, latch, invert and editor commands between blocks.
namespace
{
// Enough for touch to engage and a note to be captured and held.
constexpr int sampleBudget = 6144;

constexpr Param::Index switches[] = { Param::latch, Param::invert, Param::follow, Param::engage };

void addEvents (FuzzedDataProvider& in, juce::MidiBuffer& events, int blockSize)
{
    const int count = in.ConsumeIntegralInRange (0, 12);
    for (int e = 0; e < count && in.remaining_bytes() > 0; ++e)
    {
        const int position = in.ConsumeIntegralInRange (-64, blockSize + 64);
        const auto bytes = in.ConsumeBytes<std::uint8_t> (in.ConsumeIntegralInRange<std::size_t> (1, 6));
        if (! bytes.empty())
            events.addEvent (bytes.data(), (int) bytes.size(), position);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& fuzz = ProcessorFuzz::get();
    FuzzedDataProvider in (data, size);
    fuzz.start();

    int samplesLeft = sampleBudget;
    while (in.remaining_bytes() > 0 && samplesLeft > 0)
    {
        switch (in.ConsumeIntegralInRange (0, 3))
        {
            case 0:
            {
                // Any assignment a note or controller can have, also beyond X's and Y's range.
                const auto target = in.PickValueInArray (learnTargets);
                fuzz.processor.set (HalvoProcessor::id (target.assignment),
                                    (float) in.ConsumeIntegralInRange (-1, 255));
                break;
            }
            case 1:
                fuzz.processor.set (HalvoProcessor::id (in.PickValueInArray (switches)),
                                    in.ConsumeBool() ? 1.0f : 0.0f);
                break;
            case 2:
                fuzz.processor.midi.learnSlot = in.ConsumeIntegralInRange (0, (int) LearnTarget::count);
                fuzz.processor.commandFlags.fetch_or (in.ConsumeIntegralInRange (0, 3));
                break;
            default:
            {
                const int blockSize =
                    std::min (samplesLeft, in.ConsumeIntegralInRange (0, ProcessorFuzz::maximumBlock));
                samplesLeft -= std::max (blockSize, 1);
                fuzz.events.clear();
                addEvents (in, fuzz.events, blockSize);
                fuzz.process (blockSize);
                break;
            }
        }
    }
    return 0;
}

#include "ChangeQueue.h"

#include <limits>

namespace
{
// Often enough that a host, and the editor at its 25 Hz, follow MIDI closely.
constexpr int intervalMs = 20;
} // namespace

ChangeQueue::ChangeQueue (const Parameters& p) : parameters (p)
{
    startTimer (intervalMs);
}

ChangeQueue::~ChangeQueue()
{
    stopTimer();
}

void ChangeQueue::set (Param::Index index, float plain)
{
    auto& p = *parameters[(std::size_t) index];
    const auto toldBefore = p.toldChanges();
    p.store (p.convertTo0to1 (plain));

    const auto slot = fifo.write (1);
    if (slot.blockSize1 + slot.blockSize2 == 1)
    {
        const auto at = slot.blockSize1 == 1 ? slot.startIndex1 : slot.startIndex2;
        changes[(std::size_t) at] = { index, p.getValue(), toldBefore };
    }
    else
    {
        overflowed[(std::size_t) index] = true;
        anyOverflowed = true;
    }
}

void ChangeQueue::tell()
{
    // A listener may change a parameter, and the processor then tell again.
    if (telling)
        return;
    const juce::ScopedValueSetter<bool> inTurn (telling, true);

    const bool overflow = anyOverflowed.exchange (false);
    if (fifo.getNumReady() == 0 && ! overflow)
        return;

    // What each parameter's listeners heard last in this turn; NaN for none.
    std::array<float, Param::count> heard;
    heard.fill (std::numeric_limits<float>::quiet_NaN());
    std::array<bool, Param::count> changed {};

    fifo.read (fifo.getNumReady()).forEach ([&] (int i) {
        const auto& change = changes[(std::size_t) i];
        const auto k = (std::size_t) change.index;
        auto& p = *parameters[k];
        changed[k] = true;
        if (change.toldChanges != p.toldChanges())
            return;
        p.tellListeners (change.normalised);
        heard[k] = change.normalised;
    });

    for (std::size_t k = 0; k < parameters.size(); ++k)
    {
        if (overflow && overflowed[k].exchange (false))
            changed[k] = true;
        auto& p = *parameters[k];
        if (changed[k] && ! (heard[k] == p.getValue()))
            p.tellListeners (p.getValue());
    }
}

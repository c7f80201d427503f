#pragma once

#include "engine/HalvoEngine.h"

#include <juce_data_structures/juce_data_structures.h>

// What is held, in the saved state: a "HELD" element with a "version" and,
// in base64, the layers as the resynthesis needs them. Per layer its gain,
// reach and fade; per channel the peak regions that sound (their bins, their
// peak, its place between bins, the region's frequency and the peak's
// phase) and per bin of a region its magnitude, in steps of 1/1024 octave,
// and its phase, in steps of 2 pi / 65536. Each bin's turn towards its
// peak's phase is worked out again from the two phases, as the bins of a
// region advance together. The whole is packed with zlib; the quietest
// regions are left out should it need more than heldBudget bytes packed.
namespace held
{
inline constexpr int version = 1;
inline constexpr int heldBudget = 88000;

// The "HELD" element for what hold holds (count above 0).
juce::ValueTree write (const HalvoEngine::Hold& hold);

// Reads a "HELD" element into into; false, and into.count 0, for one of
// another version or that is damaged in any way.
bool read (const juce::ValueTree& part, HalvoEngine::Hold& into);
} // namespace held

#pragma once

#include "engine/HalvoEngine.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>
#include <string_view>

// The saved state is the parameter tree as XML (root "HALVO_XY", one "PARAM"
// child per parameter with its "id" and plain "value") in JUCE's binary
// wrapper. "engage", "regrab" and "panic" are never saved or loaded as on, so
// that a load neither engages nor recaptures.
//
// A load keeps the root's own properties (the editor keeps its settings
// there), one "PARAM" child with its "id" and "value" for each known
// parameter (the last, which is the one the tree takes), and the first
// element of each of these tags: parts of the state that a version of the
// plug-in writes besides the parameters, kept as they are so that saving
// again loses none of them. Everything else (unknown ids, other tags, extra
// attributes and children) is dropped, so that it is not written again at
// every save.
inline constexpr std::array<std::string_view, 1> stateParts { "HELD" };

// Switches the momentary parameters of a state tree off.
void switchOffMomentary (juce::ValueTree& state);

// A state blob as the processor loads it: the tree to load, with what a load
// keeps and the momentary parameters off, and what it holds (null when it
// holds nothing, or its "HELD" part is of another version or damaged, which
// leaves the parameters to load as they are); or why the blob cannot be
// used, in words for a user (the tree is then invalid). The tree keeps a
// "HELD" part only when it cannot be read (one of a later version is then
// saved again while nothing is held): what is held is written at each save.
struct StateCheck
{
    juce::ValueTree state;
    juce::String problem;
    std::unique_ptr<HalvoEngine::Hold> held;
};

StateCheck checkState (const void* data, int size);

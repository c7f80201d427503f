#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The saved state is the parameter tree as XML (root "HALVO_XY", one "PARAM"
// child per parameter with its "id" and plain "value") in JUCE's binary
// wrapper. "engage", "regrab" and "panic" are never saved or loaded as on, so
// that a load neither engages nor recaptures.

// Switches the momentary parameters of a state tree off.
void switchOffMomentary (juce::ValueTree& state);

// A state blob as the processor loads it: the tree to load, with the
// momentary parameters off, or why the blob cannot be used, in words for a
// user (the tree is then invalid).
struct StateCheck
{
    juce::ValueTree state;
    juce::String problem;
};

StateCheck checkState (const void* data, int size);

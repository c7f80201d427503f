#pragma once

#include "Parameters.h"
#include "engine/HalvoEngine.h"

#include <juce_core/juce_core.h>

// The texts that the editor and the pad choose from processor and engine
// values, kept apart from the painting so that they can be checked directly.

// A number as the editor shows it: rounded to the decimals given (0 for a
// whole number), and never "-0": a value that rounds to zero has no sign.
// A value that is not a number reads "--".
juce::String valueText (float value, int decimals);

// The decimals a parameter's value box shows: the parameter table's, but one
// for the two levels in decibels, the output gain and the capture gate, which
// a player sets to a tenth of a dB at most.
int boxDecimals (Param::Index index);

// The status line: bypassed first, then armed, sustaining, releasing, ready.
juce::String statusText (bool engaged, bool bypassed, const HalvoEngine& engine);

// "HOLD AGE  3.2 s    /    BEND  -7.0 st" while a note is held or its release
// still sounds; empty otherwise, when there is no held sound to age or bend.
juce::String holdLine (bool engaged, const HalvoEngine& engine);

// The hint under the pad, which depends on latch.
juce::String hintText (bool latch);

// The last MIDI message, in the controller-assignment encoding.
juce::String midiLine (int number, int value);

// A learn button: "LISTENING: X" while its slot listens, else "LEARN X" with
// " / CC74" or " / N60" for an assigned controller or note.
juce::String learnText (const juce::String& name, float assignment, bool listening);

// The pad's bend-range captions: sign '-' or '+' and the range as its value
// box shows it (whole semitones); a range of 0 has no sign.
juce::String rangeText (char sign, float bend);

// The preset menu's text: the preset's name, marked when the sound has been
// changed since it was loaded.
juce::String presetText (const juce::String& name, bool changed);

// An editor size in the scale menu: "75 %".
juce::String scaleText (float scale);

// The product version from the build, as the editor's bottom line shows it.
juce::String versionText();

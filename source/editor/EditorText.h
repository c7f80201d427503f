#pragma once

#include "engine/HalvoEngine.h"

#include <juce_core/juce_core.h>

// The texts that the editor and the pad choose from processor and engine
// values, kept apart from the painting so that they can be checked directly.

// The status line: armed first, then sustaining, releasing, ready.
juce::String statusText (bool engaged, const HalvoEngine& engine);

// "HOLD AGE  3.2 s    /    BEND  -7.0 st".
juce::String holdLine (float holdSeconds, float bendSemitones);

// The hint under the pad, which depends on latch.
juce::String hintText (bool latch);

// The last MIDI message, in the controller-assignment encoding.
juce::String midiLine (int number, int value);

// A learn button: "LISTENING: X" while its slot listens, else "LEARN X" with
// " / CC74" or " / N60" for an assigned controller or note.
juce::String learnText (const juce::String& name, float assignment, bool listening);

// The pad's bend-range captions: sign '-' or '+' and the range truncated to whole semitones.
juce::String rangeText (char sign, float bend);

// The product version from the build, as the editor's bottom line shows it.
juce::String versionText();

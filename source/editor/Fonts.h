#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's three fonts, made with JUCE 7's Font constructors: the default
// typeface at a height, the same in bold, and the embedded "Rubik Dirt" face
// used for the large product-word texts.
juce::Font defaultFont (float height);
juce::Font boldFont (float height);
juce::Font grunge (float height);

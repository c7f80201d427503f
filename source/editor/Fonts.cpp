#include "Fonts.h"

#include "BinaryData.h"

juce::Font defaultFont (float height)
{
    return juce::Font (height);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Font grunge (float height)
{
    // Created once per process on first use; every font made here shares it.
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::RubikDirtRegular_ttf, (size_t) BinaryData::RubikDirtRegular_ttfSize);
    return juce::Font (face).withHeight (height);
}

#include "SavedState.h"

#include "Parameters.h"
#include "StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>

namespace
{
// What AudioProcessor::copyXmlToBinary writes first.
constexpr juce::uint32 xmlMagic = 0x21324356;

StateCheck refuse (const juce::String& problem)
{
    return { {}, problem };
}

// JUCE reads a digit string too long for a double as a finite number;
// strtod reads it as infinite.
bool isFinite (const juce::var& value)
{
    return std::isfinite (static_cast<double> (value))
        && std::isfinite (std::strtod (value.toString().toRawUTF8(), nullptr));
}
} // namespace

void switchOffMomentary (juce::ValueTree& state)
{
    for (auto child : state)
    {
        const auto index = findParam (child.getProperty ("id").toString().toRawUTF8());
        if (index < Param::count && params[(std::size_t) index].momentary)
            child.setProperty ("value", false, nullptr);
    }
}

StateCheck checkState (const void* data, int size)
{
    if (data == nullptr || size < 8 || juce::ByteOrder::littleEndianInt (data) != xmlMagic)
        return refuse ("not a saved plug-in state");

    // The header gives the length of the text. A blob cut short may still
    // parse (a cut just after the root's name reads as an empty root), so one
    // shorter than its header says is refused, as is a text that is not plain
    // XML, which the parser may not survive. The text checked is the one the
    // parser will read: the length the header gives, which may end inside a
    // character that the bytes after it complete.
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length > (juce::uint32) (size - 8))
        return refuse ("cut short: shorter than its header says");
    if (! isPlainXml (static_cast<const char*> (data) + 8, (int) length))
        return refuse ("its text is not the plain XML of a saved state");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);
    if (xml == nullptr)
        return refuse ("not a saved plug-in state");
    if (! xml->hasTagName ("HALVO_XY"))
        return refuse ("a state of something else (" + xml->getTagName() + "), not of HALVO XY");

    auto state = juce::ValueTree::fromXml (*xml);
    for (const auto& child : state)
        if (! isFinite (child.getProperty ("value")))
            return refuse ("parameter '" + child.getProperty ("id").toString()
                           + "' has a value that is not a finite number");

    switchOffMomentary (state);
    return { state, {} };
}

#include "SavedState.h"

#include "HeldState.h"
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
    return { {}, problem, nullptr };
}

// JUCE reads a digit string too long for a double as a finite number;
// strtod reads it as infinite.
bool isFinite (const juce::var& value)
{
    return std::isfinite (static_cast<double> (value))
        && std::isfinite (std::strtod (value.toString().toRawUTF8(), nullptr));
}

bool isStatePart (const juce::Identifier& type)
{
    for (const auto part : stateParts)
        if (type.toString() == juce::String (part.data(), part.size()))
            return true;
    return false;
}

// What a load keeps of a loaded tree, in the order it came.
juce::ValueTree kept (const juce::ValueTree& loaded)
{
    std::array<int, Param::count> last;
    last.fill (-1);
    for (int i = 0; i < loaded.getNumChildren(); ++i)
        if (const auto child = loaded.getChild (i); child.hasType ("PARAM"))
            if (const auto k = findParam (child["id"].toString().toRawUTF8()); k < Param::count)
                last[(std::size_t) k] = i;

    juce::ValueTree state (loaded.getType());
    state.copyPropertiesFrom (loaded, nullptr);
    for (int i = 0; i < loaded.getNumChildren(); ++i)
    {
        const auto child = loaded.getChild (i);
        if (child.hasType ("PARAM"))
        {
            const auto k = findParam (child["id"].toString().toRawUTF8());
            if (k == Param::count || last[(std::size_t) k] != i)
                continue;
            juce::ValueTree param ("PARAM", { { "id", params[(std::size_t) k].id } });
            if (child.hasProperty ("value"))
                param.setProperty ("value", child["value"], nullptr);
            state.appendChild (param, nullptr);
        }
        else if (isStatePart (child.getType()) && ! state.getChildWithName (child.getType()).isValid())
        {
            state.appendChild (child.createCopy(), nullptr);
        }
    }
    return state;
}
} // namespace

void switchOffMomentary (juce::ValueTree& state)
{
    for (auto child : state)
    {
        const auto index = findParam (child.getProperty ("id").toString().toRawUTF8());
        if (child.hasType ("PARAM") && index < Param::count && params[(std::size_t) index].momentary)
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

    auto state = kept (juce::ValueTree::fromXml (*xml));
    for (const auto& child : state)
        if (child.hasType ("PARAM") && ! isFinite (child.getProperty ("value")))
            return refuse ("parameter '" + child.getProperty ("id").toString()
                           + "' has a value that is not a finite number");

    switchOffMomentary (state);
    std::unique_ptr<HalvoEngine::Hold> held;
    if (const auto part = state.getChildWithName ("HELD"); part.isValid())
    {
        held = std::make_unique<HalvoEngine::Hold>();
        if (held::read (part, *held))
            state.removeChild (part, nullptr);
        else
            held.reset();
    }
    return { state, {}, std::move (held) };
}

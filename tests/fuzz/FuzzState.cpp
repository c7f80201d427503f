#include "HeldState.h"
#include "ProcessorFuzz.h"
#include "SavedState.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

// Any state blob into setStateInformation, then blocks of audio. One byte of
// the input chooses whether the rest is the blob itself, XML text that is
// wrapped the way a saved state is, so that mutations reach the parameters,
// or (when its seven high bits are all set) the bytes of a held sound, packed
// and put in the "HELD" part of a state, so that mutations reach its reader.
namespace
{
juce::MemoryBlock save (HalvoProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Every parameter but "engage", whose value the load itself switches.
std::vector<float> values (HalvoProcessor& processor)
{
    std::vector<float> result;
    for (int k = 0; k < Param::count; ++k)
        if (k != Param::engage)
            result.push_back (processor.raw ((Param::Index) k));
    return result;
}

// What a load keeps is all a save writes: one "PARAM" with its id and a
// finite value for each parameter, and at most one element of each state part.
void checkSaved (const juce::MemoryBlock& saved)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    if (xml == nullptr)
        ProcessorFuzz::fail ("a saved state does not read back", "", 0.0);
    std::set<juce::String> seen;
    int parameters = 0;
    for (const auto* child : xml->getChildIterator())
    {
        const auto tag = child->getTagName();
        if (tag == "PARAM")
        {
            const auto id = child->getStringAttribute ("id");
            const auto value = child->getStringAttribute ("value");
            if (findParam (id.toRawUTF8()) == Param::count || child->getNumAttributes() != 2
                || child->getNumChildElements() != 0 || ! std::isfinite (std::strtod (value.toRawUTF8(), nullptr)))
                ProcessorFuzz::fail ("a saved parameter is not a known id with a finite value", id.toRawUTF8(), 0.0);
            if (! seen.insert (id).second)
                ProcessorFuzz::fail ("a parameter saved twice", id.toRawUTF8(), 0.0);
            ++parameters;
        }
        else
        {
            bool part = false;
            for (const auto name : stateParts)
                part = part || tag == juce::String (name.data(), name.size());
            if (! part || ! seen.insert (tag).second)
                ProcessorFuzz::fail ("a saved element that a load does not keep", tag.toRawUTF8(), 0.0);
        }
    }
    if (parameters != Param::count)
        ProcessorFuzz::fail ("a parameter missing from a saved state", "", (double) parameters);
}

// The framework's binary wrapper of an XML text: a magic number, the length
// of the text with its terminating zero, then the text.
juce::MemoryBlock wrap (const std::vector<char>& text)
{
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt ((int) text.size() + 1);
    blob.write (text.data(), text.size());
    blob.writeByte (0);
    return blob.getMemoryBlock();
}

// A state of the defaults whose "HELD" part holds bytes, packed as a save
// packs them.
juce::MemoryBlock holding (HalvoProcessor& processor, const std::vector<char>& bytes)
{
    const auto blob = save (processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream zip (packed, 1);
        zip.write (bytes.data(), bytes.size());
    }
    auto* part = xml->createNewChildElement ("HELD");
    part->setAttribute ("version", held::version);
    part->setAttribute ("data", juce::Base64::toBase64 (packed.getData(), packed.getDataSize()));
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

// Loads a state this processor wrote: what it holds is held from the next
// block.
void loadOwn (ProcessorFuzz& fuzz, const juce::MemoryBlock& saved)
{
    fuzz.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    fuzz.process (64);
    const auto held = checkState (saved.getData(), (int) saved.getSize()).held;
    if (held != nullptr && fuzz.processor.engine.layers.load() != held->count)
        ProcessorFuzz::fail ("a saved held sound does not load back", "", (double) held->count);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& fuzz = ProcessorFuzz::get();
    FuzzedDataProvider in (data, size);
    fuzz.start();

    const auto mode = in.ConsumeIntegral<std::uint8_t>();
    const bool engaged = in.ConsumeBool();
    const auto rest = in.ConsumeRemainingBytes<char>();
    const auto blob = (mode >> 1) == 0x7f ? holding (fuzz.processor, rest)
        : (mode & 1) != 0                 ? wrap (rest)
                                          : juce::MemoryBlock (rest.data(), rest.size());

    if (engaged)
    {
        fuzz.processor.set ("engage", 1.0f);
        fuzz.process (512);
    }

    const auto before = values (fuzz.processor);
    fuzz.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    fuzz.process (512);
    fuzz.process (256);

    // A state that changed something was accepted, and an accepted state
    // never leaves the effect engaged.
    if (values (fuzz.processor) != before && fuzz.processor.raw (Param::engage) > 0.5f)
        ProcessorFuzz::fail ("engage still on after a state load", "", 1.0);

    // A saved state loads back as it was saved. The check starts from a state
    // this processor wrote itself: JUCE keeps duplicate XML attributes of a
    // foreign blob in the tree, and writes only one of each when saving.
    const auto saved = save (fuzz.processor);
    checkSaved (saved);
    loadOwn (fuzz, saved);
    const auto loaded = values (fuzz.processor);
    const auto again = save (fuzz.processor);
    loadOwn (fuzz, again);
    if (values (fuzz.processor) != loaded)
        ProcessorFuzz::fail ("a saved state does not load back unchanged", "", 0.0);
    return 0;
}

#include "Presets.h"
#include "ProcessorRig.h"
#include "SavedState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace
{
constexpr double rate = ProcessorRig::rate;
constexpr int blockSize = ProcessorRig::blockSize;

using Values = std::array<float, Param::count>;

// A plain value at a fraction of a parameter's range, whole for the kinds
// that hold whole numbers.
float at (const Param& p, float fraction)
{
    const float v = p.minimum + fraction * (p.maximum - p.minimum);
    return p.kind == Param::Kind::floating ? v : std::round (v);
}

// Whether a parameter's default lies in the lower half of its range.
bool lowDefault (const Param& p)
{
    return p.defaultValue - p.minimum < 0.5f * (p.maximum - p.minimum);
}

// Plain values in index order: a live state with every parameter away from
// its default, the momentary ones on...
const Values live = [] {
    Values v {};
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = at (params[k], lowDefault (params[k]) ? 0.7f : 0.3f);
    return v;
}();
// ...and a second one that differs from it in every parameter, at the far
// end of the range from it.
const Values other = [] {
    Values v {};
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = at (params[k], lowDefault (params[k]) ? 0.0f : 1.0f);
    return v;
}();

bool isMomentary (int index)
{
    return params[(size_t) index].momentary;
}

// Without "regrab" and "panic" on, so that processing does not fire them, and
// not bypassed, so that the engine captures.
Values calm (Values v)
{
    v[Param::regrab] = v[Param::panic] = v[Param::bypass] = 0.0f;
    return v;
}

void setAll (HalvoProcessor& p, const Values& v)
{
    for (int k = 0; k < Param::count; ++k)
        p.set (HalvoProcessor::id (k), v[(size_t) k]);
}

Values values (HalvoProcessor& p)
{
    Values v {};
    for (int k = 0; k < Param::count; ++k)
        v[(size_t) k] = p.raw ((Param::Index) k);
    return v;
}

void expectValues (HalvoProcessor& p, const Values& expected, const std::string& context)
{
    const auto actual = values (p);
    for (int k = 0; k < Param::count; ++k)
    {
        const auto e = expected[(size_t) k];
        EXPECT_NEAR (actual[(size_t) k], e, 1.0e-5f * std::max (1.0f, std::abs (e)))
            << context << ": " << HalvoProcessor::id (k);
    }
}

juce::MemoryBlock save (HalvoProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

void load (HalvoProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::XmlElement* child (juce::XmlElement& root, const char* parameterId)
{
    return root.getChildByAttribute ("id", parameterId);
}

// The saved state of a processor holding `v`, as XML.
std::unique_ptr<juce::XmlElement> savedXml (const Values& v)
{
    HalvoProcessor source;
    setAll (source, v);
    const auto blob = save (source);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

// A prepared processor on a 220 Hz sine. Nothing may be logged meanwhile.
struct State : QuietTest, ProcessorRig
{
    // The held layer alone still sounds: input silent, only the wet path.
    void expectHeldSoundPlays (const std::string& context)
    {
        amplitude = 0.0f;
        float peak = 0.0f;
        for (int i = 0; i < 20; ++i)
            peak = std::max (peak, block());
        EXPECT_TRUE (processor.engine.holding.load()) << context;
        EXPECT_EQ (raw ("engage"), 1.0f) << context;
        EXPECT_GT (peak, 0.01f) << context;
    }
};
} // namespace

TEST_F (State, SaveChangeEverythingLoad)
{
    setAll (processor, live);
    const auto blob = save (processor);

    // Saving leaves the live parameters alone.
    expectValues (processor, live, "after saving");

    // The momentary parameters and "engage" are stored as 0, the rest as they are.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("HALVO_XY"));
    EXPECT_EQ (xml->getNumChildElements(), Param::count);
    for (int k = 0; k < Param::count; ++k)
    {
        auto* element = child (*xml, HalvoProcessor::id (k));
        ASSERT_NE (element, nullptr) << HalvoProcessor::id (k);
        EXPECT_TRUE (element->hasTagName ("PARAM"));
        const double expected = isMomentary (k) ? 0.0 : live[(size_t) k];
        EXPECT_NEAR (element->getDoubleAttribute ("value", -1000.0), expected, 1.0e-5 * std::max (1.0, expected))
            << HalvoProcessor::id (k);
    }

    setAll (processor, other);
    load (processor, blob);
    auto expected = live;
    expected[Param::engage] = expected[Param::regrab] = expected[Param::panic] = 0.0f;
    expectValues (processor, expected, "after loading");

    // "regrab" came back off, so the panic after the load is not followed by a recapture.
    block();
    EXPECT_EQ (raw ("engage"), 0.0f);
    EXPECT_FALSE (processor.engine.armed.load());
    EXPECT_FALSE (processor.engine.holding.load());
    expectValues (processor, expected, "after the next block");
}

TEST_F (State, RefusedBlobsChangeNothingAndKeepTheHeldSound)
{
    // Loud and quick, all wet, so that the held layer is plain to hear.
    auto current = calm (live);
    current[Param::level] = 1.0f;
    current[Param::attack] = 5.0f;
    current[Param::mix] = 1.0f;
    current[Param::output] = 0.0f;
    setAll (processor, current);
    sustain();
    const auto before = values (processor);

    std::vector<std::pair<std::string, juce::MemoryBlock>> blobs;
    auto withXml = [&] (const std::string& name, const std::function<void (juce::XmlElement&)>& change) {
        auto xml = savedXml (other);
        change (*xml);
        blobs.emplace_back (name, blobOf (*xml));
    };

    withXml ("another root tag", [] (juce::XmlElement& xml) { xml.setTagName ("HALVO_YX"); });
    for (const char* bad : { "inf", "-inf", "nan", "1e999" })
        withXml (std::string ("value ") + bad + " in the last child", [bad] (juce::XmlElement& xml) {
            xml.getChildElement (xml.getNumChildElements() - 1)->setAttribute ("value", bad);
        });
    withXml ("huge numeric value", [] (juce::XmlElement& xml) {
        child (xml, "mix")->setAttribute ("value", "1" + juce::String::repeatedString ("0", 1 << 20));
    });

    // Every cut that loses some of the text, also those that leave just the
    // start of the root tag, which the XML reader takes for an empty element.
    const auto good = blobOf (*savedXml (other));
    for (size_t size = 0; size + 1 < good.getSize(); ++size)
        blobs.emplace_back ("truncated to " + std::to_string (size), juce::MemoryBlock (good.getData(), size));

    std::mt19937 random (20261220);
    for (int i = 0; i < 300; ++i)
    {
        juce::MemoryBlock noise ((size_t) std::uniform_int_distribution<int> (0, 2000) (random));
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) std::uniform_int_distribution<int> (0, 255) (random);
        // Half of them pass as the binary XML wrapper, so the junk reaches the parser.
        if (i % 2 == 1 && noise.getSize() >= 8)
        {
            const juce::uint32 header[] = { 0x21324356, (juce::uint32) noise.getSize() - 8 };
            noise.copyFrom (header, 0, sizeof (header));
        }
        blobs.emplace_back ("random bytes " + std::to_string (i), noise);
    }

    for (const auto& [name, blob] : blobs)
    {
        load (processor, blob);
        expectValues (processor, before, name);
    }
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (good.getData(), -1);
    expectValues (processor, before, "no data");

    expectHeldSoundPlays ("after the refused blobs");
    expectValues (processor, before, "after processing");
}

TEST_F (State, PartialBlobsLoadWhatTheyHold)
{
    struct Case
    {
        std::string name;
        std::function<void (juce::XmlElement&)> change;
        Values base; // what the load gives, apart from the differences below
        std::vector<std::pair<int, float>> differences;
    };
    constexpr int attack = Param::attack, mix = Param::mix;
    const auto current = calm (live);
    auto loaded = other;
    loaded[Param::engage] = 0.0f;
    // What a state without the parameters added since the first version gives them.
    std::vector<std::pair<int, float>> added;
    for (int k = Param::firstAdded; k < Param::count; ++k)
        added.emplace_back (k, params[(size_t) k].defaultValue);
    const std::vector<Case> cases {
        { "complete", [] (juce::XmlElement&) {}, loaded, {} },
        { "no child for mix",
          [] (juce::XmlElement& xml) { xml.removeChildElement (child (xml, "mix"), true); },
          loaded,
          { { mix, current[mix] } } },
        { "mix without a value",
          [] (juce::XmlElement& xml) { child (xml, "mix")->removeAttribute ("value"); },
          loaded,
          { { mix, 0.7f } } },
        { "values out of range",
          [] (juce::XmlElement& xml) {
              child (xml, "mix")->setAttribute ("value", "7");
              child (xml, "attack")->setAttribute ("value", "-3");
          },
          loaded,
          { { mix, 1.0f }, { attack, 5.0f } } },
        { "a value without a number",
          [] (juce::XmlElement& xml) { child (xml, "attack")->setAttribute ("value", "loud"); },
          loaded,
          { { attack, 5.0f } } },
        { "momentary parameters stored as on",
          [] (juce::XmlElement& xml) {
              for (const char* parameterId : { "engage", "regrab", "panic" })
                  child (xml, parameterId)->setAttribute ("value", 1);
          },
          loaded,
          {} },
        { "an unknown parameter",
          [] (juce::XmlElement& xml) {
              auto* extra = xml.createNewChildElement ("PARAM");
              extra->setAttribute ("id", "volume");
              extra->setAttribute ("value", 0.5);
          },
          loaded,
          {} },
        { "a huge extra attribute",
          [] (juce::XmlElement& xml) {
              child (xml, "x")->setAttribute ("note", juce::String::repeatedString ("x", 1 << 22));
          },
          loaded,
          {} },
        { "a state from before layers, dry, input, undo and bypass",
          [] (juce::XmlElement& xml) {
              for (int k = Param::firstAdded; k < Param::count; ++k)
                  xml.removeChildElement (child (xml, params[(size_t) k].id), true);
          },
          loaded,
          added },
        { "no children at all", [] (juce::XmlElement& xml) { xml.deleteAllChildElements(); }, current, added },
    };

    for (const auto& c : cases)
    {
        HalvoProcessor target;
        target.prepareToPlay (rate, blockSize);
        setAll (target, current);

        auto xml = savedXml (other);
        c.change (*xml);
        load (target, blobOf (*xml));

        auto expected = c.base;
        for (const auto& [index, value] : c.differences)
            expected[(size_t) index] = value;
        expectValues (target, expected, c.name);

        // A load ends any engaged state at the next block and never recaptures.
        target.set ("engage", 1.0f);
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        target.processBlock (silence, midi);
        EXPECT_EQ (target.raw (Param::engage), 0.0f) << c.name;
        EXPECT_FALSE (target.engine.armed.load()) << c.name;
    }
}

TEST_F (State, PresetsSetTheSoundAndLeaveTheRest)
{
    struct Case
    {
        int index, row;
    };
    const Case cases[] = { { 0, 0 },  { 1, 1 }, { 2, 2 }, { 3, 3 },       { 4, 4 },
                           { -1, 0 }, { 5, 4 }, { 7, 4 }, { INT_MIN, 0 }, { INT_MAX, 4 } };

    struct Gestures : juce::AudioProcessorListener
    {
        int begun = 0, ended = 0, changed = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changed; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    };

    for (const auto& c : cases)
    {
        const auto context = "preset " + std::to_string (c.index);
        HalvoProcessor target;
        setAll (target, calm (live));

        Gestures host;
        EXPECT_EQ (target.lastPreset(), -1) << context;
        target.addListener (&host);
        target.preset (c.index);
        target.removeListener (&host);
        EXPECT_EQ (target.lastPreset(), c.row) << context;

        auto expected = calm (live);
        const auto& row = presets[(size_t) c.row];
        for (const auto& setting : row.sound)
            expected[(size_t) setting.param] = setting.value;
        expected[Param::mode] = (float) row.character;
        expectValues (target, expected, context);

        // One gesture per sound control; "mode" is set without one.
        EXPECT_EQ (host.begun, 9) << context;
        EXPECT_EQ (host.ended, 9) << context;
        EXPECT_EQ (host.changed, 10) << context;
    }

    // A held sound keeps sounding through a change of preset.
    sustain();
    processor.preset (3);
    expectHeldSoundPlays ("after a preset");
}

// Hosts see the five factory presets as programs, by name. Choosing one
// loads it as the editor's menu does; the current program is the preset loaded
// last (0 while none has been), and the state is the same whichever it is.
TEST_F (State, FactoryPresetsAreTheHostsPrograms)
{
    setAll (processor, calm (live));
    ASSERT_EQ (processor.getNumPrograms(), (int) presets.size());
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_EQ (processor.getProgramName (i), presets[(size_t) i].name);
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (5), "");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    const auto blobWithoutPreset = save (processor);
    for (const int index : { 3, 1, 4, 0, 2 })
    {
        HalvoProcessor reference;
        setAll (reference, calm (live));
        reference.preset (index);

        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "Mine");
        const auto context = "program " + std::to_string (index);
        EXPECT_EQ (processor.getCurrentProgram(), index) << context;
        EXPECT_EQ (processor.lastPreset(), index) << context;
        EXPECT_EQ (processor.getProgramName (index), presets[(size_t) index].name) << context;
        expectValues (processor, values (reference), context);
    }

    // The menu's choice is the host's current program too.
    processor.preset (1);
    EXPECT_EQ (processor.getCurrentProgram(), 1);

    // No program number in the state: the same settings save the same blob.
    setAll (processor, calm (live));
    EXPECT_EQ (save (processor), blobWithoutPreset);
}

// A load keeps the known parameters (the last child of each, as the tree
// takes it), the parts of the state a later version writes on purpose and
// the root's own properties, and drops everything else, so that junk in a
// loaded state is not written again at every save.
TEST_F (State, JunkInALoadedStateIsDroppedAndNotSavedAgain)
{
    auto clean = savedXml (other);
    clean->setAttribute ("editorScale", 1.5);
    clean->createNewChildElement ("HELD")->setAttribute ("layers", "2 3");

    auto junk = std::make_unique<juce::XmlElement> (*clean);
    child (*junk, "x")->setAttribute ("note", juce::String::repeatedString ("x", 1000));
    child (*junk, "y")->createNewChildElement ("PARAM")->setAttribute ("id", "y");
    child (*junk, "mix")->setAttribute ("value", 0.99);
    // In front of the others (appending one by one would take quadratic time).
    for (int i = 0; i < 20000; ++i)
    {
        auto* element = new juce::XmlElement (i % 4 == 3 ? "NOISE" : "PARAM");
        if (i % 4 == 0)
            element->setAttribute ("id", "junk" + juce::String (i));
        if (i % 4 == 1)
            element->setAttribute ("value", i);
        junk->prependChildElement (element);
    }
    junk->createNewChildElement ("HELD")->setAttribute ("layers", "junk");
    auto* mix = junk->createNewChildElement ("PARAM");
    mix->setAttribute ("id", "mix");
    mix->setAttribute ("value", other[Param::mix]);

    HalvoProcessor fromClean, fromJunk;
    load (fromClean, blobOf (*clean));
    load (fromJunk, blobOf (*junk));
    auto expected = other;
    expected[Param::engage] = expected[Param::regrab] = expected[Param::panic] = 0.0f;
    expectValues (fromJunk, expected, "loaded from junk");

    const auto cleanSave = save (fromClean);
    const auto junkSave = save (fromJunk);
    EXPECT_EQ (junkSave.getSize(), cleanSave.getSize());
    const auto saved = juce::AudioProcessor::getXmlFromBinary (junkSave.getData(), (int) junkSave.getSize());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getNumChildElements(), Param::count + 1);
    EXPECT_EQ (saved->getDoubleAttribute ("editorScale"), 1.5);
    ASSERT_NE (saved->getChildByName ("HELD"), nullptr);
    EXPECT_EQ (saved->getChildByName ("HELD")->getStringAttribute ("layers"), "2 3");
    for (auto* element : saved->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_EQ (element->getNumAttributes(), 2) << element->getStringAttribute ("id");
        EXPECT_EQ (element->getNumChildElements(), 0) << element->getStringAttribute ("id");
    }
}

// What is held, in the "HELD" part, unpacked and packed again.
juce::MemoryBlock unpack (const juce::String& data)
{
    juce::MemoryOutputStream packed;
    juce::Base64::convertFromBase64 (packed, data);
    juce::GZIPDecompressorInputStream zip (new juce::MemoryInputStream (packed.getData(), packed.getDataSize(), false),
                                           true);
    juce::MemoryBlock raw;
    zip.readIntoMemoryBlock (raw);
    return raw;
}

juce::String pack (const juce::MemoryBlock& raw)
{
    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream zip (packed, 9);
        zip.write (raw.getData(), raw.getSize());
    }
    return juce::Base64::toBase64 (packed.getData(), packed.getDataSize());
}

// A state that holds a sound loads it: held again, without an engage, from
// the next hop. One whose "HELD" part cannot be read (of another version,
// not base64, not packed, cut short or too long, packing far more than any
// held sound, or holding counts, levels or bins out of their bounds) loads
// its parameters and is taken as a state without one, as a state of the
// version before layers is: the held sound is killed. Such a part is kept,
// and saved again while nothing is held.
TEST_F (State, AHeldPartThatCannotBeReadIsIgnoredWhileTheParametersLoad)
{
    processor.set ("layer", 1.0f);
    processor.set ("mix", 0.9f);
    sustain();
    const auto blob = save (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("HELD"), nullptr);
    const auto raw = unpack (xml->getChildByName ("HELD")->getStringAttribute ("data"));
    ASSERT_GT (raw.getSize(), 40u);

    auto changed = [&raw] (std::size_t at, const std::vector<unsigned char>& bytes) {
        auto copy = raw;
        for (std::size_t k = 0; k < bytes.size(); ++k)
            copy[at + k] = (char) bytes[k];
        return pack (copy);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto asBytes = [] (float v) {
        std::vector<unsigned char> out (4);
        std::memcpy (out.data(), &v, 4);
        return out;
    };
    juce::MemoryBlock longer (raw);
    longer.append ("x", 1);
    juce::MemoryBlock bomb (1 << 22);
    bomb.fillWith (0);

    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> change;
        bool held;
    };
    const std::vector<Case> cases {
        { "as saved", [] (juce::XmlElement&) {}, true },
        { "no held part", [] (juce::XmlElement& held) { held.setTagName ("GONE"); }, false },
        { "another version", [] (juce::XmlElement& held) { held.setAttribute ("version", 2); }, false },
        { "no version", [] (juce::XmlElement& held) { held.removeAttribute ("version"); }, false },
        { "not base64", [] (juce::XmlElement& held) { held.setAttribute ("data", "#not base64#"); }, false },
        { "not packed",
          [&] (juce::XmlElement& held) {
              held.setAttribute ("data", juce::Base64::toBase64 (raw.getData(), raw.getSize()));
          },
          false },
        { "cut short",
          [&] (juce::XmlElement& held) {
              held.setAttribute ("data", pack (juce::MemoryBlock (raw.getData(), raw.getSize() - 1)));
          },
          false },
        { "a byte too many", [&] (juce::XmlElement& held) { held.setAttribute ("data", pack (longer)); }, false },
        { "4 MB of zeros", [&] (juce::XmlElement& held) { held.setAttribute ("data", pack (bomb)); }, false },
        { "five layers", [&] (juce::XmlElement& held) { held.setAttribute ("data", changed (0, { 5 })); }, false },
        { "an envelope not a number",
          [&] (juce::XmlElement& held) { held.setAttribute ("data", changed (1, asBytes (nan))); },
          false },
        { "an infinite gain",
          [&] (juce::XmlElement& held) { held.setAttribute ("data", changed (6, asBytes (INFINITY))); },
          false },
        { "a region past the last bin",
          [&] (juce::XmlElement& held) {
              held.setAttribute ("data", changed (26, { 0xb8, 0x0b }));
          },
          false },
        { "a frequency above Nyquist",
          [&] (juce::XmlElement& held) { held.setAttribute ("data", changed (34, asBytes (4.0f))); },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig;
        rig.sustain();
        auto copy = std::make_unique<juce::XmlElement> (*xml);
        c.change (*copy->getChildByName ("HELD"));
        const auto state = blobOf (*copy);
        EXPECT_EQ (checkState (state.getData(), (int) state.getSize()).held != nullptr, c.held);
        load (rig.processor, state);
        EXPECT_NEAR (rig.raw ("mix"), 0.9f, 1e-6f);
        rig.amplitude = 0.0f;
        rig.blocks (ProcessorRig::fadeBlocks() + 1);
        EXPECT_EQ (rig.processor.engine.holding.load(), c.held);
        EXPECT_EQ (rig.processor.engine.layers.load(), c.held ? 1 : 0);
        EXPECT_EQ (rig.raw ("engage"), 0.0f);
        float peak = 0.0f;
        for (int i = 0; i < 100; ++i)
            peak = std::max (peak, rig.block());
        EXPECT_EQ (peak > 0.01f, c.held);

        // Nothing held: an unreadable part is saved again as it came.
        const auto again = save (rig.processor);
        const auto saved = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        const auto* part = saved->getChildByName ("HELD");
        if (! c.held && copy->getChildByName ("HELD") != nullptr)
        {
            ASSERT_NE (part, nullptr);
            EXPECT_TRUE (part->isEquivalentTo (copy->getChildByName ("HELD"), false));
        }
        if (c.held)
        {
            ASSERT_NE (part, nullptr);
            EXPECT_EQ (part->getStringAttribute ("version"), "1");
        }
    }
}

// Saves in a row while a sound is held are the same, however far its phases
// have moved between them (the standalone app saves its session twice a
// second, and writes the file only when the state has changed); a change of
// what is held (a layer added, undone, killed) makes the next save anew.
TEST_F (State, SavesInARowAreTheSameUntilWhatIsHeldChanges)
{
    processor.set ("layer", 1.0f);
    sustain();
    blocks (50);
    const auto first = save (processor);
    blocks (50);
    EXPECT_EQ (save (processor), first);

    processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
    blocks (50);
    ASSERT_EQ (processor.engine.layers.load(), 2);
    const auto added = save (processor);
    EXPECT_NE (added, first);
    blocks (50);
    EXPECT_EQ (save (processor), added);

    processor.commandFlags.fetch_or (HalvoProcessor::undoCommand);
    blocks (500);
    ASSERT_EQ (processor.engine.layers.load(), 1);
    EXPECT_NE (save (processor), added);

    processor.commandFlags.fetch_or (HalvoProcessor::panicCommand);
    blocks (2);
    const auto killed = save (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (killed.getData(), (int) killed.getSize());
    EXPECT_EQ (xml->getChildByName ("HELD"), nullptr);
}

// Four layers of white noise, whose every bin sounds and whose peaks are
// everywhere, the most a held sound can need: the state stays below 128 KB
// (the quietest regions left out) and loads back as four layers.
TEST (StateSize, FourLayersOfNoiseStayBelow128Kilobytes)
{
    HalvoProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.set ("layer", 1.0f);
    processor.set ("engage", 1.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    for (int b = 0; b < 400; ++b)
    {
        if (b % 80 == 79)
            processor.commandFlags.fetch_or (HalvoProcessor::recaptureCommand);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        processor.processBlock (buffer, midi);
    }
    ASSERT_EQ (processor.engine.layers.load(), 4);
    const auto blob = save (processor);
    EXPECT_LT (blob.getSize(), 128u * 1024u);

    HalvoProcessor restored;
    restored.prepareToPlay (rate, blockSize);
    load (restored, blob);
    restored.processBlock (buffer, midi);
    EXPECT_EQ (restored.engine.layers.load(), 4);
}

// The one check that the processor and halvo-render make of a blob: a usable
// state with the momentary parameters off, or the reason, in words a user
// can read.
TEST (StateCheck, RefusesWithAReasonOrGivesTheStateToLoad)
{
    auto wrapped = [] (const std::string& text, int length) {
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        blob.writeInt (length);
        blob.write (text.c_str(), text.size() + 1);
        return blob.getMemoryBlock();
    };
    auto xml = savedXml (live);
    child (*xml, "mix")->setAttribute ("value", "1" + juce::String::repeatedString ("0", 5000));
    const auto huge = blobOf (*xml);
    xml->setTagName ("OTHER");
    const auto foreign = blobOf (*xml);
    const std::string looping = "<HALVO_XY><?p?>x</HALVO_XY>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        const char* reason;
    };
    const Case cases[] = {
        { "empty", {}, "not a saved plug-in state" },
        { "text", juce::MemoryBlock ("not a state", 11), "not a saved plug-in state" },
        { "cut short", wrapped (looping, 400), "cut short" },
        { "not plain XML", wrapped (looping, (int) looping.size() + 1), "not the plain XML" },
        { "another root", foreign, "a state of something else (OTHER), not of HALVO XY" },
        { "a number strtod reads as infinite", huge, "parameter 'mix' has a value that is not a finite number" },
    };
    for (const auto& c : cases)
    {
        const auto checked = checkState (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_FALSE (checked.state.isValid()) << c.name;
        EXPECT_TRUE (checked.problem.contains (c.reason)) << c.name << ": " << checked.problem;
    }

    const auto good = blobOf (*savedXml (calm (live)));
    auto withMomentaryOn = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    for (const auto& p : params)
        if (p.momentary)
            child (*withMomentaryOn, p.id)->setAttribute ("value", 1);
    const auto blob = blobOf (*withMomentaryOn);
    const auto checked = checkState (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (checked.problem, "");
    ASSERT_TRUE (checked.state.hasType ("HALVO_XY"));
    for (int k = 0; k < Param::count; ++k)
    {
        const auto value = (float) checked.state.getChildWithProperty ("id", params[(size_t) k].id)["value"];
        EXPECT_NEAR (value, isMomentary (k) ? 0.0f : calm (live)[(size_t) k], 1.0e-4f) << params[(size_t) k].id;
    }
}

/*
 * Checks the processor's parameters as a host, the editor and a saved state meet them. The first
 * tests fix the host order, ranges, defaults, index table and text conversions. The later ones
 * feed in out-of-range values, unknown ids, texts and host values that are not finite, and check
 * that each parameter ends on a finite value within its range. Hosts work in normalised values
 * from 0 to 1, while the tree's raw values are in plain units, so many checks convert between the
 * two.
 */
#include "EditorProbe.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace
{
// The id has to exist, because the result is returned as a reference; the expectation names the id
// that was not found.
juce::RangedAudioParameter& param (HalvoProcessor& p, const char* id)
{
    auto* result = p.tree.getParameter (id);
    EXPECT_NE (result, nullptr) << id;
    return *result;
}
} // namespace

TEST (Parameters, HostOrderNamesRangesAndDefaults)
{
    struct Row
    {
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue;
    };
    // In the order a host sees them.
    const Row rows[] = {
        { "x", "X / Bend", 0, 1, 0.5f },
        { "y", "Y / Bloom", 0, 1, 0.3f },
        { "level", "Sustain level", 0, 1, 0.6f },
        { "harmonics", "Harmonics", 0, 1, 0.15f },
        { "motion", "Motion", 0, 1, 0.2f },
        { "space", "Space", 0, 1, 0.25f },
        { "attack", "Attack (ms)", 5, 500, 60 },
        { "release", "Release (ms)", 50, 5000, 800 },
        { "mix", "Mix", 0, 1, 0.7f },
        { "output", "Output (dB)", -24, 6, 0 },
        { "threshold", "Capture threshold (dB)", -70, -20, -50 },
        { "bend", "Pitch range (semitones)", 0, 24, 12 },
        { "engage", "Sustain / Touch", 0, 1, 0 },
        { "latch", "Latch", 0, 1, 0 },
        { "follow", "Follow input", 0, 1, 0 },
        { "invert", "Invert touch", 0, 1, 0 },
        { "regrab", "Recapture", 0, 1, 0 },
        { "panic", "Panic", 0, 1, 0 },
        { "mode", "Character", 0, 3, 0 },
        { "ccX", "ccX", -1, 127, -1 },
        { "ccY", "ccY", -1, 127, -1 },
        { "ccTouch", "ccTouch", -1, 255, -1 },
        { "ccRegrab", "ccRegrab", -1, 255, -1 },
        { "ccPanic", "ccPanic", -1, 255, -1 },
        { "layer", "Layer", 0, 1, 0 },
        { "dry", "Dry", 0, 2, 0 },
        { "input", "Input", 0, 4, 0 },
        { "ccUndo", "ccUndo", -1, 255, -1 },
        { "bypass", "Bypass", 0, 1, 0 },
        { "trails", "Trails", 0, 1, 1 },
    };

    HalvoProcessor processor;
    const auto& hosted = processor.getParameters();
    // Stops the test on a different count, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ (hosted.size(), (int) std::size (rows));

    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        const auto& row = rows[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hosted[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id) << "host position " << i;
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getNormalisableRange().start, row.minimum) << row.id;
        EXPECT_EQ (p->getNormalisableRange().end, row.maximum) << row.id;
        // The default is stored normalised, so it is converted back to plain units first, and the
        // comparison allows for rounding on the way. The next line checks that a new processor
        // really starts at that value.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue) << row.id;
        EXPECT_FLOAT_EQ (processor.tree.getRawParameterValue (row.id)->load(), row.defaultValue) << row.id;
        EXPECT_EQ (p->getVersionHint(), 1);
    }
}

// Index order is not host order. Index 16 is mode, which hosts see at position 18, while regrab
// and panic have indices 17 and 18 but host positions 16 and 17. Code that turns an index into a
// parameter must therefore go through the id.
TEST (Parameters, IdTableIsInIndexOrder)
{
    EXPECT_STREQ (HalvoProcessor::id (0), "x");
    EXPECT_STREQ (HalvoProcessor::id (12), "engage");
    EXPECT_STREQ (HalvoProcessor::id (16), "mode");
    EXPECT_STREQ (HalvoProcessor::id (17), "regrab");
    EXPECT_STREQ (HalvoProcessor::id (18), "panic");
    EXPECT_STREQ (HalvoProcessor::id (23), "ccPanic");

    HalvoProcessor processor;
    EXPECT_EQ (processor.getParameters()[18], processor.tree.getParameter (HalvoProcessor::id (16)));
}

TEST (Parameters, ValueTextsBothWays)
{
    HalvoProcessor processor;

    struct ToText
    {
        const char* id;
        float value;
        const char* text;
    };
    // The number of decimals depends on the parameter: two for x and output, one for bend, none
    // for attack and threshold. A choice shows its name instead of its number.
    const ToText toText[] = {
        { "x", 0.5f, "0.50" },        { "output", 0.0f, "0.00" },     { "output", -24.0f, "-24.00" },
        { "attack", 60.0f, "60" },    { "threshold", -50.0f, "-50" }, { "bend", 12.5f, "12.5" },
        { "mode", 3.0f, "Fracture" }, { "ccTouch", 188.0f, "188" },
    };
    for (const auto& k : toText)
    {
        auto& p = param (processor, k.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (k.value), 100), k.text) << k.id;
    }

    struct FromText
    {
        const char* id;
        const char* text;
        float value;
    };
    // Out-of-range numbers are clamped, so "900" gives attack its maximum of 500. A text without a
    // number counts as 0 and is then clamped: "fast" becomes 5, the lowest attack, and "loud"
    // becomes -20, the highest threshold. Words after a number are ignored.
    const FromText fromText[] = {
        { "attack", "250", 250.0f },     { "attack", "900", 500.0f }, { "attack", "fast", 5.0f },
        { "threshold", "loud", -20.0f }, { "output", "none", 0.0f },  { "bend", "7 semitones", 7.0f },
    };
    for (const auto& k : fromText)
    {
        auto& p = param (processor, k.id);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValueForText (k.text)), k.value) << k.id << " '" << k.text << "'";
    }
}

TEST (Parameters, SetClampsToRangeAndIgnoresUnknownIds)
{
    HalvoProcessor processor;
    // Values are given in plain units, so 200 stops at 127 and, on the next line, -5 stops at -1.
    processor.set ("ccX", 200.0f);
    processor.set ("ccTouch", -5.0f);
    processor.set ("mode", 2.0f);
    processor.set ("latch", 1.0f);
    processor.set ("nonsense", 1.0f);
    processor.set ("", 1.0f);

    EXPECT_EQ (processor.tree.getRawParameterValue ("ccX")->load(), 127.0f);
    EXPECT_EQ (processor.tree.getRawParameterValue ("ccTouch")->load(), -1.0f);
    EXPECT_EQ (processor.tree.getRawParameterValue ("mode")->load(), 2.0f);
    EXPECT_EQ (processor.tree.getRawParameterValue ("latch")->load(), 1.0f);
    // Setting an unknown id must not add a parameter either.
    EXPECT_EQ (processor.getParameters().size(), Param::count);
}

namespace
{
// What JUCE's number reader makes of these is no finite number ("nan" and
// "nano" read as not a number, "inf" and "1e999" as infinite).
const char* const notFinite[] = { "nan", "NaN", "nano", "inf", "-inf", "1e999", "-1e999", "infinity" };

// What a text without a number gives: 0, clamped by the range.
float zeroIn (const juce::RangedAudioParameter& p)
{
    // For example, 0 stays 0 for output, but becomes 5 for attack and -20 for threshold.
    return juce::jlimit (p.getNormalisableRange().start, p.getNormalisableRange().end, 0.0f);
}
} // namespace

// Such a text counts as one without a number, in a host's text entry.
TEST (Parameters, TextsThatAreNoFiniteNumberCountAsZero)
{
    HalvoProcessor processor;
    for (const auto& row : params)
    {
        auto& p = param (processor, row.id);
        for (const auto* text : notFinite)
        {
            const float v = p.getValueForText (text);
            ASSERT_TRUE (std::isfinite (v)) << row.id << " '" << text << "'";
            // The other kinds only have to give a finite value here; what they make of such a text
            // is left open.
            if (row.kind == Param::Kind::floating)
            {
                EXPECT_FLOAT_EQ (p.convertFrom0to1 (v), zeroIn (p)) << row.id << " '" << text << "'";
            }
        }
    }
}

// And in the editor's twelve value boxes, typed into as a person types: a
// slider's text box is a label whose change the slider takes as its value.
TEST_F (EditorFixture, ValueBoxesTakeTextsThatAreNoFiniteNumberAsZero)
{
    std::vector<juce::Slider*> sliders {
        &probe.xSlider(), &probe.ySlider(), &probe.thresholdSlider(), &probe.bendSlider()
    };
    for (int i = 0; i < 8; ++i)
        sliders.push_back (&probe.knob (i));

    for (const auto* text : notFinite)
        for (auto* slider : sliders)
        {
            // Where the range reaches above 0, the maximum differs from the expected result, so a
            // text that was simply ignored would be noticed.
            slider->setValue (slider->getMaximum(), juce::sendNotificationSync);
            juce::Label* box = nullptr;
            // The slider has no public access to its text box, so it is searched for among the
            // children.
            for (auto* child : slider->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    box = label;
            ASSERT_NE (box, nullptr);
            // The synchronous notification makes the slider take the text before its value is read
            // on the next line.
            box->setText (text, juce::sendNotificationSync);
            EXPECT_EQ (slider->getValue(), juce::jlimit (slider->getMinimum(), slider->getMaximum(), 0.0)) << text;
        }

    // The sliders were checked above; this shows that the values also reached the parameters
    // behind them.
    for (const auto& row : params)
        if (row.kind == Param::Kind::floating)
        {
            auto& p = param (processor, row.id);
            EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValue()), zeroIn (p)) << row.id;
        }
}

// A host can send any normalised value. One that is no finite number keeps
// every kind of parameter where it was, and a state saved afterwards holds
// only numbers and loads back whole, into another processor too.
TEST (Parameters, NonFiniteHostValuesKeepTheCurrentValue)
{
    HalvoProcessor processor;
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.7f);
    std::vector<float> before;
    // Read back instead of assumed to be 0.7, because a stepped parameter can settle on a nearby
    // step: 0.7 of mode's range 0 to 3 is 2.1, which is no whole choice.
    for (auto* p : processor.getParameters())
        before.push_back (p->getValue());

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const float hostile : { nan, inf, -inf })
        for (auto* p : processor.getParameters())
        {
            // Both ways in are tried: the first also informs listeners, the second sets the value
            // directly.
            p->setValueNotifyingHost (hostile);
            p->setValue (hostile);
        }

    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        // A stored NaN would fail here as well, since NaN is not equal to anything, itself
        // included. The raw value is checked separately because the tree keeps its own copy for
        // the processor to read.
        EXPECT_EQ (p->getValue(), before[(size_t) i]) << p->paramID;
        EXPECT_EQ (processor.tree.getRawParameterValue (p->paramID)->load(), p->convertFrom0to1 (before[(size_t) i]))
            << p->paramID;
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // strtod understands "nan" and "inf", so a non-finite value written into the state would be
    // caught here.
    for (auto* child : xml->getChildIterator())
        EXPECT_TRUE (std::isfinite (std::strtod (child->getStringAttribute ("value").toRawUTF8(), nullptr)))
            << child->getStringAttribute ("id") << " = " << child->getStringAttribute ("value");

    HalvoProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int k = 0; k < Param::count; ++k)
    {
        const auto* id = HalvoProcessor::id (k);
        // Momentary parameters must come back as 0 even though 0.7 was sent to them before saving;
        // the others must match the saved processor. The table and id() share the same index
        // order, which lets k serve for both.
        const float expected = params[(size_t) k].momentary ? 0.0f : processor.tree.getRawParameterValue (id)->load();
        EXPECT_EQ (restored.tree.getRawParameterValue (id)->load(), expected) << id;
    }
}

// The controller assignments are settings, not sound: hosts offer no
// automation lane for them. Everything else is automatable.
TEST (Parameters, OnlyTheAssignmentsAreNotAutomatable)
{
    HalvoProcessor processor;
    // The equality works in both directions: an integer parameter that is automatable fails, and
    // so does one of another kind that is not.
    for (const auto& row : params)
        EXPECT_EQ (param (processor, row.id).isAutomatable(), row.kind != Param::Kind::integer) << row.id;
}

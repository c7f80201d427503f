#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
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
    };

    HalvoProcessor processor;
    const auto& hosted = processor.getParameters();
    ASSERT_EQ (hosted.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        const auto& row = rows[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hosted[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id) << "host position " << i;
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getNormalisableRange().start, row.minimum) << row.id;
        EXPECT_EQ (p->getNormalisableRange().end, row.maximum) << row.id;
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue) << row.id;
        EXPECT_FLOAT_EQ (processor.tree.getRawParameterValue (row.id)->load(), row.defaultValue) << row.id;
        EXPECT_EQ (p->getVersionHint(), 1);
    }
}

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
    EXPECT_EQ (processor.getParameters().size(), 24);
}

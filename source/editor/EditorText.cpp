/*
 * Turns parameter, engine and MIDI values into the strings the editor displays. The functions keep
 * no state and paint nothing: a caller passes current values and gets a finished text back.
 * Numbers go through valueText, so rounding and the treatment of zero agree between the hold line
 * and the range captions. The engine's values are atomics loaded one by one, so a text can mix two
 * neighbouring moments.
 */
#include "EditorText.h"

#include <cmath>

juce::String valueText (float value, int decimals)
{
    // A host may leave a parameter that is not a number; it has no digits.
    if (! std::isfinite (value))
        return "--";
    // With one decimal the unit is 10: 2.37 becomes 23.7, rounds to 24 and reads "2.4".
    const double unit = std::pow (10.0, decimals);
    double rounded = std::round ((double) value * unit) / unit;
    // -0.0 compares equal to 0: both become a zero without a sign.
    if (rounded == 0.0)
        rounded = 0.0;
    if (decimals > 0)
        return juce::String (rounded, decimals);
    return juce::String ((juce::int64) rounded);
}

int boxDecimals (Param::Index index)
{
    if (index == Param::output || index == Param::threshold)
        return 1;
    return params[(size_t) index].decimals;
}

juce::String statusText (bool engaged, bool bypassed, const HalvoEngine& engine)
{
    // Bypassed, nothing is captured and the held sound only rings out.
    if (bypassed)
        return "BYPASSED";
    if (engine.armed.load())
        return "ARMED / PLAY A NOTE";
    if (engaged && engine.holding.load())
        return "SUSTAINING";
    // 0.01 is about -40 dB; holdLine uses the same limit, so both lines drop a fading release
    // together.
    if (engine.envelope.load() > 0.01f)
        return "RELEASING";
    return "READY TO CAPTURE";
}

juce::String holdLine (bool engaged, const HalvoEngine& engine)
{
    if (! engine.holding.load() || ! (engaged || engine.envelope.load() > 0.01f))
        return {};
    return "HOLD AGE  " + valueText (engine.holdSeconds.load(), 1) + " s    /    BEND  "
        + valueText (engine.bendSemitones.load(), 1) + " st";
}

juce::String hintText (bool latch)
{
    return latch ? "TAP PAD TO LATCH / TAP AGAIN TO RELEASE" : "HOLD THE PAD TO CAPTURE / RELEASE FOR THE TAIL";
}

juce::String midiLine (int number, int value)
{
    if (number < 0)
        return "MIDI: waiting. Learn X, Y, then Touch.";
    // Notes are stored 128 higher than controllers: 188 reads "NOTE 60", 74 reads "CC 74".
    const bool note = number > 127;
    return juce::String ("MIDI RECEIVED: ") + (note ? "NOTE " : "CC ") + juce::String (note ? number - 128 : number)
        + "  /  " + juce::String (value);
}

juce::String learnText (const juce::String& name, float assignment, bool listening)
{
    if (listening)
        return "LISTENING: " + name;

    const int n = (int) assignment;
    juce::String suffix;
    if (n >= 128)
        suffix = " / N" + juce::String (n - 128);
    else if (n >= 0)
        suffix = " / CC" + juce::String (n);
    return "LEARN " + name + suffix;
}

juce::String rangeText (char sign, float bend)
{
    const auto range = valueText (bend, boxDecimals (Param::bend));
    // The sign depends on the rounded text, not on bend, so a range too small for the shown
    // decimals gets none.
    const bool none = range.getDoubleValue() == 0.0;
    return (none ? juce::String() : juce::String::charToString (sign)) + range + " SEMITONES";
}

juce::String presetText (const juce::String& name, bool changed)
{
    return changed ? name + " *" : name;
}

juce::String scaleText (float scale)
{
    return juce::String (juce::roundToInt (scale * 100.0f)) + " %";
}

juce::String versionText()
{
    return juce::String (JucePlugin_VersionString) + " / SPECTRAL SUSTAIN";
}

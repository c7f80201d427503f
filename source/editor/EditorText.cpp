#include "EditorText.h"

juce::String statusText (bool engaged, const HalvoEngine& engine)
{
    if (engine.armed.load())
        return "ARMED / PLAY A NOTE";
    if (engaged && engine.holding.load())
        return "SUSTAINING";
    if (engine.envelope.load() > 0.01f)
        return "RELEASING";
    return "READY TO CAPTURE";
}

juce::String holdLine (float holdSeconds, float bendSemitones)
{
    return "HOLD AGE  " + juce::String (holdSeconds, 1) + " s    /    BEND  " + juce::String (bendSemitones, 1) + " st";
}

juce::String hintText (bool latch)
{
    return latch ? "TAP PAD TO LATCH / TAP AGAIN TO RELEASE" : "HOLD THE PAD TO CAPTURE / RELEASE FOR THE TAIL";
}

juce::String midiLine (int number, int value)
{
    if (number < 0)
        return "MIDI: waiting. Learn X, Y, then Touch.";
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
    return juce::String::charToString (sign) + juce::String ((int) bend) + " SEMITONES";
}

juce::String versionText()
{
    return juce::String (JucePlugin_VersionString) + " / SPECTRAL SUSTAIN";
}

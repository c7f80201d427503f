#include "PluginProcessor.h"

#include "StateText.h"
#include "editor/HalvoEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
struct FloatParameter
{
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    int decimals;
};

// The twelve continuous parameters, at indices 0 to 11 of the id table.
constexpr std::array<FloatParameter, 12> floatParameters { {
    { "X / Bend", 0.0f, 1.0f, 0.5f, 2 },
    { "Y / Bloom", 0.0f, 1.0f, 0.3f, 2 },
    { "Sustain level", 0.0f, 1.0f, 0.6f, 2 },
    { "Harmonics", 0.0f, 1.0f, 0.15f, 2 },
    { "Motion", 0.0f, 1.0f, 0.2f, 2 },
    { "Space", 0.0f, 1.0f, 0.25f, 2 },
    { "Attack (ms)", 5.0f, 500.0f, 60.0f, 0 },
    { "Release (ms)", 50.0f, 5000.0f, 800.0f, 0 },
    { "Mix", 0.0f, 1.0f, 0.7f, 2 },
    { "Output (dB)", -24.0f, 6.0f, 0.0f, 2 },
    { "Capture threshold (dB)", -70.0f, -20.0f, -50.0f, 0 },
    { "Pitch range (semitones)", 0.0f, 24.0f, 12.0f, 0 },
} };

struct Preset
{
    std::array<float, 9> values; // x, y, level, harmonics, motion, space, attack, release, mix
    int mode;
};

constexpr std::array<Preset, 5> presets { {
    { { 0.5f, 0.12f, 0.6f, 0.05f, 0.05f, 0.12f, 45.0f, 750.0f, 0.8f }, 0 },
    { { 0.5f, 0.65f, 0.6f, 0.35f, 0.2f, 0.65f, 120.0f, 1800.0f, 0.85f }, 1 },
    { { 0.5f, 0.55f, 0.7f, 0.15f, 0.7f, 0.45f, 80.0f, 1500.0f, 0.85f }, 2 },
    { { 0.5f, 0.8f, 0.65f, 0.25f, 0.65f, 0.25f, 15.0f, 350.0f, 0.9f }, 3 },
    { { 0.25f, 0.5f, 0.7f, 0.2f, 0.25f, 0.8f, 200.0f, 3000.0f, 0.9f }, 1 },
} };

bool isMomentaryOrEngage (const juce::String& parameterId)
{
    return parameterId == "engage" || parameterId == "regrab" || parameterId == "panic";
}
} // namespace

HalvoProcessor::HalvoProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Guitar", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , tree (*this, nullptr, "HALVO_XY", layout())
{
    for (int k = 0; k < parameterCount; ++k)
    {
        rawValue[(size_t) k] = tree.getRawParameterValue (id (k));
        parameter[(size_t) k] = tree.getParameter (id (k));
    }
}

const char* HalvoProcessor::id (int index)
{
    static const char* const ids[parameterCount] = {
        "x",    "y",      "level",     "harmonics", "motion", "space",   "attack",   "release",
        "mix",  "output", "threshold", "bend",      "engage", "latch",   "follow",   "invert",
        "mode", "regrab", "panic",     "ccX",       "ccY",    "ccTouch", "ccRegrab", "ccPanic"
    };
    return ids[index];
}

juce::AudioProcessorValueTreeState::ParameterLayout HalvoProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;

    auto addFloat = [&result] (const char* parameterId, const FloatParameter& p) {
        const int decimals = p.decimals;
        auto attributes =
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([decimals] (float value, int) { return juce::String (value, decimals); })
                .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });
        result.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { parameterId, 1 },
            p.name,
            juce::NormalisableRange<float> (p.minimum, p.maximum, 0.0f, 1.0f),
            p.defaultValue,
            attributes));
    };

    for (size_t k = 0; k < floatParameters.size(); ++k)
        addFloat (id ((int) k), floatParameters[k]);

    for (const juce::String boolId : { "engage", "latch", "follow", "invert", "regrab", "panic" })
    {
        const char* name = "Panic";
        if (boolId == "engage")
            name = "Sustain / Touch";
        else if (boolId == "latch")
            name = "Latch";
        else if (boolId == "follow")
            name = "Follow input";
        else if (boolId == "invert")
            name = "Invert touch";
        else if (boolId == "regrab")
            name = "Recapture";
        result.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { boolId, 1 }, name, false));
    }

    juce::StringArray characterNames;
    for (const auto& character : characters)
        characterNames.add (character.name);
    result.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Character", characterNames, 0));

    for (const juce::String intId : { "ccX", "ccY", "ccTouch", "ccRegrab", "ccPanic" })
    {
        const int maximum = (intId == "ccX" || intId == "ccY") ? 127 : 255;
        result.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { intId, 1 }, intId, -1, maximum, -1));
    }

    return result;
}

const juce::String HalvoProcessor::getName() const
{
    return "HALVO XY";
}

void HalvoProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate);
    touchDown = regrabDown = panicDown = false;
    regrabParamOn = panicParamOn = false;
    setLatencySamples (0);
}

void HalvoProcessor::releaseResources() {}

float HalvoProcessor::raw (int index) const
{
    return rawValue[(size_t) index]->load();
}

void HalvoProcessor::setPlain (int index, float value)
{
    auto* p = parameter[(size_t) index];
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void HalvoProcessor::setEngage (bool on)
{
    setPlain (engageIndex, on ? 1.0f : 0.0f);
}

void HalvoProcessor::set (const juce::String& parameterId, float value)
{
    if (auto* p = tree.getParameter (parameterId))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

HalvoEngine::Controls HalvoProcessor::controls() const
{
    // A host can send a normalised value that is not a number, and the
    // parameter keeps it as it is. Such a value counts as the parameter's
    // default, so that it never glides into the engine's state.
    auto value = [this] (int index) {
        const float v = raw (index);
        if (std::isfinite (v))
            return v;
        const auto* p = parameter[(size_t) index];
        return p->convertFrom0to1 (p->getDefaultValue());
    };

    HalvoEngine::Controls c;
    c.x = value (0);
    c.y = value (1);
    c.level = value (2);
    c.harmonics = value (3);
    c.motion = value (4);
    c.space = value (5);
    c.attack = value (6);
    c.release = value (7);
    c.mix = value (8);
    c.output = value (9);
    c.threshold = value (10);
    c.bend = value (11);
    c.engage = value (engageIndex) > 0.5f;
    c.follow = value (followIndex) > 0.5f;
    c.mode = static_cast<int> (value (modeIndex));
    return c;
}

void HalvoProcessor::execute (int command)
{
    if ((command & panicCommand) != 0)
    {
        setEngage (false);
        engine.panic();
    }
    else if ((command & recaptureCommand) != 0)
    {
        setEngage (true);
        engine.arm();
    }
}

void HalvoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    if (stateLoaded.exchange (false))
    {
        engine.panic();
        touchDown = regrabDown = panicDown = false;
        setEngage (false);
    }

    execute (commandFlags.exchange (0));

    const bool regrabOn = raw (regrabIndex) > 0.5f;
    const bool panicOn = raw (panicIndex) > 0.5f;
    if (regrabOn && ! regrabParamOn)
    {
        setEngage (true);
        engine.arm();
    }
    if (panicOn && ! panicParamOn)
    {
        setEngage (false);
        engine.panic();
    }
    regrabParamOn = regrabOn;
    panicParamOn = panicOn;

    auto snapshot = controls();

    const int channels = buffer.getNumChannels();
    if (channels == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (channels > 1 ? 1 : 0);

    auto event = midiMessages.cbegin();
    const auto end = midiMessages.cend();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        for (; event != end && (*event).samplePosition <= i; ++event)
        {
            const auto metadata = *event;
            const auto status = metadata.numBytes > 0 ? metadata.data[0] : 0;
            if ((status >= 0x80 && status <= 0x9f) || (status >= 0xb0 && status <= 0xbf))
                midi (juce::MidiMessage (metadata.data, metadata.numBytes, metadata.samplePosition));
            snapshot = controls();
        }

        const auto out = engine.process ({ left[i], right[i] }, snapshot);
        left[i] = out[0];
        if (channels > 1)
            right[i] = out[1];
    }

    midiMessages.clear();
}

void HalvoProcessor::midi (const juce::MidiMessage& message)
{
    // A note or control change cut short has no number or value to act on.
    if (message.getRawDataSize() < 3)
        return;

    int number = 0;
    int value = 0;
    bool on = false;

    if (message.isController())
    {
        number = message.getControllerNumber();
        value = message.getControllerValue();
        on = value > 0;
    }
    else if (message.isNoteOn())
    {
        number = 128 + message.getNoteNumber();
        value = 127;
        on = true;
    }
    else if (message.isNoteOff())
    {
        number = 128 + message.getNoteNumber();
    }
    else
    {
        return;
    }

    lastMidiNumber = number;
    lastMidiValue = value;

    auto assigned = [this, number] (int index) { return static_cast<int> (raw (index)) == number; };

    const int slot = learnSlot.load();
    if (slot >= 1)
    {
        const int own = ccXIndex - 1 + slot;
        bool taken = false;
        for (int index = ccXIndex; index < parameterCount; ++index)
            taken = taken || (index != own && assigned (index));

        const bool refused = taken || (number >= 128 && slot <= 2);
        if (! refused)
        {
            setPlain (own, (float) number);
            learnSlot = 0;

            // The teaching message only records its on flag (for touch the
            // raw flag, before inversion), so that the next change of that
            // controller or key is a true edge.
            if (slot == 3)
                touchDown = on;
            else if (slot == 4)
                regrabDown = on;
            else if (slot == 5)
                panicDown = on;
            if (slot >= 3)
                return;
        }
    }

    if (assigned (ccXIndex))
        setPlain (0, (float) value / 127.0f);

    if (assigned (ccXIndex + 1))
        setPlain (1, (float) value / 127.0f);

    if (assigned (ccXIndex + 2))
    {
        const bool pressed = on != (raw (invertIndex) > 0.5f);
        const bool latch = raw (latchIndex) > 0.5f;
        if (! latch)
            setEngage (pressed);
        else if (pressed && ! touchDown)
            setEngage (! (raw (engageIndex) > 0.5f));
        touchDown = pressed;
    }

    if (assigned (ccXIndex + 3))
    {
        if (on && ! regrabDown)
        {
            setEngage (true);
            engine.arm();
        }
        regrabDown = on;
    }

    if (assigned (ccXIndex + 4))
    {
        if (on && ! panicDown)
        {
            setEngage (false);
            engine.panic();
        }
        panicDown = on;
    }
}

double HalvoProcessor::getTailLengthSeconds() const
{
    return 15.0;
}

bool HalvoProcessor::acceptsMidi() const
{
    return true;
}

bool HalvoProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* HalvoProcessor::createEditor()
{
    return new HalvoEditor (*this);
}

bool HalvoProcessor::hasEditor() const
{
    return true;
}

int HalvoProcessor::getNumPrograms()
{
    return 1;
}

int HalvoProcessor::getCurrentProgram()
{
    return 0;
}

void HalvoProcessor::setCurrentProgram (int) {}

const juce::String HalvoProcessor::getProgramName (int)
{
    return {};
}

void HalvoProcessor::changeProgramName (int, const juce::String&) {}

void HalvoProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = tree.copyState();
    for (auto child : state)
        if (isMomentaryOrEngage (child.getProperty ("id").toString()))
            child.setProperty ("value", false, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void HalvoProcessor::setStateInformation (const void* data, int size)
{
    // The blob's header gives the length of its text. A blob cut short may
    // still parse (a cut just after the root's name reads as an empty root),
    // so one shorter than its header says is refused here, as is a text that
    // is not plain XML, which the parser may not survive. The text checked is
    // the one the parser will read: the length the header gives, which may end
    // inside a character that the bytes after it complete.
    if (data == nullptr || size < 8)
        return;
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length > (juce::uint32) (size - 8) || ! isPlainXml (static_cast<const char*> (data) + 8, (int) length))
        return;

    const auto xml = getXmlFromBinary (data, size);
    if (xml == nullptr || ! xml->hasTagName ("HALVO_XY"))
        return;

    // JUCE reads a digit string too long for a double as a finite number;
    // strtod reads it as infinite.
    auto finite = [] (const juce::var& value) {
        return std::isfinite (static_cast<double> (value))
            && std::isfinite (std::strtod (value.toString().toRawUTF8(), nullptr));
    };

    auto state = juce::ValueTree::fromXml (*xml);
    for (auto child : state)
    {
        if (! finite (child.getProperty ("value")))
            return;
        if (isMomentaryOrEngage (child.getProperty ("id").toString()))
            child.setProperty ("value", false, nullptr);
    }

    // The tree would return a parameter that has no child to its default;
    // a child holding its current value keeps it as it is.
    for (int k = 0; k < parameterCount; ++k)
        if (! state.getChildWithProperty ("id", id (k)).isValid())
            state.appendChild (juce::ValueTree ("PARAM", { { "id", id (k) }, { "value", raw (k) } }), nullptr);

    tree.replaceState (state);
    stateLoaded = true;
}

void HalvoProcessor::preset (int index)
{
    const auto& row = presets[(size_t) std::clamp (index, 0, (int) presets.size() - 1)];

    for (size_t k = 0; k < row.values.size(); ++k)
    {
        auto* p = parameter[k];
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (row.values[k]));
        p->endChangeGesture();
    }

    setPlain (modeIndex, (float) row.mode);
}

bool HalvoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvoProcessor();
}

#include "PluginProcessor.h"

#include "Presets.h"
#include "SavedState.h"
#include "editor/HalvoEditor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
juce::StringArray characterNames()
{
    juce::StringArray names;
    for (const auto& character : characters)
        names.add (character.name);
    return names;
}

// Fills the control record's field that row k feeds, if any. The rows are
// known at compile time, so the snapshot costs what one written out by hand
// does.
template <std::size_t k, typename Read>
void feed (HalvoEngine::Controls& c, const Read& read)
{
    constexpr auto to = params[k].feed;
    if constexpr (to.number != nullptr)
        c.*to.number = read ((Param::Index) k);
    else if constexpr (to.flag != nullptr)
        c.*to.flag = read ((Param::Index) k) > 0.5f;
    else if constexpr (to.index != nullptr)
        c.*to.index = static_cast<int> (read ((Param::Index) k));
}

template <typename Read, std::size_t... k>
void fill (HalvoEngine::Controls& c, const Read& read, std::index_sequence<k...>)
{
    (feed<k> (c, read), ...);
}
} // namespace

HalvoProcessor::HalvoProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Guitar", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , tree (*this, nullptr, "HALVO_XY", layout())
{
    for (int k = 0; k < Param::count; ++k)
    {
        rawValue[(size_t) k] = tree.getRawParameterValue (id (k));
        parameter[(size_t) k] = tree.getParameter (id (k));
    }
}

const char* HalvoProcessor::id (int index)
{
    return params[(size_t) index].id;
}

juce::AudioProcessorValueTreeState::ParameterLayout HalvoProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;

    for (const auto index : hostOrder)
    {
        const auto& p = params[(size_t) index];
        const juce::ParameterID parameterId { p.id, 1 };
        switch (p.kind)
        {
            case Param::Kind::floating:
            {
                const int decimals = p.decimals;
                auto attributes =
                    juce::AudioParameterFloatAttributes()
                        .withStringFromValueFunction (
                            [decimals] (float value, int) { return juce::String (value, decimals); })
                        .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });
                result.add (std::make_unique<juce::AudioParameterFloat> (
                    parameterId,
                    p.name,
                    juce::NormalisableRange<float> (p.minimum, p.maximum, 0.0f, 1.0f),
                    p.defaultValue,
                    attributes));
                break;
            }
            case Param::Kind::toggle:
                result.add (std::make_unique<juce::AudioParameterBool> (parameterId, p.name, p.defaultValue > 0.5f));
                break;
            case Param::Kind::choice:
                result.add (std::make_unique<juce::AudioParameterChoice> (
                    parameterId, p.name, characterNames(), (int) p.defaultValue));
                break;
            case Param::Kind::integer:
                result.add (std::make_unique<juce::AudioParameterInt> (
                    parameterId, p.name, (int) p.minimum, (int) p.maximum, (int) p.defaultValue));
                break;
        }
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
    midi.reset();
    regrabParamOn = panicParamOn = false;
    setLatencySamples (0);
}

void HalvoProcessor::releaseResources() {}

float HalvoProcessor::raw (Param::Index index) const
{
    return rawValue[(size_t) index]->load();
}

void HalvoProcessor::setPlain (Param::Index index, float value)
{
    auto* p = parameter[(size_t) index];
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void HalvoProcessor::recapture()
{
    setPlain (Param::engage, 1.0f);
    engine.arm();
}

void HalvoProcessor::kill()
{
    setPlain (Param::engage, 0.0f);
    engine.panic();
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
    auto value = [this] (Param::Index index) {
        const float v = raw (index);
        if (std::isfinite (v))
            return v;
        const auto* p = parameter[(size_t) index];
        return p->convertFrom0to1 (p->getDefaultValue());
    };

    HalvoEngine::Controls c;
    fill (c, value, std::make_index_sequence<Param::count>());
    return c;
}

void HalvoProcessor::execute (int command)
{
    if ((command & panicCommand) != 0)
        kill();
    else if ((command & recaptureCommand) != 0)
        recapture();
}

void HalvoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    if (stateLoaded.exchange (false))
    {
        midi.reset();
        kill();
    }

    execute (commandFlags.exchange (0));

    // "regrab" and "panic" act on their rising edges.
    const bool regrabOn = raw (Param::regrab) > 0.5f;
    const bool panicOn = raw (Param::panic) > 0.5f;
    if (regrabOn && ! regrabParamOn)
        recapture();
    if (panicOn && ! panicParamOn)
        kill();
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
                midi.handle (juce::MidiMessage (metadata.data, metadata.numBytes, metadata.samplePosition));
            snapshot = controls();
        }

        const auto out = engine.process ({ left[i], right[i] }, snapshot);
        left[i] = out[0];
        if (channels > 1)
            right[i] = out[1];
    }

    midiMessages.clear();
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
    switchOffMomentary (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void HalvoProcessor::setStateInformation (const void* data, int size)
{
    auto state = checkState (data, size).state;
    if (! state.isValid())
        return;

    // The tree would return a parameter that has no child to its default;
    // a child holding its current value keeps it as it is.
    for (int k = 0; k < Param::count; ++k)
        if (! state.getChildWithProperty ("id", id (k)).isValid())
            state.appendChild (juce::ValueTree ("PARAM", { { "id", id (k) }, { "value", raw ((Param::Index) k) } }),
                               nullptr);

    tree.replaceState (state);
    stateLoaded = true;
}

void HalvoProcessor::preset (int index)
{
    const int clamped = std::clamp (index, 0, (int) presets.size() - 1);
    const auto& row = presets[(size_t) clamped];

    for (const auto& setting : row.sound)
    {
        auto* p = parameter[(size_t) setting.param];
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (setting.value));
        p->endChangeGesture();
    }

    setPlain (Param::mode, (float) row.character);
    loadedPreset = clamped;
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

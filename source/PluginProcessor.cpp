#include "PluginProcessor.h"

#include "HeldState.h"
#include "Presets.h"
#include "SavedState.h"
#include "editor/HalvoEditor.h"

#include <algorithm>
#include <utility>

namespace
{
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
        parameter[(size_t) k] = static_cast<HalvoParameter*> (tree.getParameter (id (k)));
}

const char* HalvoProcessor::id (int index)
{
    return params[(size_t) index].id;
}

juce::AudioProcessorValueTreeState::ParameterLayout HalvoProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (const auto index : hostOrder)
        result.add (std::make_unique<HalvoParameter> (params[(size_t) index]));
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
    return parameter[(size_t) index]->plain();
}

void HalvoProcessor::setPlain (Param::Index index, float value)
{
    changes.set (index, value);
}

bool HalvoProcessor::onAudioThread() const
{
    return audioThread.load() == std::this_thread::get_id();
}

void HalvoProcessor::tellChanges()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        changes.tell();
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

void HalvoProcessor::undoLayer()
{
    engine.undoLayer();
}

void HalvoProcessor::set (const juce::String& parameterId, float value)
{
    if (auto* p = static_cast<HalvoParameter*> (tree.getParameter (parameterId)))
    {
        tellChanges();
        p->forgetEcho();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
}

HalvoEngine::Controls HalvoProcessor::controls() const
{
    HalvoEngine::Controls c;
    fill (
        c, [this] (Param::Index index) { return raw (index); }, std::make_index_sequence<Param::count>());
    return c;
}

void HalvoProcessor::execute (int command)
{
    if ((command & panicCommand) != 0)
        kill();
    else if ((command & recaptureCommand) != 0)
        recapture();
    if ((command & undoCommand) != 0)
        undoLayer();
}

void HalvoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    run (buffer, midiMessages, false);
}

void HalvoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    run (buffer, midiMessages, true);
}

void HalvoProcessor::run (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    audioThread = std::this_thread::get_id();

    // A save that finds no block running reads the engine itself, and keeps
    // what it read only if no block began meanwhile.
    struct Edges
    {
        explicit Edges (std::atomic<std::uint32_t>& c) : count (c) { ++count; }
        ~Edges() { ++count; }
        std::atomic<std::uint32_t>& count;
    } edges (blockEdges);

    exchangeHeld();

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

    const auto take = [this, bypassed] {
        auto c = controls();
        c.bypass = c.bypass || bypassed;
        return c;
    };
    auto snapshot = take();

    const int channels = buffer.getNumChannels();
    if (channels == 0)
        return;

    // A mono guitar feeds both sides; every output channel is written. The
    // channels past the inputs may hold anything when they come in.
    const int inputs = std::min (getTotalNumInputChannels(), channels);
    const int outputs = std::min (getTotalNumOutputChannels(), channels);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (channels > 1 ? 1 : 0);

    auto event = midiMessages.cbegin();
    const auto end = midiMessages.cend();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        for (; event != end && (*event).samplePosition <= i; ++event)
        {
            const auto metadata = *event;
            if (MidiControl::readable (metadata.data, metadata.numBytes))
                midi.handle (juce::MidiMessage (metadata.data, metadata.numBytes, metadata.samplePosition));
            snapshot = take();
        }

        const float inLeft = inputs > 0 ? left[i] : 0.0f;
        const float inRight = inputs > 1 ? right[i] : inLeft;
        const auto out = engine.process ({ inLeft, inRight }, snapshot);
        left[i] = out[0];
        if (outputs > 1)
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
    return (int) presets.size();
}

int HalvoProcessor::getCurrentProgram()
{
    return std::max (lastPreset(), 0);
}

void HalvoProcessor::setCurrentProgram (int index)
{
    if (! onAudioThread())
    {
        preset (index);
        return;
    }

    // A host that chooses a program on the thread that processes blocks: the
    // values change at once, and the host and the editor hear of them from
    // the message thread.
    const int clamped = std::clamp (index, 0, (int) presets.size() - 1);
    const auto& row = presets[(size_t) clamped];
    for (const auto& setting : row.sound)
        changes.set (setting.param, setting.value);
    changes.set (Param::mode, (float) row.character);
    loadedPreset = clamped;
}

const juce::String HalvoProcessor::getProgramName (int index)
{
    return index >= 0 && index < (int) presets.size() ? presets[(size_t) index].name : "";
}

void HalvoProcessor::changeProgramName (int, const juce::String&) {}

void HalvoProcessor::exchangeHeld()
{
    if (stateLoaded.exchange (false))
    {
        midi.reset();
        if (int expected = waiting; incomingState.compare_exchange_strong (expected, busy))
        {
            setPlain (Param::engage, 0.0f);
            engine.restore (*incoming);
            incomingState = idle;
        }
        else
        {
            kill();
        }
    }
    if (int expected = waiting; outgoingState.compare_exchange_strong (expected, busy))
    {
        engine.save (*outgoing);
        outgoingState = done;
    }
}

// The audio thread copies what it holds at its next block. Should no block
// come within a few hundred milliseconds (the host has stopped processing),
// the request is withdrawn and the idle engine is read here: a copy during
// which a block began may be torn, and is taken again.
const HalvoEngine::Hold* HalvoProcessor::heldNow()
{
    if (engine.layers.load() == 0)
        return nullptr;

    if (onAudioThread())
    {
        engine.save (*outgoing);
        return outgoing->count > 0 ? outgoing.get() : nullptr;
    }

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        outgoingState = waiting;
        for (int wait = 0; wait < 300 && outgoingState.load() != done; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (int expected = waiting; ! outgoingState.compare_exchange_strong (expected, idle))
        {
            while (outgoingState.load() == busy)
                std::this_thread::yield();
            outgoingState = idle;
            return outgoing->count > 0 ? outgoing.get() : nullptr;
        }

        const auto before = blockEdges.load();
        if ((before & 1) != 0)
            continue;
        engine.save (*outgoing);
        if (blockEdges.load() == before)
            return outgoing->count > 0 ? outgoing.get() : nullptr;
    }
    return nullptr;
}

// A load not yet taken is what is held.
juce::ValueTree HalvoProcessor::heldPart()
{
    if (incomingState.load() == waiting)
        return held::write (*incoming);
    if (const int count = engine.heldChanges.load(); count != savedHeldChanges)
    {
        const auto* hold = heldNow();
        savedHeld = hold != nullptr ? held::write (*hold) : juce::ValueTree();
        savedHeldChanges = count;
    }
    return savedHeld;
}

void HalvoProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // The tree's copies of the values follow the parameters only once their
    // listeners have been told; the parameters hold the values themselves.
    auto state = tree.copyState();
    for (auto child : state)
        if (const auto k = findParam (child["id"].toString().toRawUTF8()); k < Param::count)
            child.setProperty ("value", raw ((Param::Index) k), nullptr);
    switchOffMomentary (state);
    {
        const std::scoped_lock lock (saving);
        if (const auto part = heldPart(); part.isValid())
        {
            state.removeChild (state.getChildWithName ("HELD"), nullptr);
            state.appendChild (part.createCopy(), nullptr);
        }
    }
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void HalvoProcessor::setStateInformation (const void* data, int size)
{
    auto check = checkState (data, size);
    auto& state = check.state;
    if (! state.isValid())
        return;

    // A load the audio thread has not taken yet gives way to this one.
    {
        const std::scoped_lock lock (saving);
        for (int expected = waiting; ! incomingState.compare_exchange_strong (expected, idle); expected = waiting)
            if (expected == idle)
                break;
            else
                std::this_thread::yield();
        if (check.held != nullptr)
        {
            *incoming = *check.held;
            incomingState = waiting;
        }
    }

    // The tree would return a parameter that has no child to its default;
    // a child holding its current value keeps it as it is. A parameter newer
    // than the first version, which an older state cannot hold, takes its
    // default.
    for (int k = 0; k < Param::count; ++k)
        if (! state.getChildWithProperty ("id", id (k)).isValid())
        {
            const float value = k >= Param::firstAdded ? params[(size_t) k].defaultValue : raw ((Param::Index) k);
            state.appendChild (juce::ValueTree ("PARAM", { { "id", id (k) }, { "value", value } }), nullptr);
        }

    tellChanges();
    for (auto* p : parameter)
        p->forgetEcho();
    tree.replaceState (state);

    // The tree sets only the parameters whose values differ from its own
    // copies, which lag behind changes the audio thread has made and not yet
    // told; each parameter takes what the tree now holds.
    for (int k = 0; k < Param::count; ++k)
    {
        auto* p = parameter[(size_t) k];
        const float loaded = tree.getRawParameterValue (id (k))->load();
        if (p->plain() != loaded)
            p->setValueNotifyingHost (p->convertTo0to1 (loaded));
    }
    stateLoaded = true;
}

void HalvoProcessor::preset (int index)
{
    const int clamped = std::clamp (index, 0, (int) presets.size() - 1);
    const auto& row = presets[(size_t) clamped];

    tellChanges();
    for (const auto& setting : row.sound)
    {
        auto* p = parameter[(size_t) setting.param];
        p->forgetEcho();
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (setting.value));
        p->endChangeGesture();
    }

    auto* mode = parameter[Param::mode];
    mode->forgetEcho();
    mode->setValueNotifyingHost (mode->convertTo0to1 ((float) row.character));
    loadedPreset = clamped;
    // The host's current program follows a preset chosen in the editor.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

bool HalvoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    using Set = juce::AudioChannelSet;
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (out == Set::stereo())
        return in == Set::stereo() || in == Set::mono();
    return out == Set::mono() && in == Set::mono();
}

// JUCE's LV2 wrapper sets the bypass parameter from the "enabled" port on
// every run, through setValueNotifyingHost, which locks and calls every
// listener on the audio thread. Given none, it calls processBlockBypassed
// while the port is off, which bypasses as the parameter does; in an LV2
// either of the two bypasses.
juce::AudioProcessorParameter* HalvoProcessor::getBypassParameter() const
{
    return wrapperType == wrapperType_LV2 ? nullptr : parameter[Param::bypass];
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvoProcessor();
}

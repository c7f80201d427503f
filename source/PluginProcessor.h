#pragma once

#include "ChangeQueue.h"
#include "HalvoParameter.h"
#include "MidiControl.h"
#include "Parameters.h"
#include "engine/HalvoEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// The host-facing processor: the parameters of Parameters.h, a
// sample-accurate block loop around HalvoEngine, commands from the editor,
// MIDI control and learn, state and factory presets.
class HalvoProcessor : public juce::AudioProcessor, private MidiControl::Host
{
public:
    // Bits of commandFlags.
    enum Command
    {
        recaptureCommand = 1,
        panicCommand = 2,
        undoCommand = 4
    };

    HalvoProcessor();
    ~HalvoProcessor() override = default;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    // A host's own bypass, for hosts that bypass without the parameter: the
    // same as processing with "bypass" on.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int size) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    static const char* id (int index);
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Sets a parameter to a plain value, notifying the host; unknown ids are ignored.
    void set (const juce::String& parameterId, float value);
    // Loads a factory preset, its index clamped to the presets there are.
    // Hosts see the presets as programs.
    void preset (int index);
    // The factory preset loaded last, or -1 while none has been.
    int lastPreset() const { return loadedPreset.load(); }
    HalvoEngine::Controls controls() const;
    // A parameter's plain value, as the audio thread reads it.
    float raw (Param::Index index) const override;

    HalvoEngine engine;
    juce::AudioProcessorValueTreeState tree;
    MidiControl midi { *this };
    std::atomic<std::int32_t> commandFlags { 0 };

private:
    // The block loop; bypassed, the engine runs as with "bypass" on.
    void run (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed);
    void execute (int command);
    // Audio thread: sets a parameter, the host and the editor told later.
    void setPlain (Param::Index index, float value) override;
    // Whether the caller is the thread that processes blocks (in an offline
    // render, the message thread may be that thread too).
    bool onAudioThread() const;
    // On the message thread, tells what the audio thread has changed, so that
    // a change made here comes after it.
    void tellChanges();
    // Engages and captures the next note; a held sound plays until it is replaced.
    void recapture() override;
    // Disengages and clears the held sound and the room at once.
    void kill() override;
    // Drops the newest held layer.
    void undoLayer() override;
    // What is held now, for a save: taken by the audio thread at its next
    // block when another thread asks; null when nothing is held.
    const HalvoEngine::Hold* heldNow();
    // The "HELD" part of a save (invalid when nothing is held): written again
    // only when what is held has changed since the last save, so that saves
    // in a row are the same while a sound is held and cost nothing.
    juce::ValueTree heldPart();
    // Audio thread: restores a loaded held sound or kills the held sound
    // after a load, and answers a save's request.
    void exchangeHeld();

    std::array<HalvoParameter*, Param::count> parameter {};
    ChangeQueue changes { parameter };
    std::atomic<std::thread::id> audioThread {};
    bool regrabParamOn = false;
    bool panicParamOn = false;
    std::atomic<bool> stateLoaded { false };
    // A loaded held sound handed to the audio thread (incoming: idle,
    // waiting to be taken, being taken), and what is held handed back for a
    // save (outgoing: idle, asked for, being copied, done). Made once, so
    // the audio thread never allocates for them.
    enum Handover
    {
        idle,
        waiting,
        busy,
        done
    };
    std::unique_ptr<HalvoEngine::Hold> incoming = std::make_unique<HalvoEngine::Hold>();
    std::unique_ptr<HalvoEngine::Hold> outgoing = std::make_unique<HalvoEngine::Hold>();
    std::atomic<int> incomingState { idle };
    std::atomic<int> outgoingState { idle };
    // Counts the starts and ends of blocks: odd while one runs.
    std::atomic<std::uint32_t> blockEdges { 0 };
    std::mutex saving;
    juce::ValueTree savedHeld;
    int savedHeldChanges = -1;
    std::atomic<int> loadedPreset { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvoProcessor)
};

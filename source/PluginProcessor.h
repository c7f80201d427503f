#pragma once

#include "engine/HalvoEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// The host-facing processor: 24 parameters, a sample-accurate block loop
// around HalvoEngine, commands from the editor, MIDI control and learn,
// state and factory presets.
class HalvoProcessor : public juce::AudioProcessor
{
public:
    static constexpr int parameterCount = 24;

    // Indices into the id table.
    enum Index
    {
        xIndex = 0,
        engageIndex = 12,
        latchIndex = 13,
        followIndex = 14,
        invertIndex = 15,
        modeIndex = 16,
        regrabIndex = 17,
        panicIndex = 18,
        ccXIndex = 19,
    };

    // Bits of commandFlags.
    enum Command
    {
        recaptureCommand = 1,
        panicCommand = 2
    };

    HalvoProcessor();
    ~HalvoProcessor() override = default;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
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

    static const char* id (int index);
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Sets a parameter to a plain value, notifying the host; unknown ids are ignored.
    void set (const juce::String& parameterId, float value);
    // Loads factory preset 0 to 4 (clamped).
    void preset (int index);
    HalvoEngine::Controls controls() const;

    HalvoEngine engine;
    juce::AudioProcessorValueTreeState tree;
    std::atomic<std::int32_t> learnSlot { 0 };
    std::atomic<std::int32_t> lastMidiNumber { -1 };
    std::atomic<std::int32_t> lastMidiValue { 0 };
    std::atomic<std::int32_t> commandFlags { 0 };

private:
    void execute (int command);
    void midi (const juce::MidiMessage& message);
    void setPlain (int index, float value);
    void setEngage (bool on);
    float raw (int index) const;

    std::array<std::atomic<float>*, parameterCount> rawValue {};
    std::array<juce::RangedAudioParameter*, parameterCount> parameter {};
    bool touchDown = false;
    bool regrabDown = false;
    bool panicDown = false;
    bool regrabParamOn = false;
    bool panicParamOn = false;
    std::atomic<bool> stateLoaded { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvoProcessor)
};

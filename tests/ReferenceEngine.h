#pragma once

#include "engine/HalvoEngine.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

// The engine as first written: a plain reading of the held-sound algorithm,
// one radix-2 transform per channel and direction over std::complex, and the
// maths library for every sine, arctangent and tanh. The tests compare the
// fast HalvoEngine with it sample by sample, so every speed-up has to keep
// the sound.
class ReferenceEngine
{
public:
    using Controls = HalvoEngine::Controls;

    static constexpr int fftSize = HalvoEngine::fftSize;
    static constexpr int hopSize = HalvoEngine::hopSize;
    static constexpr int binCount = HalvoEngine::binCount;
    static constexpr int outputSize = HalvoEngine::outputSize;
    static constexpr int bandCount = HalvoEngine::bandCount;
    static constexpr int roomLineCount = HalvoEngine::roomLineCount;

    using Spectrum = std::array<std::complex<float>, fftSize>;

    ReferenceEngine();
    ~ReferenceEngine();

    ReferenceEngine (const ReferenceEngine&) = delete;
    ReferenceEngine& operator= (const ReferenceEngine&) = delete;

    void prepare (double newSampleRate);
    void reset();
    void panic();
    void arm();
    std::array<float, 2> process (std::array<float, 2> input, const Controls& c);

    // Status for the editor: written by the audio thread, read anywhere.
    std::atomic<bool> holding { false };
    std::atomic<bool> armed { false };
    std::atomic<float> envelope { 0.0f };
    std::atomic<float> bendSemitones { 0.0f };
    std::atomic<float> holdSeconds { 0.0f };
    std::array<std::atomic<float>, bandCount> bands {};

private:
    using Bins = std::array<float, binCount>;

    // A held spectrum: per channel and bin its magnitude, frequency and
    // running phase, the peak of its region and that peak's place between
    // bins; the capture's gain and reach.
    struct Held
    {
        std::array<Bins, 2> magnitude;
        std::array<Bins, 2> frequency;
        std::array<Bins, 2> phase;
        std::array<Bins, 2> centre;
        std::array<std::array<int, binCount>, 2> peak;
        float gain = 1.0f;
        float reach = 1.0f;
    };

    struct WorkArea
    {
        std::array<std::array<float, fftSize>, 2> inputRing;
        std::array<std::array<float, outputSize>, 2> outputRing;
        std::array<Spectrum, 2> analysis;
        std::array<Spectrum, 2> synthesis;
        std::array<Bins, 2> lastPhase;
        Held held;
        Held spare;
        std::array<std::complex<float>, fftSize / 2> twiddle;
        std::array<std::uint32_t, fftSize> bitReverse;
        std::array<float, fftSize> window;
    };

    void frame (bool engaged);
    void followNote (const std::array<float, 4>& quarters, float level, float gate);
    void fft (Spectrum& data, bool inverse);
    void capture();
    void commit();
    void resynthesise();
    std::array<float, 2> room (float p, float e, float space);
    void setHolding (bool on);
    void setArmed (bool on);
    void clearBands();

    double sampleRate = 48000.0;
    float glide = 0.0f;
    Controls current;
    bool initialised = false;
    bool prevEngaged = false;
    bool holdingFlag = false;
    bool armedFlag = false;
    float env = 0.0f;
    float attackCoef = 0.001f;
    float releaseCoef = 0.0001f;
    float attackMs = -1.0f;
    float releaseMs = -1.0f;
    int inIndex = 0;
    int filled = 0;
    int hopCount = 0;
    int outIndex = 0;
    int frames = 0;
    int publishCount = 0;
    double lfoPhase = 0.0;
    double fracturePhase = 0.0;
    double holdSamples = 0.0;
    std::array<std::vector<float>, roomLineCount> roomLines;
    std::array<int, roomLineCount> roomIndex {};
    int roomWarm = 0;
    // The note as the hops follow it, and the waits in hops.
    bool noteSeen = false;
    bool noteSounding = false;
    bool noteBegan = false;
    bool noteEnded = false;
    int noteAge = 0;
    float lastQuarter = 0.0f;
    float lastLevel = 0.0f;
    float loudest = 0.0f;
    bool rising = false;
    int settleAge = 5;
    int waitAge = 5;
    // Armed, a capture of the note waited for is in the spare record.
    bool kept = false;
    // A KILL's fade: samples left, its length.
    int fadeLeft = 0;
    int fadeLength = 1;
    std::unique_ptr<WorkArea> work;
};

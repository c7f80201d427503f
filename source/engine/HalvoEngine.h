#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

// The spectral sustain engine: captures the spectrum of a note with a
// 4096-point FFT every 1024 samples and resynthesises it as a held layer,
// shaped by an envelope, a character and a four-line room, mixed with the
// dry guitar. Plain C++: prepare() allocates, process() never does.
class HalvoEngine
{
public:
    // Per-sample control record, in the parameters' own units.
    struct Controls
    {
        float x = 0.5f;
        float y = 0.3f;
        float level = 0.6f;
        float harmonics = 0.15f;
        float motion = 0.2f;
        float space = 0.25f;
        float attack = 60.0f;
        float release = 800.0f;
        float mix = 0.7f;
        float output = 0.0f;
        float threshold = -50.0f;
        float bend = 12.0f;
        bool engage = false;
        bool follow = false;
        int mode = 0;
    };

    enum Mode
    {
        anchor = 0,
        halo = 1,
        orbit = 2,
        fracture = 3
    };

    static constexpr int fftSize = 4096;
    static constexpr int hopSize = 1024;
    static constexpr int binCount = fftSize / 2 + 1;
    static constexpr int outputSize = 2 * fftSize;
    static constexpr int bandCount = 64;
    static constexpr int roomLineCount = 4;

    using Spectrum = std::array<std::complex<float>, fftSize>;

    HalvoEngine();
    ~HalvoEngine();

    HalvoEngine (const HalvoEngine&) = delete;
    HalvoEngine& operator= (const HalvoEngine&) = delete;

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
    friend struct EngineProbe;

    struct WorkArea
    {
        std::array<std::array<float, fftSize>, 2> inputRing;
        std::array<std::array<float, outputSize>, 2> outputRing;
        std::array<Spectrum, 2> analysis;
        std::array<Spectrum, 2> synthesis;
        std::array<std::array<float, binCount>, 2> lastPhase;
        std::array<std::array<float, binCount>, 2> magnitude;
        std::array<std::array<float, binCount>, 2> phase;
        std::array<std::array<float, binCount>, 2> frequency;
        std::array<std::complex<float>, fftSize / 2> twiddle;
        std::array<std::uint32_t, fftSize> bitReverse;
        std::array<float, fftSize> window;
    };

    void frame (bool engaged);
    void fft (Spectrum& data, bool inverse);
    void capture (float rms);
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
    float captureGain = 1.0f;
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
    std::unique_ptr<WorkArea> work;
};

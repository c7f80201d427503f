#pragma once

#include "CharacterSound.h"
#include "DryPath.h"
#include "EngineConstants.h"
#include "InputSides.h"
#include "NoteTracker.h"
#include "Room.h"
#include "Spectrum.h"

#include <array>
#include <atomic>
#include <memory>

// The spectral sustain engine: captures the spectrum of a note with a
// 4096-point FFT every 1024 samples and resynthesises it as a held layer,
// shaped by an envelope, a character and a four-line room, mixed with the
// dry guitar. Plain C++: prepare() allocates, process() never does.
class HalvoEngine
{
public:
    // How the dry guitar meets the held layer, and which sides of the input
    // feed the engine and the dry path.
    using Dry = DryPath::Choice;
    using Input = InputSides::Choice;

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
        int mode = Character::anchor;
        bool layer = false;
        int dry = Dry::blend;
        int input = Input::automatic;
        bool bypass = false;
        bool trails = true;
    };

    static constexpr int fftSize = halvo::fftSize;
    static constexpr int hopSize = halvo::hopSize;
    static constexpr int binCount = halvo::binCount;
    static constexpr int outputSize = halvo::outputSize;
    static constexpr int bandCount = halvo::bandCount;
    static constexpr int roomLineCount = Room::lineCount;
    static constexpr int maxLayers = halvo::maxLayers;

    HalvoEngine();
    ~HalvoEngine();

    HalvoEngine (const HalvoEngine&) = delete;
    HalvoEngine& operator= (const HalvoEngine&) = delete;

    // What is held, as the saved state keeps it: the layers that are not
    // fading out, oldest first (each layer's record field unused), the
    // envelope, and whether the sound was held or releasing.
    struct Hold
    {
        int count = 0;
        std::array<Spectrum::Held, maxLayers> records;
        std::array<Spectrum::Layer, maxLayers> layers {};
        float envelope = 0.0f;
        bool engaged = false;
    };

    void prepare (double newSampleRate);
    void reset();
    void panic();
    void arm();
    // Drops the newest of the held layers, fading it out with the release
    // time; once the last has gone nothing is held.
    void undoLayer();
    // Copies what is held into into (count 0 when nothing sounds).
    void save (Hold& into) const;
    // Holds what from holds in place of what is held, from the next hop. A
    // sound saved while held goes on as if engaged, until the next engage
    // or KILL.
    void restore (const Hold& from);
    std::array<float, 2> process (std::array<float, 2> input, const Controls& c);

    // Status for the editor: written by the audio thread, read anywhere.
    std::atomic<bool> holding { false };
    std::atomic<bool> armed { false };
    std::atomic<float> envelope { 0.0f };
    std::atomic<float> bendSemitones { 0.0f };
    std::atomic<float> holdSeconds { 0.0f };
    std::array<std::atomic<float>, bandCount> bands {};
    // The rms of both channels of the input over the last analysed window,
    // the level the capture gate compares, and of the enveloped held layer
    // over the last publishing period; linear, for the editor's meters.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> heldLevel { 0.0f };
    // How many layers are held, 0 to maxLayers.
    std::atomic<int> layers { 0 };
    // Counts the changes of what is held that a save keeps (a layer added,
    // refreshed, undone or gone, the sound held, released, restored, killed,
    // or fallen silent; not the phases moving on), so that a save can tell
    // whether the one before still stands.
    std::atomic<int> heldChanges { 0 };

private:
    friend struct EngineProbe;

    // The input and output rings, allocated once.
    struct WorkArea
    {
        alignas (16) Spectrum::Input inputRing;
        Spectrum::Output outputRing;
    };

    // The steps of process, in their order, defined beside it. They are
    // inline so that process runs as one function: in a position-independent
    // library the compiler calls a function that is not inline out of line,
    // even from its own file, since another library could replace it.
    inline void glideControls (const Controls& c);
    inline void updateEnvelopeTimes (const Controls& c);
    inline void followEngage (bool engage);
    inline bool writeInput (float left, float right);
    inline void phasesAhead (bool engaged);
    inline void stepEnvelope (bool engaged);
    inline __m128 takeHeld();
    inline void stepMotion();
    inline std::array<float, 2> drive (__m128 held);
    inline std::array<float, 2> mix (float dryL, float dryR, std::array<float, 2> held, std::array<float, 2> room);
    inline void publish();

    // The hop.
    void frame (bool engaged);
    float windowRms (std::array<float, 4>& quarters) const;
    void capture();
    void commit();
    void showBands();
    float layerStep (float ms) const;
    Spectrum::Voicing voicing() const;

    void setHolding (bool on);
    void setArmed (bool on);
    void changed() { heldChanges.fetch_add (1, std::memory_order_relaxed); }
    void clearBands();
    void fadeOut();
    void silence();

    double sampleRate = 48000.0;
    double samplePeriod = 1.0 / 48000.0;
    float glide = 0.0f;
    // The output gain for the output control in dB it was last worked out for.
    float gainDb = 0.0f;
    float gain = 1.0f;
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
    float heldSquares = 0.0f;
    double lfoPhase = 0.0;
    double holdSamples = 0.0;
    // The tracked phases are those of the last hop's window.
    bool lastPhaseKnown = false;
    // Armed since the last sample: the phases a capture compares with may be
    // worked out before the hop that captures.
    bool phasesWanted = false;
    // Armed, a capture of the note waited for is kept in the spare record,
    // to be held should the note end before it has settled.
    bool kept = false;
    // A KILL's fade: samples of it left, its length, and the share of the
    // wet signal it lets through.
    int fadeLeft = 0;
    int fadeLength = 1;
    float muting = 1.0f;
    // The held record's reach, for Fracture's steps.
    float reach = 1.0f;
    // A restored sound that was held when it was saved: it holds as if
    // engaged until the next engage or KILL.
    bool restored = false;
    // What the last hop held, to tell a change: its layers and whether it sounded.
    int heldCount = 0;
    bool heldAudible = false;
    NoteTracker note;
    Spectrum spectrum;
    CharacterSound character;
    Room room;
    InputSides sides;
    DryPath dryPath;
    std::unique_ptr<WorkArea> work;
};

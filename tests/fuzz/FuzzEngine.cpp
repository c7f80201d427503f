#include "Parameters.h"
#include "engine/HalvoEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Arbitrary sequences of controls and audio into HalvoEngine::process:
// control values anywhere in a float (NaN, infinities and extremes included),
// hostile input samples (a one-sided guitar among them), the dry and input
// choices, bypass and trails, arm, panic, undo, layers on and off, reset and a
// new prepare at another rate. After every sample the output must be finite
// and within [-1, 1], and the count of layers within 0 to 4; while every
// control since the last reset has been finite, the status values the editor
// shows must stay within [0, 1] as well.
namespace
{
using Controls = HalvoEngine::Controls;

// Enough for a capture (the second hop, at 5120 samples) and a few hops of
// resynthesis after it, while keeping one run short.
constexpr int sampleBudget = 9216;

constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float extremes[] = { std::numeric_limits<float>::quiet_NaN(),
                               inf,
                               -inf,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::min(),
                               1.0e30f,
                               -1.0e30f,
                               1.0e6f,
                               -1.0e6f,
                               0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f };

struct Field
{
    float Controls::*value;
    float minimum;
    float maximum;
};

// The continuous controls, in the parameters' order, with the ranges their
// parameters have.
constexpr auto fields = [] {
    constexpr auto count = [] {
        std::size_t n = 0;
        for (const auto& p : params)
            n += p.feed.number != nullptr ? 1 : 0;
        return n;
    }();
    std::array<Field, count> result {};
    std::size_t n = 0;
    for (const auto& p : params)
        if (p.feed.number != nullptr)
            result[n++] = { p.feed.number, p.minimum, p.maximum };
    return result;
}();

[[noreturn]] void fail (const char* what, double value)
{
    std::fprintf (stderr, "fuzz_engine: %s (%g)\n", what, value);
    std::abort();
}

float anyFloat (FuzzedDataProvider& in)
{
    const auto bits = in.ConsumeIntegral<std::uint32_t>();
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

// Mostly values a host could send, often extremes, sometimes any bit pattern.
float controlValue (FuzzedDataProvider& in, const Field& field)
{
    switch (in.ConsumeIntegralInRange (0, 3))
    {
        case 0: return in.PickValueInArray (extremes);
        case 1: return anyFloat (in);
        default: return in.ConsumeFloatingPointInRange (field.minimum, field.maximum);
    }
}

struct Run
{
    HalvoEngine& engine;
    Controls controls;
    bool finiteControls = true;
    int samplesLeft = sampleBudget;
    double phase = 0.0;

    void checkStatus() const
    {
        if (const int layers = engine.layers.load(); layers < 0 || layers > HalvoEngine::maxLayers)
            fail ("a count of layers outside 0 to 4", (float) layers);
        if (! finiteControls)
            return;
        const float envelope = engine.envelope.load();
        if (! (envelope >= 0.0f && envelope <= 1.0f))
            fail ("envelope outside [0, 1]", envelope);
        for (const auto& band : engine.bands)
            if (! (band.load() >= 0.0f && band.load() <= 1.0f))
                fail ("band outside [0, 1]", band.load());
    }

    void render (FuzzedDataProvider& in)
    {
        const int count = std::min (samplesLeft, in.ConsumeIntegralInRange (1, 3072));
        samplesLeft -= count;
        const int kind = in.ConsumeIntegralInRange (0, 4);
        const double frequency = in.ConsumeFloatingPointInRange (20.0, 12000.0);
        const float amplitude = in.ConsumeFloatingPointInRange (0.0f, 6.0f);

        for (int i = 0; i < count; ++i)
        {
            std::array<float, 2> input {};
            phase += frequency / 48000.0;
            const float tone = amplitude * (float) std::sin (6.283185307179586 * phase);
            switch (kind)
            {
                case 0: input = { tone, -tone }; break;
                case 1: input = { tone, tone * 0.5f }; break;
                case 2: input = { anyFloat (in), anyFloat (in) }; break;
                case 3: input = { tone, 0.0f }; break;
                default: input = { in.PickValueInArray (extremes), tone }; break;
            }

            const auto out = engine.process (input, controls);
            for (const float v : out)
                if (! (std::isfinite (v) && std::abs (v) <= 1.0f))
                    fail ("output sample not finite or beyond full scale", v);
        }
        checkStatus();
    }

    void step (FuzzedDataProvider& in)
    {
        switch (in.ConsumeIntegralInRange (0, 10))
        {
            case 0:
            case 1:
            case 2:
            {
                const auto& field = in.PickValueInArray (fields);
                const float value = controlValue (in, field);
                controls.*field.value = value;
                finiteControls = finiteControls && std::isfinite (value);
                break;
            }
            case 3: controls.engage = in.ConsumeBool(); break;
            case 4:
            {
                const auto flags = in.ConsumeIntegral<std::uint8_t>();
                controls.follow = (flags & 1) != 0;
                controls.layer = (flags & 2) != 0;
                break;
            }
            case 5: controls.mode = in.ConsumeIntegral<int>(); break;
            case 8:
                switch (in.ConsumeIntegralInRange (0, 3))
                {
                    case 0: controls.dry = in.ConsumeIntegral<int>(); break;
                    case 1: controls.input = in.ConsumeIntegral<int>(); break;
                    case 2: controls.bypass = in.ConsumeBool(); break;
                    default: controls.trails = in.ConsumeBool(); break;
                }
                break;
            case 6:
                switch (in.ConsumeIntegralInRange (0, 2))
                {
                    case 0: engine.panic(); break;
                    case 1: engine.arm(); break;
                    default: engine.undoLayer(); break;
                }
                break;
            case 7:
                if (in.ConsumeBool())
                    engine.prepare (in.PickValueInArray (rates));
                else
                    engine.reset();
                finiteControls = std::all_of (std::begin (fields), std::end (fields), [this] (const Field& f) {
                    return std::isfinite (controls.*f.value);
                });
                break;
            default: render (in); break;
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static HalvoEngine engine;
    FuzzedDataProvider in (data, size);

    engine.prepare (48000.0);
    Run run { engine };
    run.controls.engage = true;

    while (in.remaining_bytes() > 0 && run.samplesLeft > 0)
        run.step (in);
    return 0;
}

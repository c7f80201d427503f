#pragma once

#include "Character.h"
#include "FastMath.h"

#include <algorithm>
#include <memory>

// What each character does to the held sound, all in one place: the share of
// the upper voices and Halo's third voice at each hop, Halo's extra room
// send, and the per-sample swell and auto-pan of Orbit and the gate and
// quantisation of Fracture. A character is a row in Character.h and its cases
// here; a mode that names none sounds as Anchor.
class CharacterSound
{
public:
    // The upper voices take this much of clamp (harmonics + bloomWeight × Y,
    // 0, 1); Halo takes more.
    static constexpr float upperShare = 0.7f;
    static constexpr float haloUpperShare = 0.9f;

    // Halo's third voice, per unit of upper share and Y, and its extra room
    // send per unit of Y.
    static constexpr float haloThird = 0.3f;
    static constexpr float haloSend = 0.3f;

    // Orbit's depth is motion + orbitY × Y; at full depth the swell moves
    // between swellCentre ± swellDepth with the motion LFO, and the pan, at
    // panRate times the LFO, thins one side by up to panDepth.
    static constexpr float orbitY = 0.6f;
    static constexpr float swellCentre = 0.65f;
    static constexpr float swellDepth = 0.35f;
    static constexpr double panRate = 0.71;
    static constexpr float panDepth = 0.7f;

    // Fracture's gate runs at gateRate + gateRateY × Y + gateRateMotion ×
    // motion Hz, shaped as tanh (gateSharpness × sin); Y deepens the gate and
    // coarsens the held pair to 2^(stepBits − stepBitsY × Y) steps per unit
    // of a layer at its capture's full level: a layer the capture's gain
    // could not bring all the way (its reach below 1) takes finer steps, so
    // that a soft note is crushed as a loud one is, not rounded away.
    static constexpr double gateRate = 2.0;
    static constexpr double gateRateY = 18.0;
    static constexpr double gateRateMotion = 7.0;
    static constexpr double gateSharpness = 12.0;
    static constexpr float stepBits = 12.0f;
    static constexpr float stepBitsY = 8.0f;

    static float share (int mode) { return mode == Character::halo ? haloUpperShare : upperShare; }
    static float third (int mode) { return mode == Character::halo ? haloThird : 0.0f; }

    // The room's send: space, and more of it with Y for Halo.
    static float send (int mode, float space, float y)
    {
        return std::clamp (space + (mode == Character::halo ? haloSend * y : 0.0f), 0.0f, 1.0f);
    }

    // Takes the rate, and makes the tables on the first call (they do not
    // depend on it).
    void prepare (double sampleRate);
    void reset();

    // The per-sample modulation of the held pair (in the two low lanes) at
    // the motion LFO's phase, in cycles, for a layer of the given reach.
    __m128 modulate (int mode, __m128 held, double lfoPhase, float y, float motion, float reach);

private:
    __m128 orbit (__m128 held, double lfoPhase, float y, float motion) const;
    __m128 fracture (__m128 held, float y, float motion, float reach);

    // One cycle of sin for Orbit and of Fracture's gate shape. Interpolated,
    // they stay within 4e-7 and 9e-6 of the functions.
    struct Tables
    {
        fast::Cycle<4096> sine;
        fast::Cycle<8192> gate;
    };

    std::unique_ptr<Tables> tables;
    double samplePeriod = 1.0 / 48000.0;
    // Fracture's gate phase in cycles, [0, 1); it moves only while Fracture
    // sounds.
    double gatePhase = 0.0;
    // The steps of the last Y and reach, kept while they hold still.
    float stepsY = 0.0f;
    float stepsReach = 1.0f;
    float steps = 4096.0f;
    float inverseSteps = 1.0f / 4096.0f;
};

inline __m128 CharacterSound::modulate (int mode, __m128 held, double lfoPhase, float y, float motion, float reach)
{
    switch (mode)
    {
        case Character::orbit: return orbit (held, lfoPhase, y, motion);
        case Character::fracture: return fracture (held, y, motion, reach);
        default: return held;
    }
}

// A swell and an auto-pan from the motion LFO: a positive pan thins the left
// side, a negative one the right.
inline __m128 CharacterSound::orbit (__m128 held, double lfoPhase, float y, float motion) const
{
    const float e = std::clamp (motion + orbitY * y, 0.0f, 1.0f);
    const float swell = e * (swellCentre + swellDepth * tables->sine.at (lfoPhase)) + (1.0f - e);
    const float pan = e * tables->sine.at (panRate * lfoPhase) * panDepth;
    const __m128 sides = _mm_setr_ps (1.0f - std::max (pan, 0.0f), 1.0f + std::min (pan, 0.0f), 0.0f, 0.0f);
    return _mm_mul_ps (_mm_mul_ps (held, sides), _mm_set1_ps (swell));
}

// A soft square-wave gate and a coarse quantisation, rounding to the nearest
// step.
inline __m128 CharacterSound::fracture (__m128 held, float y, float motion, float reach)
{
    gatePhase = fast::fraction (gatePhase + (gateRate + gateRateY * y + gateRateMotion * motion) * samplePeriod);
    const float g = tables->gate.at (gatePhase);
    if (y != stepsY || reach != stepsReach)
    {
        stepsY = y;
        stepsReach = reach;
        steps = std::exp2 (stepBits - stepBitsY * y) / reach;
        inverseSteps = 1.0f / steps;
    }
    const float gate = (1.0f - y) + y * (0.5f + 0.5f * g);
    const __m128 rounded = fast::nearest (_mm_mul_ps (_mm_set1_ps (steps), held));
    return _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (gate), rounded), _mm_set1_ps (inverseSteps));
}

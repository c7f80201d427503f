#pragma once

#include "engine/HalvoEngine.h"

// Read access to the engine's private state, for tests that check the
// schedule and the coefficients directly.
struct EngineProbe
{
    static int frames (const HalvoEngine& e) { return e.frames; }
    static int roomWarm (const HalvoEngine& e) { return e.roomWarm; }
    static float attackCoef (const HalvoEngine& e) { return e.attackCoef; }
    static float releaseCoef (const HalvoEngine& e) { return e.releaseCoef; }
    static void setCoefficients (HalvoEngine& e, float attack, float release)
    {
        e.attackCoef = attack;
        e.releaseCoef = release;
    }
    static float env (const HalvoEngine& e) { return e.env; }
    static float inputRing (const HalvoEngine& e, int channel, int index)
    {
        return e.work->inputRing[(size_t) channel][(size_t) index];
    }
    static float captureGain (const HalvoEngine& e) { return e.captureGain; }
    static std::size_t roomLength (const HalvoEngine& e, int line) { return e.roomLines[(size_t) line].size(); }
};

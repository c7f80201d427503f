#pragma once

#include "engine/HalvoEngine.h"

#include <complex>
#include <vector>

// Read access to the engine's private state, for tests that check the
// schedule and the coefficients directly.
struct EngineProbe
{
    static int frames (const HalvoEngine& e) { return e.frames; }
    static int roomWarm (const HalvoEngine& e) { return e.room.warm; }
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
    static float captureGain (const HalvoEngine& e) { return e.spectrum.hold().gain; }
    static std::size_t roomLength (const HalvoEngine& e, int line) { return e.room.lines[(size_t) line].size(); }

    // The engine's 4096-point transform on data in natural order, the inverse
    // scaled by 1/4096 as the resynthesis scales it (prepared engines only).
    static void transform (HalvoEngine& e, std::vector<std::complex<float>>& data, bool inverse)
    {
        auto& s = e.spectrum.area->synthesis;
        const auto& reversed = e.spectrum.transform.bitReverse();
        for (std::size_t n = 0; n < data.size(); ++n)
        {
            s.re[reversed[n]] = data[n].real();
            s.im[reversed[n]] = data[n].imag();
        }
        if (inverse)
            e.spectrum.transform.inverse (s);
        else
            e.spectrum.transform.forward (s);
        const float scale = inverse ? 1.0f / 4096.0f : 1.0f;
        for (std::size_t n = 0; n < data.size(); ++n)
            data[n] = { s.re[n] * scale, s.im[n] * scale };
    }
};

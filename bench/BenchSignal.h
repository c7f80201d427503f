#pragma once

#include "engine/HalvoEngine.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// A stereo guitar-like test signal: a plucked 196 Hz tone with twelve decaying
// harmonics over a faint noise floor, so that every bin of a captured spectrum
// is strong enough to be resynthesised (the heaviest case).
inline std::vector<std::array<float, 2>> benchSignal (int samples, double rate)
{
    std::vector<std::array<float, 2>> signal ((std::size_t) samples);
    std::uint32_t noise = 12345u;
    for (int n = 0; n < samples; ++n)
    {
        const double t = n / rate;
        double v = 0.0;
        for (int k = 1; k <= 12; ++k)
            v += std::sin (6.283185307179586 * 196.0 * k * t) * std::exp (-t * (0.5 + 0.3 * k)) * 0.3 / k;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = 0.001 * ((double) (noise >> 8) / 8388608.0 - 1.0);
        signal[(std::size_t) n] = { (float) (v + hiss), (float) (0.9 * v - hiss) };
    }
    return signal;
}

// The heaviest settings: full harmonics and bloom (Halo's third voice at full
// strength), full motion and space, a bend away from unity.
inline HalvoEngine::Controls heaviest (int mode)
{
    HalvoEngine::Controls c;
    c.x = 0.6f;
    c.y = 1.0f;
    c.harmonics = 1.0f;
    c.motion = 1.0f;
    c.space = 1.0f;
    c.mode = mode;
    c.engage = true;
    return c;
}

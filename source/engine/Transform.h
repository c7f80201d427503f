#pragma once

#include "EngineConstants.h"

#include <array>
#include <cstdint>
#include <memory>

// A complex array with its real and imaginary parts apart, so that the
// transform and the per-bin loops work on four floats at a time.
struct Split
{
    alignas (16) std::array<float, halvo::fftSize> re;
    alignas (16) std::array<float, halvo::fftSize> im;
};

// The 4096-point radix-2 transform, in place. Its input is in bit-reversed
// order already: callers write it so as they fill it, which saves a pass. The
// inverse is left unscaled; its 1/4096 is for the caller to apply.
class Transform
{
public:
    // Makes the tables on the first call.
    void prepare();

    void forward (Split& data) const;
    void inverse (Split& data) const;

    // Where each index goes in bit-reversed order.
    const std::array<std::uint32_t, halvo::fftSize>& bitReverse() const { return tables->bitReverse; }

private:
    struct Tables
    {
        // Twiddle factors by stage: the stage of half-size h reads [h, 2h).
        alignas (16) std::array<float, halvo::fftSize> twiddleRe;
        alignas (16) std::array<float, halvo::fftSize> twiddleIm;
        std::array<std::uint32_t, halvo::fftSize> bitReverse;
    };

    std::unique_ptr<Tables> tables;
};

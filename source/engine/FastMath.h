#pragma once

#include "EngineConstants.h"

#include <array>
#include <cmath>
#include <cstddef>

#include <emmintrin.h>

// The engine's vectorised maths: SSE2 on four floats at a time, in double
// where the precision needs it. Each function says how far it may stray from
// the maths library, over which inputs; tests/FastMathTest.cpp holds each to
// its word.
namespace fast
{
// Wraps four phases into [-pi, pi) as v - 2 pi floor ((v + pi) / 2 pi) in
// double, rounded to float: the same float as that formula for |v| up to
// 2^20. floor is done by truncation and a correction, which is exact below
// 2^31 turns. The quotient is taken as a product with 1 / 2 pi: it can differ
// from the division in its last bit, which moves a phase that lies within
// parts in 10^16 of an odd multiple of pi by one turn, to the same angle.
inline __m128 wrap (__m128 v)
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d period = _mm_set1_pd (halvo::twoPi);
    const __m128d turns = _mm_set1_pd (1.0 / halvo::twoPi);
    const __m128d half = _mm_set1_pd (halvo::twoPi / 2.0);
    auto wrap2 = [&] (__m128d x) {
        const __m128d q = _mm_mul_pd (_mm_add_pd (x, half), turns);
        const __m128d t = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (q));
        const __m128d floored = _mm_sub_pd (t, _mm_and_pd (_mm_cmpgt_pd (t, q), one));
        return _mm_cvtpd_ps (_mm_sub_pd (x, _mm_mul_pd (period, floored)));
    };
    return _mm_movelh_ps (wrap2 (_mm_cvtps_pd (v)), wrap2 (_mm_cvtps_pd (_mm_movehl_ps (v, v))));
}

// sqrt (re^2 + im^2) in double, rounded to float: the same float as
// std::hypot on floats, for any finite parts.
inline __m128 hypot (__m128 re, __m128 im)
{
    auto hypot2 = [] (__m128 x, __m128 y) {
        const __m128d a = _mm_cvtps_pd (x);
        const __m128d b = _mm_cvtps_pd (y);
        return _mm_cvtpd_ps (_mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (a, a), _mm_mul_pd (b, b))));
    };
    return _mm_movelh_ps (hypot2 (re, im), hypot2 (_mm_movehl_ps (re, re), _mm_movehl_ps (im, im)));
}

// tanh as x P(x^2) / Q(x^2), a rational fit of degree 4 over 4 on |x| <=
// 7.905 (beyond it tanh is within 2.7e-7 of 1). Within 4.1e-7 of tanh for
// every x, infinities included (the fit strays most near x = 4.06); NaN
// stays NaN. The polynomials are evaluated in pairs of terms so that the
// chain of dependent operations stays short.
inline __m128 tanh (__m128 x)
{
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 a = _mm_min_ps (_mm_set1_ps (7.90531110763549805f), _mm_andnot_ps (signBit, x));
    const __m128 s = _mm_mul_ps (a, a);
    const __m128 s2 = _mm_mul_ps (s, s);
    const __m128 s4 = _mm_mul_ps (s2, s2);
    auto pair = [s] (float c0, float c1) { return _mm_add_ps (_mm_set1_ps (c0), _mm_mul_ps (_mm_set1_ps (c1), s)); };
    const __m128 p = _mm_add_ps (_mm_add_ps (pair (1.0f, 0.13453607261180878f),
                                             _mm_mul_ps (s2, pair (0.0035827194806188345f, 2.209357262472622e-05f))),
                                 _mm_mul_ps (s4, _mm_set1_ps (1.5548263121445416e-08f)));
    const __m128 q = _mm_add_ps (_mm_add_ps (pair (1.0f, 0.4678693115711212f),
                                             _mm_mul_ps (s2, pair (0.026205936446785927f, 0.0003430105571169406f))),
                                 _mm_mul_ps (s4, _mm_set1_ps (8.642784337098419e-07f)));
    const __m128 magnitude = _mm_min_ps (_mm_set1_ps (1.0f), _mm_div_ps (_mm_mul_ps (a, p), q));
    return _mm_or_ps (magnitude, _mm_and_ps (x, signBit));
}

struct SinCos
{
    __m128 sin, cos;
};

// sin and cos, for phases within a turn or so of 0: x = n pi/2 + r with |r|
// <= pi/4, and sin r, cos r from the polynomials of Cephes' sinf and cosf,
// swapped and negated by quadrant. Within 1e-7 of sin and cos for |x| <= 4.
inline SinCos sincos (__m128 x)
{
    const __m128i n = _mm_cvtps_epi32 (_mm_mul_ps (x, _mm_set1_ps (0.63661977f)));
    const __m128 whole = _mm_cvtepi32_ps (n);
    const __m128 r = _mm_sub_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (whole, _mm_set1_ps (1.5703125f))),
                                             _mm_mul_ps (whole, _mm_set1_ps (4.837512969970703125e-4f))),
                                 _mm_mul_ps (whole, _mm_set1_ps (7.54978995489188216e-8f)));
    const __m128 s = _mm_mul_ps (r, r);
    const __m128 sinR = _mm_add_ps (
        r,
        _mm_mul_ps (_mm_mul_ps (r, s),
                    _mm_add_ps (_mm_set1_ps (-1.6666654611e-1f),
                                _mm_mul_ps (s,
                                            _mm_add_ps (_mm_set1_ps (8.3321608736e-3f),
                                                        _mm_mul_ps (s, _mm_set1_ps (-1.9515295891e-4f)))))));
    const __m128 cosR = _mm_add_ps (
        _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.5f), s)),
        _mm_mul_ps (_mm_mul_ps (s, s),
                    _mm_add_ps (_mm_set1_ps (4.166664568298827e-2f),
                                _mm_mul_ps (s,
                                            _mm_add_ps (_mm_set1_ps (-1.388731625493765e-3f),
                                                        _mm_mul_ps (s, _mm_set1_ps (2.443315711809948e-5f)))))));
    const __m128 swap = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    const __m128 sinSign = _mm_castsi128_ps (_mm_slli_epi32 (_mm_srli_epi32 (n, 1), 31));
    const __m128 cosSign =
        _mm_castsi128_ps (_mm_slli_epi32 (_mm_srli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (1)), 1), 31));
    const __m128 sinX = _mm_or_ps (_mm_and_ps (swap, cosR), _mm_andnot_ps (swap, sinR));
    const __m128 cosX = _mm_or_ps (_mm_and_ps (swap, sinR), _mm_andnot_ps (swap, cosR));
    return { _mm_xor_ps (sinX, sinSign), _mm_xor_ps (cosX, cosSign) };
}

// atan2 (y, x) with the special cases of std::atan2 that a spectrum can meet:
// both parts 0 give +-0, or +-pi when x is -0. The ratio of the smaller to the
// larger part is brought below tan (pi / 8) and its arctangent taken from the
// polynomial of Cephes' atanf; the octant is then restored. Within 2.8e-7 of
// atan2 for finite parts.
inline __m128 atan2 (__m128 y, __m128 x)
{
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 ax = _mm_andnot_ps (signBit, x);
    const __m128 ay = _mm_andnot_ps (signBit, y);
    const __m128 larger = _mm_max_ps (ax, ay);
    const __m128 smaller = _mm_min_ps (ax, ay);
    const __m128 nonZero = _mm_cmpgt_ps (larger, _mm_setzero_ps());
    const __m128 t =
        _mm_and_ps (nonZero, _mm_div_ps (smaller, _mm_or_ps (larger, _mm_andnot_ps (nonZero, _mm_set1_ps (1.0f)))));
    const __m128 high = _mm_cmpgt_ps (t, _mm_set1_ps (0.41421356f));
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 reduced =
        _mm_or_ps (_mm_and_ps (high, _mm_div_ps (_mm_sub_ps (t, one), _mm_add_ps (t, one))), _mm_andnot_ps (high, t));
    const __m128 z = _mm_mul_ps (reduced, reduced);
    const __m128 poly =
        _mm_sub_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (8.05374449538e-2f), z),
                                                                    _mm_set1_ps (1.38776856032e-1f)),
                                                        z),
                                            _mm_set1_ps (1.99777106478e-1f)),
                                z),
                    _mm_set1_ps (3.33329491539e-1f));
    const __m128 base = _mm_add_ps (_mm_and_ps (high, _mm_set1_ps (0.78539816f)),
                                    _mm_add_ps (reduced, _mm_mul_ps (_mm_mul_ps (poly, z), reduced)));
    const __m128 steep = _mm_cmpgt_ps (ay, ax);
    const __m128 octant =
        _mm_or_ps (_mm_and_ps (steep, _mm_sub_ps (_mm_set1_ps (1.5707964f), base)), _mm_andnot_ps (steep, base));
    const __m128 behind = _mm_castsi128_ps (_mm_srai_epi32 (_mm_castps_si128 (x), 31));
    const __m128 half =
        _mm_or_ps (_mm_and_ps (behind, _mm_sub_ps (_mm_set1_ps (3.1415927f), octant)), _mm_andnot_ps (behind, octant));
    return _mm_or_ps (half, _mm_and_ps (y, signBit));
}

// Rounds to the nearest integer, halves away from zero: the same as
// std::round for every float, NaN and infinities included, without branches
// (the rounding direction of audio is anybody's guess).
inline __m128 nearest (__m128 v)
{
    const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (v));
    const __m128 rest = _mm_sub_ps (v, whole);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 up = _mm_and_ps (_mm_cmpge_ps (rest, _mm_set1_ps (0.5f)), one);
    const __m128 down = _mm_and_ps (_mm_cmple_ps (rest, _mm_set1_ps (-0.5f)), one);
    const __m128 rounded = _mm_sub_ps (_mm_add_ps (whole, up), down);
    // From 2^23 on every float is whole already (and truncation would overflow).
    const __m128 large = _mm_cmpnlt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), v), _mm_set1_ps (8388608.0f));
    return _mm_or_ps (_mm_and_ps (large, v), _mm_andnot_ps (large, rounded));
}

// v - floor (v), always within [0, 1) as the tables' lookups need: the same
// as v - std::floor (v) wherever that lies in [0, 1), and 0 where it does not
// (v not a number or infinite, from controls that are not numbers, or a tiny
// negative v, whose difference rounds to 1). Phases move by far less than a
// cycle per sample, so the common cases need no floor.
inline double fraction (double v)
{
    if (v >= 0.0 && v < 1.0)
        return v;
    if (v >= 1.0 && v < 2.0)
        return v - 1.0;
    const double f = v - std::floor (v);
    return f >= 0.0 && f < 1.0 ? f : 0.0;
}

// One cycle of a periodic function, as its values at steps even steps over
// the cycle and the first again at the end, read at a phase in cycles, [0, 1),
// by linear interpolation. Between the steps it strays from the function by at
// most (2 pi / steps)^2 / 8 times the largest second derivative over the
// angle, plus a float's rounding.
template <std::size_t steps>
struct Cycle
{
    // Fills the table with f of the angle in radians, 2 pi i / steps.
    template <typename Function>
    void fill (Function f)
    {
        for (std::size_t i = 0; i <= steps; ++i)
            values[i] = static_cast<float> (f (halvo::twoPi * (double) i / (double) steps));
    }

    float at (double phase) const
    {
        const double position = phase * (double) steps;
        const auto i = (std::size_t) (int) position; // one conversion, where size_t would need two
        const auto f = static_cast<float> (position - (double) i);
        return values[i] + f * (values[i + 1] - values[i]);
    }

    std::array<float, steps + 1> values;
};
} // namespace fast

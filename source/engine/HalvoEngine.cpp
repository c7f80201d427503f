#include "HalvoEngine.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float pi = 3.1415927f;

// Room line lengths in seconds; lines 1 and 3 carry the left side, 2 and 4 the right.
constexpr std::array<double, HalvoEngine::roomLineCount> roomSeconds { 0.059, 0.071, 0.089, 0.113 };

// Wraps four phases into [-pi, pi), in double: v - 2 pi floor ((v + pi) / 2 pi).
// floor is done by truncation and a correction, which is exact for the
// magnitudes a phase can reach here (far below 2^31). The quotient is taken
// as a product with 1 / 2 pi: it can differ from the division in its last
// bit, which moves a phase that lies within parts in 10^16 of pi by one
// turn, to the same angle.
__m128 wrap4 (__m128 v)
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d period = _mm_set1_pd (twoPi);
    const __m128d turns = _mm_set1_pd (1.0 / twoPi);
    const __m128d half = _mm_set1_pd (twoPi / 2.0);
    auto wrap2 = [&] (__m128d x) {
        const __m128d q = _mm_mul_pd (_mm_add_pd (x, half), turns);
        const __m128d t = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (q));
        const __m128d floored = _mm_sub_pd (t, _mm_and_pd (_mm_cmpgt_pd (t, q), one));
        return _mm_cvtpd_ps (_mm_sub_pd (x, _mm_mul_pd (period, floored)));
    };
    return _mm_movelh_ps (wrap2 (_mm_cvtps_pd (v)), wrap2 (_mm_cvtps_pd (_mm_movehl_ps (v, v))));
}

// sqrt (re^2 + im^2) in double, rounded to float: the same as hypot on floats.
__m128 hypot4 (__m128 re, __m128 im)
{
    auto hypot2 = [] (__m128 x, __m128 y) {
        const __m128d a = _mm_cvtps_pd (x);
        const __m128d b = _mm_cvtps_pd (y);
        return _mm_cvtpd_ps (_mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (a, a), _mm_mul_pd (b, b))));
    };
    return _mm_movelh_ps (hypot2 (re, im), hypot2 (_mm_movehl_ps (re, re), _mm_movehl_ps (im, im)));
}

// tanh on four lanes as x P(x^2) / Q(x^2), a rational fit of degree 4 over
// 4 on |x| <= 7.905 (beyond it tanh is within 2.7e-7 of 1). Within 3.1e-7 of
// tanh everywhere; NaN stays NaN. The polynomials are evaluated in pairs of
// terms so that the chain of dependent operations stays short.
__m128 tanh4 (__m128 x)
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

// sin and cos on four lanes, for phases within a turn or so of 0: x = n pi/2
// + r with |r| <= pi/4, and sin r, cos r from the polynomials of Cephes'
// sinf and cosf, swapped and negated by quadrant. Within 1e-7 of sin and
// cos for |x| <= 4.
struct SinCos
{
    __m128 sin, cos;
};

SinCos sincos4 (__m128 x)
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

// atan2 (y, x) on four lanes with the special cases of std::atan2 that a
// spectrum can meet: both parts 0 give +-0, or +-pi when x is -0. The ratio
// of the smaller to the larger part is brought below tan (pi / 8) and its
// arctangent taken from the polynomial of Cephes' atanf; the octant is then
// restored. Within 2.5e-7 of atan2.
__m128 atan24 (__m128 y, __m128 x)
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

// Rounds four values to the nearest integer, halves away from zero, as
// std::round does, without branches (the rounding direction of audio is
// anybody's guess).
__m128 nearest4 (__m128 v)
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

float envelopeCoefficient (double sampleRate, float ms)
{
    return static_cast<float> (1.0 - std::exp (-6.907755 / (sampleRate * std::max (ms, 1.0f) * 0.001)));
}

// v - floor (v), always within [0, 1) as the tables' lookups need: a phase
// that is not a number (from controls that are not) starts again at 0, and so
// does one that rounds to 1 (a tiny negative v). Phases move by far less than
// a cycle per sample, so the common cases need no floor.
double fraction (double v)
{
    if (v >= 0.0 && v < 1.0)
        return v;
    if (v >= 1.0 && v < 2.0)
        return v - 1.0;
    const double f = v - std::floor (v);
    return f >= 0.0 && f < 1.0 ? f : 0.0;
}

// A periodic function at a phase in cycles, [0, 1), from its table of values
// at entries - 1 even steps over the cycle (and the first again at the end),
// linearly interpolated.
template <std::size_t entries>
float look (const std::array<float, entries>& table, double phase)
{
    const double at = phase * (double) (entries - 1);
    const auto i = (std::size_t) (int) at; // one conversion, where size_t would need two
    const auto f = static_cast<float> (at - (double) i);
    return table[i] + f * (table[i + 1] - table[i]);
}

// One radix-2 butterfly on four lanes: t = w v (conjugated w when inverse),
// v = u - t, u = u + t, with the products in the usual order.
template <bool inverse>
void butterfly (__m128& ur, __m128& ui, __m128& vr, __m128& vi, __m128 wr, __m128 wi)
{
    const __m128 tr = inverse ? _mm_add_ps (_mm_mul_ps (wr, vr), _mm_mul_ps (wi, vi))
                              : _mm_sub_ps (_mm_mul_ps (wr, vr), _mm_mul_ps (wi, vi));
    const __m128 ti = inverse ? _mm_sub_ps (_mm_mul_ps (wr, vi), _mm_mul_ps (wi, vr))
                              : _mm_add_ps (_mm_mul_ps (wr, vi), _mm_mul_ps (wi, vr));
    vr = _mm_sub_ps (ur, tr);
    vi = _mm_sub_ps (ui, ti);
    ur = _mm_add_ps (ur, tr);
    ui = _mm_add_ps (ui, ti);
}

// The butterflies of a 4096-point transform whose input is already in
// bit-reversed order.
template <bool inverse>
void butterflies (float* re, float* im, const float* twRe, const float* twIm)
{
    constexpr std::size_t size = HalvoEngine::fftSize;

    // The first two stages, on four 4-point groups at a time, transposed so
    // that each register holds the same element of four groups.
    const __m128 w1r = _mm_set1_ps (twRe[1]);
    const __m128 w1i = _mm_set1_ps (twIm[1]);
    const __m128 w20r = _mm_set1_ps (twRe[2]);
    const __m128 w20i = _mm_set1_ps (twIm[2]);
    const __m128 w21r = _mm_set1_ps (twRe[3]);
    const __m128 w21i = _mm_set1_ps (twIm[3]);
    for (std::size_t g = 0; g < size; g += 16)
    {
        __m128 r0 = _mm_load_ps (re + g), r1 = _mm_load_ps (re + g + 4);
        __m128 r2 = _mm_load_ps (re + g + 8), r3 = _mm_load_ps (re + g + 12);
        __m128 i0 = _mm_load_ps (im + g), i1 = _mm_load_ps (im + g + 4);
        __m128 i2 = _mm_load_ps (im + g + 8), i3 = _mm_load_ps (im + g + 12);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
        butterfly<inverse> (r0, i0, r1, i1, w1r, w1i);
        butterfly<inverse> (r2, i2, r3, i3, w1r, w1i);
        butterfly<inverse> (r0, i0, r2, i2, w20r, w20i);
        butterfly<inverse> (r1, i1, r3, i3, w21r, w21i);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
        _mm_store_ps (re + g, r0), _mm_store_ps (re + g + 4, r1);
        _mm_store_ps (re + g + 8, r2), _mm_store_ps (re + g + 12, r3);
        _mm_store_ps (im + g, i0), _mm_store_ps (im + g + 4, i1);
        _mm_store_ps (im + g + 8, i2), _mm_store_ps (im + g + 12, i3);
    }

    // The remaining ten stages in pairs, each pair in registers: the stage of
    // half-size h on the two halves of a block of 4h, then the stage of 2h
    // on the whole block. The same butterflies as one stage at a time.
    for (std::size_t half = 4; half < size; half *= 4)
        for (std::size_t k = 0; k < size; k += 4 * half)
            for (std::size_t j = 0; j < half; j += 4)
            {
                float* r = re + k + j;
                float* i = im + k + j;
                __m128 ar = _mm_load_ps (r), ai = _mm_load_ps (i);
                __m128 br = _mm_load_ps (r + half), bi = _mm_load_ps (i + half);
                __m128 cr = _mm_load_ps (r + 2 * half), ci = _mm_load_ps (i + 2 * half);
                __m128 dr = _mm_load_ps (r + 3 * half), di = _mm_load_ps (i + 3 * half);
                const __m128 wr = _mm_load_ps (twRe + half + j), wi = _mm_load_ps (twIm + half + j);
                butterfly<inverse> (ar, ai, br, bi, wr, wi);
                butterfly<inverse> (cr, ci, dr, di, wr, wi);
                butterfly<inverse> (
                    ar, ai, cr, ci, _mm_load_ps (twRe + 2 * half + j), _mm_load_ps (twIm + 2 * half + j));
                butterfly<inverse> (
                    br, bi, dr, di, _mm_load_ps (twRe + 3 * half + j), _mm_load_ps (twIm + 3 * half + j));
                _mm_store_ps (r, ar), _mm_store_ps (i, ai);
                _mm_store_ps (r + half, br), _mm_store_ps (i + half, bi);
                _mm_store_ps (r + 2 * half, cr), _mm_store_ps (i + 2 * half, ci);
                _mm_store_ps (r + 3 * half, dr), _mm_store_ps (i + 3 * half, di);
            }
}

} // namespace

HalvoEngine::HalvoEngine() = default;
HalvoEngine::~HalvoEngine() = default;

void HalvoEngine::fillTables (WorkArea& area)
{
    for (int n = 0; n < fftSize; ++n)
    {
        area.window[(std::size_t) n] = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * n / fftSize));

        std::uint32_t reversed = 0;
        for (int bit = 0; bit < 12; ++bit)
            reversed |= ((static_cast<std::uint32_t> (n) >> bit) & 1u) << (11 - bit);
        area.bitReverse[(std::size_t) n] = reversed;
    }

    // twiddle[k] = e^(-2 pi i k / 4096), laid out per stage: the stage of
    // half-size h uses twiddle[j * 2048 / h] for j = 0..h-1.
    for (std::size_t half = 1; half < fftSize; half *= 2)
        for (std::size_t j = 0; j < half; ++j)
        {
            const double angle = -twoPi * (double) (j * (fftSize / 2 / half)) / fftSize;
            area.twiddleRe[half + j] = static_cast<float> (std::cos (angle));
            area.twiddleIm[half + j] = static_cast<float> (std::sin (angle));
        }

    for (std::size_t i = 0; i < area.sine.size(); ++i)
        area.sine[i] = static_cast<float> (std::sin (twoPi * (double) i / (double) (area.sine.size() - 1)));
    for (std::size_t i = 0; i < area.gateShape.size(); ++i)
        area.gateShape[i] = static_cast<float> (
            std::tanh (12.0 * std::sin (twoPi * (double) i / (double) (area.gateShape.size() - 1))));

    for (std::size_t b = 0; b < binCount; ++b)
    {
        area.expected[b] = static_cast<float> (-static_cast<double> (b) * twoPi * hopSize / fftSize);
        area.binFrequency[b] = static_cast<float> (b) * 6.2831855f / 4096.0f;
    }
}

void HalvoEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The tables do not depend on the rate: they are made once, with the
    // work area, however often a host prepares again.
    if (work == nullptr)
    {
        work = std::make_unique<WorkArea>();
        fillTables (*work);
    }

    // A product instead of a quotient keeps the division off each sample's
    // path; the phases it advances differ by parts in 10^16.
    samplePeriod = 1.0 / sampleRate;

    // The 15 ms glide coefficient depends on the rate only.
    glide = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * 0.015)));

    for (std::size_t i = 0; i < roomLines.size(); ++i)
    {
        roomLines[i].assign (static_cast<std::size_t> (std::ceil (sampleRate * roomSeconds[i])) + 1, 0.0f);
        roomData[i] = roomLines[i].data();
        roomSize[i] = static_cast<int> (roomLines[i].size());
        roomIndex[i] = 0;
    }
    roomHasPending = false;
    roomWarmLimit = static_cast<int> (sampleRate);

    reset();
}

void HalvoEngine::reset()
{
    if (work == nullptr)
        return;

    if (roomHasPending)
        writeRoom();

    for (auto* rings : { &work->lastPhase, &work->magnitude, &work->phase, &work->frequency })
        for (auto& channel : *rings)
            channel.fill (0.0f);

    for (auto& channel : work->inputRing)
        channel.fill (0.0f);
    for (auto& channel : work->outputRing)
        channel.fill (0.0f);

    lfoPhase = fracturePhase = holdSamples = 0.0;
    inIndex = filled = hopCount = outIndex = roomWarm = frames = 0;
    prevEngaged = initialised = false;
    lastPhaseKnown = phasesWanted = false;
    env = 0.0f;
    captureGain = 1.0f;
    // Not a number, so that the next time given is always taken: a mark of -1
    // would keep a stale coefficient for a time of exactly -1 ms.
    attackMs = releaseMs = std::nanf ("");
    current = Controls {};

    setHolding (false);
    setArmed (false);
    envelope = 0.0f;
    holdSeconds = 0.0f;
    clearBands();
}

void HalvoEngine::panic()
{
    if (work == nullptr)
        return;

    if (roomHasPending)
        writeRoom();

    for (auto& channel : work->outputRing)
        channel.fill (0.0f);

    setHolding (false);
    setArmed (false);
    env = 0.0f;
    roomWarm = 0;
    envelope = 0.0f;
    clearBands();
}

void HalvoEngine::arm()
{
    setArmed (true);
    phasesWanted = true;
}

void HalvoEngine::setHolding (bool on)
{
    holdingFlag = on;
    holding = on;
}

void HalvoEngine::setArmed (bool on)
{
    armedFlag = on;
    armed = on;
}

void HalvoEngine::clearBands()
{
    for (auto& band : bands)
        band = 0.0f;
}

std::array<float, 2> HalvoEngine::process (std::array<float, 2> input, const Controls& c)
{
    if (work == nullptr)
        return input;

    const float dryL = std::isfinite (input[0]) ? input[0] : 0.0f;
    const float dryR = std::isfinite (input[1]) ? input[1] : 0.0f;

    if (! initialised)
    {
        current = c;
        initialised = true;
    }

    current.x += glide * (c.x - current.x);
    current.y += glide * (c.y - current.y);
    current.level += glide * (c.level - current.level);
    current.harmonics += glide * (c.harmonics - current.harmonics);
    current.motion += glide * (c.motion - current.motion);
    current.space += glide * (c.space - current.space);
    current.mix += glide * (c.mix - current.mix);
    current.output += glide * (c.output - current.output);
    current.mode = c.mode;
    current.follow = c.follow;
    current.threshold = c.threshold;
    current.bend = c.bend;

    if (c.attack != attackMs)
    {
        attackMs = c.attack;
        attackCoef = envelopeCoefficient (sampleRate, c.attack);
    }
    if (c.release != releaseMs)
    {
        releaseMs = c.release;
        releaseCoef = envelopeCoefficient (sampleRate, c.release);
    }

    if (c.engage && ! prevEngaged)
    {
        setHolding (false);
        for (auto& channel : work->outputRing)
            channel.fill (0.0f);
        setArmed (true);
        phasesWanted = true;
    }
    else if (! c.engage && prevEngaged)
    {
        setArmed (false);
    }
    prevEngaged = c.engage;

    work->inputRing[0][(std::size_t) inIndex] = std::clamp (dryL, -4.0f, 4.0f);
    work->inputRing[1][(std::size_t) inIndex] = std::clamp (dryR, -4.0f, 4.0f);
    inIndex = (inIndex + 1) & (fftSize - 1);
    filled = std::min (filled, fftSize - 1) + 1;
    const int h = hopCount++;

    if (h >= hopSize - 1 && filled == fftSize)
    {
        hopCount = 0;
        frame (c.engage);
    }

    // Armed and engaged, the engine captures at a coming hop, which compares
    // with the phases of the last hop's window: worked out now, off the hop.
    if (phasesWanted)
    {
        phasesWanted = false;
        if (c.engage && armedFlag && frames >= 1 && ! lastPhaseKnown)
        {
            phases (inIndex - hopCount, true);
            lastPhaseKnown = true;
        }
    }

    const float target = (c.engage && holdingFlag) ? 1.0f : 0.0f;
    env += (target > env ? attackCoef : releaseCoef) * (target - env);

    // The held pair stays in the two low lanes of one register from here to
    // the level stage.
    __m128 held = _mm_setr_ps (
        work->outputRing[0][(std::size_t) outIndex], work->outputRing[1][(std::size_t) outIndex], 0.0f, 0.0f);
    work->outputRing[0][(std::size_t) outIndex] = 0.0f;
    work->outputRing[1][(std::size_t) outIndex] = 0.0f;
    outIndex = (outIndex + 1) & (outputSize - 1);

    lfoPhase = fraction (lfoPhase + (0.08 + 1.6 * current.motion) * samplePeriod);

    const float y = current.y;
    const float motion = current.motion;

    if (current.mode == Character::fracture)
    {
        fracturePhase = fraction (fracturePhase + (2.0 + 18.0 * y + 7.0 * motion) * samplePeriod);
        const float g = look (work->gateShape, fracturePhase);
        if (y != stepsY)
        {
            stepsY = y;
            steps = std::exp2 (12.0f - 8.0f * y);
            inverseSteps = 1.0f / steps;
        }
        const float gate = (1.0f - y) + y * (0.5f + 0.5f * g);
        const __m128 rounded = nearest4 (_mm_mul_ps (_mm_set1_ps (steps), held));
        held = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (gate), rounded), _mm_set1_ps (inverseSteps));
    }
    else if (current.mode == Character::orbit)
    {
        const float e = std::clamp (motion + 0.6f * y, 0.0f, 1.0f);
        const float swell = e * (0.65f + 0.35f * look (work->sine, lfoPhase)) + (1.0f - e);
        const float pan = e * look (work->sine, 0.71 * lfoPhase) * 0.7f;
        const __m128 sides = _mm_setr_ps (1.0f - std::max (pan, 0.0f), 1.0f + std::min (pan, 0.0f), 0.0f, 0.0f);
        held = _mm_mul_ps (_mm_mul_ps (held, sides), _mm_set1_ps (swell));
    }

    const float drive = 0.35f + 1.6f * current.level;
    const __m128 level = _mm_mul_ps (_mm_set1_ps (env), tanh4 (_mm_mul_ps (_mm_set1_ps (drive * captureGain), held)));
    const float p = _mm_cvtss_f32 (level);
    const float e = _mm_cvtss_f32 (_mm_shuffle_ps (level, level, _MM_SHUFFLE (1, 1, 1, 1)));

    const auto [rl, rr] = room (p, e, current.space);

    const float send = std::clamp (current.space + (current.mode == Character::halo ? 0.3f * y : 0.0f), 0.0f, 1.0f);
    if (current.output != gainDb)
    {
        gainDb = current.output;
        gain = std::pow (10.0f, current.output / 20.0f);
    }
    const float dryGain = 1.0f - current.mix * env;

    auto bound = [] (float v) { return std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f; };
    const float left = bound (gain * (dryL * dryGain + current.mix * (p + send * rl)));
    const float right = bound (gain * (dryR * dryGain + current.mix * (e + send * rr)));

    if (holdingFlag)
        holdSamples += 1.0;

    // Kept modulo 128 so the count never overflows in a long session.
    publishCount = (publishCount + 1) % 128;
    if (publishCount == 0)
    {
        envelope = env;
        bendSemitones = current.bend * (current.x - 0.5f) * 2.0f;
        holdSeconds = static_cast<float> (holdSamples / sampleRate);
    }

    return { left, right };
}

// Writes the room's pending values at the lines' positions and moves on.
void HalvoEngine::writeRoom()
{
    alignas (16) float values[4];
    _mm_store_ps (values, tanh4 (_mm_load_ps (roomPending.data())));
    for (std::size_t i = 0; i < roomLineCount; ++i)
    {
        roomData[i][roomIndex[i]] = values[i];
        if (++roomIndex[i] == roomSize[i])
            roomIndex[i] = 0;
    }
    roomHasPending = false;
}

std::array<float, 2> HalvoEngine::room (float p, float e, float space)
{
    // The last sample's writes first: no line is shorter than two samples,
    // so they never land where this sample reads.
    if (roomHasPending)
        writeRoom();

    std::array<float, roomLineCount> o;
    for (std::size_t i = 0; i < roomLineCount; ++i)
        o[i] = roomWarm > roomSize[i] ? roomData[i][roomIndex[i]] : 0.0f;

    const float sum = o[0] + o[1] + o[2] + o[3];
    const __m128 g = _mm_set1_ps (0.64f + 0.18f * space);
    const __m128 spread = _mm_sub_ps (_mm_set1_ps (0.5f * sum), _mm_setr_ps (o[0], o[1], o[2], o[3]));
    const __m128 feed = _mm_mul_ps (_mm_set1_ps (0.35f), _mm_setr_ps (p, e, p, e));
    _mm_store_ps (roomPending.data(), _mm_add_ps (_mm_mul_ps (g, spread), feed));
    roomHasPending = true;

    roomWarm = std::min (roomWarm + 1, roomWarmLimit);

    return { 0.5f * (o[0] + o[2]), 0.5f * (o[1] + o[3]) };
}

void HalvoEngine::frame (bool engaged)
{
    // The rms of both channels over the window: the window is the whole
    // ring, so the squares are summed in the ring's order, four at a time
    // (the order of additions in double moves the sum by parts in 10^16).
    __m128d sum01 = _mm_setzero_pd();
    __m128d sum23 = _mm_setzero_pd();
    for (const auto& ring : work->inputRing)
        for (std::size_t n = 0; n < fftSize; n += 4)
        {
            const __m128 s = _mm_load_ps (&ring[n]);
            const __m128 square = _mm_mul_ps (s, s);
            sum01 = _mm_add_pd (sum01, _mm_cvtps_pd (square));
            sum23 = _mm_add_pd (sum23, _mm_cvtps_pd (_mm_movehl_ps (square, square)));
        }
    alignas (16) double sums[2];
    _mm_store_pd (sums, _mm_add_pd (sum01, sum23));
    const double sum = sums[0] + sums[1];

    const auto rms = static_cast<float> (std::sqrt (sum / 8192.0));
    const float threshold = std::pow (10.0f, current.threshold / 20.0f);

    // lastPhase belongs to this hop's window from here on. It is worked out
    // only when a capture at the next hop could ask for it; otherwise a
    // capture works it out from the kept window when it comes.
    const bool mayCapture = engaged && (armedFlag || current.follow);
    const bool captures = mayCapture && frames >= 1 && rms > threshold;
    if (captures)
        capture (rms);
    else if (mayCapture)
        phases (inIndex, false);
    lastPhaseKnown = mayCapture;
    ++frames;

    for (std::size_t c = 0; c < 2; ++c)
        std::copy_n (work->inputRing[c].begin() + inIndex, hopSize, work->expiring[c].begin());

    if (holdingFlag)
        resynthesise (captures);
}

// Forms the windowed input of the window that starts at start in the input
// ring, oldest sample first, transforms both channels at once (left real,
// right imaginary) and takes the two spectra apart into analysis, bins
// 1..2048. For the last hop's window (previous) the oldest quarter, which the
// ring has overwritten since, comes from expiring. Hops fall on multiples of
// 1024 in the input ring, so groups of four samples never straddle its end.
void HalvoEngine::analyse (int start, bool previous)
{
    auto& packed = work->synthesis;
    alignas (16) float left[4], right[4];
    for (int n = 0; n < fftSize; n += 4)
    {
        const bool old = previous && n < hopSize;
        const auto at = (std::size_t) ((start + n) & (fftSize - 1));
        const __m128 w = _mm_load_ps (&work->window[(std::size_t) n]);
        _mm_store_ps (
            left, _mm_mul_ps (_mm_loadu_ps (old ? &work->expiring[0][(std::size_t) n] : &work->inputRing[0][at]), w));
        _mm_store_ps (
            right, _mm_mul_ps (_mm_loadu_ps (old ? &work->expiring[1][(std::size_t) n] : &work->inputRing[1][at]), w));
        for (int k = 0; k < 4; ++k)
        {
            const auto to = work->bitReverse[(std::size_t) (n + k)];
            packed.re[to] = left[k];
            packed.im[to] = right[k];
        }
    }
    fft (packed, false);

    // With Z the packed spectrum and Z' = Z[4096 - k]: left = (Z + conj Z') / 2,
    // right = (Z - conj Z') / 2i.
    auto& l = work->analysis[0];
    auto& r = work->analysis[1];
    const __m128 half = _mm_set1_ps (0.5f);
    for (std::size_t k = 1; k < binCount; k += 4)
    {
        const __m128 a = _mm_loadu_ps (&packed.re[k]);
        const __m128 b = _mm_loadu_ps (&packed.im[k]);
        const __m128 c = _mm_shuffle_ps (_mm_loadu_ps (&packed.re[fftSize - k - 3]),
                                         _mm_loadu_ps (&packed.re[fftSize - k - 3]),
                                         _MM_SHUFFLE (0, 1, 2, 3));
        const __m128 d = _mm_shuffle_ps (_mm_loadu_ps (&packed.im[fftSize - k - 3]),
                                         _mm_loadu_ps (&packed.im[fftSize - k - 3]),
                                         _MM_SHUFFLE (0, 1, 2, 3));
        _mm_storeu_ps (&l.re[k], _mm_mul_ps (_mm_add_ps (a, c), half));
        _mm_storeu_ps (&l.im[k], _mm_mul_ps (_mm_sub_ps (b, d), half));
        _mm_storeu_ps (&r.re[k], _mm_mul_ps (_mm_add_ps (b, d), half));
        _mm_storeu_ps (&r.im[k], _mm_mul_ps (_mm_sub_ps (c, a), half));
    }
}

// The transform in place, on input already in bit-reversed order; the
// inverse is left unscaled (its 1/4096 is applied by the caller).
void HalvoEngine::fft (Split& data, bool inverse)
{
    if (inverse)
        butterflies<true> (data.re.data(), data.im.data(), work->twiddleRe.data(), work->twiddleIm.data());
    else
        butterflies<false> (data.re.data(), data.im.data(), work->twiddleRe.data(), work->twiddleIm.data());
}

// lastPhase from the window that starts at start (see analyse). Bins 1..2048
// in steps of four; bin 2048 takes no part and is never read.
void HalvoEngine::phases (int start, bool previous)
{
    analyse (start, previous);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& a = work->analysis[c];
        for (std::size_t b = 1; b < binCount; b += 4)
            _mm_storeu_ps (&work->lastPhase[c][b], atan24 (_mm_loadu_ps (&a.im[b]), _mm_loadu_ps (&a.re[b])));
    }
}

void HalvoEngine::capture (float rms)
{
    if (! lastPhaseKnown)
        phases (inIndex - hopSize, true);

    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps (pi);
    const __m128 perHop = _mm_set1_ps (1.0f / 1024.0f);
    analyse (inIndex, false);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& a = work->analysis[c];
        for (std::size_t b = 1; b < binCount; b += 4)
        {
            const __m128 re = _mm_loadu_ps (&a.re[b]);
            const __m128 im = _mm_loadu_ps (&a.im[b]);
            const __m128 phi = atan24 (im, re);
            const __m128 d =
                _mm_add_ps (_mm_sub_ps (phi, _mm_loadu_ps (&work->lastPhase[c][b])), _mm_loadu_ps (&work->expected[b]));
            _mm_storeu_ps (&work->lastPhase[c][b], phi);
            _mm_storeu_ps (&work->magnitude[c][b], hypot4 (re, im));
            const __m128 omega = _mm_add_ps (_mm_mul_ps (wrap4 (d), perHop), _mm_loadu_ps (&work->binFrequency[b]));
            _mm_storeu_ps (&work->frequency[c][b], _mm_min_ps (top, _mm_max_ps (zero, omega)));
            _mm_storeu_ps (&work->phase[c][b], phi);
        }
    }

    setHolding (true);
    setArmed (false);
    holdSamples = 0.0;
    captureGain = std::clamp (0.12f / std::max (rms, 0.0001f), 0.15f, 8.0f);

    for (int l = 0; l < bandCount; ++l)
    {
        const int lo = 2047 * l / bandCount;
        const int hi = 2047 * (l + 1) / bandCount;
        float value = 0.0f;
        for (int m = lo; m < hi; ++m)
            value = std::max (value, work->magnitude[0][(std::size_t) m + 1] / 100.0f);
        bands[(std::size_t) l] = std::min (value, 1.0f);
    }
}

void HalvoEngine::resynthesise (bool captured)
{
    const float wobble = static_cast<float> (1.0 + std::sin (twoPi * lfoPhase) * current.motion * 0.004);
    const float r = std::exp2 (current.bend * (current.x - 0.5f) * 2.0f / 12.0f) * wobble;
    const float w =
        std::clamp (current.harmonics + 0.75f * current.y, 0.0f, 1.0f) * (current.mode == Character::halo ? 0.9f : 0.7f);

    if (captured)
    {
        deposit<true> (0, r, w);
        deposit<true> (1, r, w);
    }
    else
    {
        deposit<false> (0, r, w);
        deposit<false> (1, r, w);
    }

    // Both held spectra in one transform: left + i right, mirrored so that
    // each channel stays real, written straight into bit-reversed order. A
    // voice's share of the bin above its own lands one bin up.
    auto& z = work->synthesis;
    const float* left = work->voices[0].data();
    const float* right = work->voices[1].data();
    const auto& reversed = work->bitReverse;
    z.re[0] = z.im[0] = 0.0f;
    z.re[reversed[fftSize / 2]] = z.im[reversed[fftSize / 2]] = 0.0f;
    for (std::size_t j = 1; j < fftSize / 2; ++j)
    {
        const float a = left[4 * j] + left[4 * j - 2];
        const float b = left[4 * j + 1] + left[4 * j - 1];
        const float c = right[4 * j] + right[4 * j - 2];
        const float d = right[4 * j + 1] + right[4 * j - 1];
        z.re[reversed[j]] = a - d;
        z.im[reversed[j]] = b + c;
        z.re[reversed[fftSize - j]] = a + d;
        z.im[reversed[fftSize - j]] = c - b;
    }

    fft (z, true);

    // Overlap-add, in the ring's two contiguous runs; the inverse transform's
    // 1/4096 is applied here.
    float* outLeft = work->outputRing[0].data();
    float* outRight = work->outputRing[1].data();
    const float* window = work->window.data();
    const float* zr = z.re.data();
    const float* zi = z.im.data();
    const int run = std::min (fftSize, outputSize - outIndex);
    auto add = [&] (int from, int to, int offset) {
        const __m128 scale = _mm_set1_ps (1.0f / 4096.0f);
        const __m128 overlap = _mm_set1_ps (0.6666667f);
        int n = from;
        for (; n + 4 <= to; n += 4)
        {
            const __m128 wn = _mm_loadu_ps (window + n);
            const __m128 toLeft = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (zr + n), scale), wn), overlap);
            const __m128 toRight = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (zi + n), scale), wn), overlap);
            _mm_storeu_ps (outLeft + offset + n, _mm_add_ps (_mm_loadu_ps (outLeft + offset + n), toLeft));
            _mm_storeu_ps (outRight + offset + n, _mm_add_ps (_mm_loadu_ps (outRight + offset + n), toRight));
        }
        for (; n < to; ++n)
        {
            outLeft[offset + n] += zr[n] * (1.0f / 4096.0f) * window[n] * 0.6666667f;
            outRight[offset + n] += zi[n] * (1.0f / 4096.0f) * window[n] * 0.6666667f;
        }
    };
    add (0, run, outIndex);
    add (run, fftSize, outIndex - outputSize);
}

// The held bins of one channel moved by the ratio r and spread into the
// upper voices (share w), and their phases advanced by one hop. The voices'
// values are worked out four bins at a time; only adding them into their
// bins is done pair by pair. Right after a capture (captured) each phase is
// the angle of its bin in analysis, whose cosine and sine are the bin's
// parts over its magnitude.
template <bool captured>
void HalvoEngine::deposit (int channel, float r, float w)
{
    const auto c = (std::size_t) channel;
    auto& v = work->voices[c];
    v.fill (0.0f);

    float* magnitude = work->magnitude[c].data();
    float* phase = work->phase[c].data();
    const float* frequency = work->frequency[c].data();

    const float y = current.y;
    const bool isHalo = current.mode == Character::halo;
    const __m128 weakest = _mm_set1_ps (0.00001f);
    const __m128 ratio = _mm_set1_ps (r);
    const __m128 hop = _mm_set1_ps (1024.0f);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 last = _mm_set1_ps (2047.0f);
    const __m128 fundamental = _mm_set1_ps (1.0f - w);
    const __m128 share = _mm_set1_ps (w);
    const __m128 octave = _mm_set1_ps (1.0f - 0.45f * y);
    const __m128 third = _mm_set1_ps (y);
    const __m128i dropped = _mm_setr_epi32 (fftSize / 2, fftSize / 2 + 1, fftSize / 2 + 2, fftSize / 2 + 3);

    float* bins = v.data();

    // Adds one voice of four bins: its shares of its lower bin and of the bin
    // above, one group of four per lane. Dropped voices go to spare bins above
    // 2047, one per lane, so that they do not queue up on one address.
    auto add = [&] (__m128 q, __m128 sounding, __m128 vr, __m128 vi) {
        const __m128 kept = _mm_and_ps (sounding, _mm_and_ps (_mm_cmpge_ps (q, one), _mm_cmplt_ps (q, last)));
        if (_mm_movemask_ps (kept) == 0)
            return;
        const __m128i lower = _mm_cvttps_epi32 (q); // q >= 1, so truncation is floor
        const __m128 f = _mm_sub_ps (q, _mm_cvtepi32_ps (lower));
        const __m128i keptBits = _mm_castps_si128 (kept);
        alignas (16) std::int32_t index[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index),
                         _mm_or_si128 (_mm_and_si128 (keptBits, lower), _mm_andnot_si128 (keptBits, dropped)));

        const __m128 g = _mm_sub_ps (one, f);
        __m128 quad0 = _mm_mul_ps (g, vr), quad1 = _mm_mul_ps (g, vi);
        __m128 quad2 = _mm_mul_ps (f, vr), quad3 = _mm_mul_ps (f, vi);
        _MM_TRANSPOSE4_PS (quad0, quad1, quad2, quad3);

        auto put = [] (float* to, __m128 quad) { _mm_store_ps (to, _mm_add_ps (_mm_load_ps (to), quad)); };
        put (bins + 4 * index[0], quad0);
        put (bins + 4 * index[1], quad1);
        put (bins + 4 * index[2], quad2);
        put (bins + 4 * index[3], quad3);
    };

    for (int b = 0; b < fftSize / 2; b += 4)
    {
        const __m128 m = _mm_loadu_ps (magnitude + b);
        const __m128 theta = _mm_loadu_ps (phase + b);
        const __m128 sounding = _mm_cmpnlt_ps (m, weakest);

        // Weak bins are neither heard nor advanced.
        const __m128 next =
            wrap4 (_mm_add_ps (theta, _mm_mul_ps (_mm_mul_ps (ratio, _mm_loadu_ps (frequency + b)), hop)));
        _mm_storeu_ps (phase + b, _mm_or_ps (_mm_and_ps (sounding, next), _mm_andnot_ps (sounding, theta)));

        // The octave and third phases are 2 theta and 3 theta: their cosines
        // and sines follow from those of theta.
        __m128 s1, c1;
        if constexpr (captured)
        {
            const __m128 size = _mm_or_ps (_mm_and_ps (sounding, m), _mm_andnot_ps (sounding, one));
            c1 = _mm_div_ps (_mm_loadu_ps (&work->analysis[c].re[(std::size_t) b]), size);
            s1 = _mm_div_ps (_mm_loadu_ps (&work->analysis[c].im[(std::size_t) b]), size);
        }
        else
        {
            const auto cs = sincos4 (theta);
            s1 = cs.sin;
            c1 = cs.cos;
        }
        const __m128 c2 = _mm_sub_ps (_mm_mul_ps (c1, c1), _mm_mul_ps (s1, s1));
        const __m128 s2 = _mm_mul_ps (_mm_add_ps (c1, c1), s1);

        const __m128 p = _mm_mul_ps (ratio, _mm_cvtepi32_ps (_mm_setr_epi32 (b, b + 1, b + 2, b + 3)));
        const __m128 wm = _mm_mul_ps (share, m);
        const __m128 a1 = _mm_mul_ps (fundamental, m);
        const __m128 a2 = _mm_mul_ps (wm, octave);
        add (p, sounding, _mm_mul_ps (a1, c1), _mm_mul_ps (a1, s1));
        add (_mm_add_ps (p, p), sounding, _mm_mul_ps (a2, c2), _mm_mul_ps (a2, s2));
        if (isHalo)
        {
            const __m128 c3 = _mm_sub_ps (_mm_mul_ps (c2, c1), _mm_mul_ps (s2, s1));
            const __m128 s3 = _mm_add_ps (_mm_mul_ps (s2, c1), _mm_mul_ps (c2, s1));
            const __m128 a3 = _mm_mul_ps (_mm_mul_ps (wm, third), _mm_set1_ps (0.3f));
            add (_mm_mul_ps (_mm_set1_ps (3.0f), p), sounding, _mm_mul_ps (a3, c3), _mm_mul_ps (a3, s3));
        }
    }
}

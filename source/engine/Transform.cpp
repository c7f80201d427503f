#include "Transform.h"

#include <cmath>

#include <emmintrin.h>

namespace
{
constexpr int bits = 12;
static_assert (1 << bits == halvo::fftSize);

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
    constexpr std::size_t size = halvo::fftSize;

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

void Transform::prepare()
{
    if (tables != nullptr)
        return;
    tables = std::make_unique<Tables>();

    for (int n = 0; n < halvo::fftSize; ++n)
    {
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < bits; ++bit)
            reversed |= ((static_cast<std::uint32_t> (n) >> bit) & 1u) << (bits - 1 - bit);
        tables->bitReverse[(std::size_t) n] = reversed;
    }

    // twiddle[k] = e^(-2 pi i k / 4096), laid out per stage: the stage of
    // half-size h uses twiddle[j * 2048 / h] for j = 0..h-1.
    for (std::size_t half = 1; half < halvo::fftSize; half *= 2)
        for (std::size_t j = 0; j < half; ++j)
        {
            const double angle = -halvo::twoPi * (double) (j * (halvo::fftSize / 2 / half)) / halvo::fftSize;
            tables->twiddleRe[half + j] = static_cast<float> (std::cos (angle));
            tables->twiddleIm[half + j] = static_cast<float> (std::sin (angle));
        }
}

void Transform::forward (Split& data) const
{
    butterflies<false> (data.re.data(), data.im.data(), tables->twiddleRe.data(), tables->twiddleIm.data());
}

void Transform::inverse (Split& data) const
{
    butterflies<true> (data.re.data(), data.im.data(), tables->twiddleRe.data(), tables->twiddleIm.data());
}

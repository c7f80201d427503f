#include "Spectrum.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace halvo;

void Spectrum::prepare()
{
    transform.prepare();
    if (area != nullptr)
        return;
    area = std::make_unique<Area>();

    for (int n = 0; n < fftSize; ++n)
        area->window[(std::size_t) n] = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * n / fftSize));

    for (std::size_t b = 0; b < binCount; ++b)
    {
        area->expected[b] = static_cast<float> (-static_cast<double> (b) * twoPi * hopSize / fftSize);
        area->binFrequency[b] = static_cast<float> (b) * static_cast<float> (twoPi) / static_cast<float> (fftSize);
    }
}

void Spectrum::reset()
{
    for (auto* bins : { &area->lastPhase, &area->magnitude, &area->phase, &area->frequency })
        for (auto& channel : *bins)
            channel.fill (0.0f);
}

// Bins 1..2048 in steps of four; bin 2048 takes no part and is never read.
void Spectrum::track (const Input& input, int start, bool previous)
{
    analyse (input, start, previous);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& a = area->analysis[c];
        for (std::size_t b = 1; b < binCount; b += 4)
            _mm_storeu_ps (&area->lastPhase[c][b], fast::atan2 (_mm_loadu_ps (&a.im[b]), _mm_loadu_ps (&a.re[b])));
    }
}

void Spectrum::capture (const Input& input, int start)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps (pi);
    const __m128 perHop = _mm_set1_ps (1.0f / hopSize);
    analyse (input, start, false);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& a = area->analysis[c];
        for (std::size_t b = 1; b < binCount; b += 4)
        {
            const __m128 re = _mm_loadu_ps (&a.re[b]);
            const __m128 im = _mm_loadu_ps (&a.im[b]);
            const __m128 phi = fast::atan2 (im, re);
            const __m128 d =
                _mm_add_ps (_mm_sub_ps (phi, _mm_loadu_ps (&area->lastPhase[c][b])), _mm_loadu_ps (&area->expected[b]));
            _mm_storeu_ps (&area->lastPhase[c][b], phi);
            _mm_storeu_ps (&area->magnitude[c][b], fast::hypot (re, im));
            const __m128 omega =
                _mm_add_ps (_mm_mul_ps (fast::wrap (d), perHop), _mm_loadu_ps (&area->binFrequency[b]));
            _mm_storeu_ps (&area->frequency[c][b], _mm_min_ps (top, _mm_max_ps (zero, omega)));
            _mm_storeu_ps (&area->phase[c][b], phi);
        }
    }
}

void Spectrum::keep (const Input& input, int start)
{
    for (std::size_t c = 0; c < 2; ++c)
        std::copy_n (input[c].begin() + start, hopSize, area->expiring[c].begin());
}

void Spectrum::resynthesise (const Voicing& voicing, bool captured, Output& output, int at)
{
    // The loop over the bins in the variant it needs, chosen once a hop.
    const bool third = voicing.third != 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        if (captured)
            third ? deposit<true, true> (c, voicing) : deposit<true, false> (c, voicing);
        else
            third ? deposit<false, true> (c, voicing) : deposit<false, false> (c, voicing);
    }

    // Both held spectra in one transform: left + i right, mirrored so that
    // each channel stays real, written straight into bit-reversed order. A
    // voice's share of the bin above its own lands one bin up.
    auto& z = area->synthesis;
    const float* left = area->voices[0].data();
    const float* right = area->voices[1].data();
    const auto& reversed = transform.bitReverse();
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

    transform.inverse (z);

    // Overlap-add, in the ring's two contiguous runs; the inverse transform's
    // 1/4096 is applied here.
    float* outLeft = output[0].data();
    float* outRight = output[1].data();
    const float* window = area->window.data();
    const float* zr = z.re.data();
    const float* zi = z.im.data();
    const int run = std::min (fftSize, outputSize - at);
    auto add = [&] (int from, int to, int offset) {
        const __m128 scale = _mm_set1_ps (1.0f / fftSize);
        const __m128 shares = _mm_set1_ps (overlap);
        int n = from;
        for (; n + 4 <= to; n += 4)
        {
            const __m128 wn = _mm_loadu_ps (window + n);
            const __m128 toLeft = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (zr + n), scale), wn), shares);
            const __m128 toRight = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (zi + n), scale), wn), shares);
            _mm_storeu_ps (outLeft + offset + n, _mm_add_ps (_mm_loadu_ps (outLeft + offset + n), toLeft));
            _mm_storeu_ps (outRight + offset + n, _mm_add_ps (_mm_loadu_ps (outRight + offset + n), toRight));
        }
        for (; n < to; ++n)
        {
            outLeft[offset + n] += zr[n] * (1.0f / fftSize) * window[n] * overlap;
            outRight[offset + n] += zi[n] * (1.0f / fftSize) * window[n] * overlap;
        }
    };
    add (0, run, at);
    add (run, fftSize, at - outputSize);
}

// Forms the windowed input of the window that starts at start in the input
// ring, oldest sample first, transforms both channels at once (left real,
// right imaginary) and takes the two spectra apart into analysis, bins
// 1..2048. Hops fall on multiples of 1024 in the input ring, so groups of
// four samples never straddle its end.
void Spectrum::analyse (const Input& input, int start, bool previous)
{
    auto& packed = area->synthesis;
    const auto& reversed = transform.bitReverse();
    alignas (16) float left[4], right[4];
    for (int n = 0; n < fftSize; n += 4)
    {
        const bool old = previous && n < hopSize;
        const auto at = (std::size_t) ((start + n) & (fftSize - 1));
        const __m128 w = _mm_load_ps (&area->window[(std::size_t) n]);
        _mm_store_ps (left, _mm_mul_ps (_mm_loadu_ps (old ? &area->expiring[0][(std::size_t) n] : &input[0][at]), w));
        _mm_store_ps (right, _mm_mul_ps (_mm_loadu_ps (old ? &area->expiring[1][(std::size_t) n] : &input[1][at]), w));
        for (int k = 0; k < 4; ++k)
        {
            const auto to = reversed[(std::size_t) (n + k)];
            packed.re[to] = left[k];
            packed.im[to] = right[k];
        }
    }
    transform.forward (packed);

    // With Z the packed spectrum and Z' = Z[4096 - k]: left = (Z + conj Z') / 2,
    // right = (Z - conj Z') / 2i.
    auto& l = area->analysis[0];
    auto& r = area->analysis[1];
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

// The held bins of one channel moved by the ratio and spread into the upper
// voices (with the third voice when third), and their phases advanced by one
// hop. The voices' values are worked out four bins at a time; only adding
// them into their bins is done pair by pair. Right after a capture
// (captured) each phase is the angle of its bin in analysis, whose cosine and
// sine are the bin's parts over its magnitude.
template <bool captured, bool third>
void Spectrum::deposit (int channel, const Voicing& voicing)
{
    const auto c = (std::size_t) channel;
    auto& v = area->voices[c];
    v.fill (0.0f);

    float* magnitude = area->magnitude[c].data();
    float* phase = area->phase[c].data();
    const float* frequency = area->frequency[c].data();

    const float w = voicing.share;
    const float y = voicing.y;
    const __m128 weakest = _mm_set1_ps (weakestBin);
    const __m128 ratio = _mm_set1_ps (voicing.ratio);
    const __m128 hop = _mm_set1_ps ((float) hopSize);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 last = _mm_set1_ps ((float) lastBin);
    const __m128 fundamental = _mm_set1_ps (1.0f - w);
    const __m128 share = _mm_set1_ps (w);
    const __m128 octave = _mm_set1_ps (1.0f - octaveFade * y);
    const __m128 bloom = _mm_set1_ps (y);
    const __m128 thirdLevel = _mm_set1_ps (voicing.third);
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
            fast::wrap (_mm_add_ps (theta, _mm_mul_ps (_mm_mul_ps (ratio, _mm_loadu_ps (frequency + b)), hop)));
        _mm_storeu_ps (phase + b, _mm_or_ps (_mm_and_ps (sounding, next), _mm_andnot_ps (sounding, theta)));

        // The octave and third phases are 2 theta and 3 theta: their cosines
        // and sines follow from those of theta.
        __m128 s1, c1;
        if constexpr (captured)
        {
            const __m128 size = _mm_or_ps (_mm_and_ps (sounding, m), _mm_andnot_ps (sounding, one));
            c1 = _mm_div_ps (_mm_loadu_ps (&area->analysis[c].re[(std::size_t) b]), size);
            s1 = _mm_div_ps (_mm_loadu_ps (&area->analysis[c].im[(std::size_t) b]), size);
        }
        else
        {
            const auto cs = fast::sincos (theta);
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
        if constexpr (third)
        {
            const __m128 c3 = _mm_sub_ps (_mm_mul_ps (c2, c1), _mm_mul_ps (s2, s1));
            const __m128 s3 = _mm_add_ps (_mm_mul_ps (s2, c1), _mm_mul_ps (c2, s1));
            const __m128 a3 = _mm_mul_ps (_mm_mul_ps (wm, bloom), thirdLevel);
            add (_mm_mul_ps (_mm_set1_ps (3.0f), p), sounding, _mm_mul_ps (a3, c3), _mm_mul_ps (a3, s3));
        }
    }
}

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

// The records need no clearing: nothing is heard from one until a capture
// has written it whole and it is committed.
void Spectrum::reset()
{
    for (auto& channel : area->lastPhase)
        channel.fill (0.0f);
    count = 0;
    spare = 0;
    newest = 1;
}

int Spectrum::staying() const
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += layers[(std::size_t) i].step >= 0.0f ? 1 : 0;
    return n;
}

void Spectrum::drop (int index)
{
    for (int i = index; i + 1 < count; ++i)
        layers[(std::size_t) i] = layers[(std::size_t) i + 1];
    --count;
}

// The spare becomes a layer, and a record no layer holds the next spare:
// there are two more records than layers can be held at once.
void Spectrum::commit (Join join, float step)
{
    const int record = spare;
    if (count == 0 || (join == Join::refresh && layers[(std::size_t) count - 1].step < 0.0f))
        join = count == 0 ? Join::replace : Join::add;

    if (join == Join::replace)
    {
        layers[0] = { record, 1.0f, 0.0f };
        count = 1;
    }
    else if (join == Join::refresh)
    {
        layers[(std::size_t) count - 1].record = record;
    }
    else
    {
        // With every slot taken, the oldest of the layers fading out goes at
        // once; the overlap-add still carries it out over the next window.
        if (count == slotCount)
        {
            int leaving = 0;
            while (leaving < count - 1 && layers[(std::size_t) leaving].step >= 0.0f)
                ++leaving;
            drop (leaving);
        }
        layers[(std::size_t) count++] = { record, 0.0f, step };
        if (staying() > halvo::maxLayers)
            for (int i = 0; i < count; ++i)
                if (auto& oldest = layers[(std::size_t) i]; oldest.step >= 0.0f)
                {
                    oldest.step = -step;
                    break;
                }
    }
    newest = record;

    for (int r = 0; r < recordCount; ++r)
    {
        bool used = false;
        for (int i = 0; i < count; ++i)
            used = used || layers[(std::size_t) i].record == r;
        if (! used)
        {
            spare = r;
            break;
        }
    }
}

void Spectrum::undo (float step)
{
    for (int i = count - 1; i >= 0; --i)
        if (auto& layer = layers[(std::size_t) i]; layer.step >= 0.0f)
        {
            layer.step = -step;
            return;
        }
}

void Spectrum::restore (const Held* records, const Layer* from, int layerCount)
{
    count = std::clamp (layerCount, 0, halvo::maxLayers);
    for (int i = 0; i < count; ++i)
    {
        area->records[(std::size_t) i] = records[i];
        layers[(std::size_t) i] = { i, from[i].fade, from[i].step };
    }
    spare = count;
    newest = std::max (count - 1, 0);
}

// Each layer's fade moves by its step; a layer that has faded out goes.
void Spectrum::advance()
{
    for (int i = 0; i < count; ++i)
    {
        auto& layer = layers[(std::size_t) i];
        layer.fade = std::clamp (layer.fade + layer.step, 0.0f, 1.0f);
        if (layer.step > 0.0f && layer.fade >= 1.0f)
            layer.step = 0.0f;
    }
    for (int i = count - 1; i >= 0; --i)
        if (layers[(std::size_t) i].step < 0.0f && layers[(std::size_t) i].fade <= 0.0f)
            drop (i);
}

// The peaks of a channel's held magnitudes over bins 1..2047 (a bin above
// both neighbours on each side, as high as those above it), each placed
// between bins by a parabola through it and its neighbours; every bin goes to
// the region of its nearest peak (halfway between two, the lower one's) and
// takes that peak's frequency, the best estimate of the partial's. With no
// peak at all, each bin is its own region.
void Spectrum::findRegions (std::size_t c, Held& h)
{
    const float* m = h.magnitude[c].data();
    auto at = [m] (int b) { return b >= 1 && b <= lastBin ? m[b] : 0.0f; };
    auto isPeak = [&at] (int b) {
        const float v = at (b);
        return v > at (b - 1) && v >= at (b + 1) && v > at (b - 2) && v >= at (b + 2);
    };

    // Bins 4 to 2043 four at a time, the ends one by one.
    auto& peaks = area->peaks;
    int count = 0;
    for (int b = 1; b < 4; ++b)
        if (isPeak (b))
            peaks[(std::size_t) count++] = b;
    for (int b = 4; b <= lastBin - 7; b += 4)
    {
        const __m128 v = _mm_loadu_ps (m + b);
        const __m128 higher = _mm_and_ps (
            _mm_and_ps (_mm_cmpgt_ps (v, _mm_loadu_ps (m + b - 1)), _mm_cmpge_ps (v, _mm_loadu_ps (m + b + 1))),
            _mm_and_ps (_mm_cmpgt_ps (v, _mm_loadu_ps (m + b - 2)), _mm_cmpge_ps (v, _mm_loadu_ps (m + b + 2))));
        for (int bits = _mm_movemask_ps (higher); bits != 0; bits &= bits - 1)
            peaks[(std::size_t) count++] = b + __builtin_ctz ((unsigned) bits);
    }
    for (int b = lastBin - 3; b <= lastBin; ++b)
        if (isPeak (b))
            peaks[(std::size_t) count++] = b;

    // Each bin's phase as a unit vector, four at a time.
    float* unitRe = area->unitRe[c].data();
    float* unitIm = area->unitIm[c].data();
    const __m128 none = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps (1.0f);
    for (std::size_t b = 0; b < fftSize / 2; b += 4)
    {
        const __m128 size = _mm_loadu_ps (m + b);
        const __m128 known = _mm_cmpgt_ps (size, none);
        const __m128 divisor = _mm_or_ps (_mm_and_ps (known, size), _mm_andnot_ps (known, one));
        const __m128 re = _mm_loadu_ps (&area->analysis[c].re[b]);
        const __m128 im = _mm_loadu_ps (&area->analysis[c].im[b]);
        _mm_storeu_ps (unitRe + b,
                       _mm_or_ps (_mm_and_ps (known, _mm_div_ps (re, divisor)), _mm_andnot_ps (known, one)));
        _mm_storeu_ps (unitIm + b, _mm_and_ps (known, _mm_div_ps (im, divisor)));
    }

    auto* peak = h.peak[c].data();
    float* centre = h.centre[c].data();
    float* frequency = h.frequency[c].data();
    float* turnRe = h.turnRe[c].data();
    float* turnIm = h.turnIm[c].data();
    if (count == 0)
    {
        for (int b = 1; b <= lastBin; ++b)
        {
            peak[b] = b;
            centre[b] = (float) b;
            turnRe[b] = 1.0f;
            turnIm[b] = 0.0f;
        }
        return;
    }

    // One pass over the bins, region by region: a region ends halfway to
    // the next peak. Its bins take the peak, its place and frequency, and
    // its phase (for the turn, below).
    float* peakRe = area->peakRe.data();
    float* peakIm = area->peakIm.data();
    int region = -1;
    int end = 0;
    int p = 0;
    float place = 0.0f, f = 0.0f, pr = 1.0f, pi = 0.0f;
    for (int b = 1; b <= lastBin; ++b)
    {
        if (b > end)
        {
            ++region;
            p = peaks[(std::size_t) region];
            end = region + 1 < count ? (p + peaks[(std::size_t) region + 1]) / 2 : lastBin;
            const float below = at (p - 1), top = m[p], above = at (p + 1);
            const float curve = below - 2.0f * top + above;
            const float offset = curve < 0.0f ? 0.5f * (below - above) / curve : 0.0f;
            place = (float) p + std::clamp (offset, -0.5f, 0.5f);
            f = frequency[p];
            pr = unitRe[p];
            pi = unitIm[p];
        }
        peak[b] = p;
        centre[b] = place;
        frequency[b] = f;
        peakRe[b] = pr;
        peakIm[b] = pi;
    }
    peakRe[0] = 1.0f;
    peakIm[0] = 0.0f;

    // The peak's phase against each bin's, four at a time.
    for (std::size_t b = 0; b < fftSize / 2; b += 4)
    {
        const __m128 ur = _mm_loadu_ps (unitRe + b);
        const __m128 ui = _mm_loadu_ps (unitIm + b);
        const __m128 qr = _mm_load_ps (peakRe + b);
        const __m128 qi = _mm_load_ps (peakIm + b);
        _mm_storeu_ps (turnRe + b, _mm_add_ps (_mm_mul_ps (ur, qr), _mm_mul_ps (ui, qi)));
        _mm_storeu_ps (turnIm + b, _mm_sub_ps (_mm_mul_ps (ur, qi), _mm_mul_ps (ui, qr)));
    }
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
    auto& h = area->records[(std::size_t) spare];
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps (pi);
    const __m128 perHop = _mm_set1_ps (1.0f / hopSize);
    __m128d power = _mm_setzero_pd();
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
            const __m128 m = fast::hypot (re, im);
            _mm_storeu_ps (&h.magnitude[c][b], m);
            const __m128 squares = _mm_mul_ps (m, m);
            power = _mm_add_pd (power,
                                _mm_add_pd (_mm_cvtps_pd (squares), _mm_cvtps_pd (_mm_movehl_ps (squares, squares))));
            const __m128 omega =
                _mm_add_ps (_mm_mul_ps (fast::wrap (d), perHop), _mm_loadu_ps (&area->binFrequency[b]));
            _mm_storeu_ps (&h.frequency[c][b], _mm_min_ps (top, _mm_max_ps (zero, omega)));
            _mm_storeu_ps (&h.phase[c][b], phi);
        }
        // The loop's last group reaches bin 2048, which is not held.
        const double nyquist = h.magnitude[c][fftSize / 2];
        power = _mm_sub_pd (power, _mm_set_pd (0.0, nyquist * nyquist));
        h.magnitude[c][fftSize / 2] = 0.0f;
        findRegions (c, h);
    }

    alignas (16) double parts[2];
    _mm_store_pd (parts, power);
    const auto level = static_cast<float> (std::sqrt ((parts[0] + parts[1]) / heldPower));
    h.gain = std::clamp (captureRms / std::max (level, quietestRms), lowestGain, highestGain);
    h.reach = std::max (h.gain * level / captureRms, leastReach);
}

void Spectrum::keep (const Input& input, int start)
{
    for (std::size_t c = 0; c < 2; ++c)
        std::copy_n (input[c].begin() + start, hopSize, area->expiring[c].begin());
}

void Spectrum::resynthesise (const Voicing& voicing, bool captured, Output& output, int at)
{
    advance();
    float squares = 0.0f;
    for (int i = 0; i < count; ++i)
        squares += layers[(std::size_t) i].fade * layers[(std::size_t) i].fade;
    const float norm = 1.0f / std::sqrt (std::max (squares, 1.0f));

    // The loop over the bins in the variant it needs, chosen once a hop; only
    // the newest layer can have been captured at this hop.
    const bool third = voicing.third != 0.0f;
    for (auto& channel : area->voices)
        channel.fill (0.0f);
    for (int i = 0; i < count; ++i)
    {
        const auto& layer = layers[(std::size_t) i];
        auto& h = area->records[(std::size_t) layer.record];
        const float weight = layer.fade * norm;
        const bool now = captured && layer.record == newest;
        for (int c = 0; c < 2; ++c)
        {
            if (now)
                third ? deposit<true, true> (c, voicing, h, weight) : deposit<true, false> (c, voicing, h, weight);
            else
                third ? deposit<false, true> (c, voicing, h, weight) : deposit<false, false> (c, voicing, h, weight);
        }
    }

    // Both held spectra in one transform: left + i right, mirrored so that
    // each channel stays real, written straight into bit-reversed order.
    auto& z = area->synthesis;
    const float* left = area->voices[0].data();
    const float* right = area->voices[1].data();
    const auto& reversed = transform.bitReverse();
    z.re[0] = z.im[0] = 0.0f;
    z.re[reversed[fftSize / 2]] = z.im[reversed[fftSize / 2]] = 0.0f;
    for (std::size_t j = 1; j < fftSize / 2; ++j)
    {
        const float a = left[2 * j];
        const float b = left[2 * j + 1];
        const float c = right[2 * j];
        const float d = right[2 * j + 1];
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
// hop. Each region moves as one by a whole number of bins, the one that
// brings its peak nearest to the ratio (two, three times the ratio) times the
// peak's place, so that neighbouring bins of a partial, whose phases
// alternate under the Hann window, never land on one bin and cancel; the
// phases, advanced at the bent frequency, keep the pitch exact. A bin's voice
// of k times the pitch takes the bin's phase plus k - 1 times its peak's (the
// bin's own times its turn), so that the region keeps its shape, and the sign
// (-1)^(shift + (k - 1) peak) that keeps each frame's middle at the phase of
// k times the partial. The voices are worked out four bins at a time; only
// adding them into their bins is done bin by bin. Right after a capture
// (captured) each phase is the angle of its bin in analysis, whose cosine and
// sine the capture has worked out already. The voices are added at the
// layer's weight into what the layers before it have added.
template <bool captured, bool third>
void Spectrum::deposit (int channel, const Voicing& voicing, Held& h, float weight)
{
    const auto c = (std::size_t) channel;
    auto& v = area->voices[c];

    const float* magnitude = h.magnitude[c].data();
    float* phase = h.phase[c].data();
    const float* frequency = h.frequency[c].data();
    const float* centre = h.centre[c].data();
    const float* turnRe = h.turnRe[c].data();
    const float* turnIm = h.turnIm[c].data();
    const std::int32_t* peak = h.peak[c].data();

    const float w = voicing.share;
    const float y = voicing.y;
    const __m128 weakest = _mm_set1_ps (weakestBin);
    const __m128 ratio = _mm_set1_ps (voicing.ratio);
    const __m128 hop = _mm_set1_ps ((float) hopSize);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 fundamental = _mm_set1_ps ((1.0f - w) * h.gain * weight);
    const __m128 share = _mm_set1_ps (w * h.gain * weight);
    const __m128 octave = _mm_set1_ps (1.0f - octaveFade * y);
    const __m128 bloom = _mm_set1_ps (y);
    const __m128 thirdLevel = _mm_set1_ps (voicing.third);
    const __m128 lift1 = _mm_sub_ps (ratio, one);
    const __m128 lift2 = _mm_sub_ps (_mm_add_ps (ratio, ratio), one);
    const __m128 lift3 = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (3.0f), ratio), one);
    const __m128i none = _mm_setzero_si128();
    const __m128i end = _mm_set1_epi32 (lastBin);
    const __m128i dropped = _mm_setr_epi32 (fftSize / 2, fftSize / 2 + 1, fftSize / 2 + 2, fftSize / 2 + 3);
    const __m128i lanes = _mm_setr_epi32 (0, 1, 2, 3);

    float* bins = v.data();

    // Adds one voice of four bins, each shift bins from its own, its sign
    // flipped where flip is odd. Dropped voices go to spare bins above 2047,
    // one per lane.
    auto add = [&] (__m128i at, __m128i shift, __m128 sounding, __m128 vr, __m128 vi, __m128i flip) {
        const __m128i to = _mm_add_epi32 (at, shift);
        const __m128 kept = _mm_and_ps (
            sounding, _mm_castsi128_ps (_mm_and_si128 (_mm_cmpgt_epi32 (to, none), _mm_cmplt_epi32 (to, end))));
        if (_mm_movemask_ps (kept) == 0)
            return;
        const __m128i keptBits = _mm_castps_si128 (kept);
        const __m128 sign = _mm_castsi128_ps (_mm_slli_epi32 (flip, 31));
        alignas (16) std::int32_t index[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index),
                         _mm_or_si128 (_mm_and_si128 (keptBits, to), _mm_andnot_si128 (keptBits, dropped)));
        const __m128 r = _mm_xor_ps (vr, sign);
        const __m128 i = _mm_xor_ps (vi, sign);
        const __m128 low = _mm_unpacklo_ps (r, i); // re0 im0 re1 im1
        const __m128 high = _mm_unpackhi_ps (r, i); // re2 im2 re3 im3
        auto put = [] (float* to, __m128 pair, bool upper) {
            const __m128 was = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (to));
            const __m128 sum = _mm_add_ps (was, upper ? _mm_movehl_ps (pair, pair) : pair);
            _mm_storel_pi (reinterpret_cast<__m64*> (to), sum);
        };
        put (bins + 2 * index[0], low, false);
        put (bins + 2 * index[1], low, true);
        put (bins + 2 * index[2], high, false);
        put (bins + 2 * index[3], high, true);
    };
    // Shifts are rounded to the nearest whole bin, ties to even, as the
    // floating-point environment rounds (std::lrint does the same).
    auto whole = [] (__m128 x) { return _mm_cvtps_epi32 (x); };

    for (int b = 0; b < fftSize / 2; b += 4)
    {
        const __m128 m = _mm_loadu_ps (magnitude + b);
        const __m128 theta = _mm_loadu_ps (phase + b);
        const __m128 sounding = _mm_cmpnlt_ps (m, weakest);

        // Weak bins are neither heard nor advanced.
        const __m128 next =
            fast::wrap (_mm_add_ps (theta, _mm_mul_ps (_mm_mul_ps (ratio, _mm_loadu_ps (frequency + b)), hop)));
        _mm_storeu_ps (phase + b, _mm_or_ps (_mm_and_ps (sounding, next), _mm_andnot_ps (sounding, theta)));

        __m128 s1, c1;
        if constexpr (captured)
        {
            c1 = _mm_loadu_ps (&area->unitRe[c][(std::size_t) b]);
            s1 = _mm_loadu_ps (&area->unitIm[c][(std::size_t) b]);
        }
        else
        {
            const auto cs = fast::sincos (theta);
            s1 = cs.sin;
            c1 = cs.cos;
        }
        // The peak's phase, and the octave's: the bin's plus the peak's.
        const __m128 tr = _mm_loadu_ps (turnRe + b);
        const __m128 ti = _mm_loadu_ps (turnIm + b);
        const __m128 cp = _mm_sub_ps (_mm_mul_ps (c1, tr), _mm_mul_ps (s1, ti));
        const __m128 sp = _mm_add_ps (_mm_mul_ps (c1, ti), _mm_mul_ps (s1, tr));
        const __m128 c2 = _mm_sub_ps (_mm_mul_ps (c1, cp), _mm_mul_ps (s1, sp));
        const __m128 s2 = _mm_add_ps (_mm_mul_ps (s1, cp), _mm_mul_ps (c1, sp));

        const __m128i p = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (peak + b));
        const __m128 place = _mm_loadu_ps (centre + b);
        const __m128i at = _mm_add_epi32 (_mm_set1_epi32 (b), lanes);
        const __m128 wm = _mm_mul_ps (share, m);
        const __m128 a1 = _mm_mul_ps (fundamental, m);
        const __m128 a2 = _mm_mul_ps (wm, octave);
        const __m128i shift1 = whole (_mm_mul_ps (lift1, place));
        const __m128i shift2 = whole (_mm_mul_ps (lift2, place));
        add (at, shift1, sounding, _mm_mul_ps (a1, c1), _mm_mul_ps (a1, s1), shift1);
        add (at, shift2, sounding, _mm_mul_ps (a2, c2), _mm_mul_ps (a2, s2), _mm_add_epi32 (shift2, p));
        if constexpr (third)
        {
            const __m128 c3 = _mm_sub_ps (_mm_mul_ps (c2, cp), _mm_mul_ps (s2, sp));
            const __m128 s3 = _mm_add_ps (_mm_mul_ps (s2, cp), _mm_mul_ps (c2, sp));
            const __m128 a3 = _mm_mul_ps (_mm_mul_ps (wm, bloom), thirdLevel);
            const __m128i shift3 = whole (_mm_mul_ps (lift3, place));
            add (at, shift3, sounding, _mm_mul_ps (a3, c3), _mm_mul_ps (a3, s3), shift3);
        }
    }
}

#include "HalvoEngine.h"

#include <algorithm>
#include <cmath>

using namespace halvo;

namespace
{
float envelopeCoefficient (double sampleRate, float ms)
{
    const double samples = sampleRate * std::max (ms, shortestMs) * secondsPerMs;
    return static_cast<float> (1.0 - std::exp (-sixtyDecibels / samples));
}

float sanitise (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}

float bound (float v)
{
    return std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f;
}
} // namespace

HalvoEngine::HalvoEngine() = default;
HalvoEngine::~HalvoEngine() = default;

void HalvoEngine::fillTables (WorkArea& area)
{
    for (int n = 0; n < fftSize; ++n)
        area.window[(std::size_t) n] = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * n / fftSize));

    for (std::size_t b = 0; b < binCount; ++b)
    {
        area.expected[b] = static_cast<float> (-static_cast<double> (b) * twoPi * hopSize / fftSize);
        area.binFrequency[b] = static_cast<float> (b) * static_cast<float> (twoPi) / static_cast<float> (fftSize);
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
    transform.prepare();
    character.prepare (sampleRate);
    room.prepare (sampleRate);

    // A product instead of a quotient keeps the division off each sample's
    // path; the phases it advances differ by parts in 10^16.
    samplePeriod = 1.0 / sampleRate;

    // The glide coefficient depends on the rate only.
    glide = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * glideSeconds)));

    reset();
}

void HalvoEngine::reset()
{
    if (work == nullptr)
        return;

    for (auto* rings : { &work->lastPhase, &work->magnitude, &work->phase, &work->frequency })
        for (auto& channel : *rings)
            channel.fill (0.0f);

    for (auto& channel : work->inputRing)
        channel.fill (0.0f);
    for (auto& channel : work->outputRing)
        channel.fill (0.0f);

    room.reset();
    character.reset();
    lfoPhase = holdSamples = 0.0;
    inIndex = filled = hopCount = outIndex = frames = 0;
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

    room.mute();

    for (auto& channel : work->outputRing)
        channel.fill (0.0f);

    setHolding (false);
    setArmed (false);
    env = 0.0f;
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

    const float dryL = sanitise (input[0]);
    const float dryR = sanitise (input[1]);
    glideControls (c);
    updateEnvelopeTimes (c);
    followEngage (c.engage);
    if (writeInput (dryL, dryR))
        frame (c.engage);
    phasesAhead (c.engage);
    stepEnvelope (c.engage);
    __m128 held = takeHeld();
    stepMotion();
    held = character.modulate (current.mode, held, lfoPhase, current.y, current.motion);
    const auto enveloped = drive (held);
    const auto roomPair = room.process (enveloped[0], enveloped[1], current.space);
    const auto out = mix (dryL, dryR, enveloped, roomPair);
    if (holdingFlag)
        holdSamples += 1.0;
    publish();
    return out;
}

// The first sample after a reset starts at the requested values; after that
// the continuous controls glide and the rest follow at once. The envelope
// times and engage are read from c directly.
void HalvoEngine::glideControls (const Controls& c)
{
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
}

// The coefficients are worked out again only when a time changes.
void HalvoEngine::updateEnvelopeTimes (const Controls& c)
{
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
}

// Engaging drops any earlier held sound at once and waits for the next note;
// letting go stops waiting, while the held layer fades with the release.
void HalvoEngine::followEngage (bool engage)
{
    if (engage && ! prevEngaged)
    {
        setHolding (false);
        for (auto& channel : work->outputRing)
            channel.fill (0.0f);
        setArmed (true);
        phasesWanted = true;
    }
    else if (! engage && prevEngaged)
    {
        setArmed (false);
    }
    prevEngaged = engage;
}

// Writes the input into the rings; true when a hop falls on this sample: the
// 4096th after a reset, then every 1024th.
bool HalvoEngine::writeInput (float left, float right)
{
    work->inputRing[0][(std::size_t) inIndex] = std::clamp (left, -inputLimit, inputLimit);
    work->inputRing[1][(std::size_t) inIndex] = std::clamp (right, -inputLimit, inputLimit);
    inIndex = (inIndex + 1) & (fftSize - 1);
    filled = std::min (filled, fftSize - 1) + 1;
    const int h = hopCount++;

    if (h >= hopSize - 1 && filled == fftSize)
    {
        hopCount = 0;
        return true;
    }
    return false;
}

// Armed and engaged, the engine captures at a coming hop, which compares with
// the phases of the last hop's window: worked out now, off the hop.
void HalvoEngine::phasesAhead (bool engaged)
{
    if (phasesWanted)
    {
        phasesWanted = false;
        if (engaged && armedFlag && frames >= 1 && ! lastPhaseKnown)
        {
            phases (inIndex - hopCount, true);
            lastPhaseKnown = true;
        }
    }
}

void HalvoEngine::stepEnvelope (bool engaged)
{
    const float target = (engaged && holdingFlag) ? 1.0f : 0.0f;
    env += (target > env ? attackCoef : releaseCoef) * (target - env);
}

// The held pair, taken from the output rings, stays in the two low lanes of
// one register from here to the level stage.
__m128 HalvoEngine::takeHeld()
{
    const __m128 held = _mm_setr_ps (
        work->outputRing[0][(std::size_t) outIndex], work->outputRing[1][(std::size_t) outIndex], 0.0f, 0.0f);
    work->outputRing[0][(std::size_t) outIndex] = 0.0f;
    work->outputRing[1][(std::size_t) outIndex] = 0.0f;
    outIndex = (outIndex + 1) & (outputSize - 1);
    return held;
}

// The motion LFO, which wobbles the pitch at each hop and moves Orbit.
void HalvoEngine::stepMotion()
{
    lfoPhase = fast::fraction (lfoPhase + (lfoRate + lfoRateMotion * current.motion) * samplePeriod);
}

// The level stage: the held pair driven into tanh, normalised by the capture,
// then enveloped.
std::array<float, 2> HalvoEngine::drive (__m128 held)
{
    const float amount = driveBase + driveLevel * current.level;
    const __m128 level =
        _mm_mul_ps (_mm_set1_ps (env), fast::tanh (_mm_mul_ps (_mm_set1_ps (amount * captureGain), held)));
    return { _mm_cvtss_f32 (level), _mm_cvtss_f32 (_mm_shuffle_ps (level, level, _MM_SHUFFLE (1, 1, 1, 1))) };
}

// The dry guitar, the enveloped held pair and the room's, at the output gain
// and bounded at full scale. The room is not enveloped: it rings on after the
// envelope has closed.
std::array<float, 2> HalvoEngine::mix (float dryL, float dryR, std::array<float, 2> held, std::array<float, 2> roomPair)
{
    const float send = CharacterSound::send (current.mode, current.space, current.y);
    if (current.output != gainDb)
    {
        gainDb = current.output;
        gain = std::pow (10.0f, current.output / 20.0f);
    }
    const float dryGain = 1.0f - current.mix * env;

    return { bound (gain * (dryL * dryGain + current.mix * (held[0] + send * roomPair[0]))),
             bound (gain * (dryR * dryGain + current.mix * (held[1] + send * roomPair[1]))) };
}

void HalvoEngine::publish()
{
    // Kept modulo the period so the count never overflows in a long session.
    publishCount = (publishCount + 1) % publishPeriod;
    if (publishCount == 0)
    {
        envelope = env;
        bendSemitones = current.bend * (current.x - 0.5f) * 2.0f;
        holdSeconds = static_cast<float> (holdSamples / sampleRate);
    }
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

    const auto rms = static_cast<float> (std::sqrt (sum / (2.0 * fftSize)));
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
    const auto& reversed = transform.bitReverse();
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
            const auto to = reversed[(std::size_t) (n + k)];
            packed.re[to] = left[k];
            packed.im[to] = right[k];
        }
    }
    transform.forward (packed);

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

// lastPhase from the window that starts at start (see analyse). Bins 1..2048
// in steps of four; bin 2048 takes no part and is never read.
void HalvoEngine::phases (int start, bool previous)
{
    analyse (start, previous);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& a = work->analysis[c];
        for (std::size_t b = 1; b < binCount; b += 4)
            _mm_storeu_ps (&work->lastPhase[c][b], fast::atan2 (_mm_loadu_ps (&a.im[b]), _mm_loadu_ps (&a.re[b])));
    }
}

void HalvoEngine::capture (float rms)
{
    if (! lastPhaseKnown)
        phases (inIndex - hopSize, true);

    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps (pi);
    const __m128 perHop = _mm_set1_ps (1.0f / hopSize);
    analyse (inIndex, false);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& a = work->analysis[c];
        for (std::size_t b = 1; b < binCount; b += 4)
        {
            const __m128 re = _mm_loadu_ps (&a.re[b]);
            const __m128 im = _mm_loadu_ps (&a.im[b]);
            const __m128 phi = fast::atan2 (im, re);
            const __m128 d =
                _mm_add_ps (_mm_sub_ps (phi, _mm_loadu_ps (&work->lastPhase[c][b])), _mm_loadu_ps (&work->expected[b]));
            _mm_storeu_ps (&work->lastPhase[c][b], phi);
            _mm_storeu_ps (&work->magnitude[c][b], fast::hypot (re, im));
            const __m128 omega =
                _mm_add_ps (_mm_mul_ps (fast::wrap (d), perHop), _mm_loadu_ps (&work->binFrequency[b]));
            _mm_storeu_ps (&work->frequency[c][b], _mm_min_ps (top, _mm_max_ps (zero, omega)));
            _mm_storeu_ps (&work->phase[c][b], phi);
        }
    }

    setHolding (true);
    setArmed (false);
    holdSamples = 0.0;
    captureGain = std::clamp (captureRms / std::max (rms, quietestRms), lowestGain, highestGain);

    for (int l = 0; l < bandCount; ++l)
    {
        const int lo = lastBin * l / bandCount;
        const int hi = lastBin * (l + 1) / bandCount;
        float value = 0.0f;
        for (int m = lo; m < hi; ++m)
            value = std::max (value, work->magnitude[0][(std::size_t) m + 1] / fullBand);
        bands[(std::size_t) l] = std::min (value, 1.0f);
    }
}

void HalvoEngine::resynthesise (bool captured)
{
    const float wobble = static_cast<float> (1.0 + std::sin (twoPi * lfoPhase) * current.motion * wobbleDepth);
    const float r = std::exp2 (current.bend * (current.x - 0.5f) * 2.0f / octaveSemitones) * wobble;
    const float w =
        std::clamp (current.harmonics + bloomWeight * current.y, 0.0f, 1.0f) * CharacterSound::share (current.mode);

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
    float* outLeft = work->outputRing[0].data();
    float* outRight = work->outputRing[1].data();
    const float* window = work->window.data();
    const float* zr = z.re.data();
    const float* zi = z.im.data();
    const int run = std::min (fftSize, outputSize - outIndex);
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
    const bool third = CharacterSound::hasThird (current.mode);
    const __m128 weakest = _mm_set1_ps (weakestBin);
    const __m128 ratio = _mm_set1_ps (r);
    const __m128 hop = _mm_set1_ps ((float) hopSize);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 last = _mm_set1_ps ((float) lastBin);
    const __m128 fundamental = _mm_set1_ps (1.0f - w);
    const __m128 share = _mm_set1_ps (w);
    const __m128 octave = _mm_set1_ps (1.0f - octaveFade * y);
    const __m128 bloom = _mm_set1_ps (y);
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
            c1 = _mm_div_ps (_mm_loadu_ps (&work->analysis[c].re[(std::size_t) b]), size);
            s1 = _mm_div_ps (_mm_loadu_ps (&work->analysis[c].im[(std::size_t) b]), size);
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
        if (third)
        {
            const __m128 c3 = _mm_sub_ps (_mm_mul_ps (c2, c1), _mm_mul_ps (s2, s1));
            const __m128 s3 = _mm_add_ps (_mm_mul_ps (s2, c1), _mm_mul_ps (c2, s1));
            const __m128 a3 = _mm_mul_ps (_mm_mul_ps (wm, bloom), _mm_set1_ps (CharacterSound::haloThird));
            add (_mm_mul_ps (_mm_set1_ps (3.0f), p), sounding, _mm_mul_ps (a3, c3), _mm_mul_ps (a3, s3));
        }
    }
}

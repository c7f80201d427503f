#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

using namespace halvo;

namespace
{
// Wraps a phase into [-pi, pi), in double, as the resynthesis expects.
float wrap (double v)
{
    return static_cast<float> (v - twoPi * std::floor ((v + twoPi / 2.0) / twoPi));
}

float envelopeCoefficient (double sampleRate, float ms)
{
    const double samples = sampleRate * std::max (ms, shortestMs) * secondsPerMs;
    return static_cast<float> (1.0 - std::exp (-sixtyDecibels / samples));
}

// v - floor (v), and 0 where that is not within [0, 1): a phase from
// controls that are not numbers starts again at 0.
double fraction (double v)
{
    const double f = v - std::floor (v);
    return f >= 0.0 && f < 1.0 ? f : 0.0;
}

// A voice of amplitude and phase into bin, times sign; dropped outside 1..2046.
void deposit (ReferenceEngine::Spectrum& s, float amplitude, float phase, int bin, float sign)
{
    if (bin < 1 || bin >= lastBin)
        return;
    s[(std::size_t) bin] += sign * std::complex<float> { amplitude * std::cos (phase), amplitude * std::sin (phase) };
}

// The magnitude of bin b, 0 outside 1..2047.
float magnitudeAt (const std::array<float, binCount>& m, int b)
{
    return b >= 1 && b <= lastBin ? m[(std::size_t) b] : 0.0f;
}
} // namespace

ReferenceEngine::ReferenceEngine() = default;
ReferenceEngine::~ReferenceEngine() = default;

void ReferenceEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    if (work == nullptr)
        work = std::make_unique<WorkArea>();

    for (int n = 0; n < fftSize; ++n)
    {
        work->window[(std::size_t) n] = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * n / fftSize));

        std::uint32_t reversed = 0;
        for (int bit = 0; bit < 12; ++bit)
            reversed |= ((static_cast<std::uint32_t> (n) >> bit) & 1u) << (11 - bit);
        work->bitReverse[(std::size_t) n] = reversed;
    }

    for (int k = 0; k < fftSize / 2; ++k)
    {
        const double angle = -twoPi * k / fftSize;
        work->twiddle[(std::size_t) k] = { static_cast<float> (std::cos (angle)),
                                           static_cast<float> (std::sin (angle)) };
    }

    // The 15 ms glide coefficient depends on the rate only.
    glide = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * glideSeconds)));

    for (std::size_t i = 0; i < roomLines.size(); ++i)
    {
        roomLines[i].assign (static_cast<std::size_t> (std::ceil (sampleRate * Room::lineSeconds[i])) + 1, 0.0f);
        roomIndex[i] = 0;
    }

    // The waits for a note to settle, in hops.
    settleAge = std::max (settleHops, (int) std::ceil (settleSeconds * sampleRate / hopSize));
    waitAge = std::max (settleAge, (int) std::ceil (waitSeconds * sampleRate / hopSize));
    fadeLength = std::max (1, (int) std::lround (killSeconds * sampleRate));

    reset();
}

void ReferenceEngine::reset()
{
    if (work == nullptr)
        return;

    for (auto& channel : work->lastPhase)
        channel.fill (0.0f);
    for (auto* h : { &work->held, &work->spare })
    {
        for (auto* bins : { &h->magnitude, &h->frequency, &h->phase, &h->centre })
            for (auto& channel : *bins)
                channel.fill (0.0f);
        for (auto& channel : h->peak)
            for (int b = 0; b < binCount; ++b)
                channel[(std::size_t) b] = b;
        h->gain = h->reach = 1.0f;
    }

    for (auto& channel : work->inputRing)
        channel.fill (0.0f);
    for (auto& channel : work->outputRing)
        channel.fill (0.0f);

    lfoPhase = fracturePhase = holdSamples = 0.0;
    inIndex = filled = hopCount = outIndex = roomWarm = frames = fadeLeft = 0;
    prevEngaged = initialised = kept = false;
    noteSeen = noteSounding = noteBegan = noteEnded = rising = false;
    noteAge = 0;
    lastQuarter = lastLevel = loudest = 0.0f;
    env = 0.0f;
    // Not a number, so that the next time given is always taken.
    attackMs = releaseMs = std::nanf ("");
    current = Controls {};

    setHolding (false);
    setArmed (false);
    envelope = 0.0f;
    holdSeconds = 0.0f;
    clearBands();
}

// Silent in the status at once; the sound fades out over fadeLength samples
// (in process) and is then cleared.
void ReferenceEngine::panic()
{
    if (work == nullptr)
        return;

    setHolding (false);
    setArmed (false);
    envelope = 0.0f;
    clearBands();
    if (fadeLeft == 0)
        fadeLeft = fadeLength;
}

void ReferenceEngine::arm()
{
    setArmed (true);
    kept = false;
}

void ReferenceEngine::setHolding (bool on)
{
    holdingFlag = on;
    holding = on;
}

void ReferenceEngine::setArmed (bool on)
{
    armedFlag = on;
    armed = on;
}

void ReferenceEngine::clearBands()
{
    for (auto& band : bands)
        band = 0.0f;
}

std::array<float, 2> ReferenceEngine::process (std::array<float, 2> input, const Controls& c)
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

    for (auto field : { &Controls::x,
                        &Controls::y,
                        &Controls::level,
                        &Controls::harmonics,
                        &Controls::motion,
                        &Controls::space,
                        &Controls::mix,
                        &Controls::output })
        current.*field += glide * (c.*field - current.*field);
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

    // Engaging drops the held sound: no more hops resynthesise it, and what
    // is in the output rings plays out.
    if (c.engage && ! prevEngaged)
    {
        setHolding (false);
        setArmed (true);
        kept = false;
    }
    else if (! c.engage && prevEngaged)
    {
        setArmed (false);
    }
    prevEngaged = c.engage;

    work->inputRing[0][(std::size_t) inIndex] = std::clamp (dryL, -inputLimit, inputLimit);
    work->inputRing[1][(std::size_t) inIndex] = std::clamp (dryR, -inputLimit, inputLimit);
    inIndex = (inIndex + 1) % fftSize;
    filled = std::min (filled, fftSize - 1) + 1;
    const int h = hopCount++;

    if (h >= hopSize - 1 && filled == fftSize)
    {
        hopCount = 0;
        frame (c.engage);
    }

    const float target = (c.engage && holdingFlag) ? 1.0f : 0.0f;
    env += (target > env ? attackCoef : releaseCoef) * (target - env);

    // A KILL's fade, a raised cosine over the wet signal; at its end the held
    // output and the envelope are cleared and the room muted.
    float muting = 1.0f;
    if (fadeLeft > 0)
    {
        --fadeLeft;
        if (fadeLeft == 0)
        {
            for (auto& channel : work->outputRing)
                channel.fill (0.0f);
            env = 0.0f;
            roomWarm = 0;
            envelope = 0.0f;
        }
        else
        {
            muting = static_cast<float> (0.5 + 0.5 * std::cos (twoPi / 2.0 * (fadeLength - fadeLeft) / fadeLength));
        }
    }

    float hl = work->outputRing[0][(std::size_t) outIndex];
    float hr = work->outputRing[1][(std::size_t) outIndex];
    work->outputRing[0][(std::size_t) outIndex] = 0.0f;
    work->outputRing[1][(std::size_t) outIndex] = 0.0f;
    outIndex = (outIndex + 1) % outputSize;

    lfoPhase = fraction (lfoPhase + (lfoRate + lfoRateMotion * current.motion) / sampleRate);

    const float y = current.y;
    const float motion = current.motion;

    if (current.mode == Character::fracture)
    {
        using C = CharacterSound;
        fracturePhase =
            fraction (fracturePhase + (C::gateRate + C::gateRateY * y + C::gateRateMotion * motion) / sampleRate);
        const float g =
            std::tanh (static_cast<float> (C::gateSharpness) * static_cast<float> (std::sin (twoPi * fracturePhase)));
        // Steps of the layer at its capture's full level.
        const float steps = std::exp2 (C::stepBits - C::stepBitsY * y) / work->held.reach;
        const float gate = (1.0f - y) + y * (0.5f + 0.5f * g);
        hl = gate * std::round (steps * hl) / steps;
        hr = gate * std::round (steps * hr) / steps;
    }
    else if (current.mode == Character::orbit)
    {
        using C = CharacterSound;
        const float theta = static_cast<float> (twoPi * lfoPhase);
        const float e = std::clamp (motion + C::orbitY * y, 0.0f, 1.0f);
        const float swell = e * (C::swellCentre + C::swellDepth * std::sin (theta)) + (1.0f - e);
        const float pan = e * std::sin (static_cast<float> (C::panRate) * theta) * C::panDepth;
        hl = hl * (1.0f - std::max (pan, 0.0f)) * swell;
        hr = hr * (1.0f + std::min (pan, 0.0f)) * swell;
    }

    // The held pair is normalised by its capture already.
    const float drive = driveBase + driveLevel * current.level;
    const float p = env * muting * std::tanh (drive * hl);
    const float e = env * muting * std::tanh (drive * hr);

    const auto [rl, rr] = room (p, e, current.space);

    const float send = std::clamp (
        current.space + (current.mode == Character::halo ? CharacterSound::haloSend * y : 0.0f), 0.0f, 1.0f);
    const float gain = std::pow (10.0f, current.output / 20.0f);
    const float dryGain = 1.0f - current.mix * env * muting;

    auto bound = [] (float v) { return std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f; };
    const float left = bound (gain * (dryL * dryGain + current.mix * (p + send * muting * rl)));
    const float right = bound (gain * (dryR * dryGain + current.mix * (e + send * muting * rr)));

    if (holdingFlag)
        holdSamples += 1.0;

    // Kept modulo the period so the count never overflows in a long session.
    publishCount = (publishCount + 1) % publishPeriod;
    if (publishCount == 0)
    {
        // A KILL reads as silent from its press on, through its fade.
        envelope = fadeLeft > 0 ? 0.0f : env;
        bendSemitones = current.bend * (current.x - 0.5f) * 2.0f;
        holdSeconds = static_cast<float> (holdSamples / sampleRate);
    }

    return { left, right };
}

std::array<float, 2> ReferenceEngine::room (float p, float e, float space)
{
    std::array<float, roomLineCount> o {};
    for (std::size_t i = 0; i < roomLines.size(); ++i)
        if (roomWarm > static_cast<int> (roomLines[i].size()))
            o[i] = roomLines[i][(std::size_t) roomIndex[i]];

    const float sum = o[0] + o[1] + o[2] + o[3];
    const float g = Room::feedback + Room::feedbackSpace * space;
    const std::array<float, roomLineCount> feed { p, e, p, e };

    for (std::size_t i = 0; i < roomLines.size(); ++i)
    {
        roomLines[i][(std::size_t) roomIndex[i]] = std::tanh (g * (Room::spread * sum - o[i]) + Room::feed * feed[i]);
        roomIndex[i] = (roomIndex[i] + 1) % static_cast<int> (roomLines[i].size());
    }

    roomWarm = std::min (roomWarm + 1, static_cast<int> (sampleRate));

    return { Room::sideScale * (o[0] + o[2]), Room::sideScale * (o[1] + o[3]) };
}

void ReferenceEngine::frame (bool engaged)
{
    std::array<double, 4> sums {};

    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& a = work->analysis[c];
        const auto& ring = work->inputRing[c];
        for (int n = 0; n < fftSize; ++n)
        {
            const float s = ring[(std::size_t) ((inIndex + n) % fftSize)];
            a[(std::size_t) n] = { s * work->window[(std::size_t) n], 0.0f };
            sums[(std::size_t) (n / hopSize)] += static_cast<double> (s * s);
        }
        fft (a, false);
    }

    std::array<float, 4> quarters;
    for (std::size_t q = 0; q < 4; ++q)
        quarters[q] = static_cast<float> (std::sqrt (sums[q] / (2.0 * hopSize)));
    const auto rms = static_cast<float> (std::sqrt ((sums[0] + sums[1] + sums[2] + sums[3]) / (2.0 * fftSize)));
    const float threshold = std::pow (10.0f, current.threshold / 20.0f);
    followNote (quarters, rms, threshold);

    // Armed, the engine waits for the note to settle and keeps its latest
    // window (once the note has sounded for keptHops) meanwhile, held should
    // the note end first; a new pick or a fall starts the wait again. With
    // follow on it refreshes the held spectrum from every window of the
    // note's body.
    const bool settled = noteSounding && noteAge >= settleAge && (! rising || noteAge >= waitAge);
    const bool body = noteSounding && noteAge >= settleAge && rms >= bodyFall * loudest;
    const bool above = rms > threshold && noteSounding;
    bool captured = false;
    if (engaged && frames >= 1 && fadeLeft == 0 && (armedFlag || current.follow))
    {
        if (armedFlag && kept && noteEnded)
            commit();
        if (noteBegan)
            kept = false;

        if (above && ((armedFlag && settled) || (current.follow && body)))
        {
            capture();
            commit();
            captured = true;
        }
        else if (armedFlag && above && noteAge >= keptHops)
        {
            capture();
            kept = captured = true;
        }
    }

    if (! captured)
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t b = 1; b < binCount - 1; ++b)
                work->lastPhase[c][b] = std::atan2 (work->analysis[c][b].imag(), work->analysis[c][b].real());
    ++frames;

    if (holdingFlag)
        resynthesise();
}

// The note from hop to hop, by the rms of the newest quarter of the window.
// It begins where that quarter rises above the gate, or to more than
// noteRise times the quarter before, or falls below noteFall times it; it
// ends at a quarter at or under the gate. The first hop after a reset reads
// the whole window: a note that fills it began before anything was seen.
void ReferenceEngine::followNote (const std::array<float, 4>& quarters, float level, float gate)
{
    const float newest = quarters[3];
    const bool was = noteSounding;
    noteBegan = false;

    if (! noteSeen)
    {
        int run = 0;
        while (run < 4 && quarters[(std::size_t) (3 - run)] > gate)
            ++run;
        noteSounding = run > 0;
        noteBegan = noteSounding && run < 4;
        noteAge = run == 4 ? waitAge : std::max (run - 1, 0);
        noteSeen = true;
    }
    else if (newest <= gate)
    {
        noteSounding = false;
    }
    else if (! noteSounding || newest > noteRise * lastQuarter || newest < noteFall * lastQuarter)
    {
        noteSounding = noteBegan = true;
        noteAge = 0;
    }
    else
    {
        ++noteAge;
    }

    noteEnded = was && ! noteSounding;
    rising = level > levelRise * lastLevel;
    if (noteBegan || ! noteSounding)
        loudest = 0.0f;
    if (noteSounding && noteAge >= settleAge)
        loudest = std::max (loudest, level);
    lastLevel = level;
    lastQuarter = newest;
}

// Captures the window into the spare record: each bin's magnitude, its
// frequency from the phase advance since the last hop and its phase; the
// peaks and their regions; the gain that brings what is held to captureRms.
void ReferenceEngine::capture()
{
    auto& h = work->spare;
    double power = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
    {
        for (std::size_t b = 1; b < binCount - 1; ++b)
        {
            const float re = work->analysis[c][b].real();
            const float im = work->analysis[c][b].imag();
            const float phi = std::atan2 (im, re);
            const auto expected = static_cast<float> (-static_cast<double> (b) * twoPi * hopSize / fftSize);
            const float d = (phi - work->lastPhase[c][b]) + expected;
            work->lastPhase[c][b] = phi;
            h.magnitude[c][b] = std::hypot (re, im);
            power += (double) h.magnitude[c][b] * h.magnitude[c][b];
            const float deviation = wrap (d);
            const float omega = deviation / hopSize
                + static_cast<float> (b) * static_cast<float> (twoPi) / static_cast<float> (fftSize);
            h.frequency[c][b] = std::clamp (omega, 0.0f, pi);
            h.phase[c][b] = phi;
        }

        // The peaks: bins above both neighbours on each side, as high as
        // those above; each placed by a parabola through its neighbours.
        const auto& m = h.magnitude[c];
        std::array<int, binCount> peaks;
        int count = 0;
        for (int b = 1; b <= lastBin; ++b)
        {
            const float v = magnitudeAt (m, b);
            if (v > magnitudeAt (m, b - 1) && v >= magnitudeAt (m, b + 1) && v > magnitudeAt (m, b - 2)
                && v >= magnitudeAt (m, b + 2))
                peaks[(std::size_t) count++] = b;
        }
        auto place = [&m] (int p) {
            const float below = magnitudeAt (m, p - 1), top = magnitudeAt (m, p), above = magnitudeAt (m, p + 1);
            const float curve = below - 2.0f * top + above;
            const float offset = curve < 0.0f ? 0.5f * (below - above) / curve : 0.0f;
            return (float) p + std::clamp (offset, -0.5f, 0.5f);
        };

        // Each bin to the region of its nearest peak (halfway between two, the
        // lower one's); with no peak, each bin is its own region. Every bin of
        // a region takes its peak's frequency.
        for (int b = 1; b <= lastBin; ++b)
        {
            int p = b;
            if (count > 0)
            {
                int i = 0;
                while (i + 1 < count && b > (peaks[(std::size_t) i] + peaks[(std::size_t) i + 1]) / 2)
                    ++i;
                p = peaks[(std::size_t) i];
            }
            h.peak[c][(std::size_t) b] = p;
            h.centre[c][(std::size_t) b] = count > 0 ? place (p) : (float) b;
        }
        for (int b = 1; b <= lastBin; ++b)
            h.frequency[c][(std::size_t) b] = h.frequency[c][(std::size_t) h.peak[c][(std::size_t) b]];
    }

    const auto level = static_cast<float> (std::sqrt (power / heldPower));
    h.gain = std::clamp (captureRms / std::max (level, quietestRms), lowestGain, highestGain);
    h.reach = std::max (h.gain * level / captureRms, leastReach);
}

// Holds the spare record and publishes its bands.
void ReferenceEngine::commit()
{
    work->held = work->spare;
    kept = false;
    setHolding (true);
    setArmed (false);
    holdSamples = 0.0;

    for (int l = 0; l < bandCount; ++l)
    {
        const int lo = lastBin * l / bandCount;
        const int hi = lastBin * (l + 1) / bandCount;
        float value = 0.0f;
        for (int m = lo; m < hi; ++m)
            value = std::max (value, work->held.magnitude[0][(std::size_t) m + 1] / fullBand);
        bands[(std::size_t) l] = std::min (value, 1.0f);
    }
}

// Each region moves by the whole number of bins that brings its peak nearest
// to k times the ratio times the peak's place, for the fundamental (k = 1),
// the octave (2) and Halo's third (3). A bin's voice of k times the pitch
// takes the bin's phase plus k - 1 times its peak's, and the sign (-1)^(shift
// + (k - 1) peak) that keeps each frame's middle at k times the partial's
// phase. Phases advance at the bent frequency.
void ReferenceEngine::resynthesise()
{
    const float wobble = static_cast<float> (1.0 + std::sin (twoPi * lfoPhase) * current.motion * wobbleDepth);
    const float r = std::exp2 (current.bend * (current.x - 0.5f) * 2.0f / octaveSemitones) * wobble;
    const bool isHalo = current.mode == Character::halo;
    const float y = current.y;
    const float w = std::clamp (current.harmonics + bloomWeight * y, 0.0f, 1.0f)
        * (isHalo ? CharacterSound::haloUpperShare : CharacterSound::upperShare);
    auto& h = work->held;

    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& s = work->synthesis[c];
        s.fill ({});
        const auto phases = h.phase[c];

        for (std::size_t b = 1; b < binCount - 1; ++b)
        {
            const float m = h.magnitude[c][b] * h.gain;
            if (h.magnitude[c][b] < weakestBin)
                continue;

            const float theta = phases[b];
            const int p = h.peak[c][b];
            const float thetaPeak = phases[(std::size_t) p];
            const float centre = h.centre[c][b];
            auto shift = [&] (float k) { return (int) std::lrint ((k - 1.0f) * centre); };
            auto sign = [] (int n) { return n % 2 == 0 ? 1.0f : -1.0f; };
            const int s1 = shift (r);
            const int s2 = shift (r + r);
            deposit (s, (1.0f - w) * m, theta, (int) b + s1, sign (s1));
            deposit (s, w * m * (1.0f - octaveFade * y), theta + thetaPeak, (int) b + s2, sign (s2 + p));
            if (isHalo)
            {
                const int s3 = shift (3.0f * r);
                deposit (s, w * m * y * CharacterSound::haloThird, theta + 2.0f * thetaPeak, (int) b + s3, sign (s3));
            }

            h.phase[c][b] = wrap (theta + r * h.frequency[c][b] * (float) hopSize);
        }

        for (std::size_t j = 1; j < binCount - 1; ++j)
            s[fftSize - j] = std::conj (s[j]);

        fft (s, true);

        auto& out = work->outputRing[c];
        for (int n = 0; n < fftSize; ++n)
            out[(std::size_t) ((outIndex + n) % outputSize)] +=
                s[(std::size_t) n].real() * work->window[(std::size_t) n] * overlap;
    }
}

void ReferenceEngine::fft (Spectrum& data, bool inverse)
{
    for (std::size_t i = 0; i < fftSize; ++i)
    {
        const std::size_t j = work->bitReverse[i];
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (std::size_t size = 2; size <= fftSize; size *= 2)
    {
        const std::size_t half = size / 2;
        const std::size_t stride = fftSize / size;
        for (std::size_t k = 0; k < fftSize; k += size)
        {
            for (std::size_t j = 0; j < half; ++j)
            {
                auto tw = work->twiddle[j * stride];
                if (inverse)
                    tw = std::conj (tw);
                const std::complex<float> u = data[k + j];
                const std::complex<float> v = data[k + j + half];
                const std::complex<float> t { tw.real() * v.real() - tw.imag() * v.imag(),
                                              tw.real() * v.imag() + tw.imag() * v.real() };
                data[k + j + half] = u - t;
                data[k + j] = u + t;
            }
        }
    }

    if (inverse)
        for (auto& v : data)
            v *= 1.0f / fftSize;
}

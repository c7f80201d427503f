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

void deposit (ReferenceEngine::Spectrum& s, float amplitude, float phase, float position)
{
    if (! (position >= 1.0f && position < (float) lastBin))
        return;

    const std::complex<float> v { amplitude * std::cos (phase), amplitude * std::sin (phase) };
    const float lower = std::floor (position);
    const float f = position - lower;
    const auto i = static_cast<std::size_t> (lower);
    s[i] += (1.0f - f) * v;
    s[i + 1] += f * v;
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

    reset();
}

void ReferenceEngine::reset()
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

    lfoPhase = fracturePhase = holdSamples = 0.0;
    inIndex = filled = hopCount = outIndex = roomWarm = frames = 0;
    prevEngaged = initialised = false;
    env = 0.0f;
    captureGain = 1.0f;
    // Not a number, so that the next time given is always taken.
    attackMs = releaseMs = std::nanf ("");
    current = Controls {};

    setHolding (false);
    setArmed (false);
    envelope = 0.0f;
    holdSeconds = 0.0f;
    clearBands();
}

void ReferenceEngine::panic()
{
    if (work == nullptr)
        return;

    for (auto& channel : work->outputRing)
        channel.fill (0.0f);

    setHolding (false);
    setArmed (false);
    env = 0.0f;
    roomWarm = 0;
    envelope = 0.0f;
    clearBands();
}

void ReferenceEngine::arm()
{
    setArmed (true);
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

    if (c.engage && ! prevEngaged)
    {
        setHolding (false);
        for (auto& channel : work->outputRing)
            channel.fill (0.0f);
        setArmed (true);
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
        const float steps = std::exp2 (C::stepBits - C::stepBitsY * y);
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

    const float drive = driveBase + driveLevel * current.level;
    const float p = env * std::tanh (drive * captureGain * hl);
    const float e = env * std::tanh (drive * captureGain * hr);

    const auto [rl, rr] = room (p, e, current.space);

    const float send = std::clamp (
        current.space + (current.mode == Character::halo ? CharacterSound::haloSend * y : 0.0f), 0.0f, 1.0f);
    const float gain = std::pow (10.0f, current.output / 20.0f);
    const float dryGain = 1.0f - current.mix * env;

    auto bound = [] (float v) { return std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f; };
    const float left = bound (gain * (dryL * dryGain + current.mix * (p + send * rl)));
    const float right = bound (gain * (dryR * dryGain + current.mix * (e + send * rr)));

    if (holdingFlag)
        holdSamples += 1.0;

    // Kept modulo the period so the count never overflows in a long session.
    publishCount = (publishCount + 1) % publishPeriod;
    if (publishCount == 0)
    {
        envelope = env;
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
    double sum = 0.0;

    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& a = work->analysis[c];
        const auto& ring = work->inputRing[c];
        for (int n = 0; n < fftSize; ++n)
        {
            const float s = ring[(std::size_t) ((inIndex + n) % fftSize)];
            a[(std::size_t) n] = { s * work->window[(std::size_t) n], 0.0f };
            sum += static_cast<double> (s * s);
        }
        fft (a, false);
    }

    const auto rms = static_cast<float> (std::sqrt (sum / (2.0 * fftSize)));
    const float threshold = std::pow (10.0f, current.threshold / 20.0f);

    if (engaged && frames >= 1 && rms > threshold && (armedFlag || current.follow))
    {
        capture (rms);
    }
    else
    {
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t b = 1; b < binCount - 1; ++b)
                work->lastPhase[c][b] = std::atan2 (work->analysis[c][b].imag(), work->analysis[c][b].real());
        ++frames;
    }

    if (holdingFlag)
        resynthesise();
}

void ReferenceEngine::capture (float rms)
{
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
            work->magnitude[c][b] = std::hypot (re, im);
            const float deviation = wrap (d);
            const float omega = deviation / hopSize
                + static_cast<float> (b) * static_cast<float> (twoPi) / static_cast<float> (fftSize);
            work->frequency[c][b] = std::clamp (omega, 0.0f, pi);
            work->phase[c][b] = phi;
        }
    }

    ++frames;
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

void ReferenceEngine::resynthesise()
{
    const float wobble = static_cast<float> (1.0 + std::sin (twoPi * lfoPhase) * current.motion * wobbleDepth);
    const float r = std::exp2 (current.bend * (current.x - 0.5f) * 2.0f / octaveSemitones) * wobble;
    const bool isHalo = current.mode == Character::halo;
    const float y = current.y;
    const float w = std::clamp (current.harmonics + bloomWeight * y, 0.0f, 1.0f)
        * (isHalo ? CharacterSound::haloUpperShare : CharacterSound::upperShare);

    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& s = work->synthesis[c];
        s.fill ({});

        for (std::size_t b = 1; b < binCount - 1; ++b)
        {
            const float m = work->magnitude[c][b];
            if (m < weakestBin)
                continue;

            const float theta = work->phase[c][b];
            const float p = r * static_cast<float> (b);
            deposit (s, (1.0f - w) * m, theta, p);
            deposit (s, w * m * (1.0f - octaveFade * y), wrap (theta + theta), p + p);
            if (isHalo)
                deposit (s, w * m * y * CharacterSound::haloThird, wrap (3.0f * theta), 3.0f * p);

            work->phase[c][b] = wrap (theta + r * work->frequency[c][b] * (float) hopSize);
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

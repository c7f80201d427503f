#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// What a listener hears in a rendered held sound, as numbers the tests can
// hold to: its level, the pitch of its first partials, how much of it lies
// between the partials, how far it rises over a transition and its largest
// step from one sample to the next. Frames are stereo; spectra are taken of
// both channels summed, Hann-windowed and zero-padded.
namespace measure
{
using Frames = std::vector<std::array<float, 2>>;

constexpr double twoPi = 6.283185307179586;

inline double decibels (double power)
{
    return 10.0 * std::log10 (std::max (power, 1e-30));
}

// The level of frames [from, to) in dBFS: the mean power of both channels.
inline double level (const Frames& frames, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) frames[n][0] * frames[n][0] + (double) frames[n][1] * frames[n][1];
    return decibels (sum / (2.0 * (double) (to - from)));
}

// The loudest stretch of span samples in [from, to), as level gives it, in
// steps of half a span: what a burst after an event reaches.
inline double loudest (const Frames& frames, std::size_t from, std::size_t to, std::size_t span)
{
    double top = -300.0;
    for (std::size_t n = from; n + span <= to; n += span / 2)
        top = std::max (top, level (frames, n, n + span));
    return top;
}

// The largest difference between neighbouring samples of either channel over
// [from, to): a click is a step much larger than the signal's own.
inline float largestStep (const Frames& frames, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t n = std::max<std::size_t> (from, 1); n < to; ++n)
        for (std::size_t c = 0; c < 2; ++c)
            step = std::max (step, std::abs (frames[n][c] - frames[n - 1][c]));
    return step;
}

// The power spectrum of frames [from, to): both channels summed, under a Hann
// window, zero-padded to four times the next power of two. Bin k lies at
// k × rate ÷ size().
inline std::vector<double> spectrum (const Frames& frames, std::size_t from, std::size_t to)
{
    const std::size_t length = to - from;
    std::size_t size = 1;
    while (size < 4 * length)
        size *= 2;

    std::vector<std::complex<double>> x (size);
    for (std::size_t n = 0; n < length; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * (double) n / (double) length);
        x[n] = w * ((double) frames[from + n][0] + (double) frames[from + n][1]);
    }

    for (std::size_t i = 1, j = 0; i < size; ++i)
    {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (std::size_t half = 1; half < size; half *= 2)
    {
        const std::complex<double> turn = std::polar (1.0, -twoPi / (double) (2 * half));
        for (std::size_t k = 0; k < size; k += 2 * half)
        {
            std::complex<double> w = 1.0;
            for (std::size_t j = 0; j < half; ++j, w *= turn)
            {
                const auto t = w * x[k + j + half];
                x[k + j + half] = x[k + j] - t;
                x[k + j] += t;
            }
        }
    }

    std::vector<double> power (size / 2);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm (x[k]);
    return power;
}

// The frequency of the strongest peak within width (a share) of target Hz,
// refined between bins by a parabola through the logarithms of the powers.
inline double peak (const std::vector<double>& power, double rate, double target, double width = 0.03)
{
    const double binHz = rate / (2.0 * (double) power.size());
    const auto lo = (std::size_t) std::max (1.0, std::floor (target * (1.0 - width) / binHz));
    const auto hi = std::min (power.size() - 2, (std::size_t) std::ceil (target * (1.0 + width) / binHz));
    std::size_t best = lo;
    for (std::size_t k = lo; k <= hi; ++k)
        if (power[k] > power[best])
            best = k;
    const double a = std::log (power[best - 1] + 1e-300);
    const double b = std::log (power[best] + 1e-300);
    const double c = std::log (power[best + 1] + 1e-300);
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return ((double) best + std::clamp (offset, -0.5, 0.5)) * binHz;
}

// A partial: its frequency and its power at the peak.
struct Partial
{
    double frequency;
    double power;
};

// The first count partials of a note at about f0 Hz.
inline std::vector<Partial> partials (const std::vector<double>& power, double rate, double f0, int count = 6)
{
    const double binHz = rate / (2.0 * (double) power.size());
    std::vector<Partial> out;
    for (int k = 1; k <= count; ++k)
    {
        const double f = peak (power, rate, k * f0);
        out.push_back ({ f, power[(std::size_t) std::lround (f / binHz)] });
    }
    return out;
}

inline double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

// The largest distance in cents between the partials of a held sound and
// those of the note it holds, over the partials the note has: within
// floorDb of its strongest.
inline double worstCents (const std::vector<Partial>& held, const std::vector<Partial>& note, double floorDb = 40.0)
{
    double strongest = 0.0;
    for (const auto& p : note)
        strongest = std::max (strongest, p.power);
    double worst = 0.0;
    for (std::size_t k = 0; k < std::min (held.size(), note.size()); ++k)
        if (decibels (note[k].power) >= decibels (strongest) - floorDb)
            worst = std::max (worst, std::abs (cents (held[k].frequency, note[k].frequency)));
    return worst;
}

// The energy between the partials of a note at f0 Hz against the energy on
// them, in dB: on means within width (a share) of one of the first count
// harmonics, and only what lies from half f0 to count + 1/2 times f0 counts.
inline double
    offPartials (const std::vector<double>& power, double rate, double f0, int count = 12, double width = 0.025)
{
    const double binHz = rate / (2.0 * (double) power.size());
    double on = 0.0, off = 0.0;
    for (std::size_t k = 1; k < power.size(); ++k)
    {
        const double f = (double) k * binHz;
        if (f < 0.5 * f0 || f > (count + 0.5) * f0)
            continue;
        const double harmonic = std::max (1.0, std::round (f / f0));
        (std::abs (f - harmonic * f0) < harmonic * f0 * width ? on : off) += power[k];
    }
    return decibels (off) - decibels (on);
}
} // namespace measure

#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// Small synthetic guitar-like fixtures for the engine tests.
namespace signals
{
constexpr double twoPi = 6.283185307179586;

// A plucked string: a fundamental and ten harmonics, each decaying faster
// than the one below, with the right channel slightly darker than the left.
struct Pluck
{
    double frequency = 196.0;
    double start = 0.0; // seconds
    float amplitude = 0.4f;

    std::array<float, 2> at (double t) const
    {
        const double age = t - start;
        if (age < 0.0)
            return { 0.0f, 0.0f };
        double left = 0.0;
        double right = 0.0;
        for (int k = 1; k <= 11; ++k)
        {
            const double v = std::sin (twoPi * frequency * k * age) * std::exp (-age * (1.5 + 0.8 * k)) / k;
            left += v;
            right += v * (k % 2 == 0 ? 0.7 : 1.0);
        }
        const double onset = std::min (1.0, age * 500.0); // a 2 ms attack, no click
        return { (float) (amplitude * onset * left), (float) (amplitude * onset * right) };
    }
};

// A string plucked after silence, as a Karplus-Strong loop: a delay of
// period samples, each sample fed back as the mean of itself and the next
// (half a sample less), so that the partials are exact harmonics of rate /
// (period - 1/2). The
// pick adds a 1.5 ms click of noise at the onset, peaking at three times the
// string's starting rms; the fundamental then dies by 60 dB in decay seconds.
// The pluck's peak, click included, is attack dBFS; room adds steady noise at
// that level (dBFS rms) from the start.
struct String
{
    int period = 218; // 220.7 Hz at 48 kHz
    double onset = 0.5; // seconds of silence (or room noise) first
    double attack = -12.0;
    double decay = 8.0;
    bool pick = true;
    double room = -300.0;
    std::uint32_t seed = 1;

    double frequency (double rate) const { return rate / (period - 0.5); }

    std::vector<std::array<float, 2>> render (double seconds, double rate) const
    {
        std::uint32_t state = seed;
        auto noise = [&state] {
            state = state * 1664525u + 1013904223u;
            return (double) (state >> 8) / 8388608.0 - 1.0;
        };

        const auto length = (std::size_t) (seconds * rate);
        const auto start = (std::size_t) (onset * rate);
        std::vector<double> string (length, 0.0);
        std::vector<double> loop ((std::size_t) period);
        // A soft pluck: the loop starts with smoothed noise.
        double smooth = 0.0;
        double mean = 0.0;
        for (auto& v : loop)
            mean += v = smooth += 0.1 * (noise() - smooth);
        double power = 0.0;
        for (auto& v : loop)
        {
            v -= mean / (double) loop.size();
            power += v * v;
        }
        const double size = std::sqrt (power / (double) loop.size());
        const double loss = std::pow (10.0, -3.0 / (decay * frequency (rate)));
        std::size_t at = 0;
        for (std::size_t n = start; n < length; ++n)
        {
            const auto next = (at + 1) % loop.size();
            string[n] = loop[at];
            loop[at] = loss * 0.5 * (loop[at] + loop[next]);
            at = next;
        }

        const auto click = (std::size_t) (0.0015 * rate);
        for (std::size_t n = start; pick && n < std::min (length, start + click); ++n)
        {
            const double t = (double) (n - start) / (double) click;
            string[n] += 3.0 * size * std::sin (3.14159265 * t) * noise();
        }

        double top = 1e-12;
        for (const double v : string)
            top = std::max (top, std::abs (v));
        const double scale = std::pow (10.0, attack / 20.0) / top;
        const double hiss = std::pow (10.0, room / 20.0) * std::sqrt (3.0);

        std::vector<std::array<float, 2>> out (length);
        for (std::size_t n = 0; n < length; ++n)
        {
            const double v = string[n] * scale;
            out[n] = { (float) (v + hiss * noise()), (float) (0.9 * v + hiss * noise()) };
        }
        return out;
    }
};

// Root mean square of one channel of frames [from, to).
inline double level (const std::vector<std::array<float, 2>>& frames, std::size_t from, std::size_t to, int channel = 0)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) frames[n][(std::size_t) channel] * frames[n][(std::size_t) channel];
    return std::sqrt (sum / (double) (to - from));
}

// One channel of frames [from, to), Hann-windowed, for the measures below.
inline std::vector<double>
    windowed (const std::vector<std::array<float, 2>>& frames, std::size_t from, std::size_t to, int channel)
{
    std::vector<double> out (to - from);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] =
            frames[from + i][(std::size_t) channel] * (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) out.size()));
    return out;
}

// Power of a windowed signal at a frequency (Hz), by Goertzel's recurrence.
inline double powerAt (const std::vector<double>& x, double frequency, double rate)
{
    const double k = 2.0 * std::cos (twoPi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (const double v : x)
    {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = (double) x.size();
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

inline double powerAt (const std::vector<std::array<float, 2>>& frames,
                       std::size_t from,
                       std::size_t to,
                       double frequency,
                       double rate,
                       int channel = 0)
{
    return powerAt (windowed (frames, from, to, channel), frequency, rate);
}

// The strongest frequency of one channel between lo and hi Hz over [from, to):
// a search in steps of 0.5 Hz refined to 0.01 Hz.
inline double dominantFrequency (const std::vector<std::array<float, 2>>& frames,
                                 std::size_t from,
                                 std::size_t to,
                                 double lo,
                                 double hi,
                                 double rate,
                                 int channel = 0)
{
    const auto x = windowed (frames, from, to, channel);
    auto search = [&] (double a, double b, double step) {
        double best = a, bestPower = -1.0;
        for (double f = a; f <= b; f += step)
        {
            const double p = powerAt (x, f, rate);
            if (p > bestPower)
            {
                bestPower = p;
                best = f;
            }
        }
        return best;
    };
    const double coarse = search (lo, hi, 0.5);
    return search (coarse - 0.5, coarse + 0.5, 0.01);
}

// The sum of several plucks, rendered at a rate.
inline std::vector<std::array<float, 2>> render (const std::vector<Pluck>& plucks, double seconds, double rate)
{
    std::vector<std::array<float, 2>> out ((std::size_t) (seconds * rate));
    for (std::size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / rate;
        for (const auto& p : plucks)
        {
            const auto v = p.at (t);
            out[n][0] += v[0];
            out[n][1] += v[1];
        }
    }
    return out;
}
} // namespace signals

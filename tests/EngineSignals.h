#pragma once

#include <array>
#include <cmath>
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

/*
 * Feeds sweeps of inputs to the four-lane SSE kernels in fast and compares each lane with the C++
 * maths library, keeping the worst error and the input that gave it. Helpers build the input lists
 * with fixed seeds, and thin wrappers give kernels of one argument the same two-argument
 * signature, so that one table and one loop drive them all. Signed zeros, ties, infinities and NaN
 * have a table of their own, compared bit by bit except for NaN. The scalar fraction and the
 * one-cycle lookup tables are checked separately at the end.
 */
#include "engine/FastMath.h"
#include "engine/CharacterSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Args = std::array<float, 2>;
using Fast = __m128 (*) (__m128, __m128);
using Exact = double (*) (float, float);

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
// In double, so that odd multiples up to 4001 pi are rounded to float only once, in phases.
constexpr double pi = 3.141592653589793;

// Values from lo to hi: an even grid with both ends, and as many at random.
std::vector<float> over (float lo, float hi, int count)
{
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (lo, hi);
    std::vector<float> out;
    // Runs to count inclusive, which puts hi on the grid, so the result holds 2 * count + 1
    // values. count must be above 0, as it divides.
    for (int i = 0; i <= count; ++i)
        out.push_back (lo + (hi - lo) * (float) i / (float) count);
    for (int i = 0; i < count; ++i)
        out.push_back (uniform (random));
    return out;
}

std::vector<float> plus (std::vector<float> values, std::initializer_list<float> more)
{
    values.insert (values.end(), more);
    return values;
}

// The second argument is a filler zero; the wrappers for one-argument kernels ignore it.
std::vector<Args> single (const std::vector<float>& values)
{
    std::vector<Args> out;
    for (float v : values)
        out.push_back ({ v, 0.0f });
    return out;
}

// Pairs at every angle, with magnitudes from 1e-30 to 1e30.
std::vector<Args> polar()
{
    // Each pair is (sine, cosine), the (y, x) order that atan2 takes. The angles run slightly past
    // pi on both sides, so the jump between pi and -pi is crossed.
    std::vector<Args> out;
    for (const double angle : over (-3.2f, 3.2f, 4000))
        for (const double magnitude : { 1e-30, 1e-7, 0.5, 1.0, 3.0, 4096.0, 1e30 })
            out.push_back ({ (float) (magnitude * std::sin (angle)), (float) (magnitude * std::cos (angle)) });
    return out;
}

// Either part of any sign, at magnitudes from 1e-20 to 1e20.
std::vector<Args> parts()
{
    std::mt19937 random (2);
    // The exponent is uniform, not the value, so small magnitudes come up as often as large ones.
    // At the ends the square leaves the normal float range: 1e20 squared is 1e40, above the
    // largest float of about 3.4e38.
    std::uniform_real_distribution<float> exponent (-20.0f, 20.0f);
    std::vector<Args> out;
    for (int i = 0; i < 40000; ++i)
    {
        const float a = std::pow (10.0f, exponent (random)) * (random() % 2 ? 1.0f : -1.0f);
        const float b = std::pow (10.0f, exponent (random)) * (random() % 2 ? 1.0f : -1.0f);
        out.push_back ({ a, b });
        // With one part a thousandth of the other, the smaller changes the length by only about
        // 5e-7 of it, a few float steps, so a slight rounding error shows.
        out.push_back ({ a, a * 0.001f });
    }
    return out;
}

// Halves and their neighbours, whole numbers near 2^23, and any float from
// 1e-3 to 1e30 of either sign.
std::vector<Args> roundings()
{
    std::vector<float> values;
    for (int k = -4096; k <= 4096; ++k)
    {
        // Odd k gives a tie and even k a whole number: k = 5 is 2.5, k = 4 is 2. The neighbours
        // catch rounding by adding a half, since 0.49999997 + 0.5 is already 1 in float.
        const float half = 0.5f * (float) k;
        values.insert (values.end(), { half, std::nextafter (half, -infinity), std::nextafter (half, infinity) });
    }
    for (int k = -40; k <= 40; ++k)
    {
        // Floats are 0.5 apart just below 2^23 and 1 apart from there on, so k = -1 gives the tie
        // 8388607.5, while k = 1 rounds back to 8388608.
        const float v = 8388608.0f + 0.5f * (float) k;
        values.insert (values.end(), { v, -v });
    }
    std::mt19937 random (3);
    std::uniform_real_distribution<float> exponent (-3.0f, 30.0f);
    for (int i = 0; i < 20000; ++i)
        values.push_back (std::pow (10.0f, exponent (random)) * (random() % 2 ? 1.0f : -1.0f));
    return single (values);
}

// Phases a hop can ask to wrap, and the floats on either side of odd
// multiples of pi.
std::vector<Args> phases()
{
    auto values = over (-1048576.0f, 1048576.0f, 20000);
    // A second, denser sweep: its grid step is 2, against about 105 in the wide one.
    const auto near = over (-20000.0f, 20000.0f, 20000);
    values.insert (values.end(), near.begin(), near.end());
    for (int k = -2000; k <= 2000; ++k)
    {
        // Wrapping jumps from pi to -pi here, so an error of one float step in the input's
        // reduction can land on the wrong side. Stepping back 8 floats and then taking 16 upwards
        // covers 8 below, the nearest float itself and 7 above.
        float v = (float) ((2 * k + 1) * pi);
        for (int step = 0; step < 8; ++step)
            v = std::nextafter (v, -infinity);
        for (int step = 0; step < 16; ++step, v = std::nextafter (v, infinity))
            values.push_back (v);
    }
    return single (values);
}

float lane (__m128 v, int i)
{
    // _mm_store_ps needs a 16-byte aligned target. i must be 0 to 3.
    alignas (16) float out[4];
    _mm_store_ps (out, v);
    return out[i];
}

bool sameBits (float a, float b)
{
    // Comparing bytes tells -0 from +0, which == treats as equal.
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// The kernels as the table below calls them.
__m128 fastWrap (__m128 v, __m128)
{
    return fast::wrap (v);
}
__m128 fastTanh (__m128 v, __m128)
{
    return fast::tanh (v);
}
__m128 fastSin (__m128 v, __m128)
{
    return fast::sincos (v).sin;
}
__m128 fastCos (__m128 v, __m128)
{
    return fast::sincos (v).cos;
}
__m128 fastNearest (__m128 v, __m128)
{
    return fast::nearest (v);
}
} // namespace

// Each kernel against the maths library over the inputs it claims, with the
// largest error it claims (0: the same float).
TEST (FastMath, EachKernelStaysWithinItsBound)
{
    // hypot and atan2 already have the two-argument form and go into the table without a wrapper.
    // The exact lambdas capture nothing, which lets them convert to plain function pointers.
    struct Kernel
    {
        const char* name;
        Fast fast;
        Exact exact;
        std::vector<Args> inputs;
        // An absolute error, not one relative to the result.
        double bound;
    };
    const Kernel kernels[] = {
        { "wrap",
          fastWrap,
          [] (float v, float) {
              // Worked out in double and rounded to float once at the end; with a bound of 0 the
              // kernel must give that very value. For v = 4 the floor is 1, and 4 - 2 pi gives
              // about -2.283.
              const double x = v;
              return (double) static_cast<float> (
                  x - halvo::twoPi * std::floor ((x + halvo::twoPi / 2.0) / halvo::twoPi));
          },
          phases(),
          0.0 },
        { "hypot", fast::hypot, [] (float re, float im) { return (double) std::hypot (re, im); }, parts(), 0.0 },
        { "tanh",
          fastTanh,
          [] (float x, float) { return std::tanh ((double) x); },
          single (plus (over (-20.0f, 20.0f, 200000), { infinity, -infinity, 1e30f, -1e30f })),
          4.1e-7 },
        { "sin",
          fastSin,
          [] (float x, float) { return std::sin ((double) x); },
          single (over (-4.0f, 4.0f, 200000)),
          1e-7 },
        { "cos",
          fastCos,
          [] (float x, float) { return std::cos ((double) x); },
          single (over (-4.0f, 4.0f, 200000)),
          1e-7 },
        { "atan2",
          fast::atan2,
          [] (float y, float x) { return std::atan2 ((double) y, (double) x); },
          polar(),
          2.8e-7 },
        { "nearest", fastNearest, [] (float v, float) { return (double) std::round (v); }, roundings(), 0.0 },
    };

    for (const auto& k : kernels)
    {
        double worst = 0.0;
        Args worstAt {};
        for (std::size_t i = 0; i < k.inputs.size(); i += 4)
        {
            // Zeroed for each group, so that a short last group leaves its unused lanes at 0. The
            // 400005 tanh inputs end with a group of one.
            alignas (16) float a[4] {}, b[4] {};
            const std::size_t n = std::min<std::size_t> (4, k.inputs.size() - i);
            for (std::size_t j = 0; j < n; ++j)
            {
                a[j] = k.inputs[i + j][0];
                b[j] = k.inputs[i + j][1];
            }
            const __m128 out = k.fast (_mm_load_ps (a), _mm_load_ps (b));
            for (std::size_t j = 0; j < n; ++j)
            {
                // Zeros of opposite sign differ by 0 here; the special cases below are what tell
                // them apart.
                const double error = std::abs ((double) lane (out, (int) j) - k.exact (a[j], b[j]));
                if (! (error <= worst))
                {
                    worst = error;
                    worstAt = k.inputs[i + j];
                }
            }
        }
        EXPECT_LE (worst, k.bound) << k.name << " at (" << worstAt[0] << ", " << worstAt[1] << ")";
    }
}

// The inputs where the kernels must do as the library does exactly: signed
// zeros, halves, infinities and values that are not numbers.
TEST (FastMath, SpecialCasesMatchTheLibrary)
{
    struct Case
    {
        const char* name;
        Fast fast;
        Args input;
        float expected;
    };
    const float halfPi = 1.5707964f;
    // The nearest rows pin ties going away from zero, as std::round does: 2.5 gives 3, where
    // rounding to even would give 2. From 2^23 up every float is whole already and must come back
    // unchanged. The atan2 rows show that the sign of a zero y picks pi or -pi when x is negative
    // or -0.
    const Case cases[] = {
        { "tanh NaN", fastTanh, { notANumber, 0.0f }, notANumber },
        { "tanh -0", fastTanh, { -0.0f, 0.0f }, -0.0f },
        { "atan2 (+0, +0)", fast::atan2, { 0.0f, 0.0f }, 0.0f },
        { "atan2 (-0, +0)", fast::atan2, { -0.0f, 0.0f }, -0.0f },
        { "atan2 (+0, -0)", fast::atan2, { 0.0f, -0.0f }, halvo::pi },
        { "atan2 (-0, -0)", fast::atan2, { -0.0f, -0.0f }, -halvo::pi },
        { "atan2 (+0, -1)", fast::atan2, { 0.0f, -1.0f }, halvo::pi },
        { "atan2 (-0, -1)", fast::atan2, { -0.0f, -1.0f }, -halvo::pi },
        { "atan2 (1, +0)", fast::atan2, { 1.0f, 0.0f }, halfPi },
        { "atan2 (-1, -0)", fast::atan2, { -1.0f, -0.0f }, -halfPi },
        { "nearest 0.5", fastNearest, { 0.5f, 0.0f }, 1.0f },
        { "nearest -0.5", fastNearest, { -0.5f, 0.0f }, -1.0f },
        { "nearest 2.5", fastNearest, { 2.5f, 0.0f }, 3.0f },
        { "nearest -2.5", fastNearest, { -2.5f, 0.0f }, -3.0f },
        { "nearest below a half", fastNearest, { 0.49999997f, 0.0f }, 0.0f },
        { "nearest 2^23 - 0.5", fastNearest, { 8388607.5f, 0.0f }, 8388608.0f },
        { "nearest 2^24 + 2", fastNearest, { 16777218.0f, 0.0f }, 16777218.0f },
        { "nearest -1e30", fastNearest, { -1e30f, 0.0f }, -1e30f },
        { "nearest -infinity", fastNearest, { -infinity, 0.0f }, -infinity },
        { "nearest NaN", fastNearest, { notANumber, 0.0f }, notANumber },
        { "wrap NaN", fastWrap, { notANumber, 0.0f }, notANumber },
    };
    for (const auto& k : cases)
    {
        // All four lanes get the same input, so reading lane 0 is enough.
        const float out = lane (k.fast (_mm_set1_ps (k.input[0]), _mm_set1_ps (k.input[1])), 0);
        // NaN has many bit patterns, so any of them is accepted.
        if (std::isnan (k.expected))
            EXPECT_TRUE (std::isnan (out)) << k.name << ": " << out;
        else
            EXPECT_TRUE (sameBits (out, k.expected)) << k.name << ": " << out << ", not " << k.expected;
    }
}

// fraction is v - floor (v) wherever that lies in [0, 1), and 0 where it does
// not, so that a table is never read outside its cycle.
TEST (FastMath, FractionStaysWithinACycle)
{
    // For -1e-20 the floor is -1, and the difference rounds to exactly 1 in double, which is
    // outside [0, 1) and so becomes 0. Infinity less its own floor is NaN, which also becomes 0.
    const std::pair<double, double> cases[] = {
        { 0.0, 0.0 },
        { 0.25, 0.25 },
        { 1.0, 0.0 },
        { 1.75, 0.75 },
        { 2.5, 0.5 },
        { -0.25, 0.75 },
        { -3.5, 0.5 },
        { 1e9 + 0.5, 0.5 },
        { -1e-20, 0.0 },
        { (double) notANumber, 0.0 },
        { (double) infinity, 0.0 },
        { (double) -infinity, 0.0 },
    };
    // Exact equality holds because the other expected fractions are quarters and halves, which
    // double stores without rounding, even beside 1e9.
    for (const auto& [v, expected] : cases)
        EXPECT_EQ (fast::fraction (v), expected) << v;
}

// The tables of one cycle that Orbit and Fracture read: within 4e-7 of sin
// and 9e-6 of the gate shape tanh (12 sin) at any phase.
TEST (FastMath, CyclesStayWithinTheirBounds)
{
    // Serves both to fill the table and to check it, so the two follow gateSharpness together. The
    // shape is steep at its zero crossings: at a sharpness of 12 it reaches about 0.83 within 0.1
    // radian.
    auto gateShape = [] (double angle) { return std::tanh (CharacterSound::gateSharpness * std::sin (angle)); };
    auto sine = std::make_unique<fast::Cycle<4096>>();
    auto gate = std::make_unique<fast::Cycle<8192>>();
    sine->fill ([] (double angle) { return std::sin (angle); });
    gate->fill (gateShape);

    double sineWorst = 0.0, gateWorst = 0.0;
    for (int i = 0; i < 1000000; ++i)
    {
        // Runs from 0 to 0.999999 and never reaches 1. That is about 244 phases for each 1/4096 of
        // a cycle and 122 for each 1/8192, so points between table steps are tested too.
        const double phase = (double) i / 1000000.0;
        // at takes a phase in cycles while the filling functions take an angle in radians, hence
        // the factor of two pi: phase 0.25 is compared with sin (pi / 2).
        sineWorst = std::max (sineWorst, std::abs (sine->at (phase) - std::sin (halvo::twoPi * phase)));
        gateWorst = std::max (gateWorst, std::abs (gate->at (phase) - gateShape (halvo::twoPi * phase)));
    }
    EXPECT_LE (sineWorst, 4e-7);
    EXPECT_LE (gateWorst, 9e-6);
}

#pragma once

#include "FastMath.h"

#include <algorithm>
#include <array>
#include <vector>

// The room around the held note: four delay lines with a shared, saturating
// feedback mix, fed with the enveloped held pair and heard beside it. Lines 1
// and 3 carry the left side, 2 and 4 the right. Its output is not enveloped,
// so it rings on after the held layer is released; mute() silences it at once
// without clearing the lines.
class Room
{
public:
    static constexpr int lineCount = 4;

    // Each line is ceil (rate × seconds) + 1 samples long.
    static constexpr std::array<double, lineCount> lineSeconds { 0.059, 0.071, 0.089, 0.113 };

    // The loop gain, feedback + feedbackSpace × space, stays below 1, so the
    // tail dies away.
    static constexpr float feedback = 0.64f;
    static constexpr float feedbackSpace = 0.18f;

    // The feedback matrix, spread × (all ones) − identity, is orthogonal for
    // four lines: it spreads each line's output into the other three.
    static constexpr float spread = 0.5f;

    // The held signal's share of each write.
    static constexpr float feed = 0.35f;

    // Each side hears the mean of its two lines.
    static constexpr float sideScale = 0.5f;

    // Sizes the lines for the rate, zero-filled (allocates), and resets.
    void prepare (double sampleRate);

    // As prepare leaves the room: positions at the start of the lines, no
    // write pending, muted. What the lines hold is never heard again.
    void reset();

    // Silent from now on until each line has been written through again, so
    // that it holds only what came after; the lines are never cleared on the
    // audio thread.
    void mute();

    // One sample: the enveloped held pair in, the room pair out.
    std::array<float, 2> process (float p, float e, float space);

private:
    friend struct EngineProbe;

    void write();

    std::array<std::vector<float>, lineCount> lines;
    std::array<float*, lineCount> data {};
    std::array<int, lineCount> size {};
    std::array<int, lineCount> index {};
    // Samples since the last mute, up to a second's worth. A line is heard
    // only once more samples than its length have passed.
    int warm = 0;
    int warmLimit = 48000;
    // The writes of the last sample, before their tanh: taken at the next
    // sample, so that they do not wait on the level stage.
    alignas (16) std::array<float, lineCount> pending {};
    bool hasPending = false;
};

// Writes the pending values at the lines' positions and moves on.
inline void Room::write()
{
    alignas (16) float values[lineCount];
    _mm_store_ps (values, fast::tanh (_mm_load_ps (pending.data())));
    for (std::size_t i = 0; i < lineCount; ++i)
    {
        data[i][index[i]] = values[i];
        if (++index[i] == size[i])
            index[i] = 0;
    }
    hasPending = false;
}

inline std::array<float, 2> Room::process (float p, float e, float space)
{
    // The last sample's writes first: no line is shorter than two samples,
    // so they never land where this sample reads.
    if (hasPending)
        write();

    std::array<float, lineCount> o;
    for (std::size_t i = 0; i < lineCount; ++i)
        o[i] = warm > size[i] ? data[i][index[i]] : 0.0f;

    const float sum = o[0] + o[1] + o[2] + o[3];
    const __m128 g = _mm_set1_ps (feedback + feedbackSpace * space);
    const __m128 mixed = _mm_sub_ps (_mm_set1_ps (spread * sum), _mm_setr_ps (o[0], o[1], o[2], o[3]));
    const __m128 fed = _mm_mul_ps (_mm_set1_ps (feed), _mm_setr_ps (p, e, p, e));
    _mm_store_ps (pending.data(), _mm_add_ps (_mm_mul_ps (g, mixed), fed));
    hasPending = true;

    warm = std::min (warm + 1, warmLimit);

    return { sideScale * (o[0] + o[2]), sideScale * (o[1] + o[3]) };
}

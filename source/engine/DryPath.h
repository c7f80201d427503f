#pragma once

#include <algorithm>
#include <cmath>

// How the dry guitar and the wet signal (the held layer and the room) meet
// at the output: the dry choice, and the engine's own bypass. Every change
// crosses over in about 10 ms, so that none clicks.
//
// Bypassed, the dry guitar rises to unity; with trails on the wet signal goes
// on as it is (the engine lets the held layer release and the room ring out),
// with trails off it is muted, but not cleared, so that it returns when the
// bypass ends.
class DryPath
{
public:
    // The dry guitar falls by the mix as the held layer rises, stays at
    // unity whatever the mix, or is not heard at all.
    struct Choice
    {
        enum Index : int
        {
            blend,
            full,
            off,
            count
        };
    };

    static constexpr double fadeSeconds = 0.01;

    struct Gains
    {
        float dry;
        float wet;
    };

    void prepare (double sampleRate);
    void reset();

    // One sample: the gains, given the dry gain blend would have now.
    Gains step (float blendGain, int choice, bool bypass, bool trails)
    {
        if (first)
        {
            first = false;
            blendWeight = choice == Choice::blend || ! known (choice) ? 1.0f : 0.0f;
            fullWeight = choice == Choice::full ? 1.0f : 0.0f;
            bypassFade.position = bypass ? 1.0f : 0.0f;
            muteFade.position = bypass && ! trails ? 1.0f : 0.0f;
        }
        follow (blendWeight, choice == Choice::blend || ! known (choice));
        follow (fullWeight, choice == Choice::full);
        const float dry = blendWeight * blendGain + fullWeight;
        const float bypassed = bypassFade.next (bypass, fadeStep);
        const float muted = muteFade.next (bypass && ! trails, fadeStep);
        return { dry + bypassed * (1.0f - dry), 1.0f - muted };
    }

private:
    static bool known (int choice) { return choice >= 0 && choice < Choice::count; }

    // A linear move toward 0 or 1 at one step a sample.
    void follow (float& weight, bool on) const
    {
        if (on)
            weight = std::min (1.0f, weight + fadeStep);
        else
            weight = std::max (0.0f, weight - fadeStep);
    }

    // A raised-cosine crossfade from 0 to 1 and back.
    struct Fade
    {
        float position = 0.0f;

        float next (bool on, float stepSize)
        {
            if (on ? position >= 1.0f : position <= 0.0f)
                return position;
            position = on ? std::min (1.0f, position + stepSize) : std::max (0.0f, position - stepSize);
            return 0.5f - 0.5f * std::cos (pi * position);
        }
    };

    static constexpr float pi = 3.14159265358979f;

    float fadeStep = 1.0f / 480.0f;
    // The weights of blend's and full's dry gains (off has none). The first
    // sample after a reset takes its choice and its bypass at once.
    float blendWeight = 1.0f;
    float fullWeight = 0.0f;
    bool first = true;
    Fade bypassFade;
    Fade muteFade;
};

/*
 * Turns a choice of sides into four gains, and sets up the ramp that process then steps through,
 * one sample at a time, to reach them.
 */
#include "InputSides.h"

#include <algorithm>

InputSides::Gains InputSides::gainsFor (int choice)
{
    switch (choice)
    {
        case Choice::left: return { 1.0f, 0.0f, 1.0f, 0.0f };
        case Choice::right: return { 0.0f, 1.0f, 0.0f, 1.0f };
        case Choice::sum: return { 0.5f, 0.5f, 0.5f, 0.5f };
        default: return { 1.0f, 0.0f, 0.0f, 1.0f };
    }
}

void InputSides::prepare (double sampleRate)
{
    silentLength = std::max (1, (int) std::lround (silentSeconds * sampleRate));
    rampLength = std::max (1, (int) std::lround (rampSeconds * sampleRate));
    reset();
}

void InputSides::reset()
{
    quietLeft = quietRight = rampLeft = 0;
    mixed = Choice::stereo;
    quiet = true;
    gains = targetGains = gainsFor (Choice::stereo);
}

void InputSides::start (int choice)
{
    // An index out of range mixes as stereo.
    const int known = choice > Choice::automatic && choice < Choice::count ? choice : Choice::stereo;
    if (known == mixed)
        return;
    mixed = known;
    targetGains = gainsFor (known);
    // Here quiet still describes the previous sample, since process updates it only after calling
    // start.
    if (quiet)
    {
        gains = targetGains;
        rampLeft = 0;
        return;
    }
    // The steps lead from the gains as they stand, so a change in mid-ramp carries on without a
    // jump; at 48 kHz, 480 steps of 1/480 raise a gain from 0 to 1.
    rampLeft = rampLength;
    for (std::size_t k = 0; k < 4; ++k)
        steps[k] = (targetGains[k] - gains[k]) / (float) rampLength;
}

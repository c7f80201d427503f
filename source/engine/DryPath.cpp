/*
 * Sizes the crossfades to the sample rate and restarts them.
 */
#include "DryPath.h"

void DryPath::prepare (double sampleRate)
{
    // At 48 kHz, 1 / 480.
    fadeStep = (float) (1.0 / std::max (1.0, fadeSeconds * sampleRate));
    reset();
}

void DryPath::reset()
{
    blendWeight = 1.0f;
    fullWeight = 0.0f;
    first = true;
    bypassFade = {};
    muteFade = {};
}

#include "CharacterSound.h"

#include <cmath>

void CharacterSound::prepare (double sampleRate)
{
    // A product instead of a quotient keeps the division off each sample's
    // path; the phases it advances differ by parts in 10^16.
    samplePeriod = 1.0 / sampleRate;

    if (tables != nullptr)
        return;
    tables = std::make_unique<Tables>();
    tables->sine.fill ([] (double angle) { return std::sin (angle); });
    tables->gate.fill ([] (double angle) { return std::tanh (gateSharpness * std::sin (angle)); });
}

void CharacterSound::reset()
{
    gatePhase = 0.0;
    stepsY = 0.0f;
    stepsReach = 1.0f;
    steps = std::exp2 (stepBits);
    inverseSteps = 1.0f / steps;
}

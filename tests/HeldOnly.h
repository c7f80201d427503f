#pragma once

#include "engine/HalvoEngine.h"

// Nothing but the held layer once the envelope is open: the dry signal mixed
// out, the room closed, no motion or upper voices; the capture gate at
// threshold.
inline HalvoEngine::Controls heldOnly (float threshold = -50.0f)
{
    HalvoEngine::Controls c;
    c.threshold = threshold;
    c.mix = 1.0f;
    c.space = 0.0f;
    c.motion = 0.0f;
    c.harmonics = 0.0f;
    c.y = 0.0f;
    return c;
}

/*
 * Sorts each hop into silence, an onset or a note ringing on, by its newest quarter against the
 * gate and the last hop's newest quarter, then updates the age and levels that settled and body
 * read.
 */
#include "NoteTracker.h"

#include <algorithm>
#include <cmath>

using namespace halvo;

void NoteTracker::prepare (double sampleRate)
{
    const double hopsPerSecond = sampleRate / hopSize;
    settleAge = std::max (settleHops, (int) std::ceil (settleSeconds * hopsPerSecond));
    waitAge = std::max (settleAge, (int) std::ceil (waitSeconds * hopsPerSecond));
    reset();
}

void NoteTracker::reset()
{
    seen = sound = onset = end = rising = false;
    age = 0;
    lastQuarter = level = loudest = 0.0f;
}

void NoteTracker::hop (const std::array<float, 4>& quarters, float window, float gate)
{
    const float newest = quarters[3];
    const bool was = sound;
    onset = end = false;

    if (! seen)
    {
        // The first window: the note began where its last run of quarters
        // above the gate begins, or before the window if it fills it.
        int run = 0;
        while (run < 4 && quarters[(std::size_t) (3 - run)] > gate)
            ++run;
        sound = run > 0;
        onset = sound && run < 4;
        // A quarter is one hop long, so a run of 3 puts the onset two hops back, at age 2.
        age = run == 4 ? waitAge : std::max (run - 1, 0);
        seen = true;
    }
    else if (newest <= gate)
    {
        // The age goes stale here, but the next sound must enter by the onset branch, which zeroes
        // it.
        sound = false;
    }
    else if (! sound || newest > noteRise * lastQuarter || newest < noteFall * lastQuarter)
    {
        sound = onset = true;
        age = 0;
    }
    else
    {
        ++age;
    }

    end = was && ! sound;
    // Must come before level is overwritten below, while it still holds the last hop's window.
    rising = window > levelRise * level;
    if (onset || ! sound)
        loudest = 0.0f;
    // Windows from before settling are left out, so the pluck does not raise the bar that body
    // compares with.
    if (sound && age >= settleAge)
        loudest = std::max (loudest, window);
    level = window;
    lastQuarter = newest;
}

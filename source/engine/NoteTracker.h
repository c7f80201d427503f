#pragma once

#include "EngineConstants.h"

#include <array>

// Follows the note being played from hop to hop, by the level of each new hop
// of input against the gate, so that a capture takes the note itself: not the
// first window that holds a few milliseconds of the pluck, nor one that holds
// the string being stopped. Its age counts hops from the hop that saw the
// onset; a note already sounding through the whole of the first window after
// a reset began before anything was seen, and counts as long settled.
class NoteTracker
{
public:
    // The waits in hops at this rate.
    void prepare (double sampleRate);
    void reset();

    // One hop: the rms of each quarter of the window, oldest first, the rms
    // of the whole window and the gate, all linear.
    void hop (const std::array<float, 4>& quarters, float window, float gate);

    // A note sounds in the newest quarter.
    bool sounding() const { return sound; }
    // A new note began at this hop: a pick, or what rings on after a fall.
    bool began() const { return onset; }
    // The note that sounded at the last hop has gone under the gate.
    bool ended() const { return end; }
    // The note has sounded for keptHops hops at least: a window worth keeping.
    bool lasting() const { return sound && age >= halvo::keptHops; }
    // The window and the one before hold only the note, which has stopped
    // growing or has been waited for long enough.
    bool settled() const { return sound && age >= settleAge && (! rising || age >= waitAge); }
    // A settled window of the note's body, near its loudest.
    bool body() const { return sound && age >= settleAge && level >= halvo::bodyFall * loudest; }

private:
    int settleAge = halvo::settleHops;
    int waitAge = halvo::settleHops;
    bool seen = false;
    bool sound = false;
    bool onset = false;
    bool end = false;
    bool rising = false;
    int age = 0;
    float lastQuarter = 0.0f;
    float level = 0.0f;
    float loudest = 0.0f;
};

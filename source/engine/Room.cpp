/*
 * Sizes the delay lines, and silences them by restarting a counter instead of clearing samples.
 */
#include "Room.h"

#include <cmath>

void Room::prepare (double sampleRate)
{
    for (std::size_t i = 0; i < lineCount; ++i)
    {
        lines[i].assign (static_cast<std::size_t> (std::ceil (sampleRate * lineSeconds[i])) + 1, 0.0f);
        data[i] = lines[i].data();
        size[i] = static_cast<int> (lines[i].size());
    }
    // One second outlasts the longest line, 0.113 s, so warm can pass every line's size.
    warmLimit = static_cast<int> (sampleRate);
    reset();
}

void Room::reset()
{
    index.fill (0);
    hasPending = false;
    warm = 0;
}

void Room::mute()
{
    if (hasPending)
        write();
    warm = 0;
}

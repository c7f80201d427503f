#pragma once

#include <cstddef>

// Counts the calls that lock or wait (pthread mutexes, condition variables,
// read-write locks, semaphores: what JUCE's CriticalSection, WaitableEvent
// and message queue and the standard library's mutexes come down to) made by
// the thread that created the counter, while it is alive.
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    std::size_t count() const;

    // False where the calls cannot be counted (under ThreadSanitizer, which
    // owns them).
    static bool works();

private:
    std::size_t start;
};

#pragma once

#include <cstddef>

// Counts the heap allocations made by the thread that created the counter,
// while it is alive.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t start;
};

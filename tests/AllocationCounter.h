#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations made by any thread while an AllocationCounter is alive.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t start;
};

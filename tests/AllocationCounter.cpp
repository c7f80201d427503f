#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

// glibc's own allocator entry points. The functions below interpose the C
// allocator for the whole test binary, so operator new, JUCE's HeapBlock and
// every library are counted alike.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

namespace
{
// Per thread, so that other threads' allocations (JUCE's timer thread
// posting to the message queue, say) are not counted.
thread_local int counting = 0;
thread_local std::size_t allocations = 0;

void note()
{
    if (counting > 0)
        ++allocations;
}
} // namespace

extern "C" {
void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    note();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : ENOMEM;
}
}

AllocationCounter::AllocationCounter() : start (allocations)
{
    ++counting;
}

AllocationCounter::~AllocationCounter()
{
    --counting;
}

std::size_t AllocationCounter::count() const
{
    return allocations - start;
}

#include "AllocationCounter.h"

// The sanitizer runtimes of both gcc and clang provide this; gcc ships no
// header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onAllocate) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns malloc, so the
// counter listens to the sanitizer's allocation hook instead of interposing
// the C allocator. Every allocation of the program passes through that hook,
// operator new and JUCE's HeapBlock included; if the hook could not be
// installed, the counter's own test sees nothing counted and fails.
namespace
{
// Per thread, so that other threads' allocations (JUCE's timer thread
// posting to the message queue, say) are not counted.
thread_local int counting = 0;
thread_local std::size_t allocations = 0;

void onAllocate (const volatile void*, std::size_t)
{
    if (counting > 0)
        ++allocations;
}

void onFree (const volatile void*) {}

[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks (onAllocate, onFree);
} // namespace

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

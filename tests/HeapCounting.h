#pragma once

// Heap calls and mutex locks counted on the calling thread, in programs linked with
// HeapCounting.cpp (which replaces the allocation functions; sanitizer builds leave them out).

#include <atomic>

namespace heap
{
extern thread_local bool counting;
extern std::atomic<int> allocations;
extern std::atomic<int> mutexLocks;

struct Counted
{
    int allocations, mutexLocks;
};

template <typename Fn>
Counted count (Fn&& fn)
{
    allocations = 0;
    mutexLocks = 0;
    counting = true;
    fn();
    counting = false;
    return { allocations.load(), mutexLocks.load() };
}
} // namespace heap

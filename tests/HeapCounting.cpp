// Replaces the global allocation functions and the mutex entry point, so that a test program
// linked with this file can count what a piece of code calls on its own thread.

#include "HeapCounting.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heap
{
// Per thread, so allocations made by other threads during a count are left out although the
// counters themselves are shared.
thread_local bool counting = false;
std::atomic<int> allocations { 0 };
std::atomic<int> mutexLocks { 0 };
} // namespace heap

namespace
{
using heap::allocations;
using heap::counting;
using heap::mutexLocks;

// Counts, then calls malloc, which is the counting one defined below: a single plain new adds two
// to allocations.
void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc may return null for zero bytes, which would be taken for failure here, while new must
    // return a real pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto a = static_cast<std::size_t> (alignment);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
    // alignment 64 become 128. aligned_alloc is not replaced here, so this path adds one.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The exception has to be turned into null inside the function, since leaving a noexcept function
// would end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every form of delete can use free, because both malloc and aligned_alloc memory is released that
// way. Releases are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// C allocations and mutexes, through glibc's own entry points. (Sanitizer builds, which replace
// these too, leave this test out.)
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

// Forwards to glibc's internal name; calling malloc here would recurse.
extern "C" void* malloc (std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_realloc (p, size);
}

namespace
{
using MutexLock = int (*) (pthread_mutex_t*);
// RTLD_NEXT finds the definition after this one in the search order, which is the real lock
// function rather than the replacement below.
const MutexLock realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
} // namespace

// Counts calls, whether or not the lock has to wait.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (counting)
        ++mutexLocks;
    return realMutexLock (m);
}

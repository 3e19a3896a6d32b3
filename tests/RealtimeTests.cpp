// The audio thread must not allocate or wait on locks. This test binary replaces the global
// allocation functions and the mutex entry point so that processBlock's use of them is counted.

#include "Plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations { 0 };
std::atomic<int> mutexLocks { 0 };

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto a = static_cast<std::size_t> (alignment);
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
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
const MutexLock realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (counting)
        ++mutexLocks;
    return realMutexLock (m);
}

namespace
{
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
} // namespace

TEST (AudioThread, ProcessBlockNeitherAllocatesNorLocksBeyondTheKeyboardState)
{
    Processor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096); // hosts give the plug-in a buffer with room for their events
    const juce::uint8 sysExShort[] = { 0x7e, 0x7f, 0x09, 0x01 };
    std::vector<juce::uint8> sysExLong (198, 0x22);

    using juce::MidiMessage;
    const std::vector<std::pair<MidiMessage, int>> blocks[] = {
        { { MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0 }, { MidiMessage::noteOn (1, 43, (juce::uint8) 80), 100 } },
        { { MidiMessage::pitchWheel (1, 12000), 10 }, { MidiMessage::controllerEvent (1, 64, 127), 20 }, { MidiMessage::noteOff (1, 43), 30 } },
        { { MidiMessage::controllerEvent (1, 64, 0), 5 }, { MidiMessage::controllerEvent (1, 1, 64), 6 }, { MidiMessage::allNotesOff (1), 300 } },
        { { MidiMessage::noteOn (2, 50, (juce::uint8) 127), 0 }, { MidiMessage::allSoundOff (1), 511 } },
        { { MidiMessage::noteOn (1, 52, (juce::uint8) 127), 0 } },
        {},
        // SysEx, short and long enough to need heap memory as a message; running-status leftovers
        // (a status byte with too few data bytes); system real-time bytes among the notes.
        { { MidiMessage::createSysExMessage (sysExShort, sizeof sysExShort), 0 }, { MidiMessage::createSysExMessage (sysExLong.data(), 198), 3 },
          { MidiMessage (0x90, 0x30), 4 }, { MidiMessage (0xc0), 5 }, { MidiMessage (0xf8), 6 }, { MidiMessage (0xfa), 6 },
          { MidiMessage (0xfe), 7 }, { MidiMessage (0xff), 8 }, { MidiMessage::noteOn (1, 41, (juce::uint8) 90), 9 },
          { MidiMessage::createSysExMessage (sysExLong.data(), 9), 10 } },
    };

    int block = 0;
    for (const auto& events : blocks)
    {
        for (const auto& [message, position] : events)
            midi.addEvent (message, position);
        if (block == 4)
        {
            p.keyboardState.noteOn (1, 60, 0.7f); // the on-screen keyboard
            p.panicRequested = true;
            p.setCurrentProgram (10);
        }
        const auto counted = count ([&] { p.processBlock (buffer, midi); });
        EXPECT_EQ (0, counted.allocations) << "block " << block;
        // The one lock is the keyboard state's own, taken once to merge the on-screen keyboard.
        EXPECT_EQ (1, counted.mutexLocks) << "block " << block;
        ++block;
    }
    EXPECT_EQ (41, p.engine.currentNote);
}

TEST (AudioThread, CountingSeesAllocations)
{
    // Guards the test above against counting nothing at all.
    const auto counted = count ([] { juce::MemoryBlock block (1000); juce::String s ("allocated text that is long enough"); });
    EXPECT_GT (counted.allocations, 0);
    juce::CriticalSection lock;
    EXPECT_EQ (1, count ([&] { const juce::ScopedLock l (lock); }).mutexLocks);
}

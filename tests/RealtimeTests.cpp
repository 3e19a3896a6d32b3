// The audio thread allocates nothing and takes no lock but the one inside JUCE's keyboard state:
// processBlock's heap calls and mutex locks are counted (HeapCounting.cpp replaces the functions).

#include "HeapCounting.h"
#include "Plugin.h"

#include <gtest/gtest.h>

#include <vector>

using heap::count;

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

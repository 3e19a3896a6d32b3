#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One MIDI file's bytes through ondrel-render's reading and score building. Aborts, naming the
// broken rule, when an accepted file gives events out of order or off the sample grid, or times
// other than JUCE's own tick conversion gives.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// The demo phrase and the kinds of file the renderer's tests write: tempo maps over several
// tracks, SMPTE time, time signatures and tempo changes at one tick.
std::vector<juce::MemoryBlock> midiSeeds();

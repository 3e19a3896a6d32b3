#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One input for setStateInformation. Aborts, naming the broken rule, when a rejected block changed
// anything or an accepted one left a parameter non-finite or out of range, or the program out of range.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// Real saved states: every program, moved controls, extremes.
std::vector<juce::MemoryBlock> realSavedStates();

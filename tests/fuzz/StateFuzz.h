#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One input for setStateInformation, loaded into two processors in different states. Aborts, naming
// the broken property, when a refused block changed anything, or an accepted one gave values that
// depend on the state before, out of range or not finite, or a state that does not load back, or
// when what was loaded renders a sample that is not finite or reaches full scale.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// How many inputs so far were accepted and how many refused.
struct Tally
{
    long accepted = 0, refused = 0;
};
Tally stateFuzzTally();

// Real saved states: every program, moved controls, extremes.
std::vector<juce::MemoryBlock> realSavedStates();

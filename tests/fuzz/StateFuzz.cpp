#include "StateFuzz.h"

#include "Plugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace
{
juce::MemoryBlock stateOf (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Two states that differ in every parameter and in the program.
struct Sentinel
{
    int program;
    float normalised;
};
const Sentinel sentinelA { 3, 0.2f }, sentinelB { 11, 0.8f };

struct Snapshot
{
    float values[numParameters];
    float normalised[numParameters];
    int program;

    // Bitwise, so that a change to or from a non-number is seen too.
    bool operator== (const Snapshot& other) const { return std::memcmp (this, &other, sizeof other) == 0; }
};

Snapshot snapshot (Processor& p)
{
    Snapshot s {};
    for (int i = 0; i < numParameters; ++i)
    {
        s.values[i] = p.rawParams[(size_t) i]->load();
        s.normalised[i] = p.parameters.getParameter (ids[i])->getValue();
    }
    s.program = p.getCurrentProgram();
    return s;
}

// A processor held in a sentinel state, with what it holds and saves there.
struct Held
{
    Processor processor;
    Snapshot before {};
    juce::MemoryBlock saved;
    bool inSentinel = false;

    void reset (const Sentinel& s)
    {
        if (inSentinel)
            return;
        processor.currentProgram = s.program;
        for (int i = 0; i < numParameters; ++i)
            processor.parameters.getParameter (ids[i])->setValueNotifyingHost (s.normalised);
        before = snapshot (processor);
        saved = stateOf (processor);
        inSentinel = true;
    }
};

// Each input is loaded into two processors that hold different states. The oracle knows nothing of
// which blocks the loader should take: a block that leaves both as they were was refused and must
// have changed nothing at all; any other block was accepted, and must then give both the same
// values, whatever they held before, values that are finite and in range, and a state that saves
// and loads back to the same values. The processors live for the whole run, as in a host that loads
// project after project into the same instance, so that what a load leaves behind meets later
// inputs.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    Held a, b, roundTrip;
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;

    Harness() { a.processor.prepareToPlay (48000.0, 64); }
};

Harness& harness()
{
    static Harness h;
    return h;
}

[[noreturn]] void fail (const char* rule, const char* what, double expected, double actual)
{
    std::fprintf (stderr, "state fuzz: %s: %s expected %.9g, actual %.9g\n", rule, what, expected, actual);
    std::fflush (stderr);
    std::abort();
}

void expectSame (const char* rule, const Snapshot& expected, const Snapshot& actual)
{
    for (int i = 0; i < numParameters; ++i)
    {
        if (std::memcmp (&expected.values[i], &actual.values[i], sizeof (float)) != 0)
            fail (rule, ids[i], expected.values[i], actual.values[i]);
        if (std::memcmp (&expected.normalised[i], &actual.normalised[i], sizeof (float)) != 0)
            fail (rule, ids[i], expected.normalised[i], actual.normalised[i]);
    }
    if (expected.program != actual.program)
        fail (rule, "program", expected.program, actual.program);
}

void checkInRange (Processor& p, const Snapshot& after)
{
    static constexpr const char* rule = "accepted block left a value out of range";
    for (int i = 0; i < numParameters; ++i)
    {
        const auto& range = p.parameters.getParameter (ids[i])->getNormalisableRange();
        const float v = after.values[i];
        if (! (std::isfinite (v) && v >= range.start && v <= range.end))
            fail (rule, ids[i], v < range.start ? range.start : range.end, v);
        const float n = after.normalised[i];
        if (! (n >= 0.0f && n <= 1.0f))
            fail (rule, ids[i], 0.5, n);
    }
    if (after.program < 0 || after.program >= numPrograms)
        fail (rule, "program", after.program < 0 ? 0 : numPrograms - 1, after.program);
}

// A short block with a note, so that whatever was loaded reaches the engine. The voice's signal
// stays within ±1 before the output gain, which is at most +6 dB on 0.22 (0.44); the DC blocker can
// at most double a step of that. So no setting a state can hold makes a sample reach full scale.
void render (Harness& h)
{
    h.midi.clear();
    h.midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    h.midi.addEvent (juce::MidiMessage::noteOff (1, 36), 48);
    h.a.processor.processBlock (h.buffer, h.midi);
    for (int ch = 0; ch < h.buffer.getNumChannels(); ++ch)
        for (int k = 0; k < h.buffer.getNumSamples(); ++k)
            if (const float x = h.buffer.getSample (ch, k); ! (std::abs (x) < 1.0f))
                fail ("rendering after a load", "sample within full scale", 1.0, x);
}

Tally tally;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    const int sizeInBytes = (int) std::min (size, (std::size_t) INT_MAX);

    h.a.reset (sentinelA);
    h.b.reset (sentinelB);
    for (int i = 0; i < numParameters; ++i)
        if (std::memcmp (&h.a.before.values[i], &h.b.before.values[i], sizeof (float)) == 0)
            fail ("the two states before the load differ", ids[i], h.b.before.values[i], h.a.before.values[i]);

    h.a.processor.setStateInformation (data, sizeInBytes);
    h.b.processor.setStateInformation (data, sizeInBytes);
    const auto afterA = snapshot (h.a.processor), afterB = snapshot (h.b.processor);

    if (afterA == h.a.before && afterB == h.b.before)
    {
        // An accepted block leaves both with the same values, and theirs differ: it was refused.
        if (stateOf (h.a.processor) != h.a.saved || stateOf (h.b.processor) != h.b.saved)
            fail ("refused block changed what a save writes", "saved bytes", 0, 1);
        ++tally.refused;
    }
    else
    {
        ++tally.accepted;
        h.a.inSentinel = h.b.inSentinel = false;
        expectSame ("accepted block gave values that depend on the state before", afterA, afterB);
        checkInRange (h.a.processor, afterA);

        h.roundTrip.reset (sentinelB);
        const auto saved = stateOf (h.a.processor);
        h.roundTrip.processor.setStateInformation (saved.getData(), (int) saved.getSize());
        h.roundTrip.inSentinel = false;
        expectSame ("accepted block does not save and load back", afterA, snapshot (h.roundTrip.processor));
    }

    render (h);
    return 0;
}

Tally stateFuzzTally() { return tally; }

std::vector<juce::MemoryBlock> realSavedStates()
{
    harness(); // the message manager the parameter trees need
    std::vector<juce::MemoryBlock> states;

    Processor fresh;
    states.push_back (stateOf (fresh));

    for (int k = 0; k < numPrograms; ++k)
    {
        Processor p;
        p.setCurrentProgram (k);
        states.push_back (stateOf (p));
    }

    // Programs selected, then controls moved to random places, as a user leaves a project.
    std::mt19937 rng (20261217);
    std::uniform_real_distribution<float> position (0.0f, 1.0f);
    for (int k = 0; k < 8; ++k)
    {
        Processor p;
        p.setCurrentProgram ((int) (rng() % numPrograms));
        for (int i = 0; i < numParameters; ++i)
            if (rng() % 2 == 0)
                p.parameters.getParameter (ids[i])->setValueNotifyingHost (position (rng));
        states.push_back (stateOf (p));
    }

    for (const bool top : { false, true })
    {
        Processor p;
        p.setCurrentProgram (top ? 14 : 1);
        for (int i = 0; i < numParameters; ++i)
            p.parameters.getParameter (ids[i])->setValueNotifyingHost (top ? 1.0f : 0.0f);
        states.push_back (stateOf (p));
    }
    return states;
}

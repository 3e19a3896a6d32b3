#include "StateFuzz.h"

#include "Plugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

namespace
{
// One processor for the whole run, as in a host that loads project after project into the same
// instance: a load that keeps something of the previous state shows up on later inputs.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;

    Harness() { processor.prepareToPlay (48000.0, 64); }
};

Harness& harness()
{
    static Harness h;
    return h;
}

struct Snapshot
{
    float values[numParameters];
    float normalised[numParameters];
    int program;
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

[[noreturn]] void fail (const char* rule, const char* what, double expected, double actual)
{
    std::fprintf (stderr, "state fuzz: %s: %s expected %.9g, actual %.9g\n", rule, what, expected, actual);
    std::fflush (stderr);
    std::abort();
}

void checkUnchanged (const Snapshot& before, const Snapshot& after)
{
    static constexpr const char* rule = "rejected block changed the state";
    for (int i = 0; i < numParameters; ++i)
    {
        // Bitwise, so that a change to or from a non-number is seen too.
        if (std::memcmp (&before.values[i], &after.values[i], sizeof (float)) != 0)
            fail (rule, ids[i], before.values[i], after.values[i]);
        if (std::memcmp (&before.normalised[i], &after.normalised[i], sizeof (float)) != 0)
            fail (rule, ids[i], before.normalised[i], after.normalised[i]);
    }
    if (before.program != after.program)
        fail (rule, "program", before.program, after.program);
}

void checkSound (Processor& p, const Snapshot& after)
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

// A short block with a note, so that whatever was loaded reaches the engine.
void render (Harness& h)
{
    h.midi.clear();
    h.midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    h.midi.addEvent (juce::MidiMessage::noteOff (1, 36), 48);
    h.processor.processBlock (h.buffer, h.midi);
    for (int ch = 0; ch < h.buffer.getNumChannels(); ++ch)
        for (int k = 0; k < h.buffer.getNumSamples(); ++k)
            if (! std::isfinite (h.buffer.getSample (ch, k)))
                fail ("rendering after a load", "sample", 0.0, h.buffer.getSample (ch, k));
}

// Text a saved state can hold: plain ASCII without character entities. JUCE's parser reads past the
// end of text with a broken UTF-8 sequence or an entity that decodes to a NUL, so nothing else may
// reach it.
bool isPlainStateText (std::string_view text)
{
    return std::all_of (text.begin(), text.end(), [] (char c)
    {
        const auto u = (std::uint8_t) c;
        return (u >= 0x20 && u < 0x7f && u != '&') || u == '\n' || u == '\r' || u == '\t';
    });
}

// Accepted blocks: JUCE's binary XML that parses to an element tagged exactly "OndrelState"
// (XmlElement::hasTagName ignores case). Text that JUCE 8's parser cannot be given (anything but
// plain state text; a processing instruction after the start, on which XmlDocument can loop for
// ever) must not even reach it. Everything else is rejected and must change nothing.
bool isOurState (const std::uint8_t* data, int size)
{
    if (size > 8)
    {
        std::uint32_t length;
        std::memcpy (&length, data + 4, sizeof length); // little-endian, as the test machines are
        const std::string_view whole (reinterpret_cast<const char*> (data) + 8,
                                      (std::size_t) std::max (0, std::min (size - 8, (int) length)));
        const auto text = whole.substr (0, whole.find ('\0'));
        if (! isPlainStateText (text) || text.find ("<?", 1) != std::string_view::npos)
            return false;
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);
    return xml != nullptr && xml->getTagName() == "OndrelState";
}

juce::MemoryBlock stateOf (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    auto& p = h.processor;
    const int sizeInBytes = (int) std::min (size, (std::size_t) INT_MAX);

    const bool rejected = ! isOurState (data, sizeInBytes);

    const auto before = snapshot (p);
    p.setStateInformation (data, sizeInBytes);
    const auto after = snapshot (p);

    if (rejected)
        checkUnchanged (before, after);
    else
        checkSound (p, after);

    render (h);
    return 0;
}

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

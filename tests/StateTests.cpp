#include "Plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Values = std::array<float, numParameters>;

// Values no factory program has (but for the octave, which has only three), each on its parameter's grid.
constexpr Values movedValues { 1234.5f, 0, 61.25f, 77.77f, 12.5f, 3333.33f, 88.88f, 11.11f,
                               42, 66.66f, 55.55f, -12.34f, 24, 7, -55.5f };
// No factory program or extreme has these (the octave is changed on its own).
constexpr Values otherValues { 5, 0, 99, 1, 99, 2, 1, 99, 9999, 1, 99, 5, 1, 20, 99 };

juce::RangedAudioParameter& parameter (Processor& p, int i) { return *p.parameters.getParameter (ids[i]); }

void setValue (Processor& p, int i, float v)
{
    auto& param = parameter (p, i);
    param.setValueNotifyingHost (param.convertTo0to1 (v));
}

void setValues (Processor& p, const Values& values)
{
    for (int i = 0; i < numParameters; ++i)
        setValue (p, i, values[(size_t) i]);
}

// What the engine reads.
Values liveValues (const Processor& p)
{
    Values v {};
    for (int i = 0; i < numParameters; ++i)
        v[(size_t) i] = p.rawParams[(size_t) i]->load();
    return v;
}

// The value a parameter settles on when it is set to v: clamped to its range, snapped to its grid.
float settled (Processor& p, int i, float v)
{
    auto& param = parameter (p, i);
    return param.convertFrom0to1 (param.convertTo0to1 (v));
}

float defaultValue (Processor& p, int i)
{
    auto& param = parameter (p, i);
    return param.convertFrom0to1 (param.getDefaultValue());
}

juce::MemoryBlock save (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (Processor& p, const juce::MemoryBlock& block) { p.setStateInformation (block.getData(), (int) block.getSize()); }

std::unique_ptr<juce::XmlElement> savedXml (Processor& p)
{
    const auto block = save (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::MemoryBlock bytes (const std::string& s) { return juce::MemoryBlock (s.data(), s.size()); }

juce::MemoryBlock randomBytes (unsigned seed, size_t size)
{
    std::mt19937 rng (seed);
    juce::MemoryBlock block (size);
    for (size_t k = 0; k < size; ++k)
        block[k] = (char) (rng() & 0xff);
    return block;
}

juce::XmlElement* paramChild (juce::XmlElement& state, const char* id)
{
    return state.getChildByAttribute ("id", id);
}

// How many floats lie between a and b: 0 for the same value, huge when either is not a number.
std::int64_t ulpsApart (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::numeric_limits<std::int64_t>::max();
    const auto ordered = [] (float f) {
        std::int32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        return bits < 0 ? -(std::int64_t) (bits & 0x7fffffff) : (std::int64_t) bits;
    };
    return std::abs (ordered (a) - ordered (b));
}

// Names every parameter whose live value is more than maxUlps away from the expected one.
void expectValues (const std::string& where, const Values& expected, const Values& actual, int maxUlps = 0)
{
    for (int i = 0; i < numParameters; ++i)
    {
        const auto e = expected[(size_t) i], a = actual[(size_t) i];
        EXPECT_LE (ulpsApart (e, a), maxUlps) << where << ": " << ids[i] << " expected " << e << ", actual " << a;
    }
}

// A note played after a load must sound: a non-number in the engine would silence every block.
float peakOfANote (Processor& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 127), 0);
    float peak = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        p.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    return peak;
}

// A processor in a state that no saved block below restores by accident: program 12 selected,
// then every control moved, and saved once so that the parameter tree is up to date.
std::unique_ptr<Processor> movedProcessor()
{
    auto p = std::make_unique<Processor>();
    p->setCurrentProgram (12);
    setValues (*p, movedValues);
    save (*p);
    return p;
}
} // namespace

TEST (State, FreshSaveHoldsProgramZeroAndOnePARAMPerParameter)
{
    Processor p;
    const auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OndrelState");
    EXPECT_EQ (xml->getStringAttribute ("program", "<missing>"), "0");
    EXPECT_EQ (xml->getNumChildElements(), numParameters);
    for (int i = 0; i < numParameters; ++i)
    {
        int count = 0;
        for (auto* child : xml->getChildIterator())
            count += child->hasTagName ("PARAM") && child->getStringAttribute ("id") == ids[i] ? 1 : 0;
        EXPECT_EQ (count, 1) << "PARAM children with id " << ids[i];
    }
}

TEST (State, RoundTripRestoresEveryValueAndTheProgram)
{
    Values minima {}, maxima {};
    {
        Processor p;
        for (int i = 0; i < numParameters; ++i)
        {
            minima[(size_t) i] = parameter (p, i).getNormalisableRange().start;
            maxima[(size_t) i] = parameter (p, i).getNormalisableRange().end;
        }
    }

    struct Case
    {
        const char* name;
        int program;          // selected before saving; -1 for none
        const Values* moves;  // controls moved after the selection, or null
    };
    const Case cases[] = {
        { "fresh instance", -1, nullptr },
        { "program 5 selected", 5, nullptr },
        { "program 9 selected", 9, nullptr },
        { "program 14 selected", 14, nullptr },
        { "program 3 selected, then every control moved", 3, &movedValues },
        { "every control at its minimum", -1, &minima },
        { "every control at its maximum, program 1", 1, &maxima },
    };

    for (const auto& c : cases)
    {
        Processor original;
        if (c.program >= 0)
            original.setCurrentProgram (c.program);
        if (c.moves != nullptr)
            setValues (original, *c.moves);
        const auto expected = liveValues (original);
        const int expectedProgram = original.getCurrentProgram();
        const auto block = save (original);

        // The same instance after the user changed everything, and a new instance (a reopened project).
        setValues (original, otherValues);
        setValue (original, 1, std::fmod (expected[1] + 1.0f, 3.0f)); // another octave whatever was saved
        original.setCurrentProgram ((expectedProgram + 7) % numPrograms);
        Processor reopened;
        for (auto* p : { &original, &reopened })
        {
            load (*p, block);
            const std::string where = std::string (c.name) + (p == &original ? ", same instance" : ", new instance");
            expectValues (where, expected, liveValues (*p), 0);
            EXPECT_EQ (p->getCurrentProgram(), expectedProgram) << where << ": program";
        }
    }
}

TEST (State, ProgramAttributeIsClamped)
{
    struct Case
    {
        const char* text; // null: attribute absent
        int expected;
    };
    const Case cases[] = {
        { "-3", 0 },  { "99", 14 },  { nullptr, 0 },     { "0", 0 },
        { "14", 14 }, { "15", 14 },  { "7", 7 },         { "2.7", 2 },
        { "abc", 0 }, { "", 0 },     { "nan", 0 },       { "-2147483648", 0 },
        { "2147483648", 14 },        { "4294967299", 14 }, { "99999999999999999999", 14 },
    };

    Processor source;
    source.setCurrentProgram (9);
    const auto xml = savedXml (source);
    ASSERT_NE (xml, nullptr);

    for (const auto& c : cases)
    {
        auto edited = *xml;
        if (c.text == nullptr)
            edited.removeAttribute ("program");
        else
            edited.setAttribute ("program", c.text);

        Processor p;
        p.setCurrentProgram (5);
        load (p, wrap (edited));
        EXPECT_EQ (p.getCurrentProgram(), c.expected) << "program=\"" << (c.text ? c.text : "<absent>") << "\"";
    }
}

TEST (State, RejectedBlocksChangeNothing)
{
    Processor source;
    source.setCurrentProgram (9);
    const auto real = save (source);
    const auto realXml = savedXml (source);
    ASSERT_NE (realXml, nullptr);

    auto renamed = [&] (const char* tag) {
        auto x = *realXml;
        x.setTagName (tag);
        return wrap (x);
    };
    auto withHeader = [] (std::uint32_t magic, std::uint32_t length, const std::string& text) {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) length);
        out.write (text.data(), text.size());
        return out.getMemoryBlock();
    };
    const std::uint32_t magic = 0x21324356; // JUCE's binary XML marker
    const std::string text = realXml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
    auto badMagic = real;
    badMagic[0] = (char) (badMagic[0] ^ 0x01);

    struct Case
    {
        std::string name;
        juce::MemoryBlock block;
        int size; // as the host passes it
    };
    std::vector<Case> cases = {
        { "null pointer, size 0", {}, 0 },
        { "valid data, size 0", real, 0 },
        { "valid data, negative size", real, -1 },
        { "another plug-in's state", renamed ("OtherSynthState"), -2 },
        { "tag in other case", renamed ("ondrelstate"), -2 },
        { "OndrelState without PARAM children", wrap (juce::XmlElement ("OndrelState")), -2 },
        { "XML text without the binary header", bytes (text), -2 },
        { "magic number altered", badMagic, -2 },
        { "header only", withHeader (magic, 0, ""), -2 },
        { "header with zero length before the text", withHeader (magic, 0, text), -2 },
        { "length field negative", withHeader (magic, 0xffffffffu, text), -2 },
        { "header and unparseable text", withHeader (magic, 40, "<OndrelState program=\"3\"><PARAM id="), -2 },
        { "header and binary garbage", withHeader (magic, 64, std::string (64, '\xff')), -2 },
        // JUCE's UTF-8 reader would step over the end of this text, and its parser would never
        // return from this processing instruction followed by text.
        { "text ending inside a multi-byte character", withHeader (magic, 27, "<OndrelState program=\"3\">\xe1\xe1"), -2 },
        { "processing instruction inside the state", withHeader (magic, 45, "<OndrelState program=\"3\"><?x?>a</OndrelState>"), -2 },
        // A character entity decoding to NUL inside a damaged element also sends the parser past
        // the end of its text (found by the fuzzer).
        { "character entity for NUL", withHeader (magic, 72, "<OndrelState program=\"5\"><PARAM ed=\"vol\"mue value=\"-3.&#x0;15\"/></OndrelState>"), -2 },
    };
    for (unsigned seed = 1; seed <= 8; ++seed)
        for (const size_t size : { size_t (1), size_t (9), size_t (64), size_t (4096) })
            cases.push_back ({ "random bytes, seed " + std::to_string (seed) + ", size " + std::to_string (size),
                               randomBytes (seed, size), -2 });

    for (auto& c : cases)
    {
        const auto p = movedProcessor();
        const auto before = liveValues (*p);
        const int size = c.size == -2 ? (int) c.block.getSize() : c.size;
        p->setStateInformation (c.block.getSize() > 0 ? c.block.getData() : nullptr, size);
        expectValues (c.name, before, liveValues (*p));
        EXPECT_EQ (p->getCurrentProgram(), 12) << c.name << ": program";
    }
}

// A cut-off block must not leave a mixture of the old state and the saved one. JUCE's parser still
// takes a block cut inside the closing tag, which holds the whole state; anything shorter is ignored.
TEST (State, EveryTruncationOfASavedStateChangesNothingOrLoadsItAll)
{
    Processor source;
    source.setCurrentProgram (9);
    const auto block = save (source);
    const auto* data = static_cast<const char*> (block.getData());

    const auto complete = movedProcessor();
    load (*complete, block);
    const auto loaded = liveValues (*complete);
    // A loader that refused everything would pass the loop below: the whole block must load.
    ASSERT_EQ (loaded, liveValues (source));
    ASSERT_EQ (complete->getCurrentProgram(), 9);
    ASSERT_NE (loaded, liveValues (*movedProcessor()));

    std::string partial;
    int shortestWhole = -1;
    for (int size = 0; size <= (int) block.getSize(); ++size)
    {
        const auto p = movedProcessor();
        const auto before = liveValues (*p);
        p->setStateInformation (data, size);
        const auto after = liveValues (*p);
        const bool unchanged = after == before && p->getCurrentProgram() == 12;
        const bool whole = after == loaded && p->getCurrentProgram() == 9;
        if (! unchanged && ! whole)
            partial += " " + std::to_string (size) + " (ends \"" + std::string (data + std::max (8, size - 12), data + size) + "\")";
        if (whole && shortestWhole < 0)
            shortestWhole = size;
        if (unchanged && shortestWhole >= 0)
            partial += " " + std::to_string (size) + " refused after a shorter one loaded";
    }
    EXPECT_EQ (partial, "") << "truncations of a " << block.getSize() << "-byte state that loaded part of it";
    // The cut-offs that load are those inside the closing tag, and the whole block.
    EXPECT_GT (shortestWhole, (int) block.getSize() - 16);
    EXPECT_LE (shortestWhole, (int) block.getSize());
}

// A block with the right tag is loaded even when its PARAM children are damaged. Whatever the
// damage, every parameter must end on a value of the block or on its default, never on a value
// left over from before the load, never on a non-number, and a save right after the load must
// reproduce the live values.
TEST (State, DamagedParametersLoadSoundValues)
{
    Processor source;
    source.setCurrentProgram (9);
    const auto xml = savedXml (source);
    ASSERT_NE (xml, nullptr);
    const auto saved = liveValues (source);

    enum Param { glide, octave, mix, cutoff, resonance, filterDecay, intensity, filterVelocity,
                 ampDecay, ampVelocity, overdrive, volume, bendUp, bendDown, tune };
    constexpr std::optional<float> fromDefault;

    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
        // Parameters that do not load the saved value: what they are set to instead, if not their default.
        std::vector<std::pair<int, std::optional<float>>> expected;
    };
    auto setText = [] (const char* id, const char* text) {
        return [=] (juce::XmlElement& x) { paramChild (x, id)->setAttribute ("value", text); };
    };
    auto addParam = [] (const char* id, const char* value) {
        return [=] (juce::XmlElement& x) {
            auto* child = x.createNewChildElement ("PARAM");
            child->setAttribute ("id", id);
            if (value != nullptr)
                child->setAttribute ("value", value);
        };
    };

    const Case cases[] = {
        { "cutoff's PARAM missing", [] (juce::XmlElement& x) { x.removeChildElement (paramChild (x, "cutoff"), true); },
          { { cutoff, fromDefault } } },
        { "id in other case", [] (juce::XmlElement& x) { paramChild (x, "cutoff")->setAttribute ("id", "Cutoff"); },
          { { cutoff, fromDefault } } },
        { "unknown extra PARAM", addParam ("brightness", "50"), {} },
        { "PARAM without value", [] (juce::XmlElement& x) { paramChild (x, "mix")->removeAttribute ("value"); },
          { { mix, fromDefault } } },
        { "later duplicate PARAM wins", addParam ("cutoff", "12.5"), { { cutoff, 12.5f } } },
        { "non-numeric value reads as 0", setText ("filterDecay", "abc"), { { filterDecay, 0.0f } } },
        { "empty value reads as 0", setText ("volume", ""), { { volume, 0.0f } } },
        { "value above range", setText ("cutoff", "1e6"), { { cutoff, 1e6f } } },
        { "value below range", setText ("volume", "-500"), { { volume, -500.0f } } },
        { "octave index above range", setText ("octave", "7"), { { octave, 7.0f } } },
        { "value off the grid", setText ("cutoff", "33.333"), { { cutoff, 33.333f } } },
        { "semitones off the grid", setText ("bendUp", "12.4"), { { bendUp, 12.4f } } },
        { "value beyond float range", setText ("glide", "1e39"), { { glide, 2000.0f } } },
        { "inf", setText ("resonance", "inf"), { { resonance, 100.0f } } },
        { "-inf", setText ("tune", "-inf"), { { tune, -100.0f } } },
        { "nan in a float parameter", setText ("cutoff", "nan"), { { cutoff, fromDefault } } },
        { "nan in the octave choice", setText ("octave", "nan"), { { octave, fromDefault } } },
        { "nan in a skewed parameter", setText ("ampDecay", "nan"), { { ampDecay, fromDefault } } },
        { "nan in a later duplicate", addParam ("cutoff", "nan"), { { cutoff, fromDefault } } },
    };

    for (const auto& c : cases)
    {
        auto edited = *xml;
        c.edit (edited);
        const auto p = movedProcessor();
        load (*p, wrap (edited));

        auto expected = saved;
        for (const auto& [i, v] : c.expected)
            expected[(size_t) i] = v.has_value() ? settled (*p, i, *v) : defaultValue (*p, i);
        const auto live = liveValues (*p);
        expectValues (c.name, expected, live, 2);
        EXPECT_EQ (p->getCurrentProgram(), 9) << c.name << ": program";
        EXPECT_GT (peakOfANote (*p), 0.0f) << c.name << ": a note after the load";

        Processor reopened;
        load (reopened, save (*p));
        expectValues (std::string (c.name) + ", saved again and reopened", live, liveValues (reopened), 2);
    }
}

TEST (State, RepeatedValueAttributesCannotCarryANaN)
{
    Processor source;
    const auto xml = savedXml (source);
    ASSERT_NE (nullptr, xml);
    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    const juce::String volume = "<PARAM id=\"volume\" value=\"0.0\"/>";
    ASSERT_TRUE (text.contains (volume)) << text;

    struct Case { const char* name; const char* attributes; float expected; };
    const Case cases[] = {
        { "two nan copies", "value=\"nan\" value=\"-nan1\"", 0.0f },
        { "nan, then a number", "value=\"nan\" value=\"-12\"", -12.0f },
        { "a number, then nan", "value=\"-6\" value=\"nan\"", -6.0f },
    };
    for (const auto& c : cases)
    {
        const auto edited = text.replace (volume, "<PARAM id=\"volume\" " + juce::String (c.attributes) + "/>");
        juce::MemoryOutputStream out; // JUCE's binary XML: marker, length, text
        out.writeInt (0x21324356);
        out.writeInt ((int) edited.getNumBytesAsUTF8() + 1);
        out << edited;
        out.writeByte (0);

        Processor p;
        setValue (p, 11, -30.0f);
        load (p, out.getMemoryBlock());
        EXPECT_EQ (c.expected, p.rawParams[11]->load()) << c.name;
    }
}

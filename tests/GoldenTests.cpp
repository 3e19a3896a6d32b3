// Golden renders: a short phrase played through every factory program and a few extreme settings,
// at three sample rates, must give exactly the audio recorded in golden-renders.txt (a hash of the
// samples' bits, with their length, peak and RMS for a person to read). The other tests compare
// the engine with copies of its own arithmetic; these compare it with what it played when the table
// was made, so a change that moves the sound names the rows it moved. tools/golden.sh records new
// renders and prints what changed.

#include "Plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// A factory program, and parameter values set after it (ID=VALUE in the parameter's own units).
struct Setting
{
    int program;
    std::vector<std::pair<const char*, float>> values;
};

// The hand-picked settings push one part of the voice to its end of the range.
const std::pair<const char*, Setting> extremes[] = {
    { "resonance 100 %, cutoff 15 %", { 1, { { "resonance", 100.0f }, { "cutoff", 15.0f } } } },
    { "overdrive 100 %, volume +6 dB", { 11, { { "overdrive", 100.0f }, { "volume", 6.0f } } } },
    { "glide 300 ms", { 0, { { "glide", 300.0f } } } },
    { "glide 2000 ms, octave 8'", { 13, { { "glide", 2000.0f }, { "octave", 2.0f } } } },
    { "bend up 24, bend down 7", { 0, { { "bendUp", 24.0f }, { "bendDown", 7.0f } } } },
    { "bend down 0", { 4, { { "bendDown", 0.0f } } } },
    { "tune -100 ct", { 0, { { "tune", -100.0f } } } },
    { "tune +100 ct, mix 50 %", { 0, { { "tune", 100.0f }, { "mix", 50.0f } } } },
    { "decays 1 and 40 ms, velocity 100 %", { 0, { { "filterDecay", 1.0f }, { "ampDecay", 40.0f },
                                                  { "filterVelocity", 100.0f }, { "ampVelocity", 100.0f } } } },
};

const double rates[] = { 44100.0, 48000.0, 96000.0 };

// The phrase: a fresh note, a legato note with another velocity and the return from it, the wheel
// to both ends, a release, a fresh note during the release tail held by the pedal, and the tail.
struct Event
{
    double seconds;
    juce::MidiMessage message;
};

std::vector<Event> phrase()
{
    using juce::MidiMessage;
    return {
        { 0.010, MidiMessage::noteOn (1, 40, (juce::uint8) 110) },
        { 0.200, MidiMessage::noteOn (1, 47, (juce::uint8) 30) },
        { 0.350, MidiMessage::noteOff (1, 47) },
        { 0.450, MidiMessage::pitchWheel (1, 16383) },
        { 0.520, MidiMessage::pitchWheel (1, 0) },
        { 0.600, MidiMessage::pitchWheel (1, 8192) },
        { 0.700, MidiMessage::noteOff (1, 40) },
        { 0.702, MidiMessage::noteOn (1, 52, (juce::uint8) 64) },
        { 0.760, MidiMessage::controllerEvent (1, 64, 127) },
        { 0.850, MidiMessage::noteOff (1, 52) },
        { 1.000, MidiMessage::controllerEvent (1, 64, 0) },
    };
}
constexpr double phraseSeconds = 1.1;
constexpr int blockSize = 256;

std::vector<float> renderPhrase (const Setting& setting, double rate)
{
    Processor p;
    p.setCurrentProgram (setting.program);
    for (const auto& [id, value] : setting.values)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    p.prepareToPlay (rate, blockSize);

    const auto events = phrase();
    const int length = (int) std::lround (phraseSeconds * rate);
    std::vector<float> out;
    out.reserve ((size_t) length);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        midi.clear();
        for (; next < events.size() && std::lround (events[next].seconds * rate) < start + n; ++next)
            midi.addEvent (events[next].message, (int) std::lround (events[next].seconds * rate) - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        p.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
    }
    return out;
}

// What a row of the table records about one render.
struct Summary
{
    int samples = 0;
    double peakDb = 0.0, rmsDb = 0.0;
    std::string hash;

    std::string numbers() const
    {
        char text[96];
        std::snprintf (text, sizeof text, "%d samples, peak %.2f dBFS, RMS %.2f dBFS", samples, peakDb, rmsDb);
        return text;
    }
};

// FNV-1a over the bits of every sample, in order.
std::string hashOf (const std::vector<float>& samples)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const float x : samples)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
        {
            h ^= (bits >> (8 * byte)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    char text[17];
    std::snprintf (text, sizeof text, "%016llx", (unsigned long long) h);
    return text;
}

double decibels (double x) { return x > 0.0 ? 20.0 * std::log10 (x) : -999.0; }

Summary summarise (const std::vector<float>& samples)
{
    double peak = 0.0, sum = 0.0;
    for (const float x : samples)
    {
        peak = std::max (peak, (double) std::abs (x));
        sum += (double) x * x;
    }
    Summary s;
    s.samples = (int) samples.size();
    s.peakDb = decibels (peak);
    s.rmsDb = decibels (std::sqrt (sum / (double) std::max<size_t> (samples.size(), 1)));
    s.hash = hashOf (samples);
    return s;
}

struct Row
{
    std::string name;
    double rate;
    Setting setting;

    std::string key() const { return name + " @ " + std::to_string ((int) rate); }
};

std::vector<Row> rows()
{
    std::vector<Row> result;
    for (const double rate : rates)
    {
        for (int k = 0; k < numPrograms; ++k)
            result.push_back ({ presets[k].name, rate, { k, {} } });
        for (const auto& [name, setting] : extremes)
            result.push_back ({ std::string (presets[setting.program].name) + " + " + name, rate, setting });
    }
    return result;
}

std::string trim (const std::string& s)
{
    const auto first = s.find_first_not_of (' '), last = s.find_last_not_of (' ');
    return first == std::string::npos ? std::string() : s.substr (first, last - first + 1);
}

// The recorded table: "name | rate | samples | peak dBFS | RMS dBFS | hash" a line, # for comments.
std::map<std::string, Summary> readTable (const juce::File& file)
{
    std::map<std::string, Summary> table;
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        if (line.startsWith ("#") || line.trim().isEmpty())
            continue;
        auto fields = juce::StringArray::fromTokens (line, "|", "");
        if (fields.size() != 6)
            continue;
        Summary s;
        s.samples = fields[2].trim().getIntValue();
        s.peakDb = fields[3].trim().getDoubleValue();
        s.rmsDb = fields[4].trim().getDoubleValue();
        s.hash = fields[5].trim().toStdString();
        table[trim (fields[0].toStdString()) + " @ " + fields[1].trim().toStdString()] = s;
    }
    return table;
}

std::string tableLine (const Row& row, const Summary& s)
{
    char text[256];
    std::snprintf (text, sizeof text, "%-58s | %5d | %6d | %7.2f | %7.2f | %s", row.name.c_str(), (int) row.rate,
                   s.samples, s.peakDb, s.rmsDb, s.hash.c_str());
    return text;
}
} // namespace

TEST (GoldenRenders, EveryProgramAndExtremePlaysAsRecorded)
{
    const juce::File tableFile (ONDREL_GOLDEN_TABLE);
    const auto recorded = readTable (tableFile);

    std::string table = "# Golden renders: written by tools/golden.sh from GoldenTests.cpp; do not edit by hand.\n"
                        "# case | rate | samples | peak dBFS | RMS dBFS | FNV-1a 64 of the float samples' bits\n";
    std::string moved;
    for (const auto& row : rows())
    {
        const auto now = summarise (renderPhrase (row.setting, row.rate));
        table += tableLine (row, now) + "\n";
        const auto it = recorded.find (row.key());
        if (it == recorded.end())
            moved += "\n  " + row.key() + ": not in the table; now " + now.numbers();
        else if (it->second.hash != now.hash || it->second.samples != now.samples)
            moved += "\n  " + row.key() + ": was " + it->second.numbers() + ", now " + now.numbers();
    }

    // tools/golden.sh asks for the table of what was played, to record it.
    if (const char* out = std::getenv ("ONDREL_GOLDEN_OUTPUT"))
    {
        ASSERT_TRUE (juce::File (out).replaceWithText (table, false, false, "\n")) << out;
        return;
    }
    EXPECT_EQ (rows().size(), recorded.size()) << "rows in " << tableFile.getFullPathName();
    if (! moved.empty())
        ADD_FAILURE() << "renders that differ from " << tableFile.getFullPathName()
                      << " (if the sound is meant to change: tools/golden.sh, and say why in the commit):" << moved;
}

// What a host sees when it loads the built bundle: identity, buses, parameters and programs.

#include "Support.h"

namespace
{
juce::String prime (const char* digits)
{
    return juce::String (digits) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb2"));
}

TEST (HostedBundle, NamesItselfToTheHost)
{
    const auto ondrel = loadOndrel();
    ASSERT_NE (ondrel.instance, nullptr);
    const auto& d = ondrel.description;

    const struct
    {
        const char* what;
        juce::String expected, seen;
    } cases[] = {
        { "name", "Ondrel", d.name },
        { "instance name", "Ondrel", ondrel.instance->getName() },
        { "vendor", "Brindlewerk", d.manufacturerName },
        { "version", "1.0.2", d.version },
        { "format", "VST3", d.pluginFormatName },
        { "category", "Instrument|Synth", d.category },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.seen, c.expected) << c.what;
    EXPECT_TRUE (d.isInstrument);
}

TEST (HostedBundle, HasAStereoOutputAndAMidiInput)
{
    const auto ondrel = loadOndrel();
    ASSERT_NE (ondrel.instance, nullptr);
    auto& plugin = *ondrel.instance;

    EXPECT_EQ (plugin.getBusCount (true), 0) << "audio inputs";
    ASSERT_EQ (plugin.getBusCount (false), 1) << "audio outputs";
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo())
        << plugin.getChannelLayoutOfBus (false, 0).getDescription();
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
}

TEST (HostedBundle, PublishesFifteenParametersWithTheirRangesAndDefaults)
{
    const auto ondrel = loadOndrel();
    ASSERT_NE (ondrel.instance, nullptr);

    struct Row
    {
        const char* id;
        const char* name;
        const char* label;
        juce::String minimum, middle, maximum, defaultValue;
    };
    const Row rows[] = {
        { "glide", "Glide", "ms", "0.00", "100.00", "2000.00", "22.60" },
        { "octave", "Octave", "", prime ("32"), prime ("16"), prime ("8"), prime ("16") },
        { "mix", "Saw / Square Mix", "%", "0.00", "50.00", "100.00", "0.00" },
        { "cutoff", "Cutoff", "%", "0.00", "50.00", "100.00", "34.65" },
        { "resonance", "Resonance", "%", "0.00", "50.00", "100.00", "50.39" },
        { "filterDecay", "Filter Decay", "ms", "1.00", "650.00", "10000.00", "2400.00" },
        { "intensity", "Filter Intensity", "%", "0.00", "50.00", "100.00", "27.00" },
        { "filterVelocity", "Filter Velocity", "%", "0.00", "50.00", "100.00", "65.00" },
        { "ampDecay", "Volume Decay", "ms", "1.00", "650.00", "10000.00", "6050.00" },
        { "ampVelocity", "Volume Velocity", "%", "0.00", "50.00", "100.00", "9.00" },
        { "overdrive", "Overdrive", "%", "0.00", "50.00", "100.00", "0.00" },
        { "volume", "Volume", "dB", "-60.00", "-27.00", "6.00", "0.00" },
        { "bendUp", "Pitch Bend Up", "st", "0", "12", "24", "12" },
        { "bendDown", "Pitch Bend Down", "st", "-1", "12", "24", "-1" },
        { "tune", "Tune", "ct", "-100.00", "0.00", "100.00", "0.00" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto* p = render::findParameter (*ondrel.instance, row.id);
        ASSERT_NE (p, nullptr) << "the host finds no parameter " << row.id;
        EXPECT_EQ (p->getName (128), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (render::valueText (*p, 0.0f), row.minimum) << "at the bottom of its travel";
        EXPECT_EQ (render::valueText (*p, 0.5f), row.middle) << "half-way";
        EXPECT_EQ (render::valueText (*p, 1.0f), row.maximum) << "at the top of its travel";
        EXPECT_EQ (render::valueText (*p, p->getDefaultValue()), row.defaultValue) << "by default";
    }

    // Everything else the host sees is JUCE's own: the program, bypass and MIDI-controller parameters.
    int own = 0;
    for (const auto* p : ondrel.instance->getParameters())
    {
        const auto name = p->getName (128);
        if (name != "Program" && name != "Bypass" && ! name.startsWith ("MIDI CC "))
            ++own;
    }
    EXPECT_EQ (own, 15);
}

TEST (HostedBundle, OffersItsFactoryPrograms)
{
    const auto ondrel = loadOndrel();
    ASSERT_NE (ondrel.instance, nullptr);
    auto& plugin = *ondrel.instance;

    ASSERT_EQ (plugin.getNumPrograms(), 15);
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
    const std::pair<int, const char*> names[] = {
        { 0, "Default Preset" }, { 1, "Initialize Setting" }, { 5, "Classic Acid Bass" },
        { 9, "House Organ" }, { 13, "Resonant Bass" }, { 14, "Subsonic Bass" },
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ (plugin.getProgramName (index), name) << "program " << index;

    // Selecting a program through the host writes its values into the parameters.
    EXPECT_EQ (render::selectProgram (plugin, 9), "");
    EXPECT_EQ (render::valueText (*render::findParameter (plugin, "octave"), render::findParameter (plugin, "octave")->getValue()),
               prime ("8"));
    EXPECT_EQ (render::selectProgram (plugin, 5), "");
    const auto* volume = render::findParameter (plugin, "volume");
    EXPECT_EQ (render::valueText (*volume, volume->getValue()), "-3.40");
}
} // namespace

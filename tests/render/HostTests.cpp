// What a host sees when it loads the built bundle: identity, buses, parameters and programs.

#include "../Expectations.h"
#include "Support.h"

#include <array>

namespace
{
// Builds the text of an octave setting, digits followed by the prime sign U+2032, so prime ("16")
// gives 16′. The two parts are joined as strings because the sign is not ASCII.
juce::String prime (const char* digits)
{
    // The three bytes are the sign's UTF-8 encoding; CharPointer_UTF8 makes juce::String decode
    // them as one character.
    return juce::String (digits) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb2"));
}

TEST (HostedBundle, NamesItselfToTheHost)
{
    const auto ondrel = loadOndrel();
    // An ASSERT leaves the test at once, so nothing below dereferences a null instance.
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
    // EXPECT carries on after a mismatch, so one run reports every wrong field, each labelled by
    // its what text.
    for (const auto& c : cases)
        EXPECT_EQ (c.seen, c.expected) << c.what;
    EXPECT_TRUE (d.isInstrument);
}

TEST (HostedBundle, HasAStereoOutputAndAMidiInput)
{
    const auto ondrel = loadOndrel();
    ASSERT_NE (ondrel.instance, nullptr);
    auto& plugin = *ondrel.instance;

    // The argument of getBusCount picks the direction: true counts inputs, false outputs.
    EXPECT_EQ (plugin.getBusCount (true), 0) << "audio inputs";
    // This has to be an ASSERT, since the next line dereferences output bus 0.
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

    // The texts a host shows at the bottom, middle and top of each parameter's travel and by
    // default, in parameter order (the IDs, names and labels are the shared table's).
    const std::array<juce::String, 4> texts[] = {
        { "0.00", "100.00", "2000.00", "22.60" },
        { prime ("32"), prime ("16"), prime ("8"), prime ("16") },
        { "0.00", "50.00", "100.00", "0.00" },
        { "0.00", "50.00", "100.00", "34.65" },
        { "0.00", "50.00", "100.00", "50.39" },
        { "1.00", "650.00", "10000.00", "2400.00" },
        { "0.00", "50.00", "100.00", "27.00" },
        { "0.00", "50.00", "100.00", "65.00" },
        { "1.00", "650.00", "10000.00", "6050.00" },
        { "0.00", "50.00", "100.00", "9.00" },
        { "0.00", "50.00", "100.00", "0.00" },
        { "-60.00", "-27.00", "6.00", "0.00" },
        { "0", "12", "24", "12" },
        { "-1", "12", "24", "-1" },
        { "-100.00", "0.00", "100.00", "0.00" },
    };
    // Rows are matched to the shared table by index, so a parameter added there without its texts
    // here stops the build. A swapped order still compiles and shows up only as failing
    // comparisons.
    static_assert (std::size (texts) == expected::parameterCount);

    for (size_t i = 0; i < expected::parameterCount; ++i)
    {
        const auto& row = expected::parameters[i];
        const auto& [minimum, middle, maximum, defaultValue] = texts[i];
        SCOPED_TRACE (row.id);
        const auto* p = render::findParameter (*ondrel.instance, row.id);
        ASSERT_NE (p, nullptr) << "the host finds no parameter " << row.id;
        EXPECT_EQ (p->getName (128), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_TRUE (p->isAutomatable());
        // Positions are normalised from 0 to 1, not in the parameter's units. Half-way need not be
        // the arithmetic middle: the first row runs from 0 to 2000 yet reads 100.00 at 0.5. In the
        // row from -1 to 24 the middle, 11.5, appears as the whole number 12.
        EXPECT_EQ (render::valueText (*p, 0.0f), minimum) << "at the bottom of its travel";
        EXPECT_EQ (render::valueText (*p, 0.5f), middle) << "half-way";
        EXPECT_EQ (render::valueText (*p, 1.0f), maximum) << "at the top of its travel";
        // getDefaultValue is normalised too, so it goes through the same conversion to text.
        EXPECT_EQ (render::valueText (*p, p->getDefaultValue()), defaultValue) << "by default";
    }

    // Everything else the host sees is JUCE's own: the program, bypass and MIDI-controller parameters.
    int own = 0;
    // The loop above finds only parameters the table knows; this count also catches extra ones.
    // JUCE's are told apart by name alone, so a plug-in parameter called "Program" or "Bypass"
    // would be left out of the count.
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
    for (int index = 0; index < (int) expected::programCount; ++index)
        EXPECT_EQ (plugin.getProgramName (index), expected::programs[index].name) << "program " << index;

    // Selecting a program through the host writes its values into the parameters.
    EXPECT_EQ (render::selectProgram (plugin, 9), "");
    // No parameter in the table above defaults to 8′, so this text cannot be a default left in
    // place.
    EXPECT_EQ (render::valueText (*render::findParameter (plugin, "octave"), render::findParameter (plugin, "octave")->getValue()),
               prime ("8"));
    // The second selection is made on the same instance, so it also shows that one program can
    // follow another. Again, -3.40 is nobody's default.
    EXPECT_EQ (render::selectProgram (plugin, 5), "");
    const auto* volume = render::findParameter (plugin, "volume");
    EXPECT_EQ (render::valueText (*volume, volume->getValue()), "-3.40");
}
} // namespace

#pragma once

// Hosting a VST3 or LV2 bundle with JUCE's plug-in formats, as a DAW would: shared by ondrel-render
// and the tests that check the shipped bundles.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace render
{
// The bundle built beside the tool, else the one installed for the user.
juce::File defaultBundle();

struct Hosted
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Loads the first plug-in of a bundle: an LV2 bundle if its name ends in .lv2, else a VST3 bundle.
// On failure instance is null and error says why.
Hosted loadBundle (const juce::File& bundle, double rate, int block, juce::String& error);

// The parameter that a JUCE plug-in publishes under a parameter ID, or nullptr.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id);

// The parameter's value in its own units, as the plug-in writes it.
juce::String valueText (const juce::AudioProcessorParameter& parameter, float normalised);

// Selects a factory program through the plug-in's program interface. Returns an error or "".
juce::String selectProgram (juce::AudioProcessor& plugin, int program);

// The same by index or by name, as a user types it. Returns an error that lists the programs, or "".
juce::String selectProgram (juce::AudioProcessor& plugin, const juce::String& indexOrName);

// The plug-in's programs, one a line: index and name.
juce::String programList (juce::AudioProcessor& plugin);

// The plug-in's parameters, one a line under a heading: ID, name, range, unit and default, each
// as the plug-in shows it. The IDs are Ondrel's own, in its parameter order.
juce::String parameterList (juce::AudioProcessor& plugin);

// Sets a parameter from "ID=VALUE", VALUE in the parameter's own units and converted by the
// plug-in's own text-to-value conversion. A parameter with named steps also takes the step's
// name or its index. Returns an error or "".
juce::String setParameter (juce::AudioProcessor& plugin, const juce::String& assignment);
} // namespace render

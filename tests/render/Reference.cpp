// Renders a MIDI file with the plug-in's Processor class in this process, with ondrel-render's
// event placement and block loop, to a 32-bit float WAV file. Takes the tool's options
// --midi, --out, --rate, --block, --tail, --program and --param ID=VALUE.

#include "Plugin.h"
#include "Render.h"

#include <iostream>

int main (int argc, char* argv[])
{
    // Declared first so that it outlives the processor and the file below: JUCE's message system
    // must be there until they are gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringPairArray options;
    juce::StringArray assignments;
    // Arguments are read in pairs, so a last name without a value is skipped. A repeated option
    // keeps its last value, while every --param is collected in order.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (juce::String (argv[i]) == "--param")
            assignments.add (argv[i + 1]);
        else
            options.set (argv[i], argv[i + 1]);
    }

    render::Settings settings;
    settings.rate = options.getValue ("--rate", "48000").getDoubleValue();
    settings.block = options.getValue ("--block", "512").getIntValue();
    settings.tailSeconds = options.getValue ("--tail", "1").getDoubleValue();

    Processor processor;
    // The program comes before the assignments, so that they change single values on top of it.
    if (options.containsKey ("--program"))
        processor.setCurrentProgram (options["--program"].getIntValue());
    for (const auto& assignment : assignments)
    {
        auto* parameter = processor.parameters.getParameter (assignment.upToFirstOccurrenceOf ("=", false, false));
        if (parameter == nullptr)
        {
            std::cerr << "unknown parameter in " << assignment << std::endl;
            return 2;
        }
        // The value is in the parameter's own units; convertTo0to1 maps it onto the 0 to 1 scale
        // that setValueNotifyingHost expects.
        const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MidiMessageSequence sequence;
    auto error = render::readMidiFile (juce::File (options["--midi"]), sequence);
    if (error.isEmpty())
    {
        // 32-bit samples keep the processor's floats unrounded, which an exact comparison needs.
        // Nothing is written if reading the MIDI file failed.
        render::WavStream wav (juce::File { options["--out"] }, settings.rate, processor.getMainBusNumOutputChannels(), 32);
        render::render (processor, render::placeEvents (sequence, settings.rate), settings,
                        [&wav] (const juce::AudioBuffer<float>& block) { return wav.write (block); });
        error = wav.commit();
    }
    if (error.isNotEmpty())
    {
        std::cerr << error << std::endl;
        return 2;
    }
    return 0;
}

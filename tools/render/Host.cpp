/*
 * Finds an Ondrel bundle, loads its first plug-in through JUCE's VST3 or LV2 format, and turns
 * typed text into program and parameter changes on it. Bundle loading comes first, since the other
 * calls work on a live processor. Parameter IDs are looked up through a key that depends on the
 * plug-in's format, and one test for named steps decides both how a value is listed and how it is
 * read, so the listing shows what an assignment accepts. Errors come back as text, empty on
 * success, rather than as exceptions.
 */
#include "Host.h"
#include "Tables.h"

#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
// True only if the whole trimmed text is one finite number. The result is written even on false:
// "12 Hz" fails but leaves 12, and "-inf" fails but leaves minus infinity. setParameter relies on
// that for the ends of a range.
bool parseNumber (const juce::String& text, double& result)
{
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    result = std::strtod (s.c_str(), &end);
    return ! s.empty() && end == s.c_str() + s.size() && std::isfinite (result);
}

// Parameters whose few values have names (a choice) rather than numbers.
bool hasNamedSteps (const juce::AudioProcessorParameter& parameter)
{
    double unused = 0.0;
    // The text at position 0 decides. A stepped parameter that reads "0" there is handled as a
    // number, one that reads "Off" as a choice. The limit of 128 steps bounds the texts that
    // setNamedStep and parameterList fetch.
    return parameter.isDiscrete() && parameter.getNumSteps() <= 128
           && ! parseNumber (valueText (parameter, 0.0f), unused);
}

// Asks the plug-in for the text of each step and matches the value against those, so no table of
// names is kept here. Names are compared with case, and the first of two equal names wins.
juce::String setNamedStep (juce::AudioProcessorParameter& parameter, const juce::String& id, const juce::String& value)
{
    const int steps = parameter.getNumSteps();
    // Steps are spread evenly over 0 to 1 with both ends included: of 5 steps, step 2 sits at 2 /
    // 4 = 0.5.
    const auto position = [steps] (int step) { return (float) step / (float) (steps - 1); };

    juce::StringArray names;
    for (int step = 0; step < steps; ++step)
        names.add (valueText (parameter, position (step)));

    // A step is named by its text or by its index, the value a VST3 host calls plain.
    int step = names.indexOf (value);
    // The index is tried only after the names, so a step whose name is itself a number keeps that
    // meaning. Three digits are enough for the highest index, 127, and keep getIntValue from
    // overflowing.
    if (step < 0 && value.containsOnly ("0123456789") && value.length() <= 3 && value.getIntValue() < steps)
        step = value.getIntValue();
    if (step < 0)
        return id + "=" + value + ": choose 0 to " + juce::String (steps - 1) + " or one of " + names.joinIntoString (", ");

    parameter.setValueNotifyingHost (position (step));
    return {};
}
juce::String programChoices (juce::AudioProcessor& plugin)
{
    juce::StringArray choices;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        choices.add (juce::String (i) + " \"" + plugin.getProgramName (i) + "\"");
    return choices.joinIntoString (", ");
}

juce::String knownIds()
{
    juce::StringArray known;
    for (const auto* id : ids)
        known.add (id);
    return known.joinIntoString (", ");
}
} // namespace

// A bundle is a folder, hence the directory test. If none exists, the per-user path is returned
// anyway, so loadBundle can name a concrete place in its error.
juce::File defaultBundle()
{
    const auto toolFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto perUser = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Ondrel.vst3");
    // The per-user copy before the system's, in the order hosts search them.
    for (const auto& candidate : { toolFolder.getChildFile ("VST3/Ondrel.vst3"), toolFolder.getChildFile ("Ondrel.vst3"), perUser,
                                   juce::File ("/usr/lib/vst3/Ondrel.vst3") })
        if (candidate.isDirectory())
            return candidate;
    return perUser;
}

Hosted loadBundle (const juce::File& bundle, double rate, int block, juce::String& error)
{
    Hosted result;
    const bool lv2 = bundle.hasFileExtension ("lv2");
    const juce::String kind (lv2 ? "LV2" : "VST3");
    if (! bundle.exists())
    {
        error = "no " + kind + " bundle at " + bundle.getFullPathName();
        return result;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    if (lv2)
        format = std::make_unique<juce::LV2PluginFormat>();
    else
        format = std::make_unique<juce::VST3PluginFormat>();

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "cannot load the " + kind + " bundle " + bundle.getFullPathName();
        return result;
    }

    // Copied by value, because the array owns the descriptions and deletes them when this function
    // returns.
    result.description = *found.getFirst();
    juce::String reason;
    result.instance = format->createInstanceFromDescription (result.description, rate, block, reason);
    if (result.instance == nullptr)
        error = "cannot load the " + kind + " bundle " + bundle.getFullPathName() + (reason.isEmpty() ? "" : ": " + reason);
    return result;
}

// Compares the format's own form of the ID with each hosted parameter in turn. The pointer belongs
// to the plug-in and must not outlive it.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id)
{
    // A VST3 host sees the number JUCE's client derives from the ID string; JUCE's LV2 host names a
    // parameter by its control port's symbol, which is the ID, after "sym:".
    auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin);
    // A processor that is not a plug-in instance gets an empty description, and so the VST3 form
    // of the key.
    const auto description = instance != nullptr ? instance->getPluginDescription() : juce::PluginDescription();
    const auto key = description.pluginFormatName == "LV2"
                         ? "sym:" + id
                         : juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id));
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == key)
                return parameter;
    return nullptr;
}

juce::String valueText (const juce::AudioProcessorParameter& parameter, float normalised)
{
    return parameter.getText (normalised, 128);
}

juce::String selectProgram (juce::AudioProcessor& plugin, int program)
{
    const int count = plugin.getNumPrograms();
    if (program < 0 || program >= count)
        return "unknown program " + juce::String (program) + ": choose one of " + programChoices (plugin);

    plugin.setCurrentProgram (program);
    // Read back because setCurrentProgram returns nothing, so a refusal would otherwise go
    // unnoticed.
    if (plugin.getCurrentProgram() != program)
        return "the plug-in did not select program " + juce::String (program);
    return {};
}

// Splits at the first "=", so a value may hold further ones, and spaces around either side are
// dropped: "x = 1" gives "x" and "1".
juce::String setParameter (juce::AudioProcessor& plugin, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
    if (! assignment.containsChar ('=') || id.isEmpty() || value.isEmpty())
        return "expected ID=VALUE, got \"" + assignment + "\"";

    auto* parameter = findParameter (plugin, id);
    if (parameter == nullptr)
        return "unknown parameter ID \"" + id + "\": choose one of " + knownIds();

    if (hasNamedSteps (*parameter))
        return setNamedStep (*parameter, id, value);

    // The range is whatever the plug-in shows at both ends of its travel.
    double number = 0.0, first = 0.0, last = 0.0;
    if (! parseNumber (value, number))
        return id + "=" + value + ": not a number";
    // The return values are ignored on purpose: an end shown with a unit still yields its leading
    // number, and an end shown as "-inf" leaves the range open on that side.
    parseNumber (valueText (*parameter, 0.0f), first);
    parseNumber (valueText (*parameter, 1.0f), last);
    // A parameter may run downwards, from 0 to -60 say, so the ends are put in order before the
    // comparison.
    if (number < std::min (first, last) || number > std::max (first, last))
        return id + "=" + value + " is outside its range " + valueText (*parameter, 0.0f) + " to "
               + valueText (*parameter, 1.0f) + " " + parameter->getLabel();

    // The plug-in converts the text to a normalised position itself. Interpolating between the two
    // ends here would be wrong for a range that is not linear.
    parameter->setValueNotifyingHost (parameter->getValueForText (value));
    return {};
}

juce::String selectProgram (juce::AudioProcessor& plugin, const juce::String& indexOrName)
{
    const auto text = indexOrName.trim();
    // Nine characters always fit in an int, and a longer run of digits is looked up as a name. The
    // minus sign is let through so that "-1" is reported as a program number out of range.
    if (text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789-"))
        return selectProgram (plugin, text.getIntValue());
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName (i).equalsIgnoreCase (text))
            return selectProgram (plugin, i);
    return "unknown program \"" + text + "\": choose one of " + programChoices (plugin);
}

juce::String programList (juce::AudioProcessor& plugin)
{
    juce::String list;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        list << juce::String (i).paddedLeft (' ', 2) << "  " << plugin.getProgramName (i) << "\n";
    return list;
}

juce::String parameterList (juce::AudioProcessor& plugin)
{
    // Padding lines the columns up but never cuts text, so a long list of steps pushes the rest of
    // its row to the right.
    const auto row = [] (const juce::String& id, const juce::String& name, const juce::String& range, const juce::String& unit,
                         const juce::String& fallback)
    {
        return id.paddedRight (' ', 16) + name.paddedRight (' ', 18) + range.paddedRight (' ', 22) + unit.paddedRight (' ', 6)
               + fallback + "\n";
    };
    auto list = row ("ID", "Name", "Range", "Unit", "Default");
    for (const auto* id : ids)
    {
        auto* parameter = findParameter (plugin, id);
        if (parameter == nullptr)
            continue; // a plug-in without it: nothing to say
        juce::String range;
        if (hasNamedSteps (*parameter))
        {
            juce::StringArray steps;
            for (int step = 0; step < parameter->getNumSteps(); ++step)
                steps.add (valueText (*parameter, (float) step / (float) (parameter->getNumSteps() - 1)));
            range = steps.joinIntoString (", ") + " (0 to " + juce::String (parameter->getNumSteps() - 1) + ")";
        }
        else
            range = valueText (*parameter, 0.0f) + " to " + valueText (*parameter, 1.0f);
        list << row (id, parameter->getName (64), range, parameter->getLabel(), valueText (*parameter, parameter->getDefaultValue()));
    }
    return list;
}
} // namespace render

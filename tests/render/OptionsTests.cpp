// ondrel-render's command line: --help says what the parser accepts, the lists come from the
// plug-in, and errors about programs and parameters name the valid ones.

#include "Options.h"
#include "Support.h"
#include "Tables.h"

#include <map>

namespace
{
const juce::String tool = ONDREL_RENDER;

// Text with every run of spaces and line breaks made one space: the help wraps its lines.
juce::String flat (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text, " \n", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

TEST (RendererOptions, HelpDescribesEveryOptionTheParserAccepts)
{
    const auto help = render::helpText();
    // One value each option is tried with; an option added to the table needs one here.
    const std::map<juce::String, juce::String> examples {
        { "--midi", "in.mid" },      { "--out", "out.wav" },  { "--plugin", "Other.lv2" }, { "--program", "3" },
        { "--param", "cutoff=50" },  { "--rate", "44100" },   { "--block", "64" },         { "--tail", "2" },
        { "--bits", "24" },          { "--png", "out.png" },  { "--max-length", "60" },
    };

    for (int i = 0; i < render::numOptions; ++i)
    {
        const auto& option = render::options[i];
        const juce::String name (option.name);
        EXPECT_TRUE (help.contains ("\n  " + name + " ") || help.contains ("\n  " + name + "\n")) << name << " is not listed";
        EXPECT_TRUE (flat (help).contains (flat (option.meaning))) << name << ": its meaning is not shown";
        if (option.argument != nullptr)
        {
            EXPECT_TRUE (help.contains (name + " " + option.argument)) << name << ": its argument is not shown";
        }
        if (option.defaultValue != nullptr)
        {
            EXPECT_TRUE (flat (help).contains (flat (juce::String ("Default: ") + option.defaultValue))) << name << ": its default is not shown";
        }

        // The parser takes every option in the table, with or without a value as the table says.
        juce::StringArray args { "--midi", "in.mid", "--out", "out.wav", name };
        if (option.argument != nullptr)
        {
            const auto example = examples.find (name);
            ASSERT_NE (example, examples.end()) << name << " has no example value in this test";
            args.add (example->second);
        }
        try
        {
            render::parse (args);
        }
        catch (const render::Failure& failure)
        {
            ADD_FAILURE() << name << ": " << failure.message;
        }
    }

    // And nothing that is not in the table.
    EXPECT_THROW (render::parse ({ "--midi", "in.mid", "--out", "out.wav", "--loud" }), render::Failure);
    for (const auto* section : { "Usage:", "Options:", "Exit status:", "Files:", "Examples:" })
        EXPECT_TRUE (help.contains (juce::String ("\n") + section) || help.startsWith (section)) << section;
}

TEST (RendererOptions, ListsTheProgramsAndParametersOfThePlugIn)
{
    const auto programs = runProgram (tool, { "--list-programs" });
    ASSERT_EQ (programs.exitCode, 0) << programs.output;
    const auto programLines = juce::StringArray::fromLines (programs.output.trim());
    ASSERT_EQ (programLines.size(), numPrograms) << programs.output;
    for (int i = 0; i < numPrograms; ++i)
        EXPECT_EQ (programLines[i].trim(), juce::String (i) + "  " + presets[i].name);

    // The LV2 plug-in names its parameters differently inside (and JUCE's LV2 hosting shows
    // plainer texts); each lists all of them under the same IDs.
    const auto parameters = runProgram (tool, { "--list-params" });
    const auto lv2 = runProgram (tool, { "--list-params", "--plugin", ONDREL_LV2_BUNDLE });
    ASSERT_EQ (parameters.exitCode, 0) << parameters.output;
    ASSERT_EQ (lv2.exitCode, 0) << lv2.output;
    const auto lines = juce::StringArray::fromLines (parameters.output.trim());
    const auto lv2Lines = juce::StringArray::fromLines (lv2.output.trim());
    ASSERT_EQ (lines.size(), numParameters + 1) << parameters.output;
    ASSERT_EQ (lv2Lines.size(), numParameters + 1) << lv2.output;
    for (int i = 0; i < numParameters; ++i)
    {
        for (const auto& line : { lines[i + 1], lv2Lines[i + 1] })
        {
            EXPECT_TRUE (line.startsWith (juce::String (ids[i]) + " ")) << line;
            EXPECT_TRUE (line.contains (names[i])) << line;
        }
    }
    const auto volume = lines[1 + 11];
    EXPECT_TRUE (volume.contains ("-60.00 to 6.00")) << volume;
    EXPECT_TRUE (volume.contains ("dB")) << volume;
    EXPECT_TRUE (lines[1 + 1].contains (juce::CharPointer_UTF8 ("32\xe2\x80\xb2, 16\xe2\x80\xb2, 8\xe2\x80\xb2 (0 to 2)"))) << lines[2];
}

TEST (RendererOptions, ErrorsNameTheValidChoices)
{
    const juce::String midi = ONDREL_DEMO;
    const struct
    {
        juce::StringArray arguments;
        juce::StringArray says;
    } cases[] = {
        { { "--param", "cutof=50" }, { "choose one of glide, octave, mix", "bendDown, tune" } },
        { { "--program", "15" }, { "choose one of 0 \"Default Preset\"", "14 \"Subsonic Bass\"" } },
        { { "--program", "Loud Bass" }, { "unknown program \"Loud Bass\"", "13 \"Resonant Bass\"" } },
        { { "--param", "octave=4'" }, { "choose 0 to 2 or one of 32" } },
        { { "--frobnicate" }, { "unknown option --frobnicate", "--help" } },
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        juce::StringArray arguments { "--midi", midi, "--out", scratch.folder.getChildFile ("out.wav").getFullPathName() };
        arguments.addArray (c.arguments);
        const auto run = runProgram (tool, arguments);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        for (const auto& expected : c.says)
            EXPECT_TRUE (run.output.contains (expected)) << "expected \"" << expected << "\" in " << run.output;
    }

    // A program chosen by its name renders as by its index.
    const auto byName = runProgram (tool, { "--midi", midi, "--out", scratch.folder.getChildFile ("name.wav").getFullPathName(),
                                            "--program", "resonant bass", "--tail", "0" });
    EXPECT_EQ (byName.exitCode, 0) << byName.output;
}
} // namespace

/*
 * Turns the command line into an Options value and builds the help text from the same table. parse
 * looks each argument up in that table, where a null argument field marks a flag and anything else
 * makes the following word its value. The value then passes a range check where it is a number,
 * and a chain of name comparisons stores it. Bad input leaves by throwing Failure, so a returned
 * Options has passed these checks. A new option that takes a value needs both a table row and a
 * branch in parse.
 */
#include "Options.h"
#include "Host.h"

#include <iterator>

namespace render
{
// clang-format off
const Option options[] = {
    { "--midi", "IN.mid", nullptr, "The Standard MIDI File to play (required). Every track and channel is played and tempo changes are honoured; each event lands at sample round(seconds x rate)." },
    { "--out", "OUT.wav", nullptr, "The WAV file to write (required). It is written under a temporary name beside it and moved into place when complete; a file larger than 4 GiB is written as RF64." },
    { "--plugin", "PATH", "Ondrel.vst3 beside the tool, else ~/.vst3/Ondrel.vst3, else /usr/lib/vst3/Ondrel.vst3", "The bundle to host. A path ending in .lv2 (such as /usr/lib/lv2/Ondrel.lv2) is loaded as an LV2 plug-in; both formats render the same samples." },
    { "--program", "N|NAME", "the plug-in's first program", "The factory program to start from, by index or by name (ondrel-render --list-programs lists them)." },
    { "--param", "ID=VALUE", nullptr, "Sets a parameter after the program, in its own units: cutoff=50, volume=-6, glide=300; octave takes 0, 1 or 2 (32, 16 or 8 foot) or the names --list-params shows. May be given many times (ondrel-render --list-params lists the IDs and ranges)." },
    { "--rate", "HZ", "48000", "The sample rate, 8000 to 768000." },
    { "--block", "SAMPLES", "512", "The block size the plug-in is called with, 1 to 65536." },
    { "--tail", "SECONDS", "1", "How long to go on after the last event, 0 to 3600." },
    { "--bits", "16|24|32", "32", "32 writes 32-bit float samples, so that renders compare exactly; 16 and 24 write PCM." },
    { "--png", "PICTURE.png", nullptr, "Also draws the render: waveform on top, spectrogram below (log frequency, dB colour scale)." },
    { "--max-length", "SECONDS", "86400 (a day)", "Refuses, before rendering, a score that lasts longer than this with its tail." },
    { "--list-programs", nullptr, nullptr, "Prints the plug-in's programs, index and name, and exits." },
    { "--list-params", nullptr, nullptr, "Prints the plug-in's parameters: ID, name, range, unit and default, and exits." },
    { "--help", nullptr, nullptr, "Prints this help and exits." },
    { "-h", nullptr, nullptr, "The same as --help." },
    { "--version", nullptr, nullptr, "Prints the version and exits." },
};
// clang-format on
const int numOptions = (int) std::size (options);

namespace
{
// The match is exact and case-sensitive: "--Out" and "--out=x.wav" both give nullptr, so a value
// has to be an argument of its own. The pointer refers to the static table and needs no freeing.
const Option* find (const juce::String& name)
{
    for (const auto& option : options)
        if (name == option.name)
            return &option;
    return nullptr;
}

// Both limits are themselves accepted. The message quotes the text as it was typed, before
// trimming.
double number (const juce::String& option, const juce::String& text, double lowest, double highest)
{
    const auto t = text.trim();
    // The character test is needed beside the range test because getDoubleValue stops at the first
    // character it can't use: "48000Hz" would otherwise count as 48000. It also keeps out "nan",
    // which would compare false against both limits and so pass the range test.
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE") || t.getDoubleValue() < lowest || t.getDoubleValue() > highest)
        throw Failure { option + " " + text + ": expected a number from " + juce::String (lowest) + " to " + juce::String (highest) };
    return t.getDoubleValue();
}

int wholeNumber (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    const auto t = text.trim();
    // Nine characters at most keeps the value below 999999999, well inside an int, so getIntValue
    // can't overflow before the range is tested. The limit counts leading zeros too. A decimal
    // point isn't in the set, so "512.0" is refused.
    if (t.isEmpty() || t.length() > 9 || ! t.containsOnly ("0123456789-") || t.getIntValue() < lowest || t.getIntValue() > highest)
        throw Failure { option + " " + text + ": expected a whole number from " + juce::String (lowest) + " to " + juce::String (highest) };
    return t.getIntValue();
}

// text broken into lines of at most width characters, every line after the first indented.
juce::String wrapped (const juce::String& text, int width, int indent)
{
    // Words fill line until the next one would not fit; result holds the finished lines.
    juce::String result, line;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
    {
        // The 1 is the space before the word: at width 54 a line of 50 characters still takes a
        // word of 3 but not one of 4. An empty line is never flushed, so a word longer than width
        // gets a line to itself instead of leaving a blank one. The indent is not counted in
        // width.
        if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
        {
            result << line << "\n" << juce::String::repeatedString (" ", indent);
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << word;
    }
    return result + line;
}
} // namespace

// Reads the arguments from left to right. A repeated option overwrites its earlier value, except
// --param, whose values collect in order.
Options parse (const juce::StringArray& args)
{
    Options o;
    // Set before the loop so that --plugin replaces it.
    o.plugin = defaultBundle();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        const auto* known = find (option);
        if (known == nullptr)
            throw Failure { (option.startsWith ("-") ? "unknown option " : "unexpected argument ") + option
                            + " (ondrel-render --help lists the options)" };

        // Flags only record what to do and the loop goes on, so a mistake later on the line is
        // still reported: "--help --bogus" throws.
        if (known->argument == nullptr)
        {
            // Anything not named here becomes help, which is how -h works; a new flag without a
            // value needs its own case. For example, "--version --list-params" stays at version,
            // and a later -h changes it to help.
            const auto action = option == "--list-programs" ? Action::listPrograms
                              : option == "--list-params"   ? Action::listParams
                              : option == "--version"       ? Action::version
                                                            : Action::help;
            // Help wins over everything; otherwise the first request stands.
            if (o.action == Action::render || action == Action::help)
                o.action = action;
            continue;
        }

        if (i + 1 >= args.size())
            throw Failure { option + " needs a value: " + known->argument };
        // Taken as it stands, without a table lookup, so values may begin with a dash. Moving i on
        // keeps the loop from reading the value as an option.
        const auto value = args[++i];

        if (option == "--midi")              o.midi = cwd.getChildFile (value);
        else if (option == "--out")          o.out = cwd.getChildFile (value);
        else if (option == "--png")          o.png = cwd.getChildFile (value);
        else if (option == "--plugin")       o.plugin = cwd.getChildFile (value);
        else if (option == "--program")      o.program = value.trim();
        else if (option == "--param")        o.parameters.add (value);
        else if (option == "--rate")         o.settings.rate = number (option, value, 8000, 768000);
        else if (option == "--tail")         o.settings.tailSeconds = number (option, value, 0, 3600);
        else if (option == "--max-length")   o.maxLength = number (option, value, 1, 1e10);
        else if (option == "--block")        o.settings.block = wholeNumber (option, value, 1, 65536);
        else if (option == "--bits")
        {
            // The range check refuses text that isn't a number and values such as 8; the list
            // below then refuses those between, such as 20.
            o.bits = wholeNumber (option, value, 16, 32);
            if (o.bits != 16 && o.bits != 24 && o.bits != 32)
                throw Failure { "--bits " + value + ": expected 16, 24 or 32" };
        }
        else
            throw Failure { option + " is in the option table but not handled" };
    }
    // Checked after the loop because the options come in any order, and only for a render, since
    // help, version and the lists need no files.
    if (o.action == Action::render && (o.midi == juce::File() || o.out == juce::File()))
        throw Failure { "--midi and --out are required (ondrel-render --help explains the options)" };
    return o;
}

juce::String usage()
{
    return "Usage: ondrel-render --midi IN.mid --out OUT.wav [OPTION]...\n"
           "  or:  ondrel-render --list-programs|--list-params [--plugin PATH]\n";
}

juce::String helpText()
{
    // The meanings start at column 24 and get the remaining 78 - 24 = 54 characters.
    constexpr int column = 24, width = 78;
    juce::String text = usage();
    text << "Render a Standard MIDI File through the Ondrel bass synthesizer to a WAV file. ondrel-render\n"
            "loads the plug-in (VST3 or LV2) as a DAW does, plays the file through it and prints one line:\n"
            "duration, peak and RMS level, and speed. A render longer than a few seconds shows a progress\n"
            "bar on a terminal. Ctrl-C stops it and leaves nothing behind.\n"
            "\n"
            "Options:\n";
    for (const auto& option : options)
    {
        juce::String head ("  ");
        head << option.name << (option.argument != nullptr ? juce::String (" ") + option.argument : juce::String());
        juce::String meaning (option.meaning);
        if (option.defaultValue != nullptr)
            meaning << " Default: " << option.defaultValue << ".";
        // Strictly less than column, so a padded head has at least one space after it. "
        // --max-length SECONDS" is 22 characters and gets two; a head of 24 or more would stand on
        // its own line with the meaning starting below it.
        text << (head.length() < column ? head.paddedRight (' ', column) : head + "\n" + juce::String::repeatedString (" ", column))
             << wrapped (meaning, width - column, column) << "\n";
    }
    text << "\n"
            "Exit status:\n"
            "  0      the WAV file (and picture) was written, or the help or a list was printed\n"
            "  2      bad input, said in one line; no output file is left behind\n"
            "  128+N  stopped by signal N (130 for Ctrl-C); the temporary file is removed\n"
            "\n"
            "Files:\n"
            "  ~/.vst3/Ondrel.vst3, ~/.lv2/Ondrel.lv2  the plug-in installed for one user, found first\n"
            "  /usr/lib/vst3/Ondrel.vst3, /usr/lib/lv2/Ondrel.lv2  the plug-in as the Debian package installs it\n"
            "\n"
            "Examples:\n"
            "  Render with the plug-in's default sound:\n"
            "      ondrel-render --midi bass.mid --out bass.wav\n"
            "  Start from a factory program and open the filter a little:\n"
            "      ondrel-render --midi bass.mid --out bass.wav --program \"Resonant Bass\" --param cutoff=60\n"
            "  Render through the LV2 plug-in to 24-bit PCM, with a picture:\n"
            "      ondrel-render --plugin /usr/lib/lv2/Ondrel.lv2 --midi bass.mid --out bass.wav --bits 24 --png bass.png\n"
            "  Show every parameter with its range, unit and default, and the programs:\n"
            "      ondrel-render --list-params; ondrel-render --list-programs\n";
    return text;
}
} // namespace render

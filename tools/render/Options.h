#pragma once

// ondrel-render's command line: one table of options, from which the parser takes what it accepts
// and --help (and so the manual page) what it says.

#include "Render.h"

#include <optional>

namespace render
{
struct Option
{
    const char* name;
    const char* argument;     // nullptr for an option that takes none
    const char* defaultValue; // nullptr where there is none
    const char* meaning;
};

extern const Option options[];
extern const int numOptions;

// What the command line asks for.
enum class Action
{
    render,
    help,
    version,
    listPrograms,
    listParams,
};

struct Options
{
    Action action = Action::render;
    juce::File midi, out, png, plugin;
    Settings settings;
    juce::String program; // an index or a name; empty keeps the plug-in's own
    int bits = 32;
    double maxLength = 24 * 3600.0;
    juce::StringArray parameters; // ID=VALUE, in order
};

// Bad input: one line on stderr and exit status 2.
struct Failure
{
    juce::String message;
    int status = 2;
};

// Relative paths are taken from the current directory. Throws Failure.
Options parse (const juce::StringArray& args);

// The usage lines alone, and the whole --help text.
juce::String usage();
juce::String helpText();
} // namespace render

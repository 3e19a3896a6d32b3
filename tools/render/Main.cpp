// ondrel-render: hosts Ondrel.vst3 or Ondrel.lv2 as a DAW would and renders a MIDI file to a WAV file.

#include "Host.h"
#include "Picture.h"
#include "Render.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
const char* const usage =
    "usage: ondrel-render --midi IN.mid --out OUT.wav [--plugin PATH.vst3|PATH.lv2] [--rate 48000]\n"
    "                     [--block 512] [--program N] [--param ID=VALUE]... [--tail SECONDS]\n"
    "                     [--bits 16|24|32] [--png PICTURE.png]\n";

struct Options
{
    juce::File midi, out, png, plugin = render::defaultBundle();
    render::Settings settings;
    std::optional<int> program;
    int bits = 32;
    juce::StringArray parameters;
};

// Bad input: one line on stderr and exit status 2.
struct Failure
{
    juce::String message;
};

void check (const juce::String& error)
{
    if (error.isNotEmpty())
        throw Failure { error };
}

double number (const juce::String& option, const juce::String& text, double lowest, double highest)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE") || t.getDoubleValue() < lowest || t.getDoubleValue() > highest)
        throw Failure { option + " " + text + ": expected a number from " + juce::String (lowest) + " to " + juce::String (highest) };
    return t.getDoubleValue();
}

int wholeNumber (const juce::String& option, const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || t.length() > 9 || ! t.containsOnly ("0123456789-"))
        throw Failure { option + " " + text + ": expected a whole number" };
    return t.getIntValue();
}

Options parse (const juce::StringArray& args)
{
    static const juce::StringArray known { "--midi", "--out", "--png", "--plugin", "--rate", "--block",
                                           "--tail", "--program", "--param", "--bits" };
    Options o;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        if (! known.contains (option))
            throw Failure { (option.startsWith ("-") ? "unknown option " : "unexpected argument ") + option };
        if (i + 1 >= args.size())
            throw Failure { option + " needs a value" };
        const auto value = args[++i];

        if (option == "--midi")          o.midi = cwd.getChildFile (value);
        else if (option == "--out")      o.out = cwd.getChildFile (value);
        else if (option == "--png")      o.png = cwd.getChildFile (value);
        else if (option == "--plugin")   o.plugin = cwd.getChildFile (value);
        else if (option == "--rate")     o.settings.rate = number (option, value, 8000, 768000);
        else if (option == "--tail")     o.settings.tailSeconds = number (option, value, 0, 3600);
        else if (option == "--program")  o.program = wholeNumber (option, value);
        else if (option == "--param")    o.parameters.add (value);
        else if (option == "--block")
        {
            o.settings.block = wholeNumber (option, value);
            if (o.settings.block < 1 || o.settings.block > 65536)
                throw Failure { "--block " + value + ": expected 1 to 65536" };
        }
        else if (option == "--bits")
        {
            o.bits = wholeNumber (option, value);
            if (o.bits != 16 && o.bits != 24 && o.bits != 32)
                throw Failure { "--bits " + value + ": expected 16, 24 or 32" };
        }
    }
    if (o.midi == juce::File() || o.out == juce::File())
        throw Failure { "--midi and --out are required" };
    return o;
}

// Fails before any rendering if a file cannot be created where it should go.
void checkWritable (const juce::File& file)
{
    if (file.isDirectory())
        throw Failure { "cannot write " + file.getFullPathName() + ": it is a directory" };
    juce::TemporaryFile probe (file);
    if (! juce::FileOutputStream (probe.getFile()).openedOk())
        throw Failure { "cannot write " + file.getFullPathName() + ": the folder does not exist or is not writable" };
}

// A bar on the terminal, redrawn when the shown percentage changes.
struct ProgressBar
{
    bool visible = false;
    int shown = -1;

    void update (double fraction)
    {
        const int percent = (int) (fraction * 100.0);
        if (! visible || percent == shown)
            return;
        shown = percent;
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (40 - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    void finish()
    {
        if (visible)
            std::fprintf (stderr, "\r%60s\r", "");
    }
};

juce::String decibels (float gain)
{
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dBFS" : "-inf dBFS";
}

int run (const juce::StringArray& args)
{
    const auto o = parse (args);

    juce::MidiMessageSequence sequence;
    check (render::readMidiFile (o.midi, sequence));
    checkWritable (o.out);
    if (o.png != juce::File())
        checkWritable (o.png);

    juce::String error;
    auto hosted = render::loadBundle (o.plugin, o.settings.rate, o.settings.block, error);
    check (error);
    auto& plugin = *hosted.instance;
    if (o.program)
        check (render::selectProgram (plugin, *o.program));
    for (const auto& assignment : o.parameters)
        check (render::setParameter (plugin, assignment));

    const auto score = render::placeEvents (sequence, o.settings.rate);
    const double seconds = (double) render::renderLength (score, o.settings) / o.settings.rate;
    ProgressBar bar;
    bar.visible = isatty (fileno (stderr)) != 0 && seconds > 5.0;

    const double started = juce::Time::getMillisecondCounterHiRes();
    const auto audio = render::render (plugin, score, o.settings, [&bar] (double f) { bar.update (f); });
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    bar.finish();

    check (render::writeWav (o.out, audio, o.settings.rate, o.bits));
    if (o.png != juce::File())
    {
        const auto title = o.midi.getFileName() + " through " + hosted.description.name + ", "
                           + plugin.getProgramName (plugin.getCurrentProgram());
        const auto pngError = render::writePng (o.png, render::drawPicture (audio, o.settings.rate, title));
        if (pngError.isNotEmpty())
            o.out.deleteFile(); // all or nothing
        check (pngError);
    }

    float peak = 0.0f, rms = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
        rms = std::max (rms, audio.getRMSLevel (ch, 0, audio.getNumSamples()));
    }
    std::cout << o.out.getFileName() << ": " << juce::String (seconds, 2) << " s, peak " << decibels (peak)
              << ", RMS " << decibels (rms) << ", rendered at " << juce::String (seconds / std::max (elapsed, 1e-9), 1)
              << "x real time" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Hosting a plug-in needs a message thread: this one.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }
    if (args.contains ("--version"))
    {
        std::cout << "ondrel-render " ONDREL_VERSION "\n";
        return 0;
    }
    if (args.isEmpty())
    {
        std::cerr << usage;
        return 2;
    }

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "ondrel-render: " << failure.message << std::endl;
        return 2;
    }
}

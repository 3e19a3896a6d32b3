// ondrel-render: hosts Ondrel.vst3 or Ondrel.lv2 as a DAW would and renders a MIDI file to a WAV file.

#include "Host.h"
#include "Licence.h"
#include "Options.h"
#include "Picture.h"
#include "Render.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
using render::Failure;

// Turns the error strings of the render functions into exceptions, which main reports. An empty
// string means success and passes through.
void check (const juce::String& error)
{
    if (error.isNotEmpty())
        throw Failure { error };
}

// Fails before any rendering if a file cannot be created where it should go.
void checkWritable (const juce::File& file)
{
    if (file.isDirectory())
        throw Failure { "cannot write " + file.getFullPathName() + ": it is a directory" };
    // The probe is a temporary file beside the target, so an existing target is not touched. The
    // stream closes at the end of the condition, before the probe's destructor deletes the file.
    juce::TemporaryFile probe (file);
    if (! juce::FileOutputStream (probe.getFile()).openedOk())
        throw Failure { "cannot write " + file.getFullPathName() + ": the folder does not exist or is not writable" };
}

// A bar on the terminal with the time left, redrawn a few times a second.
struct ProgressBar
{
    bool visible = false;
    // The clock starts when the bar is constructed, so construct it right before rendering or the
    // estimate will include the loading time.
    double started = juce::Time::getMillisecondCounterHiRes(), drawn = 0.0;

    void update (double fraction)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // Blocks can arrive far faster than a terminal can usefully show, so at least 250 ms pass
        // between drawings. A fraction of 1 is exempt, which lets the bar reach 100%.
        if (! visible || (now - drawn < 250.0 && fraction < 1.0))
            return;
        drawn = now;
        const int percent = (int) (fraction * 100.0), filled = percent * 40 / 100;
        // Assumes that the rest runs at the average speed so far: 10 s spent at a fraction of 0.25
        // gives 10 * 0.75 / 0.25 = 30 s left. The lower bound avoids a division by zero at the
        // start.
        const auto left = (int) std::lround ((now - started) * 0.001 * (1.0 - fraction) / std::max (fraction, 1e-9));
        std::fprintf (stderr, "\r[%s%s] %3d%%  %d:%02d:%02d left ", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (40 - filled), '.').c_str(), percent, left / 3600, left / 60 % 60, left % 60);
        std::fflush (stderr);
    }

    void finish()
    {
        // Blanks the line and returns to its start, so that the next message does not land behind
        // the bar. The 70 spaces must stay wider than the drawn line, about 62 characters.
        if (visible)
            std::fprintf (stderr, "\r%70s\r", "");
    }
};

// The level of everything rendered: the loudest channel's peak and RMS.
struct Meter
{
    std::vector<float> peak;
    std::vector<double> squares;
    juce::int64 samples = 0;

    void add (const juce::AudioBuffer<float>& block)
    {
        // The first block sets the channel count. New entries start at zero and existing ones keep
        // their totals, so this is harmless on later blocks.
        peak.resize ((size_t) block.getNumChannels());
        squares.resize ((size_t) block.getNumChannels());
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            peak[(size_t) ch] = std::max (peak[(size_t) ch], block.getMagnitude (ch, 0, block.getNumSamples()));
            const float* data = block.getReadPointer (ch);
            // Sums in double, since a float total would lose quiet samples over a long render.
            for (int i = 0; i < block.getNumSamples(); ++i)
                squares[(size_t) ch] += data[i] * data[i];
        }
        samples += block.getNumSamples();
    }

    float highestPeak() const { return peak.empty() ? 0.0f : *std::max_element (peak.begin(), peak.end()); }

    float highestRms() const
    {
        double most = 0.0;
        for (const double sum : squares)
            most = std::max (most, sum);
        // Every channel has the same number of samples, so the largest sum of squares also has the
        // largest RMS, and one division and root are enough. With nothing rendered the result is
        // 0.
        return samples > 0 ? (float) std::sqrt (most / (double) samples) : 0.0f;
    }
};

// Set by SIGINT and SIGTERM: the render stops at the next block and leaves nothing behind.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" {
// Only stores the number, because little else is allowed inside a signal handler. The block
// callback in run polls it.
static void stop (int signal) { stopSignal = signal; }
}

// Rounds up to whole seconds, then writes hours, minutes and seconds: 3725.2 becomes 3726 and
// reads 1:02:06.
juce::String duration (double seconds)
{
    const auto s = (juce::int64) std::ceil (seconds);
    return juce::String (s / 3600) + ":" + juce::String (s / 60 % 60).paddedLeft ('0', 2) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String gigabytes (juce::int64 bytes)
{
    return juce::String ((double) bytes / 1.0e9, 2) + " GB";
}

juce::String decibels (float gain)
{
    // Silence has no finite level, so it is written out by hand. A gain of 0.5 reads -6.0 dBFS.
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dBFS" : "-inf dBFS";
}

// The plug-in as the options ask for it, loaded and ready.
render::Hosted load (const render::Options& o)
{
    juce::String error;
    auto hosted = render::loadBundle (o.plugin, o.settings.rate, o.settings.block, error);
    // loadBundle sets the error whenever the instance is null, so callers may dereference the
    // instance without a test of their own.
    check (error);
    return hosted;
}

int list (const render::Options& o)
{
    const auto hosted = load (o);
    std::cout << (o.action == render::Action::listPrograms ? render::programList (*hosted.instance)
                                                           : render::parameterList (*hosted.instance));
    return 0;
}

// Goes from cheap checks to costly ones: the MIDI file, the output paths and the length, then the
// plug-in, its settings and the disk space, and only then the render. Each failure is thrown as a
// Failure, so the objects made so far are destroyed on the way out.
int run (const render::Options& o)
{
    for (const int signal : { SIGINT, SIGTERM })
        std::signal (signal, stop);

    juce::MidiMessageSequence sequence;
    check (render::readMidiFile (o.midi, sequence));
    checkWritable (o.out);
    if (o.png != juce::File())
        checkWritable (o.png);

    // Everything that can be known before rendering is checked before rendering.
    const auto score = render::placeEvents (sequence, o.settings.rate);
    const auto length = render::renderLength (score, o.settings);
    const double seconds = (double) length / o.settings.rate;
    if (seconds > o.maxLength)
        throw Failure { o.midi.getFileName() + " lasts " + duration (seconds) + " with its tail, longer than --max-length "
                        + juce::String (o.maxLength) + " s allows" };

    auto hosted = load (o);
    auto& plugin = *hosted.instance;
    // The program comes before the single parameters, so that explicit assignments have the last
    // word over the values a program brings. They are applied in the order given, and a later one
    // for the same ID wins.
    if (o.program.isNotEmpty())
        check (render::selectProgram (plugin, o.program));
    for (const auto& assignment : o.parameters)
        check (render::setParameter (plugin, assignment));

    // The size of the WAV file depends on the plug-in's channel count, so the space check has to
    // wait until the plug-in is loaded.
    const int channels = plugin.getMainBusNumOutputChannels();
    const auto needed = render::wavSize (length, channels, o.bits);
    const auto free = o.out.getParentDirectory().getBytesFreeOnVolume();
    if (needed > free)
        throw Failure { o.out.getFileName() + " needs " + gigabytes (needed) + " but its file system has "
                        + gigabytes (free) + " free" };

    render::WavStream wav (o.out, o.settings.rate, channels, o.bits);
    check (wav.error());
    std::optional<render::Picture> picture;
    if (o.png != juce::File())
        picture.emplace (length, channels, o.settings.rate);
    Meter meter;
    ProgressBar bar;
    // No bar when stderr goes to a file or pipe, where the carriage returns would only be clutter,
    // nor for material of 5 s or less.
    bar.visible = isatty (fileno (stderr)) != 0 && seconds > 5.0;

    juce::int64 done = 0;
    const double started = juce::Time::getMillisecondCounterHiRes();
    // The callback takes each block to the file first, then to the meter and the picture, so a
    // block that failed to write is not measured. It returns false after a failed write or a
    // signal, and the checks below tell the two apart.
    const bool complete = render::render (plugin, score, o.settings, [&] (const juce::AudioBuffer<float>& block)
    {
        if (! wav.write (block))
            return false;
        meter.add (block);
        if (picture)
            picture->add (block);
        done += block.getNumSamples();
        bar.update ((double) done / (double) length);
        return stopSignal == 0;
    });
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    bar.finish();
    // Tested before the write error, so an interruption is reported as such. The status follows
    // the shell's convention of 128 plus the signal number: SIGINT, 2, gives 130.
    if (stopSignal != 0)
        throw Failure { "interrupted: nothing written", 128 + stopSignal };
    check (complete ? juce::String() : wav.error());

    // The picture first: if it cannot be written, neither is the WAV file.
    if (picture)
    {
        const auto title = o.midi.getFileName() + " through " + hosted.description.name + ", "
                           + plugin.getProgramName (plugin.getCurrentProgram());
        check (render::writePng (o.png, picture->draw (title)));
    }
    // Commit comes last, after the picture is on disk. Its result is held back rather than checked
    // at once, because check would throw before the picture could be removed.
    const auto written = wav.commit();
    if (written.isNotEmpty() && o.png != juce::File())
        o.png.deleteFile(); // all or nothing
    check (written);

    // The speed compares the length of the audio, tail included, with the time spent in the render
    // call alone: 60 s rendered in 4 s reads 15.0x. Loading the plug-in is not counted.
    std::cout << o.out.getFileName() << ": " << juce::String (seconds, 2) << " s, peak " << decibels (meter.highestPeak())
              << ", RMS " << decibels (meter.highestRms()) << ", rendered at " << juce::String (seconds / std::max (elapsed, 1e-9), 1)
              << "x real time" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Hosting a plug-in needs a message thread: this one.
    const juce::ScopedJuceInitialiser_GUI juce;
    // The arguments are read as UTF-8 explicitly, since a juce::String made from a plain char
    // pointer expects ASCII and would spoil file names with accents.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
    if (args.isEmpty())
    {
        std::cerr << render::usage() << "Try 'ondrel-render --help' for more information.\n";
        return 2;
    }

    // The try block sits inside the lifetime of the JUCE initialiser, so plug-ins are destroyed
    // while the message thread's set-up still exists, also when a Failure is thrown.
    try
    {
        const auto o = render::parse (args);
        switch (o.action)
        {
            case render::Action::help:
                std::cout << render::helpText();
                return 0;
            case render::Action::version:
                std::cout << "ondrel-render " ONDREL_VERSION "\n" << ondrel::licenceNotice (ONDREL_VERSION);
                return 0;
            case render::Action::listPrograms:
            case render::Action::listParams:
                return list (o);
            case render::Action::render:
                break;
        }
        return run (o);
    }
    catch (const Failure& failure)
    {
        std::cerr << "ondrel-render: " << failure.message << std::endl;
        return failure.status;
    }
}

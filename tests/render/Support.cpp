/*
 * Plays MIDI events through a plug-in bundle, measures the audio that comes back and runs programs
 * as child processes. Each playback loads a fresh instance, applies the patch and renders, so
 * nothing carries over from one to the next. The measurements turn seconds into a sample range,
 * cut it to the audio there is and read channel 0 only. A program's stdout and stderr go to one
 * file, which is read back once the child has ended.
 */
#include "Support.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program.
extern char** environ;

juce::File ondrelBundle()
{
    // The build names the shared object inside the bundle: Ondrel.vst3/Contents/x86_64-linux/Ondrel.so.
    return juce::File (ONDREL_BUNDLE_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

render::Hosted loadOndrel (double rate, int block, const juce::File& bundle)
{
    juce::String error;
    auto hosted = render::loadBundle (bundle, rate, block, error);
    // EXPECT does not stop the caller, so a failed load still returns here with a null instance
    // that the caller has to check.
    EXPECT_NE (hosted.instance, nullptr) << error;
    return hosted;
}

juce::AudioBuffer<float> playThroughBundle (const juce::MidiMessageSequence& events, const Patch& patch,
                                            const render::Settings& settings, const juce::File& bundle)
{
    auto ondrel = loadOndrel (settings.rate, settings.block, bundle);
    if (ondrel.instance == nullptr)
        return {};
    // Program first, then single parameters, so that the assignments have the last word.
    if (patch.program >= 0)
    {
        EXPECT_EQ (render::selectProgram (*ondrel.instance, patch.program), "");
    }
    for (const auto& assignment : patch.parameters)
        EXPECT_EQ (render::setParameter (*ondrel.instance, assignment), "") << assignment;
    return render::render (*ondrel.instance, render::placeEvents (events, settings.rate), settings);
}

namespace
{
// A Hann window and its sum, computed once for every frequency measured over the same span.
struct Window
{
    explicit Window (int count) : weights ((size_t) count)
    {
        for (int i = 0; i < count; ++i)
        {
            // Dividing by count, not count - 1, gives the periodic window: for 4 samples the
            // weights are 0, 0.5, 1, 0.5, and their sum is count / 2.
            weights[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / count);
            sum += weights[(size_t) i];
        }
    }

    std::vector<double> weights;
    double sum = 0.0;
};

// Hann-windowed single-bin DFT of channel 0, scaled so that a full-scale sine reads 1.
double dftLevel (const juce::AudioBuffer<float>& audio, double rate, double frequency, int start, const Window& window)
{
    std::complex<double> sum;
    // The phase turns by the same angle at each sample, so one complex multiplication replaces a
    // sine and a cosine per sample.
    const std::complex<double> step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
    std::complex<double> rotor = 1.0;
    const float* samples = audio.getReadPointer (0, start);
    for (size_t i = 0; i < window.weights.size(); ++i)
    {
        sum += rotor * (window.weights[i] * samples[i]);
        rotor *= step;
        if ((i & 1023) == 0)
            rotor /= std::abs (rotor); // keeps the rotation on the unit circle
    }
    // A real sine splits evenly between positive and negative frequency. At full scale over 48000
    // samples the window sums to 24000 and the bin to 12000, so 2 × 12000 / 24000 reads 1.
    return 2.0 * std::abs (sum) / window.sum;
}

std::pair<int, int> span (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    // Both ends are cut to the audio: 0.2 to 1.2 s at 48000 Hz is start 9600, count 48000, but
    // only 38400 samples if the audio ends after 1 s. An empty or reversed span gives count 0.
    const int start = std::min (audio.getNumSamples(), (int) std::lround (from * rate));
    const int end = std::min (audio.getNumSamples(), (int) std::lround (to * rate));
    return { start, std::max (0, end - start) };
}
} // namespace

double strongestPartial (const juce::AudioBuffer<float>& audio, double rate, double from, double to, double low, double high)
{
    const auto [start, count] = span (audio, rate, from, to);
    if (count == 0)
        return 0.0;
    // A quarter of a second tells the partials apart 2 Hz apart; the whole span then pins the
    // peak down, halving the step around the best so far until it is below a hundredth of a hertz.
    const Window coarse (std::min (count, (int) (rate * 0.25))), whole (count);
    // Any level beats -1, so silence returns low, not 0.
    double best = low, bestLevel = -1.0;
    for (double f = low; f <= high; f += 2.0)
        if (const double level = dftLevel (audio, rate, f, start, coarse); level > bestLevel)
            std::tie (best, bestLevel) = std::pair { f, level };
    // Measured again because levels from the short and the whole window are not comparable.
    bestLevel = dftLevel (audio, rate, best, start, whole);
    // Steps run from 1 down to 0.0078 Hz. Both candidates are computed before either is tried, so
    // a better lower one does not move the upper one.
    for (double step = 1.0; step >= 0.005; step *= 0.5)
        for (const double f : { best - step, best + step })
            if (const double level = dftLevel (audio, rate, f, start, whole); level > bestLevel)
                std::tie (best, bestLevel) = std::pair { f, level };
    return best;
}

double partialLevel (const juce::AudioBuffer<float>& audio, double rate, double frequency, double from, double to)
{
    const auto [start, count] = span (audio, rate, from, to);
    return count == 0 ? 0.0 : dftLevel (audio, rate, frequency, start, Window (count));
}

double rms (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    const auto [start, count] = span (audio, rate, from, to);
    return count == 0 ? 0.0 : audio.getRMSLevel (0, start, count);
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("ondrel-render-tests-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

void writeMidiFile (const juce::File& file, const juce::MidiFile& midi)
{
    // FileOutputStream appends to a file that exists, so the old one has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (midi.writeTo (stream)) << file.getFullPathName();
}

Started startProgram (const juce::String& program, const juce::StringArray& arguments, const juce::File& output,
                      const Environment& environment)
{
    std::vector<std::string> argumentText { program.toStdString() }, environmentText;
    for (const auto& a : arguments)
        argumentText.push_back (a.toStdString());
    for (char** e = environ; *e != nullptr; ++e)
    {
        // The name keeps its "=", so that setting HOME=x replaces HOME but not a variable whose
        // name merely begins with HOME.
        const auto name = juce::String (*e).upToFirstOccurrenceOf ("=", true, false);
        if (std::none_of (environment.begin(), environment.end(), [&] (const auto& v) { return v.startsWith (name); }))
            environmentText.push_back (*e);
    }
    for (const auto& e : environment)
        environmentText.push_back (e.toStdString());
    // The pointers are taken only once both string vectors are complete: a later push_back could
    // move the strings and leave them dangling.
    std::vector<char*> argv, envp;
    for (auto& a : argumentText)
        argv.push_back (a.data());
    for (auto& e : environmentText)
        envp.push_back (e.data());
    argv.push_back (nullptr);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating descriptor 1 shares its file offset, so stdout and stderr follow each other in
    // the file. Opening it twice would make them overwrite one another.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    Started started { -1, output };
    pid_t pid = -1;
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        started.pid = pid;
    posix_spawn_file_actions_destroy (&actions);
    return started;
}

int waitForProgram (const Started& started)
{
    int status = 0;
    // The check on pid matters: waitpid with -1 would wait for any child at all.
    if (started.pid < 0 || waitpid (started.pid, &status, 0) != started.pid)
        return -1;
    // A child ended by signal 9 gives 137.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

ToolRun runProgram (const juce::String& program, const juce::StringArray& arguments, const Environment& environment)
{
    // The temporary file is deleted when this goes out of scope, so its text is loaded before the
    // return. Unlike a pipe, a file cannot fill up and block the child.
    const juce::TemporaryFile output;
    const auto started = startProgram (program, arguments, output.getFile(), environment);
    if (started.pid < 0)
        return { -1, "could not start " + program };
    const int status = waitForProgram (started);
    return { status, output.getFile().loadFileAsString() };
}

bool waitUntil (const std::function<bool()>& condition, double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    // The condition is tested before the clock, so it gets at least one try even with zero
    // seconds.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

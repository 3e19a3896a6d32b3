#include "Support.h"

#include <cmath>
#include <complex>

juce::File ondrelBundle()
{
    // The build names the shared object inside the bundle: Ondrel.vst3/Contents/x86_64-linux/Ondrel.so.
    return juce::File (ONDREL_BUNDLE_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

render::Hosted loadOndrel (double rate, int block, const juce::File& bundle)
{
    juce::String error;
    auto hosted = render::loadBundle (bundle, rate, block, error);
    EXPECT_NE (hosted.instance, nullptr) << error;
    return hosted;
}

juce::AudioBuffer<float> playThroughBundle (const juce::MidiMessageSequence& events, const Patch& patch,
                                            const render::Settings& settings, const juce::File& bundle)
{
    auto ondrel = loadOndrel (settings.rate, settings.block, bundle);
    if (ondrel.instance == nullptr)
        return {};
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
// Hann-windowed single-bin DFT of channel 0, scaled so that a full-scale sine reads 1.
double dftLevel (const juce::AudioBuffer<float>& audio, double rate, double frequency, int start, int count)
{
    std::complex<double> sum;
    double windowSum = 0.0;
    const std::complex<double> step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
    std::complex<double> rotor = 1.0;
    const float* samples = audio.getReadPointer (0, start);
    for (int i = 0; i < count; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / count);
        sum += rotor * (window * samples[i]);
        windowSum += window;
        rotor *= step;
        if ((i & 1023) == 0)
            rotor /= std::abs (rotor); // keeps the rotation on the unit circle
    }
    return 2.0 * std::abs (sum) / windowSum;
}

std::pair<int, int> span (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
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
    const int coarse = std::min (count, (int) (rate * 0.25));
    double best = low, bestLevel = -1.0;
    for (double f = low; f <= high; f += 2.0)
        if (const double level = dftLevel (audio, rate, f, start, coarse); level > bestLevel)
            std::tie (best, bestLevel) = std::pair { f, level };
    bestLevel = dftLevel (audio, rate, best, start, count);
    for (double step = 1.0; step >= 0.005; step *= 0.5)
        for (const double f : { best - step, best + step })
            if (const double level = dftLevel (audio, rate, f, start, count); level > bestLevel)
                std::tie (best, bestLevel) = std::pair { f, level };
    return best;
}

double partialLevel (const juce::AudioBuffer<float>& audio, double rate, double frequency, double from, double to)
{
    const auto [start, count] = span (audio, rate, from, to);
    return count == 0 ? 0.0 : dftLevel (audio, rate, frequency, start, count);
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
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (midi.writeTo (stream)) << file.getFullPathName();
}

ToolRun runProgram (const juce::String& program, const juce::StringArray& arguments)
{
    juce::StringArray command (program);
    command.addArray (arguments);
    juce::ChildProcess process;
    ToolRun run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = "could not start " + program;
        return run;
    }
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    run.exitCode = (int) process.getExitCode();
    return run;
}

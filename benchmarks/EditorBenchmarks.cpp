// What the editor costs: opening one (construction to the first complete paint, with the knob
// atlas still to decode and already decoded), the memory it adds, and its paints at the largest
// size: the whole editor, as after a resize or a knob-focus repaint, and the bottom strip, as the
// 30 Hz timer repaints it.
//
// A first opening happens once per process, so each of its rounds runs in a fresh copy of this
// program (started with --open-once), which reports its own timing and memory.

#include "Plugin.h"
#include "SculptedEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

juce::Image canvasFor (const juce::Component& c) { return { juce::Image::ARGB, c.getWidth(), c.getHeight(), true }; }

void paintWhole (Editor& editor, juce::Image& canvas)
{
    juce::Graphics g (canvas);
    editor.paintEntireComponent (g, false);
}

struct Opening
{
    double seconds, addedBytes;
};

// An editor as a host opens it: constructed, then painted whole once.
Opening openAndPaint (Processor& processor, std::unique_ptr<Editor>& editor)
{
    const double before = residentBytes();
    const auto start = Clock::now();
    editor = std::make_unique<Editor> (processor);
    auto canvas = canvasFor (*editor);
    paintWhole (*editor, canvas);
    const std::chrono::duration<double> took = Clock::now() - start;
    canvas = {};
    return { took.count(), residentBytes() - before };
}

// One round of the first opening in this process; prints seconds and added bytes.
int openOnce()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
    std::unique_ptr<Editor> editor;
    const auto first = openAndPaint (processor, editor);
    std::printf ("%.9f %.0f\n", first.seconds, first.addedBytes);
    editor = nullptr;
    return 0;
}

std::string self;

void firstOpening (benchmark::State& state)
{
    double added = 0;
    for (auto _ : state)
    {
        double seconds = 0;
        if (FILE* child = popen ((self + " --open-once").c_str(), "r"))
        {
            if (std::fscanf (child, "%lf %lf", &seconds, &added) != 2)
                state.SkipWithError ("the fresh copy reported nothing");
            pclose (child);
        }
        state.SetIterationTime (seconds);
    }
    state.counters["added_MB"] = added / 1e6;
}

void laterOpening (benchmark::State& state)
{
    Processor processor;
    std::unique_ptr<Editor> first, later;
    openAndPaint (processor, first); // decodes the atlas and keeps one editor open
    double added = 0;

    for (auto _ : state)
    {
        const auto opening = openAndPaint (processor, later);
        state.SetIterationTime (opening.seconds);
        added = opening.addedBytes;
        later = nullptr;
    }
    state.counters["added_MB"] = added / 1e6;
}

// state.range (1): 1 paints the whole editor, 0 only the bottom strip as the timer asks for it.
void paintAt (benchmark::State& state)
{
    Processor processor;
    Editor editor (processor);
    const int width = (int) state.range (0);
    editor.setSize (width, width * 800 / 1024);
    auto canvas = canvasFor (editor);
    const float s = (float) width / 1024.0f;
    paintWhole (editor, canvas); // decodes the frames it shows
    const auto strip = juce::Rectangle<int> (0, juce::roundToInt (704 * s), width, juce::roundToInt (96 * s));
    const auto area = state.range (1) != 0 ? editor.getLocalBounds() : strip;

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}

// The editor's own paint without its children, with and without the panel picture.
void panelPaintAt (benchmark::State& state)
{
    Processor processor;
    Editor editor (processor);
    const int width = (int) state.range (0);
    editor.setSize (width, width * 800 / 1024);
    if (state.range (1) == 0)
        editor.panel = {};
    auto canvas = canvasFor (editor);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        editor.paint (g);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}
} // namespace

BENCHMARK (firstOpening)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (laterOpening)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (paintAt)->ArgNames ({ "width", "whole" })->Args ({ 1536, 1 })->Args ({ 1536, 0 })->Args ({ 1024, 1 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (panelPaintAt)->ArgNames ({ "width", "picture" })->Args ({ 1536, 1 })->Args ({ 1536, 0 })->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], "--open-once") == 0)
        return openOnce();

    self = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName().toStdString();
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

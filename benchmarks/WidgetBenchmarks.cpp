// What a knob drag costs: one atlas-knob paint (frame choice, silhouette clip, two stretched
// frames, ring-less dot) at the default and the largest editor width, and what the first paint in
// a process waits for: the atlas file indexed, and each frame decoded.

#include "Plugin.h"
#include "SculptedEditor.h"

#include <benchmark/benchmark.h>

namespace
{
struct ScaledEditor : juce::AudioProcessorEditor
{
    ScaledEditor (Processor& p, int width) : juce::AudioProcessorEditor (p) { setSize (width, width * 800 / 1024); }
    void paint (juce::Graphics&) override {}
};

// The cutoff knob, the largest on the panel, in an editor state.range (0) pixels wide.
void knobPaint (benchmark::State& state)
{
    Processor processor;
    ScaledEditor editor (processor, (int) state.range (0));
    const auto s = (float) editor.getWidth() / 1024.0f;
    const auto atlas = sharedKnobAtlas (atlasLevelFor (112.0f * s))->atlas();
    const auto* row = velmora::knobs[3];

    SculptedKnob knob;
    knob.getProperties().set ("aux", false);
    knob.getProperties().set ("rx", (double) row[2]);
    knob.getProperties().set ("ry", (double) row[3]);
    knob.getProperties().set ("atlasRow", 3);
    knob.getProperties().set ("drop", (double) row[4]);
    knob.setBounds (0, 0, juce::roundToInt ((2 * row[2] + 32) * s), juce::roundToInt ((2 * row[3] + 32) * s));
    editor.addAndMakeVisible (knob);

    juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
    juce::Graphics g (image);
    float position = 0.25f;

    for (auto _ : state)
    {
        // A new position each time, as in a drag; never on a whole frame, so two frames are drawn.
        position = position > 0.75f ? 0.25f : position + 0.0013f;
        drawSculptedKnob (g, atlas, false, knob.getWidth(), knob.getHeight(), position, 3.926991f, 8.63938f, knob);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    state.counters["s"] = s;
    state.counters["frame"] = atlas.frameSize;
}

// What a first opening waits for: reading and indexing the atlas file, and decoding one frame at
// state.range (0)'s level.
void atlasIndex (benchmark::State& state)
{
    for (auto _ : state)
    {
        const AtlasFile file (knobAtlasFile());
        benchmark::DoNotOptimize (file.indexed());
    }
}

void frameDecode (benchmark::State& state)
{
    const AtlasFile file (knobAtlasFile());
    const auto divisor = atlasFrameSizes[0] / atlasFrameSizes[state.range (0)];
    int column = 0;

    for (auto _ : state)
    {
        column = (column + 1) % 96;
        const auto frame = file.decodeFrame (column, 3, divisor);
        benchmark::DoNotOptimize (frame.getPixelData());
    }
    state.counters["frame"] = atlasFrameSizes[state.range (0)];
}
} // namespace

BENCHMARK (knobPaint)->Arg (1024)->Arg (1536)->Unit (benchmark::kMicrosecond);
BENCHMARK (atlasIndex)->Unit (benchmark::kMillisecond);
BENCHMARK (frameDecode)->DenseRange (0, atlasLevels - 1)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

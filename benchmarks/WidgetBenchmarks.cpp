// What a knob drag costs: one atlas-knob paint (frame choice, silhouette clip, two stretched
// frames, ring-less dot) at the default and the largest editor width, and the one-off decode of
// the atlas that the first paint in a process waits for.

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
    const auto atlas = sharedKnobAtlas (atlasLevelFor (112.0f * s))->get();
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

// state.range (0): the level; each round decodes afresh, as when no editor holds that level.
void atlasDecode (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto atlas = AtlasDecode ((int) state.range (0)).get();
        benchmark::DoNotOptimize (atlas.image.getPixelData());
    }
    state.counters["frame"] = atlasFrameSizes[state.range (0)];
}
} // namespace

BENCHMARK (knobPaint)->Arg (1024)->Arg (1536)->Unit (benchmark::kMicrosecond);
BENCHMARK (atlasDecode)->DenseRange (0, atlasLevels - 1)->Iterations (3)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

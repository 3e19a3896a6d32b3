// Cost per output sample of the voice, of the whole block loop, and of the bare library calls
// one sample must make. Run pinned to one core (tools/bench.sh) and compare the ratios.

#include "Plugin.h"
#include "ReferenceTick.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

ondrel::Engine heldNote()
{
    ondrel::Engine e;
    e.sampleRate = rate;
    e.fadeStep = 1.0 / (rate * 0.008);
    std::copy (std::begin (presets[0].values), std::end (presets[0].values), e.target);
    std::copy (std::begin (presets[0].values), std::end (presets[0].values), e.smoothed);
    e.target[8] = e.smoothed[8] = 10000.0f; // keep the note sounding throughout
    e.smoothedReady = true;
    e.currentNote = 45;
    e.pitchNote = e.targetNote = 45.0;
    e.ampEnv = e.filterEnv = 1.0;
    e.fadePos = 0.0;
    return e;
}

void tick (benchmark::State& state)
{
    auto e = heldNote();
    for (auto _ : state)
        benchmark::DoNotOptimize (e.tick());
    state.SetItemsProcessed (state.iterations());
}

void referenceTick (benchmark::State& state)
{
    auto e = heldNote();
    for (auto _ : state)
        benchmark::DoNotOptimize (reference::tick (e));
    state.SetItemsProcessed (state.iterations());
}

void processBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    Processor p;
    p.prepareToPlay (rate, blockSize);
    auto* ampDecay = p.parameters.getParameter ("ampDecay");
    ampDecay->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
    for (auto _ : state)
    {
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

// The transcendental functions of one output sample on independent inputs of similar size: 8 exp2, 4 tan,
// 8 tanh, 4 base-10 exponentials and 13 exp. Nothing else a sample needs can cost less.
void libraryFloor (benchmark::State& state)
{
    double x = 0.001;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int step = 0; step < 4; ++step)
        {
            const double v = x + step * 1e-4;
            sum += ondrel::exact::exp2 (-0.4 - v) + ondrel::exact::exp2 (3.2 + v);
            sum += ondrel::exact::tan (0.05 + v);
            sum += ondrel::exact::tanh (0.3 + v) + ondrel::exact::tanh (0.7 - v);
            sum += ondrel::exact::exp10 (-0.1 - v);
            sum += ondrel::exact::exp (-2e-5 - v) + ondrel::exact::exp (-3e-5 - v);
        }
        sum += ondrel::exact::exp (-0.0013 - x) + ondrel::exact::exp (-5e-5 - x) + ondrel::exact::exp (-0.59 - x)
             + ondrel::exact::exp (-0.0104 - x) + ondrel::exact::exp (-0.001 - x);
        benchmark::DoNotOptimize (sum);
        x = x < 0.01 ? x + 1e-9 : 0.001;
    }
    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (libraryFloor);
BENCHMARK (tick);
BENCHMARK (referenceTick);
BENCHMARK (processBlock);

BENCHMARK_MAIN();

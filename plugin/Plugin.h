#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "Tables.h"

namespace ondrel
{
// The single voice. A plain record: the block loop writes the parameter slots and the note
// handler writes the note fields between calls of tick.
struct Engine
{
    float target[numParameters] {};
    float smoothed[numParameters] {};
    bool smoothedReady = false;
    bool sustainDown = false;
    bool held[128] {};
    bool sustained[128] {};
    std::array<std::uint64_t, 128> pressOrder {};
    std::uint64_t pressCounter = 0;
    std::int32_t currentNote = -1;
    double lastOutput = 0.0;
    double fadeFrom = 0.0;
    double fadePos = 1.0;
    double fadeStep = 1.0 / (48000.0 * 0.008);
    double sampleRate = 48000.0;
    double phase = 0.0;
    double pitchNote = 60.0;
    double targetNote = 60.0;
    double ampEnv = 0.0;
    double filterEnv = 0.0;
    double velocity = 1.0;
    double bend = 0.0;
    double decim1 = 0.0;
    double decim2 = 0.0;
    double dcIn = 0.0;
    double dcOut = 0.0;
    double stage[4] {};

    // One output sample: four steps at four times the sample rate, decimated.
    float tick();
    // Silence, and forget every key, the pedal and the press memory.
    void resetVoice();
};
} // namespace ondrel

class Processor : public juce::AudioProcessor
{
public:
    Processor();
    ~Processor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    std::atomic<int> currentProgram { 0 };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<bool> panicRequested { false };
    ondrel::Engine engine;
    std::array<std::atomic<float>*, numParameters> rawParams {};

private:
    juce::MidiBuffer shortEvents; // the block's events that the keyboard state and the voice see

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

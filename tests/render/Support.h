#pragma once

#include "Host.h"
#include "Render.h"

#include <gtest/gtest.h>

// The built bundle, as the tests load it.
juce::File ondrelBundle();

// A fresh instance of a bundle (the built VST3 by default); the test fails if it does not load.
render::Hosted loadOndrel (double rate = 48000.0, int block = 512, const juce::File& bundle = ondrelBundle());

struct Patch
{
    int program = -1; // -1 keeps the plug-in's default program
    juce::StringArray parameters; // ID=VALUE
};

// Plays events (time stamps in seconds) through a fresh instance of a bundle (the built VST3 by default).
juce::AudioBuffer<float> playThroughBundle (const juce::MidiMessageSequence& events, const Patch& patch = {},
                                            const render::Settings& settings = {}, const juce::File& bundle = ondrelBundle());

// Strongest partial between low and high Hz, measured over [from, to) seconds to a hundredth of a hertz.
double strongestPartial (const juce::AudioBuffer<float>& audio, double rate, double from, double to,
                         double low = 20.0, double high = 2000.0);

// Amplitude of the partial at frequency Hz over [from, to) seconds: a full-scale sine reads 1.
double partialLevel (const juce::AudioBuffer<float>& audio, double rate, double frequency, double from, double to);

double rms (const juce::AudioBuffer<float>& audio, double rate, double from, double to);

// A folder that is removed with everything in it when the test ends.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    juce::File folder;
};

void writeMidiFile (const juce::File& file, const juce::MidiFile& midi);

struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Runs a program with arguments and waits for it to finish.
ToolRun runProgram (const juce::String& program, const juce::StringArray& arguments);

#pragma once

#include "Host.h"
#include "Render.h"

#include <gtest/gtest.h>

#include <functional>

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

// Environment variables to set for a program, NAME=VALUE.
using Environment = juce::StringArray;

// Runs a program with arguments and waits for it to finish.
ToolRun runProgram (const juce::String& program, const juce::StringArray& arguments, const Environment& environment = {});

// A program running in the background, its output going to a file.
struct Started
{
    int pid = -1;
    juce::File output;
};
Started startProgram (const juce::String& program, const juce::StringArray& arguments, const juce::File& output,
                      const Environment& environment = {});

// Waits for it to end: its exit status, or 128 + the signal that ended it.
int waitForProgram (const Started& started);

// Waits until condition holds, at most seconds; returns whether it held.
bool waitUntil (const std::function<bool()>& condition, double seconds = 120.0);

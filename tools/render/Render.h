#pragma once

// Offline rendering of a MIDI file through any juce::AudioProcessor. This file is compiled both
// into the VST3 host and into the in-process reference renderer, so that both place the same
// events at the same samples and cut the same blocks.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace render
{
// A performance placed on the sample grid of one sample rate.
struct Score
{
    struct Event
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };

    std::vector<Event> events; // in time order; events at the same time keep the file's order
    juce::int64 lastEventSample = 0;
};

struct Settings
{
    double rate = 48000.0;
    int block = 512;
    double tailSeconds = 1.0;
};

// Reads a Standard MIDI File: every track and channel, with its tempo map applied, as one
// sequence stamped in seconds. Meta and system-exclusive events are left out. Returns an error
// message, or an empty string on success.
juce::String readMidiFile (const juce::File& file, juce::MidiMessageSequence& result);

// Each event lands at sample round(seconds × rate).
Score placeEvents (const juce::MidiMessageSequence& seconds, double rate);

// Number of samples a render lasts: up to the last event plus the tail.
juce::int64 renderLength (const Score& score, const Settings& settings);

// Prepares the processor, plays the score in blocks of settings.block samples and returns its
// main output. progress, if given, receives the fraction done after every block.
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const Score& score,
                                 const Settings& settings,
                                 const std::function<void (double)>& progress = {});

// Writes a WAV file: 32 bits as floating point, 16 and 24 as PCM. The file appears only once it
// is complete. Returns an error message, or an empty string on success.
juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits);

// Reads back a WAV file written by writeWav; returns an error message or an empty string.
juce::String readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate);
} // namespace render

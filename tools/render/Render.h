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

// The same from the file's bytes; name is what the messages call them.
juce::String readMidi (juce::InputStream& bytes, const juce::String& name, juce::MidiMessageSequence& result);

// Each event lands at sample round(seconds × rate).
Score placeEvents (const juce::MidiMessageSequence& seconds, double rate);

// Number of samples a render lasts: up to the last event plus the tail.
juce::int64 renderLength (const Score& score, const Settings& settings);

// Receives every rendered block of the main output, in order; returns false to stop the render.
using BlockSink = std::function<bool (const juce::AudioBuffer<float>& block)>;

// Prepares the processor and plays the score in blocks of settings.block samples, handing each
// block's main output to sink as it is made. Returns false if the sink stopped it.
bool render (juce::AudioProcessor& processor, const Score& score, const Settings& settings, const BlockSink& sink);

// The whole render in memory, for short renders.
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const Score& score, const Settings& settings);

// The size in bytes of the WAV file that holds frames frames. (JUCE's writer makes it RF64 when
// it outgrows the RIFF size field; the header has room for either.)
juce::int64 wavSize (juce::int64 frames, int channels, int bits);

// A WAV file written as the audio arrives: 32 bits as floating point, 16 and 24 as PCM. It goes
// into a temporary file beside the target, which commit() moves into place; until then nothing
// shows, and a stream dropped without commit() leaves nothing behind.
class WavStream
{
public:
    WavStream (const juce::File& target, double rate, int channels, int bits);

    // Why the file cannot be written, or "".
    juce::String error() const { return problem; }

    bool write (const juce::AudioBuffer<float>& block);

    // Completes the file and moves it into place. Returns an error message or "".
    juce::String commit();

private:
    juce::File target;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String problem;
};

// Reads back a WAV file written by WavStream; returns an error message or an empty string.
juce::String readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate);
} // namespace render

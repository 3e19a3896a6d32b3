#pragma once

// A picture of a render: the waveform on top, a spectrogram below (log frequency, colour in dB),
// both over one time axis in seconds.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace render
{
juce::Image drawPicture (const juce::AudioBuffer<float>& audio, double rate, const juce::String& title);

// Writes a PNG file; it appears only once complete. Returns an error message or "".
juce::String writePng (const juce::File& file, const juce::Image& image);
} // namespace render

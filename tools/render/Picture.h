#pragma once

// A picture of a render: the waveform on top, a spectrogram below (log frequency, colour in dB),
// both over one time axis in seconds. It is built as the audio streams past, a pixel column at a
// time, so its memory does not grow with the render's length.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <complex>
#include <vector>

namespace render
{
// Where the parts of the picture lie.
struct PictureLayout
{
    juce::Rectangle<int> bounds, waveform, spectrogram;
};
PictureLayout pictureLayout();

class Picture
{
public:
    // For a render of length samples of channels channels.
    Picture (juce::int64 length, int channels, double rate);

    // The next block of the render, in order.
    void add (const juce::AudioBuffer<float>& block);

    // Once the whole render has been added.
    juce::Image draw (const juce::String& title);

private:
    void finishColumns (juce::int64 available);
    void drawColumn (int x);

    const juce::int64 length;
    const int channels;
    const double rate;
    const int columns, size;

    // Waveform: the lowest and highest sample of channel 0 in each column.
    std::vector<juce::Range<float>> extremes;
    std::vector<bool> touched;
    int firstOpen = 0;

    // Spectrogram: the mono mix of the last size samples, the columns drawn so far.
    std::vector<double> history, window, edge;
    double windowSum = 0.0;
    juce::int64 position = 0;
    int nextColumn = 0;
    std::vector<std::complex<double>> frame;
    std::vector<float> level;
    juce::Image spectrum;
};

// Writes a PNG file; it appears only once complete. Returns an error message or "".
juce::String writePng (const juce::File& file, const juce::Image& image);
} // namespace render

/*
 * Builds a waveform and spectrogram image from audio that arrives block by block. add widens the
 * waveform range of each pixel column a block touches and mixes the samples into a ring of one FFT
 * frame. After each sample finishColumns checks whether the next spectrogram column has its frame,
 * and drawColumn windows, transforms and paints it into an image kept between calls. draw then
 * puts both parts, the axes and the colour bar on one canvas. Blocks must come in order and add up
 * to the length given to the constructor, because that length fixes which samples belong to which
 * column.
 */
#include "Picture.h"

#include <cmath>
#include <complex>
#include <vector>

namespace render
{
namespace
{
constexpr int width = 1400, height = 820;
// These margins hold the labels: frequencies reach 66 pixels left of the panels, the colour bar
// and its numbers 88 to the right, and the time axis 40 below. Smaller margins would cut the text
// off.
constexpr int left = 72, right = 104, top = 40, bottom = 46;
constexpr int waveHeight = 190, gap = 24;
constexpr float floorDb = -120.0f;

const juce::Colour background (0xff12161b), panel (0xff1a2027), grid (0x30ffffff), ink (0xffc8d0d8),
    waveColour (0xff5fd0c0);

// In-place radix-2 FFT; the size is a power of two.
void fft (std::vector<std::complex<double>>& a)
{
    // First the elements are put in bit-reversed order, which lets the passes below work in place.
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // Adds one to j from the top bit down, carrying towards the lower bits, so j is always i
        // with its bits reversed. For n = 8, i = 1, 2, 3 give j = 4, 2, 6.
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Each pair is met twice, once from either side; swapping only when i < j keeps the second
        // meeting from undoing the first.
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Each pass joins neighbouring transforms of length / 2 into ones of length.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi / (double) length;
        for (size_t k = 0; k < length / 2; ++k)
        {
            // The factor is computed afresh for each k, not by repeated multiplication, so
            // rounding errors don't build up; the inner loop then uses it in every group.
            const std::complex<double> w = std::polar (1.0, angle * (double) k);
            for (size_t i = k; i < n; i += length)
            {
                const auto u = a[i], v = a[i + length / 2] * w;
                a[i] = u + v;
                a[i + length / 2] = u - v;
            }
        }
    }
}

// Dark to bright through violet, red and orange: quiet parts stay dark.
juce::Colour heat (float t)
{
    static const juce::Colour stops[] = { juce::Colour (0xff000000), juce::Colour (0xff2a0a5e), juce::Colour (0xffb0246a),
                                          juce::Colour (0xfff5861f), juce::Colour (0xfffff7c0) };
    const float x = juce::jlimit (0.0f, 1.0f, t) * 4.0f;
    // At t = 1 x is 4, and the cap at 3 keeps stops[i + 1] inside the five colours. For t = 0.6, x
    // = 2.4 gives 40% of the way from the third stop to the fourth.
    const int i = std::min (3, (int) x);
    return stops[i].interpolatedWith (stops[i + 1], x - (float) i);
}

// A tick spacing of 1, 2 or 5 times a power of ten that leaves at least minimum between ticks.
double niceStep (double minimum)
{
    // minimum must be above zero for the logarithm. For 0.7 the power of ten is 0.1; 0.1, 0.2 and
    // 0.5 are too small, so the result is 1.
    double step = std::pow (10.0, std::floor (std::log10 (minimum)));
    for (const double factor : { 1.0, 2.0, 5.0, 10.0 })
        if (step * factor >= minimum)
            return step * factor;
    return step * 10.0;
}

juce::String frequencyText (double f)
{
    return f >= 1000.0 ? juce::String (f / 1000.0) + " kHz" : juce::String ((int) f) + " Hz";
}

// The rows' frequency edges, log-spaced from the top down, as fractional FFT bins.
std::vector<double> rowEdges (int rows, int size, double rate)
{
    // drawFrequencyAxis repeats these two limits; they must stay equal or the labels no longer
    // match the rows.
    const double lowest = 20.0, highest = std::min (20000.0, rate * 0.5);
    // One edge more than there are rows: row y lies between edge[y + 1] and edge[y], the higher
    // one. At 48 kHz with 4096 points the edges run from bin 1706.7 down to 1.7.
    std::vector<double> edge ((size_t) rows + 1);
    for (int y = 0; y <= rows; ++y)
        edge[(size_t) y] = lowest * std::pow (highest / lowest, 1.0 - (double) y / rows) * size / rate;
    return edge;
}

void drawWaveform (juce::Graphics& g, const std::vector<juce::Range<float>>& extremes, juce::Rectangle<int> area)
{
    g.setColour (panel);
    g.fillRect (area);
    const float middle = (float) area.getCentreY(), half = (float) area.getHeight() * 0.5f - 2.0f;
    g.setColour (grid);
    g.drawHorizontalLine ((int) middle, (float) area.getX(), (float) area.getRight());

    g.setColour (waveColour);
    for (size_t x = 0; x < extremes.size(); ++x)
    {
        const auto range = extremes[x];
        const float y1 = middle - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * half;
        const float y2 = middle - juce::jlimit (-1.0f, 1.0f, range.getStart()) * half;
        // At least one pixel tall, so silence still shows as a line.
        g.drawVerticalLine (area.getX() + (int) x, y1, std::max (y2, y1 + 1.0f));
    }

    g.setColour (ink);
    g.setFont (juce::FontOptions (13.0f));
    for (const auto& [value, text] : { std::pair { 1.0f, "+1" }, std::pair { 0.0f, "0" }, std::pair { -1.0f, "-1" } })
        g.drawText (text, area.getX() - 40, (int) (middle - value * half) - 8, 34, 16, juce::Justification::centredRight);
}

void drawFrequencyAxis (juce::Graphics& g, double rate, juce::Rectangle<int> area)
{
    const double lowest = 20.0, highest = std::min (20000.0, rate * 0.5);
    const int rows = area.getHeight();
    g.setFont (juce::FontOptions (13.0f));
    for (const double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // The list ascends, so nothing after this fits either. At a rate of 8000 the top is 4000
        // Hz and the last label is 2 kHz.
        if (f > highest)
            break;
        const int y = area.getY() + (int) std::lround ((1.0 - std::log (f / lowest) / std::log (highest / lowest)) * rows);
        g.setColour (grid);
        g.drawHorizontalLine (y, (float) area.getX(), (float) area.getRight());
        g.setColour (ink);
        g.drawText (frequencyText (f), area.getX() - 66, y - 8, 60, 16, juce::Justification::centredRight);
    }
}

void drawColourBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    for (int y = 0; y < area.getHeight(); ++y)
    {
        g.setColour (heat (1.0f - (float) y / (float) (area.getHeight() - 1)));
        g.drawHorizontalLine (area.getY() + y, (float) area.getX(), (float) area.getX() + 14.0f);
    }
    g.setColour (ink);
    g.setFont (juce::FontOptions (13.0f));
    for (int db = 0; db >= (int) floorDb; db -= 20)
    {
        const int y = area.getY() + (int) std::lround ((float) db / floorDb * (float) (area.getHeight() - 1));
        g.drawText (juce::String (db), area.getX() + 18, y - 8, 40, 16, juce::Justification::centredLeft);
    }
    g.drawText ("dBFS", area.getX() - 4, area.getY() - 20, 60, 16, juce::Justification::centredLeft);
}

void drawTimeAxis (juce::Graphics& g, double seconds, juce::Rectangle<int> wave, juce::Rectangle<int> spectrum)
{
    // An empty render has no time scale, and going on would take the logarithm of zero in niceStep
    // and divide by zero below.
    if (seconds <= 0.0)
        return;
    // Ticks stand at least 90 pixels apart. For 60 seconds over 1224 pixels the minimum is 4.4 s,
    // which becomes 5 s, or 102 pixels.
    const double step = niceStep (seconds * 90.0 / spectrum.getWidth());
    g.setFont (juce::FontOptions (13.0f));
    for (int i = 0; i * step <= seconds; ++i)
    {
        const double t = i * step;
        const int x = spectrum.getX() + (int) std::lround (t / seconds * spectrum.getWidth());
        g.setColour (grid);
        g.drawVerticalLine (x, (float) wave.getY(), (float) wave.getBottom());
        g.drawVerticalLine (x, (float) spectrum.getBottom(), (float) spectrum.getBottom() + 5.0f);
        g.setColour (ink);
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0), x - 30, spectrum.getBottom() + 6, 60, 16, juce::Justification::centred);
    }
    g.drawText ("time (s)", spectrum.getCentreX() - 60, spectrum.getBottom() + 24, 120, 16, juce::Justification::centred);
}
} // namespace

PictureLayout pictureLayout()
{
    // Both panels share their left edge and width, so one column number means the same moment in
    // each. The width comes to 1400 - 72 - 104 = 1224.
    const auto wave = juce::Rectangle<int> (left, top, width - left - right, waveHeight);
    return { { width, height }, wave,
             { left, wave.getBottom() + gap, wave.getWidth(), height - bottom - wave.getBottom() - gap } };
}

Picture::Picture (juce::int64 samples, int channelCount, double sampleRate)
    : length (samples), channels (channelCount), rate (sampleRate), columns (pictureLayout().waveform.getWidth()),
      size (juce::nextPowerOfTwo ((int) (sampleRate * 0.085))) // 4096 at 48 kHz: bass needs fine bins
{
    extremes.resize ((size_t) columns);
    touched.resize ((size_t) columns);
    history.resize ((size_t) size);
    window.resize ((size_t) size);
    // A Hann window that fades each frame to zero at its ends, which limits leakage between bins.
    // Its sum, half of size, is what drawColumn scales by.
    for (int i = 0; i < size; ++i)
        windowSum += window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size);
    const int rows = pictureLayout().spectrogram.getHeight();
    edge = rowEdges (rows, size, rate);
    frame.resize ((size_t) size);
    level.resize ((size_t) size / 2 + 1);
    // Not cleared, since finishColumns paints every column before draw uses the image.
    spectrum = juce::Image (juce::Image::RGB, columns, rows, false);
}

void Picture::add (const juce::AudioBuffer<float>& block)
{
    const juce::int64 start = position, end = position + block.getNumSamples();

    // Each waveform column spans [from, to), at least one sample even when there are fewer
    // samples than columns.
    const auto from = [this] (int x) { return (juce::int64) x * length / columns; };
    const auto to = [&] (int x) { return std::min (length, std::max (from (x) + 1, (juce::int64) (x + 1) * length / columns)); };
    // Starts at the first column still waiting for samples, so finished ones aren't visited again.
    // A block may cover part of a column or many columns.
    for (int x = firstOpen; x < columns && from (x) < end && block.getNumChannels() > 0; ++x)
    {
        const auto lo = std::max (from (x), start), hi = std::min (to (x), end);
        if (lo >= hi)
            continue;
        const auto range = block.findMinMax (0, (int) (lo - start), (int) (hi - lo));
        // The first range is stored as it is: joined with the default range of 0 to 0, a column
        // spanning 0.2 to 0.5 would wrongly reach down to 0.
        extremes[(size_t) x] = touched[(size_t) x] ? extremes[(size_t) x].getUnionWith (range) : range;
        touched[(size_t) x] = true;
    }
    while (firstOpen < columns && to (firstOpen) <= end)
        ++firstOpen;

    // A spectrogram column is drawn as soon as the last sample its frame needs has arrived.
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        double sum = 0.0;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            sum += block.getSample (ch, i);
        // The ring keeps just the newest size samples; each new one overwrites the oldest.
        history[(size_t) (position % size)] = sum / std::max (1, channels);
        // Called for each sample, not each block: when a full frame is complete the ring holds
        // exactly that frame, and one more sample would overwrite its first.
        finishColumns (++position);
    }
}

void Picture::finishColumns (juce::int64 available)
{
    for (; nextColumn < columns; ++nextColumn)
    {
        const juce::int64 centre = (juce::int64) ((nextColumn + 0.5) / columns * (double) length);
        // Centres never decrease with the column, so if this one must wait, so must the rest. Near
        // the end no further samples come, hence the limit to length. For 480000 samples at 48
        // kHz, column 0 has its centre at 196 and waits for 2244 samples.
        if (std::min (centre + size / 2, length) > available)
            return;
        drawColumn (nextColumn);
    }
}

void Picture::drawColumn (int x)
{
    // Must be the same centre as in finishColumns, or the ring would no longer hold the samples
    // read here.
    const juce::int64 centre = (juce::int64) ((x + 0.5) / columns * (double) length);
    for (int i = 0; i < size; ++i)
    {
        const juce::int64 s = centre - size / 2 + i;
        // Positions before the start or past the end of the render count as silence; the test also
        // keeps a negative s from becoming an index.
        frame[(size_t) i] = (s >= 0 && s < length ? history[(size_t) (s % size)] : 0.0) * window[(size_t) i];
    }
    fft (frame);
    // Real input gives a mirrored spectrum, so level keeps only the lower half and doubles it. A
    // sine of amplitude 1 centred on a bin gives windowSum / 2, which becomes 1.
    for (size_t k = 0; k < level.size(); ++k)
        level[k] = (float) (2.0 * std::abs (frame[k]) / windowSum); // a full-scale sine reads 0 dB

    juce::Image::BitmapData pixels (spectrum, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < spectrum.getHeight(); ++y)
    {
        const double low = edge[(size_t) y + 1], high = edge[(size_t) y];
        float magnitude = 0.0f;
        if (high - low < 1.0) // finer than the bins: interpolate between the two nearest
        {
            // The limit keeps k + 1 inside level. At 48 kHz the rows below roughly 900 Hz take
            // this branch; higher rows span at least one bin, so the loop in the other branch
            // always finds one.
            const double bin = std::min ((low + high) * 0.5, (double) level.size() - 2.0);
            const auto k = (size_t) bin;
            magnitude = juce::jmap ((float) (bin - (double) k), level[k], level[k + 1]);
        }
        else // coarser than the bins: keep the loudest, so narrow partials stay visible
            for (auto k = (size_t) std::ceil (low); k <= (size_t) high && k < level.size(); ++k)
                magnitude = std::max (magnitude, level[k]);

        // Silence reads floorDb instead of minus infinity. The colour scale runs from there to 0
        // dB, so -60 dB gives 0.5, the middle colour.
        const float db = juce::Decibels::gainToDecibels (magnitude, floorDb);
        pixels.setPixelColour (x, y, heat ((db - floorDb) / -floorDb));
    }
}

juce::Image Picture::draw (const juce::String& title)
{
    // After a full render nothing is left to do here; with a length of zero add may never have
    // run, and this paints the columns as silence.
    finishColumns (length);
    const auto layout = pictureLayout();
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (ink);
    g.setFont (juce::FontOptions (15.0f, juce::Font::bold));
    g.drawText (title, left, 8, layout.waveform.getWidth(), 22, juce::Justification::centredLeft);

    drawWaveform (g, length > 0 && channels > 0 ? extremes : std::vector<juce::Range<float>>(), layout.waveform);
    // The image goes down before the axes, because the frequency grid lines lie over it.
    g.drawImageAt (spectrum, layout.spectrogram.getX(), layout.spectrogram.getY());
    drawFrequencyAxis (g, rate, layout.spectrogram);
    drawColourBar (g, { layout.spectrogram.getRight() + 30, layout.spectrogram.getY(), 60, layout.spectrogram.getHeight() });
    drawTimeAxis (g, (double) length / rate, layout.waveform, layout.spectrogram);
    return image;
}

juce::String writePng (const juce::File& file, const juce::Image& image)
{
    // The picture is written to a temporary file first, so a failed write leaves an existing
    // target as it was. The temporary file is deleted when this object goes out of scope.
    juce::TemporaryFile temporary (file);
    {
        // The inner block closes the stream, which flushes its buffer, before the file is moved
        // over the target.
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return "cannot write " + file.getFullPathName();
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot write " + file.getFullPathName();
    return {};
}
} // namespace render

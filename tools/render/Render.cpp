#include "Render.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{
// Seconds from ticks under a file's tempo map: the arithmetic of JUCE's MidiFile conversion, so
// that every event lands where it always did, but walked once for times given in order rather
// than from the start for every event (a long file with many tempo changes took quadratic time).
class TempoMap
{
public:
    TempoMap (const juce::MidiFile& midi, short timeFormat) : format (timeFormat)
    {
        // Tempo changes, then time signatures, in track order: the order JUCE's map has at one time.
        for (const auto match : { &juce::MidiMessage::isTempoMetaEvent, &juce::MidiMessage::isTimeSignatureMetaEvent })
            for (int t = 0; t < midi.getNumTracks(); ++t)
                for (const auto* holder : *midi.getTrack (t))
                    if ((holder->message.*match)())
                        changes.push_back (&holder->message);
        std::stable_sort (changes.begin(), changes.end(),
                          [] (auto* a, auto* b) { return a->getTimeStamp() < b->getTimeStamp(); });
        tickLength = 1.0 / (format & 0x7fff);
        secondsPerTick = 0.5 * tickLength;
    }

    // Times must come in order.
    double seconds (double ticks)
    {
        if (format < 0) // SMPTE: frames per second × ticks per frame
            return ticks / (-(format >> 8) * (format & 0xff));

        for (; next < changes.size(); ++next)
        {
            const double time = changes[next]->getTimeStamp();
            if (time >= ticks)
                break;
            corrected += (time - last) * secondsPerTick;
            last = time;
            follow (*changes[next]);
            for (; next + 1 < changes.size() && juce::approximatelyEqual (changes[next + 1]->getTimeStamp(), time); ++next)
                follow (*changes[next + 1]);
        }
        return corrected + (ticks - last) * secondsPerTick;
    }

private:
    void follow (const juce::MidiMessage& change)
    {
        if (change.isTempoMetaEvent())
            secondsPerTick = tickLength * change.getTempoSecondsPerQuarterNote();
    }

    const short format;
    std::vector<const juce::MidiMessage*> changes;
    size_t next = 0;
    double tickLength, secondsPerTick, corrected = 0.0, last = 0.0;
};

// Beyond any length a render may have, and far inside a 64-bit sample count.
constexpr double latestSample = 1.0e18;
} // namespace

juce::String readMidi (juce::InputStream& bytes, const juce::String& name, juce::MidiMessageSequence& result)
{
    // Unmatched note-ons stay unmatched: the file is played as written.
    juce::MidiFile midi;
    if (! midi.readFrom (bytes, false))
        return name + " is not a Standard MIDI File";
    const short format = midi.getTimeFormat();
    if (format == 0 || (format < 0 && (format & 0xff) == 0))
        return name + " has no valid time division";
    // JUCE reads a tempo's three bytes whatever the event's length: past a shorter one it would read
    // whatever memory follows, and the file would play at a different speed from run to run.
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (holder->message.isTempoMetaEvent() && holder->message.getMetaEventLength() != 3)
                return name + " has a tempo change that is not three bytes long";

    // Every track and channel, in track order; then in time order, keeping that order at one time.
    struct Event
    {
        const juce::MidiMessage* message;
        double seconds;
    };
    std::vector<Event> events;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (! holder->message.isMetaEvent() && ! holder->message.isSysEx())
                events.push_back ({ &holder->message, 0.0 });

    std::vector<Event*> byTicks;
    for (auto& e : events)
        byTicks.push_back (&e);
    std::stable_sort (byTicks.begin(), byTicks.end(),
                      [] (auto* a, auto* b) { return a->message->getTimeStamp() < b->message->getTimeStamp(); });
    TempoMap tempo (midi, format);
    for (auto* e : byTicks)
        e->seconds = tempo.seconds (e->message->getTimeStamp());
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.seconds < b.seconds; });

    result.clear();
    for (const auto& e : events)
    {
        juce::MidiMessage message (*e.message);
        message.setTimeStamp (e.seconds);
        result.addEvent (std::move (message)); // lands at the end: the events are in order
    }
    return {};
}

juce::String readMidiFile (const juce::File& file, juce::MidiMessageSequence& result)
{
    if (! file.existsAsFile())
        return "cannot read MIDI file " + file.getFullPathName() + ": no such file";

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return "cannot read MIDI file " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
    return readMidi (stream, file.getFullPathName(), result);
}

Score placeEvents (const juce::MidiMessageSequence& seconds, double rate)
{
    Score score;
    score.events.reserve ((size_t) seconds.getNumEvents());
    for (const auto* holder : seconds)
    {
        const auto sample = (juce::int64) std::llround (std::min (holder->message.getTimeStamp() * rate, latestSample));
        score.events.push_back ({ sample, holder->message });
        score.lastEventSample = std::max (score.lastEventSample, sample);
    }
    return score;
}

juce::int64 renderLength (const Score& score, const Settings& settings)
{
    return score.lastEventSample + (juce::int64) std::llround (settings.tailSeconds * settings.rate);
}

bool render (juce::AudioProcessor& processor, const Score& score, const Settings& settings, const BlockSink& sink)
{
    const auto length = renderLength (score, settings);
    const int outputs = processor.getMainBusNumOutputChannels();
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (settings.rate, settings.block);
    processor.prepareToPlay (settings.rate, settings.block);

    juce::AudioBuffer<float> block (channels, settings.block);
    juce::MidiBuffer midi;
    size_t next = 0;
    bool complete = true;

    for (juce::int64 start = 0; start < length && complete; start += settings.block)
    {
        const int count = (int) std::min ((juce::int64) settings.block, length - start);
        midi.clear();
        for (; next < score.events.size() && score.events[next].sample < start + count; ++next)
            midi.addEvent (score.events[next].message, (int) (score.events[next].sample - start));

        block.setSize (channels, count, false, false, true);
        block.clear();
        processor.processBlock (block, midi);
        complete = sink (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), outputs, count));
    }

    processor.releaseResources();
    return complete;
}

juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const Score& score, const Settings& settings)
{
    juce::AudioBuffer<float> result (processor.getMainBusNumOutputChannels(), (int) renderLength (score, settings));
    int done = 0;
    render (processor, score, settings, [&] (const juce::AudioBuffer<float>& block)
    {
        for (int ch = 0; ch < result.getNumChannels(); ++ch)
            result.copyFrom (ch, done, block, ch, 0, block.getNumSamples());
        done += block.getNumSamples();
        return true;
    });
    return result;
}

juce::int64 wavSize (juce::int64 frames, int channels, int bits)
{
    // JUCE's writer gives every file the same 104-byte header, room for the RF64 one included.
    const juce::int64 data = frames * channels * (bits / 8);
    return 104 + data + (data & 1);
}

WavStream::WavStream (const juce::File& file, double rate, int channels, int bits)
    : target (file), temporary (file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
    {
        problem = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return;
    }
    writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        problem = "cannot write a " + juce::String (bits) + "-bit WAV file";
    else
        stream.release(); // the writer owns it now
}

bool WavStream::write (const juce::AudioBuffer<float>& block)
{
    if (writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
        return true;
    if (problem.isEmpty())
        problem = "cannot write " + target.getFullPathName();
    return false;
}

juce::String WavStream::commit()
{
    if (problem.isNotEmpty())
        return problem;
    writer.reset(); // writes the header
    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot write " + target.getFullPathName();
    return {};
}

juce::String readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return "cannot read WAV file " + file.getFullPathName();

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    rate = reader->sampleRate;
    return {};
}
} // namespace render

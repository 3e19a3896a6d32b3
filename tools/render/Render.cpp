#include "Render.h"

#include <cmath>

namespace render
{
juce::String readMidiFile (const juce::File& file, juce::MidiMessageSequence& result)
{
    if (! file.existsAsFile())
        return "cannot read MIDI file " + file.getFullPathName() + ": no such file";

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return "cannot read MIDI file " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();

    // Unmatched note-ons stay unmatched: the file is played as written.
    juce::MidiFile midi;
    if (! midi.readFrom (stream, false))
        return file.getFullPathName() + " is not a Standard MIDI File";

    midi.convertTimestampTicksToSeconds();
    result.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (! holder->message.isMetaEvent() && ! holder->message.isSysEx())
                result.addEvent (holder->message); // after any event already at the same time
    return {};
}

Score placeEvents (const juce::MidiMessageSequence& seconds, double rate)
{
    Score score;
    for (const auto* holder : seconds)
    {
        const auto sample = (juce::int64) std::llround (holder->message.getTimeStamp() * rate);
        score.events.push_back ({ sample, holder->message });
        score.lastEventSample = std::max (score.lastEventSample, sample);
    }
    return score;
}

juce::int64 renderLength (const Score& score, const Settings& settings)
{
    return score.lastEventSample + (juce::int64) std::llround (settings.tailSeconds * settings.rate);
}

juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const Score& score,
                                 const Settings& settings, const std::function<void (double)>& progress)
{
    const auto length = (int) renderLength (score, settings);
    const int outputs = processor.getMainBusNumOutputChannels();
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (settings.rate, settings.block);
    processor.prepareToPlay (settings.rate, settings.block);

    juce::AudioBuffer<float> result (outputs, length);
    juce::AudioBuffer<float> block (channels, settings.block);
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0; start < length; start += settings.block)
    {
        const int count = std::min (settings.block, length - start);
        midi.clear();
        for (; next < score.events.size() && score.events[next].sample < start + count; ++next)
            midi.addEvent (score.events[next].message, (int) (score.events[next].sample - start));

        block.setSize (channels, count, false, false, true);
        block.clear();
        processor.processBlock (block, midi);

        for (int ch = 0; ch < outputs; ++ch)
            result.copyFrom (ch, start, block, ch, 0, count);
        if (progress)
            progress ((double) (start + count) / length);
    }

    processor.releaseResources();
    return result;
}

juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    // Written beside the target and moved over it at the end: no half-written file is left.
    juce::TemporaryFile temporary (file);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
        return "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return "cannot write a " + juce::String (bits) + "-bit WAV file";
    stream.release(); // the writer owns it now

    const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        return "cannot write " + file.getFullPathName();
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

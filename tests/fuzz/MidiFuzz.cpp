/*
 * Feeds arbitrary bytes to the MIDI reader and aborts when a result breaks a rule. An input that
 * is read without an error is placed on the sample grid at three rates, where order, position,
 * content and length are checked. Small inputs are then compared with JUCE's own reading of the
 * same bytes. midiSeeds supplies valid files to start from, covering tempo changes, several tracks
 * and different time divisions.
 */
#include "MidiFuzz.h"

#include "Render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Aborting is what makes the fuzzer keep the input as a failure. An index of -1 marks a rule about
// the whole score instead of one event.
[[noreturn]] void fail (const char* rule, long long index)
{
    std::fprintf (stderr, "MIDI fuzz: %s (event %lld)\n", rule, index);
    std::fflush (stderr);
    std::abort();
}

// Seconds from JUCE's own conversion, in the order JUCE's sequences keep.
juce::MidiMessageSequence juceTimes (const std::uint8_t* data, std::size_t size)
{
    // The stream reads the caller's bytes in place. Passing false to readFrom stops JUCE from
    // adding note-offs, which would upset the event count; tempo events are dropped only after the
    // conversion that needs them.
    juce::MemoryInputStream bytes (data, size, false);
    juce::MidiFile midi;
    midi.readFrom (bytes, false);
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence result;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (! holder->message.isMetaEvent() && ! holder->message.isSysEx())
                result.addEvent (holder->message);
    return result;
}

juce::MemoryBlock bytesOf (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out);
    return out.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream bytes (data, size, false);
    juce::MidiMessageSequence sequence;
    // A non-empty result is an error message: rejecting malformed input is a valid outcome, so
    // there is nothing to check.
    if (render::readMidi (bytes, "input", sequence).isNotEmpty())
        return 0;

    for (const double rate : { 8000.0, 48000.0, 768000.0 })
    {
        const auto score = render::placeEvents (sequence, rate);
        if (score.events.size() != (size_t) sequence.getNumEvents())
            fail ("an event was lost", -1);
        // Starting at 0 also catches a negative first sample. After the loop it holds the last
        // event's sample, or 0 for an empty score.
        juce::int64 previous = 0;
        for (size_t i = 0; i < score.events.size(); ++i)
        {
            if (score.events[i].sample < previous)
                fail ("events out of order on the sample grid", (long long) i);
            previous = score.events[i].sample;
            // Each event at the sample nearest its time (within a day's render, where that is exact).
            const auto& message = sequence.getEventPointer ((int) i)->message;
            // Halves round up: 2.5 must land on sample 3. The limit is tested first, so a huge
            // time is not converted to an integer it would overflow.
            const double exact = message.getTimeStamp() * rate;
            if (exact < 86400.0 * 768000.0 && score.events[i].sample != (juce::int64) std::floor (exact + 0.5))
                fail ("an event off the sample nearest its time", (long long) i);
            if (score.events[i].message.getRawDataSize() != message.getRawDataSize()
                || std::memcmp (score.events[i].message.getRawData(), message.getRawData(), (size_t) message.getRawDataSize()) != 0)
                fail ("an event placed other than the one read", (long long) i);
        }
        if (score.lastEventSample != previous)
            fail ("the last event's sample is not the score's end", -1);
        render::Settings settings;
        settings.rate = rate;
        settings.tailSeconds = 3600.0;
        if (render::renderLength (score, settings) < score.lastEventSample)
            fail ("the render ends before its last event", -1);
    }

    // JUCE's conversion takes time that grows with events × tempo changes: small files only.
    if (sequence.getNumEvents() <= 512)
    {
        const auto expected = juceTimes (data, size);
        // Equal counts are established first, so that index i exists in both sequences.
        if (expected.getNumEvents() != sequence.getNumEvents())
            fail ("a different number of events than JUCE's reading", -1);
        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& a = sequence.getEventPointer (i)->message;
            const auto& b = expected.getEventPointer (i)->message;
            const double ta = a.getTimeStamp(), tb = b.getTimeStamp();
            // Compares the bits, so a difference in the last binary place counts, as would 0.0
            // against -0.0.
            if (std::memcmp (&ta, &tb, sizeof ta) != 0)
                fail ("a time other than JUCE's conversion gives", i);
            if (a.getRawDataSize() != b.getRawDataSize() || std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) != 0)
                fail ("an event other than JUCE's reading gives", i);
        }
    }
    return 0;
}

std::vector<juce::MemoryBlock> midiSeeds()
{
    std::vector<juce::MemoryBlock> seeds;
    juce::MemoryBlock demo;
    if (juce::File (ONDREL_DEMO).loadFileAsData (demo))
        seeds.push_back (demo);

    // Tempo changes on a track of their own, notes on two others and channels 1, 10 and 16.
    juce::MidiMessageSequence tempo, first, second;
    // At 480 ticks a quarter, tick 960 falls at 1 s, tick 1440 at 2 s and tick 1680 at 2.125 s.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (7, 8), 1440);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 1440);
    first.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 0);
    first.addEvent (juce::MidiMessage::noteOff (1, 40), 480);
    // Shares tick 480 with the note-off before it, so the order of simultaneous events matters.
    first.addEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 90), 480);
    first.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 500);
    first.addEvent (juce::MidiMessage::noteOff (1, 41), 2000);
    // Tick 1200, at 1.5 s, falls between events of the first track, so the tracks have to be
    // interleaved.
    second.addEvent (juce::MidiMessage::noteOn (10, 42, (juce::uint8) 90), 1200);
    second.addEvent (juce::MidiMessage::pitchWheel (16, 0), 1680);
    second.addEvent (juce::MidiMessage::allNotesOff (16), 1700);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (const auto* track : { &tempo, &first, &second })
        midi.addTrack (*track);
    seeds.push_back (bytesOf (midi));
    // SMPTE time, 25 frames of 40 ticks a second: the division's high byte is -25. (JUCE's
    // setSmpteTimeFormat would shift a negative number left.)
    midi.setTicksPerQuarterNote (-25 * 256 + 40);
    // At 25 * 40 = 1000 ticks a second the tempo events have no effect: tick 1200 is at 1.2 s.
    seeds.push_back (bytesOf (midi));
    midi.setTicksPerQuarterNote (1);
    // With one tick a quarter the same ticks spread over minutes: tick 960 is at 480 s and tick
    // 2000 at 1100 s.
    seeds.push_back (bytesOf (midi));
    return seeds;
}

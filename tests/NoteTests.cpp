/*
 * Plays MIDI events into a processor and then reads the engine's state, and in places the audio,
 * to check how one voice answers keys, pedal, pitch wheel and malformed input. Host wraps the
 * processor: a test sets parameters, calls block with events at sample positions, and looks at
 * voice() or the returned buffer. State carries over from one block to the next, so the order of
 * calls is part of each test, and independent cases build a new Host.
 */
#include "Plugin.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace
{
using juce::MidiMessage;

// A prepared processor driven one block at a time, as a host drives it.
struct Host
{
    Processor p;
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;

    Host() { p.prepareToPlay (48000.0, 64); }

    // Takes the value in the parameter's own units and converts it to the 0 to 1 range that
    // setValueNotifyingHost expects. The ID must exist, as the pointer is used unchecked.
    void set (const char* id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Processes one block with the given events, each at its sample position.
    const juce::AudioBuffer<float>& block (std::initializer_list<std::pair<MidiMessage, int>> events = {}, int samples = 64)
    {
        // Resizes without keeping the old samples, and reuses the allocation where it is big
        // enough. The returned reference is to this same buffer, so the next call to block
        // overwrites what a test is still holding.
        buffer.setSize (2, samples, false, false, true);
        // Without this, the events of the previous block would be played again.
        midi.clear();
        for (const auto& [message, position] : events)
            midi.addEvent (message, position);
        p.processBlock (buffer, midi);
        return buffer;
    }

    // A live view of the engine: values read through it change with the next block, so a test that
    // needs the earlier state has to copy it.
    const ondrel::Engine& voice() const { return p.engine; }
};

// The uint8 type matters: it selects the overload taking a MIDI velocity byte, not the one taking
// a float from 0 to 1.
MidiMessage on (int key, juce::uint8 velocity = 100) { return MidiMessage::noteOn (1, key, velocity); }
MidiMessage off (int key) { return MidiMessage::noteOff (1, key); }
MidiMessage pedal (int value) { return MidiMessage::controllerEvent (1, 64, value); }
// Builds a message from bytes as given, for events the named factories are not meant to make, such
// as key 0xC8 (200).
MidiMessage raw (juce::uint8 a, juce::uint8 b, juce::uint8 c) { return MidiMessage (a, b, c); }

constexpr int C = 48, D = 50, E = 52;

// What the voice does after a sequence of key and pedal events (each in its own block).
struct Scenario
{
    const char* name;
    std::vector<MidiMessage> events;
    int expectedNote;     // -1: releasing
    // The note the pitch is heading for. It outlives the key: after C is pressed and released, the
    // note is -1 but the target is still C.
    double expectedTarget;
};
} // namespace

TEST (NoteHandling, LastNotePriorityWithPedal)
{
    // The pedal cases hinge on which keys are physically down when it rises. With C and E pressed
    // and E let go, pedal up returns to C if C is still down; if C was let go as well, the voice
    // releases and its target stays at E.
    const Scenario scenarios[] = {
        { "C then E while C held: E", { on (C), on (E) }, E, E },
        { "let go of E: back to C", { on (C), on (E), off (E) }, C, C },
        { "let go of C too: release", { on (C), on (E), off (E), off (C) }, -1, C },
        { "C then E, C let go first: E keeps sounding", { on (C), on (E), off (C) }, E, E },
        { "then E let go: release", { on (C), on (E), off (C), off (E) }, -1, E },
        { "C D E, let go of E: D, the newest still held", { on (C), on (D), on (E), off (E) }, D, D },
        { "pedal holds a released key", { pedal (127), on (C), off (C) }, C, C },
        { "pedal, C released, E: legato to E", { pedal (127), on (C), off (C), on (E) }, E, E },
        { "pedal, C, E released, pedal up, no key: release", { pedal (127), on (C), off (C), on (E), off (E), pedal (0) }, -1, E },
        { "pedal, C, E, E released: E sustained", { pedal (127), on (C), on (E), off (E) }, E, E },
        { "then pedal up with C held: back to C", { pedal (127), on (C), on (E), off (E), pedal (0) }, C, C },
        { "same with C let go too: release", { pedal (127), on (C), on (E), off (E), off (C), pedal (0) }, -1, E },
        { "pedal value 63 counts as up", { pedal (64), on (C), off (C), pedal (63) }, -1, C },
        { "note-on with velocity 0 is a note-off", { on (C), raw (0x90, C, 0) }, -1, C },
        { "other channels act on the same voice", { MidiMessage::noteOn (5, C, 0.5f), MidiMessage::noteOff (16, C) }, -1, C },
        { "All Notes Off keeps the pedal: a later key is held by it",
          { pedal (127), on (C), MidiMessage::allNotesOff (1), on (E), off (E) }, E, E },
        { "All Sound Off forgets the pedal", { pedal (127), on (C), MidiMessage::allSoundOff (1), on (E), off (E) }, -1, E },
        { "key number above 127 is ignored", { on (C), raw (0x90, 0xC8, 100) }, C, C },
        { "note-off above 127 is ignored", { on (C), raw (0x80, 0xC8, 0) }, C, C },
        { "program change and mod wheel are ignored",
          { on (C), MidiMessage::programChange (1, 5), MidiMessage::controllerEvent (1, 1, 127) }, C, C },
    };

    for (const auto& s : scenarios)
    {
        // A new host for each scenario, so that no held key or pedal leaks into the next.
        Host host;
        for (const auto& event : s.events)
            host.block ({ { event, 0 } });
        EXPECT_EQ (s.expectedNote, host.voice().currentNote) << s.name;
        EXPECT_EQ (s.expectedTarget, host.voice().targetNote) << s.name;
    }
}

TEST (NoteHandling, FreshNotesRestartLegatoNotesContinue)
{
    Host host;
    host.set ("glide", 0.0f);
    // Long enough for the amplitude envelope to fall below 1, so that a restart would show as a
    // rise.
    host.block ({ { on (C, 127), 0 } }, 256);
    const double envelopeBefore = host.voice().ampEnv;
    EXPECT_FLOAT_EQ (1.0f, (float) host.voice().velocity);
    EXPECT_LT (envelopeBefore, 1.0);

    // A legato note, and a repeated note-on of the sounding key: no restart, velocity kept.
    for (const int key : { E, E })
    {
        // Velocity 10 would read as about 0.08 if it were taken; the voice must stay at the 1.0 of
        // the first note.
        host.block ({ { on (key, 10), 0 } }, 1);
        EXPECT_LT (host.voice().ampEnv, envelopeBefore) << key;
        EXPECT_FLOAT_EQ (1.0f, (float) host.voice().velocity) << key;
        EXPECT_EQ (1.0, host.voice().fadePos) << key;
        EXPECT_EQ (key, host.voice().pitchNote) << "no glide: the pitch jumps";
    }

    // From a releasing voice, a note-on is fresh: envelopes at 1 and a fade from the last output.
    host.block ({ { off (E), 0 }, { off (C), 0 } }, 64);
    // No sample is rendered after the note-on, so the envelopes and the fade can be compared with
    // their exact starting values.
    host.block ({ { on (D, 64), 64 } }, 64); // applied after the block's last sample
    EXPECT_EQ (1.0, host.voice().ampEnv);
    EXPECT_EQ (1.0, host.voice().filterEnv);
    // Makes the next check meaningful: with a silent voice, fadeFrom could match simply by being
    // zero.
    EXPECT_NE (0.0, host.voice().lastOutput);
    EXPECT_EQ (host.voice().lastOutput, host.voice().fadeFrom);
    EXPECT_EQ (0.0, host.voice().fadePos);
    EXPECT_FLOAT_EQ (64.0f / 127.0f, (float) host.voice().velocity);
    EXPECT_EQ (D, host.voice().pitchNote);
}

TEST (NoteHandling, LegatoGlidesWhenGlideIsSet)
{
    Host host;
    host.set ("glide", 100.0f);
    host.block ({ { on (C), 0 } });
    EXPECT_EQ (C, host.voice().pitchNote) << "no glide into a fresh note";
    // 48 samples are 1 ms at 48 kHz, a small part of the 100 ms glide, so the pitch must be
    // strictly between the two keys.
    host.block ({ { on (E), 0 } }, 48);
    EXPECT_GT (host.voice().pitchNote, C);
    EXPECT_LT (host.voice().pitchNote, E);
}

TEST (NoteHandling, PitchWheel)
{
    struct Case { int value; double bend; };
    // The expected bend is (value - 8192) / 8192, so the top of the wheel stops just short of 1.
    // Dividing by a power of two is exact, which allows EXPECT_EQ.
    for (const auto& c : { Case { 0, -1.0 }, Case { 8192, 0.0 }, Case { 16383, 8191.0 / 8192.0 }, Case { 4096, -0.5 } })
    {
        Host host;
        host.block ({ { MidiMessage::pitchWheel (1, c.value), 0 } });
        EXPECT_EQ (c.bend, host.voice().bend) << c.value;
    }
}

TEST (NoteHandling, AllNotesOffSilencesAtOnceAndKeepsPitchAndPressMemory)
{
    Host host;
    host.block ({ { on (C), 0 }, { on (E), 0 } });
    // Sent on channel 3 although the notes came on channel 1: the event has to work across
    // channels.
    const auto& out = host.block ({ { MidiMessage::allNotesOff (3), 10 } });
    EXPECT_EQ (-1, host.voice().currentNote);
    EXPECT_EQ (0.0, host.voice().ampEnv);
    EXPECT_EQ (0.0, host.voice().filterEnv);
    EXPECT_FALSE (host.voice().held[C]);
    EXPECT_EQ (2u, host.voice().pressCounter);
    EXPECT_EQ (E, host.voice().targetNote);
    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < 10; ++i)
        before = std::max (before, std::abs (out.getSample (0, i)));
    // Starts ten samples after the event, leaving the filters time to settle.
    for (int i = 20; i < 64; ++i)
        after = std::max (after, std::abs (out.getSample (0, i)));
    // Only the decimation filters' and DC blocker's short tails remain after the event.
    EXPECT_GT (before, 0.01f);
    // The limit is relative to the level before the event, so it does not depend on how loud the
    // default program is.
    EXPECT_LT (after, before * 0.05f);
}

TEST (NoteHandling, EventsTakeEffectAtTheirSamplePosition)
{
    // firstSounding is the index of the first nonzero sample, or -1 when the whole block is
    // silent.
    struct Case { const char* name; int position, samples, firstSounding; };
    const Case cases[] = {
        { "inside the block", 20, 64, 20 },
        { "at the start", 0, 64, 0 },
        { "negative position acts at the start", -5, 64, 0 },
        { "past the end acts after the last sample", 100, 64, -1 },
    };
    for (const auto& c : cases)
    {
        Host host;
        const auto& out = host.block ({ { on (69), c.position } }, c.samples);
        int first = -1;
        for (int i = 0; i < c.samples && first < 0; ++i)
            if (std::abs (out.getSample (0, i)) > 0.0f)
                first = i;
        EXPECT_EQ (c.firstSounding, first) << c.name;
        // Checked even where the block is silent, to show that a late event is applied and not
        // dropped.
        EXPECT_EQ (69, host.voice().currentNote) << c.name;
    }

    // Two events at one position apply in buffer order with no sample between them.
    struct Order { const char* name; MidiMessage first, second; int expectedNote; };
    for (const auto& o : { Order { "on then off: releasing", on (69), off (69), -1 }, Order { "off then on: playing", off (69), on (69), 69 } })
    {
        Host host;
        const auto& out = host.block ({ { o.first, 10 }, { o.second, 10 } });
        EXPECT_EQ (o.expectedNote, host.voice().currentNote) << o.name;
        // One press in either order: a note-off for a key that is not down must not count.
        EXPECT_EQ (1u, host.voice().pressCounter) << o.name;
        EXPECT_EQ (0.0f, out.getSample (0, 9)) << o.name;
        // Holds for both orders, since a note released at once still sounds through its release.
        EXPECT_NE (0.0f, out.getSample (0, 11)) << o.name;
    }
}

TEST (NoteHandling, MalformedEventsAreIgnored)
{
    Host host;
    host.block ({ { on (C), 0 } });
    // A copy, not a reference, which would follow the engine and compare it with itself.
    const ondrel::Engine before = host.voice();

    // A note-on that ends before its velocity byte.
    const juce::uint8 truncated[] = { 0x90, 0x40 };
    // The last byte has its top bit set, which marks a status byte and cannot be a velocity.
    const juce::uint8 dataByteTooHigh[] = { 0x90, 0x40, 0x90 };
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0xf7 };
    // Read as they stand, these would play key 192, bend fully up and hold the pedal.
    const juce::uint8 keyTooHigh[] = { 0x90, 0xc0, 0x40 };
    const juce::uint8 bendTooHigh[] = { 0xe0, 0x00, 0xff };
    const juce::uint8 pedalTooHigh[] = { 0xb0, 0x40, 0xff };
    const std::pair<const juce::uint8*, int> events[] = {
        { truncated, 2 }, { dataByteTooHigh, 3 }, { sysex, (int) sizeof sysex },
        { keyTooHigh, 3 }, { bendTooHigh, 3 }, { pedalTooHigh, 3 },
    };
    juce::AudioBuffer<float> buffer (2, 16);
    for (const auto& [bytes, size] : events)
    {
        juce::MidiBuffer midi;
        midi.addEvent (bytes, size, 0);
        host.p.processBlock (buffer, midi);
        EXPECT_EQ (before.currentNote, host.voice().currentNote) << (int) bytes[0];
        // Catches a press that leaves the current note unchanged.
        EXPECT_EQ (before.pressCounter, host.voice().pressCounter) << (int) bytes[0];
        EXPECT_EQ (before.bend, host.voice().bend) << (int) bytes[0];
        EXPECT_EQ (before.sustainDown, host.voice().sustainDown) << (int) bytes[0];
    }
}

TEST (NoteHandling, OnScreenKeyboardNotesAreMergedIntoTheBlock)
{
    Host host;
    // Must come before the block, which is given no events of its own: the note can only reach the
    // voice through the keyboard state.
    host.p.keyboardState.noteOn (1, 57, 0.5f);
    host.block();
    EXPECT_EQ (57, host.voice().currentNote);
    EXPECT_FLOAT_EQ (64.0f / 127.0f, (float) host.voice().velocity); // 0.5 as a MIDI byte

    // Incoming notes show on the keyboard state.
    host.block ({ { on (60), 0 } });
    EXPECT_TRUE (host.p.keyboardState.isNoteOn (1, 60));
}

/*
 * Pins down how a Processor looks and behaves to a host: identity, buses, parameter table,
 * programs and rendered blocks. The plug-in's own tables (ids, names, presets) are compared with
 * separately written ones in the expected namespace, so a change to either side shows up as a
 * failure. Parameter values are read both through the parameter object and through the raw atomics
 * in rawParams. The rendering tests also look directly into the engine's state, and they call
 * prepareToPlay before processBlock. No Processor is shared between tests.
 */
#include "Expectations.h"
#include "Plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Adds the prime character U+2032 by code point, which keeps the source plain ASCII. An ordinary
// apostrophe would not compare equal to it.
juce::String prime (const char* footage) { return juce::String (footage) + juce::String::charToString ((juce::juce_wchar) 0x2032); }

// The index must lie within the ids table, and its id must be registered: getParameter returns
// null for an unknown id, and the result is dereferenced unchecked.
juce::RangedAudioParameter& parameter (Processor& p, int index) { return *p.parameters.getParameter (ids[index]); }

// Reads the host-side normalised value and maps it back to real units, a different route from the
// atomics in rawParams.
float valueOf (Processor& p, int index)
{
    auto& param = parameter (p, index);
    return param.convertFrom0to1 (param.getValue());
}

juce::AudioProcessor::BusesLayout outputLayout (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (set);
    return layout;
}

// Keeps only the indices, in order of arrival. Duplicates stay in the list, so repeated
// notifications can be counted.
struct ChangeRecorder final : juce::AudioProcessorListener
{
    std::vector<int> indices;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (Processor, IdentityAndBuses)
{
    Processor p;
    EXPECT_EQ (juce::String ("Ondrel"), p.getName());
    EXPECT_EQ (0.01, p.getTailLengthSeconds());
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (0, p.getTotalNumInputChannels());
    ASSERT_EQ (1, p.getBusCount (false));
    EXPECT_EQ (juce::String ("Output"), p.getBus (false, 0)->getName());
    EXPECT_EQ (juce::AudioChannelSet::stereo(), p.getBus (false, 0)->getDefaultLayout());
    EXPECT_EQ (0, p.getLatencySamples());

    EXPECT_EQ (0, p.getCurrentProgram());
    EXPECT_EQ (0.0f, p.outputPeak.load());
    EXPECT_FALSE (p.panicRequested.load());
    for (size_t i = 0; i < p.rawParams.size(); ++i)
        EXPECT_NE (nullptr, p.rawParams[i]) << ids[i];
}

TEST (Processor, AcceptsOnlyMonoOrStereoOutput)
{
    struct Case { const char* name; juce::AudioChannelSet set; bool supported; };
    const Case cases[] = {
        { "stereo", juce::AudioChannelSet::stereo(), true },
        { "mono", juce::AudioChannelSet::mono(), true },
        { "5.1", juce::AudioChannelSet::create5point1(), false },
        { "disabled", juce::AudioChannelSet::disabled(), false },
        { "quadraphonic", juce::AudioChannelSet::quadraphonic(), false },
    };
    Processor p;
    for (const auto& c : cases)
        EXPECT_EQ (c.supported, p.isBusesLayoutSupported (outputLayout (c.set))) << c.name;
    // A layout without any bus differs from the "disabled" row above, which has one output bus
    // with zero channels.
    EXPECT_FALSE (p.isBusesLayoutSupported ({})) << "no output bus";
}

TEST (Parameters, RangesLabelsAndDefaults)
{
    Processor p;
    const auto& all = p.getParameters();
    // A wrong count ends the test here, because the loop pairs the two tables by position.
    ASSERT_EQ (numParameters, all.size());
    for (int i = 0; i < numParameters; ++i)
    {
        const auto& row = expected::parameters[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (nullptr, param) << row.id;
        EXPECT_EQ (juce::String (row.id), param->getParameterID()) << "position " << i;
        EXPECT_STREQ (row.id, ids[i]);
        EXPECT_EQ (juce::String (row.name), param->getName (100)) << row.id;
        EXPECT_STREQ (row.name, names[i]);
        EXPECT_EQ (1, param->getVersionHint()) << row.id;
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (row.min, range.start) << row.id;
        EXPECT_EQ (row.max, range.end) << row.id;
        EXPECT_EQ (row.interval, range.interval) << row.id;
        EXPECT_FALSE (range.symmetricSkew) << row.id;
        EXPECT_EQ (juce::String (row.label), param->getLabel()) << row.id;
        // The default lands on the parameter's grid, as every value does.
        const float onGrid = range.snapToLegalValue (row.defaultValue);
        // The default is stored normalised, so it makes a round trip through the range's skew and
        // is compared within float rounding instead of exactly.
        EXPECT_FLOAT_EQ (onGrid, range.convertFrom0to1 (param->getDefaultValue())) << row.id;
        EXPECT_FLOAT_EQ (onGrid, valueOf (p, i)) << row.id;
        // Program 0 and the defaults have to agree, or a new processor would report program 0
        // while holding other values.
        EXPECT_EQ (presets[0].values[i], row.defaultValue) << row.id;
        EXPECT_TRUE (param->isAutomatable()) << row.id;
        EXPECT_FALSE (param->isMetaParameter()) << row.id;
        EXPECT_EQ (juce::AudioProcessorParameter::genericParameter, param->getCategory()) << row.id;
    }
}

TEST (Parameters, SkewPutsTheCentreValueMidway)
{
    // A range maps the normalised midpoint to 0.5 raised to 1/skew of its length. For glide that
    // is 0.5^(1/0.23138), about 0.05, so 100 must lie 5% of the way along the range. The skew is
    // compared exactly, the centre within 0.1%: 0.1 for 100 and 0.65 for 650.
    struct Case { const char* id; float skew, centre; };
    for (const auto& c : { Case { "glide", 0.2313782125711441f, 100 }, Case { "filterDecay", 0.25345370173454285f, 650 },
                           Case { "ampDecay", 0.25345370173454285f, 650 } })
    {
        Processor p;
        auto& range = p.parameters.getParameter (c.id)->getNormalisableRange();
        EXPECT_EQ (c.skew, range.skew) << c.id;
        EXPECT_NEAR (c.centre, range.convertFrom0to1 (0.5f), c.centre * 1e-3f) << c.id;
    }
}

TEST (Parameters, OctaveChoicesUsePrimes)
{
    Processor p;
    auto* octave = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("octave"));
    ASSERT_NE (nullptr, octave);
    const juce::String texts[] = { prime ("32"), prime ("16"), prime ("8") };
    for (int i = 0; i < 3; ++i)
    {
        // Three choices are spread evenly over 0 to 1, so indices 0, 1 and 2 sit at 0, 0.5 and 1.
        // The raw value is the index itself, not the normalised position.
        const float normalised = (float) i * 0.5f;
        EXPECT_EQ (texts[i], octave->choices[i]);
        EXPECT_EQ (texts[i], static_cast<juce::AudioProcessorParameter*> (octave)->getText (normalised, 100)) << i;
        octave->setValueNotifyingHost (normalised);
        EXPECT_EQ (i, octave->getIndex());
        EXPECT_EQ ((float) i, p.rawParams[1]->load());
    }
    EXPECT_EQ (juce::String(), octave->getLabel());
}

TEST (Parameters, ValuesSnapToTheirGrid)
{
    struct Case { const char* id; float asked, expected; };
    // Covers rounding to the nearest step (3.4 to 3, 16.535433 to 16.54) and clamping at the ends
    // (30 to 24, -80 to -60). The decays bottom out at 1, so a request for 0 never yields a zero
    // time.
    const Case cases[] = {
        { "bendDown", -0.6f, -1 }, { "bendDown", 3.4f, 3 }, { "bendDown", -5, -1 }, { "bendUp", 30, 24 },
        { "filterDecay", 0, 1 }, { "ampDecay", 0.2f, 1 }, { "volume", -80, -60 }, { "volume", 9, 6 }, { "cutoff", 16.535433f, 16.54f },
    };
    Processor p;
    for (const auto& c : cases)
    {
        auto* param = p.parameters.getParameter (c.id);
        param->setValueNotifyingHost (param->convertTo0to1 (c.asked));
        EXPECT_NEAR (c.expected, p.parameters.getRawParameterValue (c.id)->load(), 1e-4f) << c.id << " asked " << c.asked;
    }
}

TEST (Programs, NamesAndRange)
{
    Processor p;
    ASSERT_EQ (15, p.getNumPrograms());
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (juce::String (expected::programs[i].name), p.getProgramName (i)) << i;
    // 15 is the first index past the end, and the smallest int catches range checks that do
    // arithmetic on the index first.
    for (const int index : { -1, 15, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (juce::String(), p.getProgramName (index)) << index;

    // Program names are fixed: a rename by the host must leave the name as it was.
    p.changeProgramName (3, "Renamed");
    EXPECT_EQ (juce::String ("Analog Bass 02"), p.getProgramName (3));
}

TEST (Programs, SelectingWritesAllFifteenValuesOnTheirGrid)
{
    for (int program = 0; program < numPrograms; ++program)
    {
        Processor p;
        p.setCurrentProgram (program);
        EXPECT_EQ (program, p.getCurrentProgram());
        for (int i = 0; i < numParameters; ++i)
        {
            const auto& range = parameter (p, i).getNormalisableRange();
            const auto& want = expected::programs[program];
            // Compares the unsnapped table entries first, so a typo in a preset is reported apart
            // from an error in applying it.
            EXPECT_EQ (want.values[i], presets[program].values[i]) << want.name << " " << ids[i] << " in the program table";
            const float onGrid = range.snapToLegalValue (want.values[i]);
            // The stored value has passed through the normalised form and back in float, so the
            // tolerance grows with its size: about 0.00021 for a value of 100.
            EXPECT_NEAR (onGrid, p.rawParams[(size_t) i]->load(), std::abs (onGrid) * 2e-6f + 1e-5f) << want.name << " " << ids[i];
            // Entries must lie inside the range as written. Otherwise snapping would clamp them
            // and quietly change the sound.
            EXPECT_GE (want.values[i], range.start) << want.name << " " << ids[i];
            EXPECT_LE (want.values[i], range.end) << want.name << " " << ids[i];
        }
    }

    Processor p;
    p.setCurrentProgram (9);
    EXPECT_EQ (2.0f, p.rawParams[1]->load()) << "House Organ plays at 8'";
    p.setCurrentProgram (5);
    EXPECT_NEAR (-3.4f, valueOf (p, 11), 1e-4f);
    EXPECT_NEAR (42.9f, valueOf (p, 0), 1e-3f);
    EXPECT_NEAR (16.54f, p.rawParams[3]->load(), 1e-4f);
}

TEST (Programs, OutOfRangeSelectionChangesNothing)
{
    Processor p;
    p.setCurrentProgram (4);
    // Moves one parameter away from program 4, so that a bad index which reloaded the current
    // program would be noticed as well as one which loaded another.
    parameter (p, 3).setValueNotifyingHost (0.9f);
    std::vector<float> before;
    for (auto* raw : p.rawParams)
        before.push_back (raw->load());

    for (const int index : { -1, 15, 99, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (4, p.getCurrentProgram()) << index;
        for (int i = 0; i < numParameters; ++i)
            EXPECT_EQ (before[(size_t) i], p.rawParams[(size_t) i]->load()) << index << " " << ids[i];
    }
}

TEST (Programs, HostHearsFifteenChangesInParameterOrder)
{
    Processor p;
    ChangeRecorder recorder;
    p.addListener (&recorder);
    p.setCurrentProgram (7);
    p.setCurrentProgram (7); // selecting the current program writes everything again
    // The recorder is declared after the processor and so is destroyed first. Removing it here
    // keeps the processor from holding a dangling listener.
    p.removeListener (&recorder);

    std::vector<int> expected;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < numParameters; ++i)
            expected.push_back (i);
    EXPECT_EQ (expected, recorder.indices);
}

TEST (BlockRendering, PrepareSetsTheRateAndResetsTheVoice)
{
    Processor p;
    // The keyboard state and the engine are dirtied separately, since without a processBlock call
    // the key press does not reach the engine.
    p.keyboardState.noteOn (1, 60, 1.0f);
    p.engine.currentNote = 60;
    p.prepareToPlay (96000.0, 128);
    EXPECT_EQ (96000.0, p.engine.sampleRate);
    // The fade advances once per oversampled step, four per sample, so 768 steps are 192 samples,
    // or 2 ms at 96 kHz.
    EXPECT_EQ (1.0 / 768.0, p.engine.fadeStep);
    EXPECT_EQ (-1, p.engine.currentNote);
    EXPECT_FALSE (p.keyboardState.isNoteOn (1, 60));
}

namespace
{
// What the prepared processor's voice plays for a fresh note at full velocity at the first sample,
// by the note handler's rules, with the parameters snapped as the first block snaps them.
std::vector<float> voiceAlone (const Processor& p, int note, int samples)
{
    // Works on a copy, so rendering the expectation does not advance the processor's own voice.
    // Call it after prepareToPlay and before the block under test, while the engine is still in
    // its reset state.
    ondrel::Engine e = p.engine;
    for (size_t i = 0; i < (size_t) numParameters; ++i)
        e.target[i] = e.smoothed[i] = p.rawParams[i]->load();
    e.smoothedReady = true;
    e.held[note] = true;
    e.pressOrder[(size_t) note] = e.pressCounter = 1;
    e.currentNote = note;
    // Starting the pitch on the target note leaves nothing to glide, whatever the glide time.
    e.targetNote = e.pitchNote = note;
    e.ampEnv = e.filterEnv = 1.0;
    e.velocity = 1.0;
    // The note fades in from the last output value, which avoids a jump at its start.
    e.fadeFrom = e.lastOutput;
    e.fadePos = 0.0;
    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
        out.push_back (e.tick());
    return out;
}
} // namespace

TEST (BlockRendering, EveryChannelCarriesTheSameSignalAndThePeakIsPublished)
{
    struct Case { const char* name; int channels; };
    for (const auto& c : { Case { "stereo", 2 }, Case { "mono", 1 }, Case { "no channels", 0 } })
    {
        Processor p;
        p.prepareToPlay (48000.0, 256);
        // Must come before processBlock, which would move the engine past the state being copied.
        const auto voice = voiceAlone (p, 45, 256);
        // The peak is the largest magnitude, so a negative extreme counts too.
        const float voicePeak = std::abs (*std::max_element (voice.begin(), voice.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        juce::AudioBuffer<float> buffer (c.channels, 256);
        buffer.clear();
        for (int ch = 0; ch < c.channels; ++ch)
            buffer.setSample (ch, 5, 123.0f); // stale host data is discarded
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 127), 0);
        p.processBlock (buffer, midi);

        EXPECT_TRUE (midi.isEmpty()) << c.name;
        EXPECT_EQ (45, p.engine.currentNote) << c.name;
        // Guards the exact comparisons around it: two silent signals would also match.
        EXPECT_GT (p.outputPeak.load(), 0.01f) << c.name;
        // Holds for the case with no channels too, so the voice has to be rendered even when there
        // is nowhere to write it.
        EXPECT_EQ (voicePeak, p.outputPeak.load()) << c.name;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (voice[(size_t) i], buffer.getSample (ch, i)) << c.name << " channel " << ch << " sample " << i;
    }
}

// A prepared processor that has played one block of a held note.
struct Sounding : testing::Test
{
    Processor p;
    juce::AudioBuffer<float> buffer { 2, 64 };
    // Empty again after SetUp because processBlock clears it, so a test sends only the events it
    // adds itself.
    juce::MidiBuffer midi;

    void SetUp() override
    {
        p.prepareToPlay (48000.0, 64);
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 127), 0);
        p.processBlock (buffer, midi);
        // Without a sounding note, the zero peaks expected by the tests below would prove nothing.
        ASSERT_GT (p.outputPeak.load(), 0.0f);
    }
};

TEST_F (Sounding, ZeroSampleBlockAppliesEventsAndStoresAZeroPeak)
{

    juce::AudioBuffer<float> empty (2, 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 127), 0);
    // The oscillator phase moves with each rendered sample, so an unchanged value shows that only
    // the event was handled.
    const double phase = p.engine.phase;
    p.processBlock (empty, midi);
    EXPECT_EQ (50, p.engine.currentNote);
    EXPECT_EQ (phase, p.engine.phase) << "no sample was rendered";
    EXPECT_EQ (0.0f, p.outputPeak.load());
}

TEST_F (Sounding, PanicResetsTheVoiceBeforeTheBlock)
{
    // As the panic button does it: keyboard note-offs, then the request.
    p.keyboardState.allNotesOff (0);
    p.panicRequested = true;
    // The MIDI buffer is empty here, so no new note can hide the effect of the reset.
    p.processBlock (buffer, midi);
    EXPECT_FALSE (p.panicRequested.load());
    EXPECT_EQ (-1, p.engine.currentNote);
    EXPECT_EQ (0u, p.engine.pressCounter);
    EXPECT_EQ (0.0f, p.outputPeak.load()) << "silent at once";
}

TEST (BlockRendering, SmoothedParametersSnapAfterAResetAndGlideOtherwise)
{
    Processor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    parameter (p, 3).setValueNotifyingHost (parameter (p, 3).convertTo0to1 (80.0f));
    p.processBlock (buffer, midi);
    EXPECT_NEAR (80.0f, p.engine.smoothed[3], 1e-4f) << "first block after a reset snaps";

    parameter (p, 3).setValueNotifyingHost (parameter (p, 3).convertTo0to1 (20.0f));
    parameter (p, 0).setValueNotifyingHost (parameter (p, 0).convertTo0to1 (300.0f));
    p.processBlock (buffer, midi);
    // With the 4 ms smoothing of the reference tick, 64 samples are 256 steps of a 768-step time
    // constant. The value should reach about 20 + 60 * exp(-1/3), or 63, well inside both bounds.
    EXPECT_GT (p.engine.smoothed[3], 20.5f) << "cutoff follows smoothly";
    EXPECT_LT (p.engine.smoothed[3], 79.5f);
    EXPECT_EQ (300.0f, p.engine.target[0]) << "glide time is taken at the block";
}

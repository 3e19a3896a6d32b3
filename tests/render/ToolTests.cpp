// ondrel-render run as a user runs it: event placement, its files, its errors, and renders
// through the bundle against renders of the same events by the Processor class in-process.

#include "Support.h"

#include <cmath>

namespace
{
const juce::String tool = ONDREL_RENDER;
const juce::File demo (ONDREL_DEMO);

TEST (Renderer, EveryTrackAndChannelLandsOnItsSampleThroughTempoChanges)
{
    // 480 ticks per quarter; 120 BPM, then 60 BPM from tick 960 (1 s), then 240 BPM from tick 1440 (2 s).
    juce::MidiMessageSequence tempo, first, second;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 1440);
    first.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 0);
    first.addEvent (juce::MidiMessage::noteOff (1, 40), 480);
    first.addEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 90), 480);
    second.addEvent (juce::MidiMessage::noteOn (10, 42, (juce::uint8) 90), 1200);
    second.addEvent (juce::MidiMessage::pitchWheel (16, 0), 1680);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (const auto* track : { &tempo, &first, &second })
        midi.addTrack (*track);
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("tempo.mid");
    writeMidiFile (file, midi);

    juce::MidiMessageSequence seconds;
    ASSERT_EQ (render::readMidiFile (file, seconds), "");
    const auto score = render::placeEvents (seconds, 44100.0);

    const struct
    {
        const char* what;
        int channel;
        double seconds;
    } expected[] = {
        { "note-on, first track", 1, 0.0 },
        { "note-off at 120 BPM", 1, 0.5 },
        { "note-on at the same tick, after it", 1, 0.5 },
        { "channel 10, second track, at 60 BPM", 10, 1.5 },
        { "channel 16 wheel at 240 BPM", 16, 2.125 },
    };
    ASSERT_EQ (score.events.size(), std::size (expected)) << "tempo and end-of-track events are not played";
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ (score.events[i].sample, std::llround (e.seconds * 44100.0)) << e.what;
        EXPECT_EQ (score.events[i].message.getChannel(), e.channel) << e.what;
    }
    EXPECT_TRUE (score.events[1].message.isNoteOff()) << "file order kept at one time";

    render::Settings settings;
    settings.rate = 44100.0;
    settings.tailSeconds = 0.5;
    EXPECT_EQ (render::renderLength (score, settings), std::llround (2.625 * 44100.0));
}

// Bundle and in-process renders of the demo must agree sample for sample.
TEST (Renderer, RendersThroughTheBundleExactlyAsTheProcessorDoesInProcess)
{
    const juce::StringArray cases[] = {
        { "--program", "13" },
        { "--rate", "44100", "--block", "64", "--program", "5", "--param", "cutoff=50", "--param", "octave=2" },
        { "--rate", "96000", "--block", "1000", "--param", "glide=300", "--param", "volume=-6", "--tail", "0.25" },
        { "--block", "1", "--program", "10", "--tail", "0" },
    };

    ScratchFolder scratch;
    for (const auto& options : cases)
    {
        const auto what = options.joinIntoString (" ");
        const auto viaBundle = scratch.folder.getChildFile ("bundle.wav");
        const auto inProcess = scratch.folder.getChildFile ("processor.wav");
        juce::StringArray common { "--midi", demo.getFullPathName() };
        common.addArray (options);

        auto toolArgs = common;
        toolArgs.addArray ({ "--plugin", ondrelBundle().getFullPathName(), "--out", viaBundle.getFullPathName() });
        auto referenceArgs = common;
        referenceArgs.addArray ({ "--out", inProcess.getFullPathName() });
        const auto run = runProgram (tool, toolArgs);
        ASSERT_EQ (run.exitCode, 0) << what << ": " << run.output;
        const auto reference = runProgram (ONDREL_REFERENCE, referenceArgs);
        ASSERT_EQ (reference.exitCode, 0) << what << ": " << reference.output;

        juce::AudioBuffer<float> a, b;
        double rateA = 0.0, rateB = 0.0;
        ASSERT_EQ (render::readWav (viaBundle, a, rateA), "");
        ASSERT_EQ (render::readWav (inProcess, b, rateB), "");
        EXPECT_EQ (rateA, rateB) << what;
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels()) << what;
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << what;
        EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.01f) << what << ": the demo is not silent";
        int differences = 0;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (! juce::exactlyEqual (a.getSample (ch, i), b.getSample (ch, i)) && differences++ < 3)
                    ADD_FAILURE() << what << ": channel " << ch << " sample " << i << ": the processor gives "
                                  << b.getSample (ch, i) << ", the bundle " << a.getSample (ch, i);
        EXPECT_EQ (differences, 0) << what;
    }
}

TEST (Renderer, WritesTheRequestedSampleFormatAndAPicture)
{
    ScratchFolder scratch;
    const struct
    {
        const char* bits;
        unsigned int bitsPerSample;
        bool floatingPoint;
    } cases[] = { { "32", 32, true }, { "24", 24, false }, { "16", 16, false } };

    for (const auto& c : cases)
    {
        const auto wav = scratch.folder.getChildFile (juce::String ("out") + c.bits + ".wav");
        const auto png = scratch.folder.getChildFile (juce::String ("out") + c.bits + ".png");
        const auto run = runProgram (tool, { "--midi", demo.getFullPathName(), "--out", wav.getFullPathName(), "--bits", c.bits,
                                             "--png", png.getFullPathName(), "--rate", "22050", "--tail", "0.5" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // One summary line: duration, peak, RMS and speed.
        const auto lines = juce::StringArray::fromLines (run.output.trim());
        EXPECT_EQ (lines.size(), 1) << run.output;
        for (const auto* part : { " s,", "peak -", "dBFS, RMS -", "x real time" })
            EXPECT_TRUE (run.output.contains (part)) << "summary lacks \"" << part << "\": " << run.output;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << c.bits;
        EXPECT_EQ (reader->bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (reader->usesFloatingPointData, c.floatingPoint) << c.bits << " bits";
        EXPECT_EQ (reader->sampleRate, 22050.0);
        EXPECT_EQ (reader->numChannels, 2u);

        const auto picture = juce::ImageFileFormat::loadFrom (png);
        EXPECT_TRUE (picture.isValid()) << png.getFullPathName();
        EXPECT_GT (picture.getWidth(), 800) << "picture width";
    }

    // The default bundle is the one built beside the tool.
    const auto run = runProgram (tool, { "--midi", demo.getFullPathName(), "--out", scratch.folder.getChildFile ("default.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

TEST (Renderer, RefusesBadInputWithOneLineAndStatusTwo)
{
    ScratchFolder scratch;
    const auto folder = scratch.folder;
    const auto notMidi = folder.getChildFile ("notes.txt");
    notMidi.replaceWithText ("MThd? not really\n");
    const auto noBundle = folder.getChildFile ("Empty.vst3");
    noBundle.createDirectory();
    const auto out = folder.getChildFile ("out.wav");
    const auto png = folder.getChildFile ("out.png");
    const auto midi = demo.getFullPathName();

    const struct
    {
        const char* what;
        juce::StringArray arguments;
        const char* says;
    } cases[] = {
        { "missing MIDI file", { "--midi", folder.getChildFile ("nothing.mid").getFullPathName() }, "no such file" },
        { "MIDI path is a folder", { "--midi", folder.getFullPathName() }, "cannot read MIDI file" },
        { "not a MIDI file", { "--midi", notMidi.getFullPathName() }, "is not a Standard MIDI File" },
        { "no bundle there", { "--midi", midi, "--plugin", folder.getChildFile ("None.vst3").getFullPathName() }, "no VST3 bundle" },
        { "bundle that does not load", { "--midi", midi, "--plugin", noBundle.getFullPathName() }, "cannot load the VST3 bundle" },
        { "unknown parameter", { "--midi", midi, "--param", "cutof=50" }, "unknown parameter ID \"cutof\"" },
        { "IDs are case-sensitive", { "--midi", midi, "--param", "filterdecay=50" }, "unknown parameter ID" },
        { "value above the range", { "--midi", midi, "--param", "volume=7" }, "outside its range -60.00 to 6.00 dB" },
        { "value below the range", { "--midi", midi, "--param", "filterDecay=0.5" }, "outside its range" },
        { "value that is no number", { "--midi", midi, "--param", "cutoff=loud" }, "not a number" },
        { "choice out of range", { "--midi", midi, "--param", "octave=3" }, "choose 0 to 2" },
        { "assignment without a value", { "--midi", midi, "--param", "cutoff" }, "expected ID=VALUE" },
        { "program too high", { "--midi", midi, "--program", "15" }, "unknown program 15" },
        { "negative program", { "--midi", midi, "--program", "-1" }, "unknown program -1" },
        { "output folder missing", { "--midi", midi, "--out", folder.getChildFile ("no/such/out.wav").getFullPathName() }, "cannot write" },
        { "output is a folder", { "--midi", midi, "--out", folder.getFullPathName() }, "it is a directory" },
        { "picture folder missing", { "--midi", midi, "--png", folder.getChildFile ("no/out.png").getFullPathName() }, "cannot write" },
        { "bad bit depth", { "--midi", midi, "--bits", "8" }, "--bits" },
        { "bad rate", { "--midi", midi, "--rate", "fast" }, "--rate" },
        { "unknown option", { "--midi", midi, "--loud", "1" }, "unknown option --loud" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { "--out", out.getFullPathName(), "--png", png.getFullPathName() };
        arguments.addArray (c.arguments); // later options win
        const auto run = runProgram (tool, arguments);
        EXPECT_EQ (run.exitCode, 2) << c.what << ": " << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << c.what << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << c.what << ": expected \"" << c.says << "\", got " << run.output;
        EXPECT_FALSE (out.exists()) << c.what << " left " << out.getFullPathName();
        EXPECT_FALSE (png.exists()) << c.what << " left " << png.getFullPathName();
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*.wav;*.png").size(), 0) << c.what << " left a file";
    }
}
} // namespace

// ondrel-render run as a user runs it: event placement, its files, its errors, and renders
// through the bundle against renders of the same events by the Processor class in-process.

#include "Picture.h"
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
    // Tempo is given in microseconds per quarter note. It sits in a track of its own, so the times
    // in the other two tracks come out right only if the reader applies it across tracks.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 1440);
    first.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 0);
    // Off and on share tick 480 in this order; the last checks on the score rely on the order
    // surviving the sort by time.
    first.addEvent (juce::MidiMessage::noteOff (1, 40), 480);
    first.addEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 90), 480);
    // Tick 1200 is 240 ticks, half a quarter note, past the change at 1 s; at 60 BPM that is 0.5
    // s, so 1.5 s. Tick 1680 is half a quarter past 2 s; at 240 BPM that adds 0.125 s, so 2.125 s.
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
    // This has to be an ASSERT, because the loop below indexes the score by the length of the
    // expected table.
    ASSERT_EQ (score.events.size(), std::size (expected)) << "tempo and end-of-track events are not played";
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        // The last event falls exactly between two samples: 2.125 × 44100 = 93712.5, which llround
        // takes away from zero to 93713. Rounding down or to even would fail here.
        EXPECT_EQ (score.events[i].sample, std::llround (e.seconds * 44100.0)) << e.what;
        EXPECT_EQ (score.events[i].message.getChannel(), e.channel) << e.what;
    }
    EXPECT_TRUE (score.events[1].message.isNoteOff()) << "file order kept at one time";

    render::Settings settings;
    settings.rate = 44100.0;
    settings.tailSeconds = 0.5;
    // The render lasts until the last event at 2.125 s plus the tail of 0.5 s: 115762.5 samples,
    // rounded to 115763.
    EXPECT_EQ (render::renderLength (score, settings), std::llround (2.625 * 44100.0));
}

// The demo's seventh bar alone, at the file's default tempo: detached and sliding notes, accents,
// ghost notes and the wheel's rise and fall under the long note.
juce::File demoBar (const juce::File& folder)
{
    juce::FileInputStream in (demo);
    juce::MidiFile whole;
    EXPECT_TRUE (whole.readFrom (in)) << demo.getFullPathName();
    const int perQuarter = whole.getTimeFormat();
    // Six bars of four quarter notes come before the seventh. At 96 ticks a quarter, for example,
    // the bar runs from tick 2304 up to, but not including, 2688, so an event on the next bar line
    // stays out.
    const double from = 6 * 4 * perQuarter, to = from + 4 * perQuarter;
    juce::MidiMessageSequence bar;
    // Events of all tracks are merged into one and moved so that the bar starts at tick 0. Leaving
    // out the meta events also drops the tempo changes, so the new file plays at the 120 BPM that
    // a MIDI file without a tempo has.
    for (int t = 0; t < whole.getNumTracks(); ++t)
        for (const auto* held : *whole.getTrack (t))
            if (const auto& m = held->message; ! m.isMetaEvent() && m.getTimeStamp() >= from && m.getTimeStamp() < to)
                bar.addEvent (m, -from);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (perQuarter);
    midi.addTrack (bar);
    const auto file = folder.getChildFile ("bar.mid");
    writeMidiFile (file, midi);
    return file;
}

// Bundle and in-process renders must agree sample for sample: the demo in blocks of several sizes,
// and one bar of it in blocks of one sample, where hosting costs the most per sample.
TEST (Renderer, RendersThroughTheBundleExactlyAsTheProcessorDoesInProcess)
{
    ScratchFolder scratch;
    // The options go unchanged to both programs, so a case may only use those that the in-process
    // renderer takes as well.
    const struct
    {
        juce::File midi;
        juce::StringArray options;
    } cases[] = {
        { demo, { "--program", "13" } },
        { demo, { "--rate", "44100", "--block", "64", "--program", "5", "--param", "cutoff=50", "--param", "octave=2" } },
        { demo, { "--rate", "96000", "--block", "1000", "--param", "glide=300", "--param", "volume=-6", "--tail", "0.25" } },
        { demoBar (scratch.folder), { "--block", "1", "--program", "10", "--tail", "0" } },
    };

    for (const auto& [midi, options] : cases)
    {
        const auto what = midi.getFileName() + " " + options.joinIntoString (" ");
        const auto viaBundle = scratch.folder.getChildFile ("bundle.wav");
        const auto inProcess = scratch.folder.getChildFile ("processor.wav");
        // Neither program is given --bits. The in-process one writes 32-bit float, so the exact
        // comparison below holds only while that is also the tool's default.
        juce::StringArray common { "--midi", midi.getFullPathName() };
        common.addArray (options);

        auto toolArgs = common;
        toolArgs.addArray ({ "--plugin", ondrelBundle().getFullPathName(), "--out", viaBundle.getFullPathName() });
        auto referenceArgs = common;
        referenceArgs.addArray ({ "--out", inProcess.getFullPathName() });
        const auto run = runProgram (tool, toolArgs);
        // Both files are written anew under the same names for each case. Stopping at a failed run
        // keeps an earlier case's file from being compared instead.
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
        // Two silent renders would agree perfectly, so agreement alone proves nothing without
        // this.
        EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.01f) << what << ": the render is not silent";
        // Every differing sample is counted, but only the first three are reported: the count goes
        // up inside the condition, and only after the samples have been found unequal. A render
        // that is wrong throughout thus gives three messages and a total, not millions of lines.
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
        // The bit depth is part of the file names, so no case can pass on the files of another.
        const auto wav = scratch.folder.getChildFile (juce::String ("out") + c.bits + ".wav");
        const auto png = scratch.folder.getChildFile (juce::String ("out") + c.bits + ".png");
        const auto run = runProgram (tool, { "--midi", demo.getFullPathName(), "--out", wav.getFullPathName(), "--bits", c.bits,
                                             "--png", png.getFullPathName(), "--rate", "22050", "--tail", "0.5" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // One summary line: duration, peak, RMS and speed.
        const auto lines = juce::StringArray::fromLines (run.output.trim());
        EXPECT_EQ (lines.size(), 1) << run.output;
        // The minus signs are part of the check: peak and RMS must both lie below full scale, 0
        // dBFS.
        for (const auto* part : { " s,", "peak -", "dBFS, RMS -", "x real time" })
            EXPECT_TRUE (run.output.contains (part)) << "summary lacks \"" << part << "\": " << run.output;

        juce::WavAudioFormat format;
        // The format takes ownership of the released stream, and the true makes it delete the
        // stream even if it cannot create a reader.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << c.bits;
        EXPECT_EQ (reader->bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (reader->usesFloatingPointData, c.floatingPoint) << c.bits << " bits";
        EXPECT_EQ (reader->sampleRate, 22050.0);
        EXPECT_EQ (reader->numChannels, 2u);
        // The size on disk has to match the calculated one to the byte, so a missing end or extra
        // data shows up even though the reader accepts the file.
        EXPECT_EQ (wav.getSize(), render::wavSize (reader->lengthInSamples, 2, (int) c.bitsPerSample)) << c.bits << " bits";
        juce::MemoryBlock header;
        wav.loadFileAsData (header);
        // A short file must carry the plain RIFF header and not RF64, the variant for files too
        // large for RIFF's 32-bit sizes.
        EXPECT_EQ (header.toString().substring (0, 4), "RIFF") << c.bits << " bits";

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
    // The text begins with the four characters that open a real MIDI file, so looking at those
    // alone is not enough to refuse it.
    notMidi.replaceWithText ("MThd? not really\n");
    const auto noBundle = folder.getChildFile ("Empty.vst3");
    // A folder with the right ending but nothing in it separates a bundle that is there and cannot
    // be loaded from one that is not there at all.
    noBundle.createDirectory();
    const auto out = folder.getChildFile ("out.wav");
    const auto png = folder.getChildFile ("out.png");
    const auto midi = demo.getFullPathName();

    // One corrupted delta time: the note-off lands a century after the note-on.
    const auto century = folder.getChildFile ("century.mid");
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (0xffffff), 0); // 16.8 s a quarter note
        track.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 0);
        // 0x0fffffff is the largest delta time a MIDI file can hold. Times 16.777215 s a tick it
        // comes to about 4.5 billion seconds, and at 48000 Hz the sample positions go far beyond a
        // 32-bit integer.
        track.addEvent (juce::MidiMessage::noteOff (1, 40), 0x0fffffff); // 142 years at one tick a quarter
        juce::MidiFile file;
        file.setTicksPerQuarterNote (1);
        file.addTrack (track);
        writeMidiFile (century, file);
    }

    // A tempo change of two bytes where three belong.
    const auto shortTempo = folder.getChildFile ("short-tempo.mid");
    {
        juce::MidiMessageSequence track;
        // Made from raw bytes because tempoMetaEvent can only produce a tempo change of the proper
        // length.
        const juce::uint8 tempo[] = { 0xff, 0x51, 0x02, 0x07, 0xa1 };
        track.addEvent (juce::MidiMessage (tempo, (int) sizeof tempo), 0);
        track.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 0);
        track.addEvent (juce::MidiMessage::noteOff (1, 40), 96);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (96);
        file.addTrack (track);
        writeMidiFile (shortTempo, file);
    }

    // Each case spoils one thing and leaves the rest valid, so the text in says can only come from
    // the check it is meant for. The century file appears twice: the usual limit of 86400 s stops
    // it first, and with the limit raised to 1e10 s, above its 4.5 billion, it gets as far as the
    // check of free disk space.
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
        { "a century-long file", { "--midi", century.getFullPathName() }, "century.mid lasts 1250999:49:04 with its tail, longer than --max-length 86400 s" },
        { "a tempo change too short", { "--midi", shortTempo.getFullPathName() }, "short-tempo.mid has a tempo change that is not three bytes long" },
        { "longer than the limit", { "--midi", midi, "--max-length", "10" }, "lasts 0:00:17 with its tail, longer than --max-length 10 s" },
        { "more than the disk holds", { "--midi", century.getFullPathName(), "--max-length", "1e10" }, "GB but its file system has" },
        { "bad length limit", { "--midi", midi, "--max-length", "0" }, "--max-length 0: expected a number" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { "--out", out.getFullPathName(), "--png", png.getFullPathName() };
        arguments.addArray (c.arguments); // later options win
        const auto run = runProgram (tool, arguments);
        EXPECT_EQ (run.exitCode, 2) << c.what << ": " << run.output;
        // Trimming takes off the final line break, so a size of 1 means exactly one line of text;
        // empty output would give 0 and fail too.
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << c.what << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << c.what << ": expected \"" << c.says << "\", got " << run.output;
        EXPECT_FALSE (out.exists()) << c.what << " left " << out.getFullPathName();
        EXPECT_FALSE (png.exists()) << c.what << " left " << png.getFullPathName();
        // The search goes through subfolders and by pattern, so it also finds partly written files
        // under other names. All cases share the folder, so a file left by one also fails those
        // after it.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*.wav;*.png").size(), 0) << c.what << " left a file";
    }
}
TEST (Renderer, RendersTheSameSamplesHoweverThePlugInAndValuesAreNamed)
{
    // The tool alone in a folder of its own finds no bundle beside it and falls back to the user's.
    ScratchFolder scratch;
    const auto home = scratch.folder.getChildFile ("home"), lonelyTool = scratch.folder.getChildFile ("bin/ondrel-render");
    home.getChildFile (".vst3").createDirectory();
    ASSERT_TRUE (ondrelBundle().createSymbolicLink (home.getChildFile (".vst3/Ondrel.vst3"), true));
    lonelyTool.getParentDirectory().createDirectory();
    // A copy, not a link, so that the program really sits in a folder with no bundle next to it.
    ASSERT_TRUE (juce::File (tool).copyFileTo (lonelyTool));
    ASSERT_TRUE (lonelyTool.setExecutePermission (true));

    // Without a bundle beside it or in ~/.vst3 it takes the system's. That copy is put in place for
    // the tool alone: in a mount namespace of its own, an overlay on /usr/lib holds a link to the
    // built bundle at /usr/lib/vst3/Ondrel.vst3. Where user namespaces are not allowed, that case is
    // left out and the test reports a skip.
    const auto emptyHome = scratch.folder.getChildFile ("empty"), layers = scratch.folder.getChildFile ("layers");
    // An overlay mount needs its upper and work folders to exist already, and on the same file
    // system. What is written under /usr/lib then lands in the upper folder, and the real /usr/lib
    // stays as it was.
    emptyHome.createDirectory();
    layers.getChildFile ("upper").createDirectory();
    layers.getChildFile ("work").createDirectory();
    const auto systemWide = scratch.folder.getChildFile ("system-wide.sh");
    // The inner command is in single quotes, so its $0 and $@ are expanded by the inner shell: sh
    // -c takes the first word after the command, the tool's path, as $0 and the rest as $@. The &&
    // chain stops at the first step that fails, and exec hands the tool's own exit status back to
    // the test. The mount disappears with the namespace when the tool ends.
    systemWide.replaceWithText ("#!/bin/sh\nexec unshare --user --map-root-user --mount sh -c 'mount -t overlay overlay -o lowerdir=/usr/lib,upperdir="
                                + layers.getChildFile ("upper").getFullPathName() + ",workdir=" + layers.getChildFile ("work").getFullPathName()
                                + " /usr/lib && mkdir -p /usr/lib/vst3 && ln -sfn " + ondrelBundle().getFullPathName()
                                + " /usr/lib/vst3/Ondrel.vst3 && exec \"$0\" \"$@\"' " + lonelyTool.getFullPathName() + " \"$@\"\n",
                                false, false, "\n");
    ASSERT_TRUE (systemWide.setExecutePermission (true));
    // Tries the same kind of namespace on a command that does nothing. A refusal gives a non-zero
    // status and a missing unshare gives -1, so both count as not available.
    const bool namespaces = runProgram ("/usr/bin/unshare", { "--user", "--map-root-user", "--mount", "true" }).exitCode == 0;

    // Each case renders twice, once with program, arguments and environment, and once with the
    // ordinary tool and sameAs; the two must give the same samples. An empty program marks a case
    // that cannot run here.
    const struct
    {
        const char* what;
        juce::String program;
        juce::StringArray arguments, sameAs;
        Environment environment = {};
    } cases[] = {
        { "octave 32′ by name", tool, { "--param", juce::String::fromUTF8 ("octave=32\xe2\x80\xb2") }, { "--param", "octave=0" } },
        { "octave 16′ by name", tool, { "--param", juce::String::fromUTF8 ("octave=16\xe2\x80\xb2"), "--program", "9" },
          { "--param", "octave=1", "--program", "9" } },
        { "octave 8′ by name", tool, { "--param", juce::String::fromUTF8 ("octave=8\xe2\x80\xb2") }, { "--param", "octave=2" } },
        { "the LV2 bundle", tool, { "--plugin", ONDREL_LV2_BUNDLE, "--program", "5" }, { "--program", "5" } },
        { "the bundle in ~/.vst3", lonelyTool.getFullPathName(), { "--program", "5" }, { "--program", "5" },
          { "HOME=" + home.getFullPathName() } },
        { "the bundle in /usr/lib/vst3", namespaces ? systemWide.getFullPathName() : juce::String(), { "--program", "7" },
          { "--program", "7" }, { "HOME=" + emptyHome.getFullPathName() } },
    };

    const auto renderWith = [&] (const juce::String& program, const juce::StringArray& options, const Environment& environment)
    {
        const auto wav = scratch.folder.getChildFile ("out.wav");
        juce::StringArray arguments { "--midi", demo.getFullPathName(), "--out", wav.getFullPathName(), "--rate", "22050", "--tail", "0.2" };
        arguments.addArray (options);
        const auto run = runProgram (program, arguments, environment);
        // The lambda returns a value, so it cannot use ASSERT. After a failed run the buffer
        // normally stays empty, and the length checks in the loop below catch that.
        EXPECT_EQ (run.exitCode, 0) << arguments.joinIntoString (" ") << ": " << run.output;
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        render::readWav (wav, audio, rate);
        // Deleted after reading, because both renders of a case use this name: if the second one
        // failed, it would otherwise read the first one's file and match it.
        wav.deleteFile();
        return audio;
    };

    for (const auto& c : cases)
    {
        if (c.program.isEmpty())
            continue;
        const auto a = renderWith (c.program, c.arguments, c.environment), b = renderWith (tool, c.sameAs, {});
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << c.what;
        ASSERT_GT (b.getNumSamples(), 0) << c.what;
        // Adds one for every unequal sample, since the negated bool counts as 0 or 1. The single
        // check afterwards reports the total.
        int differences = 0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                differences += ! juce::exactlyEqual (a.getSample (ch, i), b.getSample (ch, i));
        EXPECT_EQ (differences, 0) << c.what;
    }

    // Without a bundle in ~/.vst3 (nor a system-wide one) the tool says where it looked.
    if (juce::File ("/usr/lib/vst3/Ondrel.vst3").exists())
        GTEST_SKIP() << "a system-wide /usr/lib/vst3/Ondrel.vst3 is installed: the message for no bundle at all is not seen";
    // With an empty home and no bundle beside the tool or system-wide, every place it looks in is
    // without one. This comes after the comparisons because a skip ends the test at once, and
    // those should run on any machine.
    const auto run = runProgram (lonelyTool.getFullPathName(), { "--midi", demo.getFullPathName(), "--out", scratch.folder.getChildFile ("x.wav").getFullPathName() },
                                 { "HOME=" + emptyHome.getFullPathName() });
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("no VST3 bundle at " + emptyHome.getChildFile (".vst3/Ondrel.vst3").getFullPathName())) << run.output;
    // Skipping only at the very end lets all other checks run first; a failure already recorded
    // still counts as a failure.
    if (! namespaces)
        GTEST_SKIP() << "no user namespaces here: the fallback to /usr/lib/vst3 is not seen";
}

TEST (Renderer, PictureShowsTheWaveformAndSpectrumWhereTheAudioIsLoud)
{
    // Two notes with silence around them; All Sound Off makes the silence exact.
    juce::MidiMessageSequence track;
    for (const auto& [on, off] : { std::pair { 1.0, 2.0 }, std::pair { 3.5, 4.0 } })
    {
        // With 480 ticks a quarter and the default 120 BPM, a second is 960 ticks: the first note
        // runs from tick 960 to 1920, and its All Sound Off comes at 2.3 s, tick 2208.
        track.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 110), on * 960.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 45), off * 960.0);
        track.addEvent (juce::MidiMessage::allSoundOff (1), (off + 0.3) * 960.0);
    }
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    ScratchFolder scratch;
    const auto mid = scratch.folder.getChildFile ("notes.mid"), wav = scratch.folder.getChildFile ("notes.wav"),
               png = scratch.folder.getChildFile ("notes.png");
    writeMidiFile (mid, midi);
    const auto run = runProgram (tool, { "--midi", mid.getFullPathName(), "--out", wav.getFullPathName(), "--png", png.getFullPathName(),
                                         "--rate", "22050", "--param", "ampDecay=10000" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_EQ (render::readWav (wav, audio, rate), "");
    const auto picture = juce::ImageFileFormat::loadFrom (png);
    const auto layout = render::pictureLayout();
    // Everything below reads pixels at positions taken from the layout, so a picture of another
    // size would make those checks meaningless.
    ASSERT_EQ (picture.getBounds(), layout.bounds);

    // Each column against the audio it stands for: its own samples for the waveform, the
    // spectrogram's analysis frame (0.085 s rounded up to a power of two) around its centre.
    const int columns = layout.waveform.getWidth(), samples = audio.getNumSamples();
    // At 22050 Hz, 0.085 s is 1874 samples, which rounds up to 2048. It has to follow the
    // picture's own analysis length, or the loud and silent frames below would be the wrong ones.
    const int frame = juce::nextPowerOfTwo ((int) (rate * 0.085));
    int loudColumns = 0, quietColumns = 0;
    for (int x = 0; x < columns; ++x)
    {
        // Each column ends where the next begins, so no sample is left out or used twice: 10
        // samples over 4 columns give 0–2, 2–5, 5–7 and 7–10. The product is 64-bit because
        // samples times columns can exceed an int.
        const int from = (int) ((juce::int64) x * samples / columns);
        const int to = (int) ((juce::int64) (x + 1) * samples / columns);
        const auto swing = audio.findMinMax (0, from, to - from);
        // The lowest sample is usually negative, so it is negated to compare sizes.
        const float peak = std::max (-swing.getStart(), swing.getEnd());
        int ink = 0;
        for (int y = layout.waveform.getY(); y < layout.waveform.getBottom(); ++y)
            ink += picture.getPixelAt (layout.waveform.getX() + x, y).getGreen() > 150;

        const int centre = (int) ((x + 0.5) / columns * samples);
        const auto framePeak = [&] (int span)
        {
            // Limited at both ends, because a frame around the first or last columns reaches
            // beyond the audio.
            const int start = juce::jlimit (0, samples, centre - span / 2), end = juce::jlimit (0, samples, centre + span / 2);
            return audio.getMagnitude (0, start, end - start);
        };
        float brightest = 0.0f;
        for (int y = layout.spectrogram.getY(); y < layout.spectrogram.getBottom(); ++y)
            brightest = std::max (brightest, picture.getPixelAt (layout.spectrogram.getX() + x, y).getBrightness());

        // Half the height less 2 pixels stands for a level of 1. In a panel 204 pixels high, a
        // swing of 1 in total should therefore colour 100 pixels, and the check below allows 12
        // either way.
        const float expectedInk = swing.getLength() * ((float) layout.waveform.getHeight() * 0.5f - 2.0f); // ±1 fills the panel
        // Columns that are neither above 0.05 nor exactly silent are not checked: their few pixels
        // would say little against the tolerance.
        if (peak > 0.05f)
        {
            ++loudColumns;
            EXPECT_NEAR ((float) ink, expectedInk, 0.1f * expectedInk + 2.0f) << "column " << x << ": waveform for " << swing.getStart() << " to " << swing.getEnd();
        }
        else if (juce::exactlyEqual (peak, 0.0f))
        {
            EXPECT_LE (ink, 2) << "column " << x << ": waveform drawn over silence";
        }
        // Loudness is judged over the middle half of the frame and silence over the whole of it. A
        // column at the edge of a note, whose frame is only partly filled, meets neither condition
        // and is left alone.
        if (framePeak (frame / 2) > 0.05f) // the middle of the window, where it weighs most
        {
            EXPECT_GT (brightest, 0.7f) << "column " << x << ": dark spectrogram over a note";
        }
        else if (juce::exactlyEqual (framePeak (frame), 0.0f))
        {
            ++quietColumns;
            EXPECT_LT (brightest, 0.25f) << "column " << x << ": bright spectrogram over silence"; // the grid lines are faint
        }
    }
    // Without these two counts the loop could pass without having checked anything, for instance
    // if no column were loud.
    EXPECT_GT (loudColumns, columns / 5) << "the notes fill a good part of the picture";
    EXPECT_GT (quietColumns, columns / 5) << "so does the silence";
}
} // namespace

TEST (Renderer, ShowsAProgressBarOnATerminalForLongRendersOnly)
{
    // On a terminal (a pseudo-terminal from script(1)) a render of more than a few seconds draws a
    // bar with the time left and clears it at the end; a short one, or one whose output is not a
    // terminal, draws none.
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    ScratchFolder scratch;
    const auto score = [&] (const char* name, double seconds)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0.0);
        // 120 BPM is two quarter notes a second, so 60 s is 60 × 960 × 2 = 115200 ticks.
        track.addEvent (juce::MidiMessage::noteOff (1, 45), seconds * 960.0 * 2.0); // 120 BPM, 960 ticks a quarter
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);
        const auto file = scratch.folder.getChildFile (name);
        writeMidiFile (file, midi);
        return file;
    };
    const auto render = [&] (const juce::File& midi, bool terminal)
    {
        const juce::StringArray arguments { tool, "--midi", midi.getFullPathName(), "--out",
                                            scratch.folder.getChildFile ("out.wav").getFullPathName(), "--rate", "8000" };
        // The list starts with the tool itself, for use in a shell command. runProgram adds the
        // program on its own, so the first entry is dropped here.
        if (! terminal)
            return runProgram (tool, juce::StringArray (arguments.begin() + 1, arguments.size() - 1));
        juce::StringArray quoted;
        // script takes the command as one string and gives it to a shell, so each argument is
        // quoted to stay in one piece. Of its options, -q leaves out script's own messages, -e
        // returns the command's exit status, and /dev/null takes the recording.
        for (const auto& a : arguments)
            quoted.add (a.quoted ('\''));
        return runProgram ("/usr/bin/script", { "-qec", quoted.joinIntoString (" "), "/dev/null" });
    };
    const juce::String full = "[" + juce::String::repeatedString ("#", 40) + "] 100%";

    const auto long_ = render (score ("long.mid", 60.0), true);
    EXPECT_EQ (long_.exitCode, 0) << long_.output;
    // The captured output keeps everything sent to the terminal, so a bar that was later wiped is
    // still found here. Wiping shows up as 70 spaces between two carriage returns.
    EXPECT_TRUE (long_.output.contains (full + "  0:00:00 left")) << long_.output;
    EXPECT_TRUE (long_.output.contains ("\r" + juce::String::repeatedString (" ", 70) + "\r")) << "the bar is cleared: " << long_.output;
    EXPECT_TRUE (long_.output.contains ("dBFS")) << "the summary line follows";

    const auto short_ = render (score ("short.mid", 2.0), true);
    EXPECT_EQ (short_.exitCode, 0) << short_.output;
    // A bracket followed by a space occurs in the bar at any stage, so its absence means that no
    // bar was drawn, not merely that it never filled up.
    EXPECT_FALSE (short_.output.contains ("] ")) << short_.output;

    // The same 60 s score as in the first run, so the missing terminal is the only difference.
    const auto piped = render (score ("long.mid", 60.0), false);
    EXPECT_EQ (piped.exitCode, 0) << piped.output;
    EXPECT_FALSE (piped.output.contains ("] ")) << piped.output;
}

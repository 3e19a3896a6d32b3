// Long renders: streamed into the file as they are made, refused before rendering when they
// cannot be made, and leaving nothing behind when stopped.

#include "Support.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>
#include <tuple>

namespace
{
const juce::String tool = ONDREL_RENDER;

// Notes (number, on and off in seconds) at the file's default 120 BPM, 960 ticks per quarter.
void writeNotes (const juce::File& file, std::initializer_list<std::tuple<int, double, double>> notes)
{
    juce::MidiMessageSequence track;
    for (const auto& [note, on, off] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), on * 1920.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), off * 1920.0);
    }
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    writeMidiFile (file, midi);
}

juce::AudioBuffer<float> readBack (const juce::File& wav)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    EXPECT_EQ (render::readWav (wav, audio, rate), "");
    return audio;
}

TEST (LongRender, StreamsMinutesAtALowRateSampleForSampleAsAShortRenderBegins)
{
    ScratchFolder scratch;
    const auto longScore = scratch.folder.getChildFile ("long.mid"), shortScore = scratch.folder.getChildFile ("short.mid");
    writeNotes (longScore, { { 45, 0.0, 1.5 }, { 52, 2.0, 3.0 }, { 45, 175.0, 176.0 } });
    writeNotes (shortScore, { { 45, 0.0, 1.5 }, { 52, 2.0, 3.0 } });

    juce::AudioBuffer<float> renders[2];
    for (const auto* which : { &longScore, &shortScore })
    {
        const auto wav = which->withFileExtension ("wav");
        const auto run = runProgram (tool, { "--midi", which->getFullPathName(), "--out", wav.getFullPathName(), "--rate", "8000" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        renders[which == &shortScore] = readBack (wav);
    }
    const auto& [whole, start] = renders;
    ASSERT_EQ (whole.getNumSamples(), 177 * 8000) << "the last event, then the 1 s tail";
    ASSERT_EQ (start.getNumSamples(), 4 * 8000);
    ASSERT_EQ (whole.getNumChannels(), start.getNumChannels());
    for (int ch = 0; ch < start.getNumChannels(); ++ch)
        for (int i = 0; i < start.getNumSamples(); ++i)
            ASSERT_EQ (whole.getSample (ch, i), start.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    // The last note sounds where it was written, minutes in.
    EXPECT_LT (rms (whole, 8000.0, 170.0, 175.0), 1e-4) << "silence before the last note";
    EXPECT_GT (rms (whole, 8000.0, 175.0, 176.0), 0.5 * rms (whole, 8000.0, 0.0, 1.0)) << "the last note";
}

TEST (LongRender, StoppedOrFailingRendersLeaveNoFile)
{
    const struct
    {
        const char* what;
        double minutes;
        int signal; // 0: the picture's folder goes away instead
        int status;
        const char* says;
    } cases[] = {
        { "Ctrl-C", 30.0, SIGINT, 128 + SIGINT, "interrupted" },
        { "SIGTERM", 30.0, SIGTERM, 128 + SIGTERM, "interrupted" },
        { "the picture cannot be written", 3.0, 0, 2, "cannot write" },
    };

    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        const auto midi = scratch.folder.getChildFile ("long.mid"), out = scratch.folder.getChildFile ("out.wav");
        const auto pictures = scratch.folder.getChildFile ("pictures");
        pictures.createDirectory();
        writeNotes (midi, { { 45, 0.0, 1.0 }, { 45, c.minutes * 60.0, c.minutes * 60.0 + 1.0 } });

        const auto started = startProgram (tool, { "--midi", midi.getFullPathName(), "--out", out.getFullPathName(), "--rate", "8000",
                                                   "--png", pictures.getChildFile ("out.png").getFullPathName() },
                                           juce::File::createTempFile ("log"));
        ASSERT_GT (started.pid, 0) << c.what;
        // Rendering has begun once the temporary file beside the target holds audio.
        const bool rendering = waitUntil ([&]
        {
            for (const auto& f : scratch.folder.findChildFiles (juce::File::findFiles, false, "out_temp*.wav"))
                if (f.getSize() > 100000)
                    return true;
            return false;
        });
        if (c.signal != 0)
            kill (started.pid, c.signal);
        else
            pictures.deleteRecursively();
        const int status = waitForProgram (started);
        const auto output = started.output.loadFileAsString();
        started.output.deleteFile();

        EXPECT_TRUE (rendering) << c.what << ": no render seen: " << output;
        EXPECT_EQ (status, c.status) << c.what << ": " << output;
        EXPECT_TRUE (output.contains (c.says)) << c.what << ": " << output;
        EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, true, "*.wav;*.png").size(), 0) << c.what << " left a file";
    }
}

// Stands in for a file: keeps the first bytes written at each position, counts the rest.
class HeaderKeepingStream final : public juce::OutputStream
{
public:
    explicit HeaderKeepingStream (std::vector<char>& headerToFill) : header (headerToFill) {}

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override
    {
        for (size_t i = 0; i < bytes && position + (juce::int64) i < (juce::int64) header.size(); ++i)
            header[(size_t) position + i] = static_cast<const char*> (data)[i];
        position += (juce::int64) bytes;
        return true;
    }

private:
    std::vector<char>& header;
    juce::int64 position = 0;
};

// The chunk name a WAV writer puts first after writing frames of silence as 32-bit stereo.
[[maybe_unused]] static std::string wavKind (juce::int64 frames)
{
    std::vector<char> header (128, 0);
    auto* stream = new HeaderKeepingStream (header); // the writer owns it
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 48000.0, 2, 32, {}, 0));
    if (writer == nullptr)
        return "no writer";
    constexpr int chunk = 1 << 16;
    std::vector<int> silence (chunk, 0);
    const int* channels[] = { silence.data(), silence.data(), nullptr };
    for (juce::int64 done = 0; done < frames; done += chunk)
        if (! writer->write (channels, (int) std::min<juce::int64> (chunk, frames - done)))
            return "write failed";
    writer.reset(); // writes the header
    return std::string (header.data(), 4);
}

// The renderer's files come from JUCE's WAV writer, which chooses RF64 when the whole RIFF chunk
// would not fit its 32-bit size field. Silence streamed into a stream that keeps only the header
// shows the choice on each side of that line without a 4 GiB file: 536870899 frames of 32-bit
// stereo make a chunk of 4294967288 bytes, one frame more 4294967296, though the audio data
// alone is still under 4 GiB. (Streaming 8 GiB through the writer costs a few seconds, too many
// for the sanitizer trees.)
TEST (LongRender, WriterChoosesRF64WhenTheFileOutgrowsTheRIFFSizeField)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define ONDREL_SANITIZED 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define ONDREL_SANITIZED 1
    #endif
#endif
#ifdef ONDREL_SANITIZED
    GTEST_SKIP() << "8 GiB through the writer is for the plain tree";
#else
    EXPECT_EQ (wavKind (48000), "RIFF");
    EXPECT_EQ (wavKind (536870899), "RIFF");
    EXPECT_EQ (wavKind (536870900), "RF64");
#endif
}

// The space check before rendering counts the whole file: JUCE's writer gives every file a
// 104-byte header, room for the RF64 one included.
TEST (LongRender, SpaceNeededIsTheHeaderAndTheFrames)
{
    const struct
    {
        juce::int64 frames;
        int bits;
    } cases[] = { { 0, 32 }, { 48000 * 3600, 32 }, { 536870900, 32 }, { 1073741800, 16 }, { 715827867, 24 },
                  { 48000LL * 3600 * 24 * 365, 16 } };
    for (const auto& c : cases)
        EXPECT_EQ (render::wavSize (c.frames, 2, c.bits), 104 + c.frames * 2 * c.bits / 8) << c.frames << " frames of " << c.bits << " bits";
}
} // namespace

// ondrel_jack_probe: plays notes into the standalone program's JACK MIDI port and records its first
// output port, both at exact frames, for the standalone tests.
//
//   ondrel_jack_probe OUT.raw FRAMES LENGTH FRAME...
//
// Records FRAMES frames of Ondrel:out_1 into OUT.raw (32-bit floats), with a note (C2, velocity
// 100) starting at each FRAME counted from the first recorded frame and lasting LENGTH frames.
// The notes go out through one client and the recording comes in through another, so that in each
// cycle the notes are sent before Ondrel runs and recorded after: frame t of the recording is the
// output of frame t of Ondrel's cycle. The recording starts with a cycle, so that a FRAME's place
// within its cycle is FRAME modulo the period. Uses the server named by JACK_DEFAULT_SERVER. Exit status 1
// when the ports cannot be connected or the recording does not complete within ten seconds.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
struct Probe
{
    jack_client_t* sender = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* audioIn = nullptr;
    std::vector<jack_nframes_t> noteFrames;
    jack_nframes_t length = 0;
    std::vector<float> recording;
    std::atomic<bool> armed { false }, started { false };
    std::atomic<jack_nframes_t> start { 0 };
    std::atomic<size_t> recorded { 0 };
};

// Frame times wrap around; differences of them do not.
long framesFrom (jack_nframes_t from, jack_nframes_t to)
{
    return (long) (int32_t) (to - from);
}

int send (jack_nframes_t frames, void* arg)
{
    auto& probe = *static_cast<Probe*> (arg);
    auto* buffer = jack_port_get_buffer (probe.midiOut, frames);
    jack_midi_clear_buffer (buffer);
    const auto cycle = jack_last_frame_time (probe.sender);
    if (probe.armed && ! probe.started)
    {
        // A few cycles from now, once the connections are in the graph.
        probe.start = cycle + 8 * frames;
        probe.started = true;
    }
    if (! probe.started)
        return 0;

    for (auto note : probe.noteFrames)
    {
        const jack_nframes_t at[] = { probe.start + note, probe.start + note + probe.length };
        for (int i = 0; i < 2; ++i)
        {
            const auto offset = framesFrom (cycle, at[i]);
            if (offset >= 0 && offset < (long) frames)
            {
                const jack_midi_data_t message[] = { (jack_midi_data_t) (i == 0 ? 0x90 : 0x80), 36, (jack_midi_data_t) (i == 0 ? 100 : 0) };
                jack_midi_event_write (buffer, (jack_nframes_t) offset, message, sizeof message);
            }
        }
    }
    return 0;
}

int record (jack_nframes_t frames, void* arg)
{
    auto& probe = *static_cast<Probe*> (arg);
    if (! probe.started)
        return 0;

    const auto* in = static_cast<const float*> (jack_port_get_buffer (probe.audioIn, frames));
    const auto cycle = jack_last_frame_time (probe.recorder);
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const auto at = framesFrom (probe.start, cycle + i);
        if (at >= 0 && (size_t) at < probe.recording.size())
        {
            probe.recording[(size_t) at] = in[i];
            probe.recorded = (size_t) at + 1;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: ondrel_jack_probe OUT.raw FRAMES LENGTH FRAME...\n");
        return 2;
    }

    Probe probe;
    probe.recording.assign ((size_t) std::atol (argv[2]), 0.0f);
    probe.length = (jack_nframes_t) std::atol (argv[3]);
    for (int i = 4; i < argc; ++i)
        probe.noteFrames.push_back ((jack_nframes_t) std::atol (argv[i]));

    probe.sender = jack_client_open ("ondrel_probe_notes", JackNoStartServer, nullptr);
    probe.recorder = jack_client_open ("ondrel_probe_recorder", JackNoStartServer, nullptr);
    if (probe.sender == nullptr || probe.recorder == nullptr)
    {
        std::fprintf (stderr, "ondrel_jack_probe: no JACK server\n");
        return 1;
    }

    probe.midiOut = jack_port_register (probe.sender, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    probe.audioIn = jack_port_register (probe.recorder, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (probe.sender, send, &probe);
    jack_set_process_callback (probe.recorder, record, &probe);
    jack_activate (probe.sender);
    jack_activate (probe.recorder);

    if (jack_connect (probe.sender, "ondrel_probe_notes:notes", "Ondrel:midi_in") != 0
        || jack_connect (probe.recorder, "Ondrel:out_1", "ondrel_probe_recorder:in") != 0)
    {
        std::fprintf (stderr, "ondrel_jack_probe: cannot connect to Ondrel's ports\n");
        return 1;
    }

    probe.armed = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (probe.recorded < probe.recording.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    jack_client_close (probe.sender);
    jack_client_close (probe.recorder);

    if (probe.recorded < probe.recording.size())
    {
        std::fprintf (stderr, "ondrel_jack_probe: recorded %zu of %zu frames\n", probe.recorded.load(), probe.recording.size());
        return 1;
    }

    auto* file = std::fopen (argv[1], "wb");
    const bool written = file != nullptr
                         && std::fwrite (probe.recording.data(), sizeof (float), probe.recording.size(), file) == probe.recording.size();
    if (file != nullptr)
        std::fclose (file);
    return written ? 0 : 1;
}

/*
 * Joins a session run by an NSM session manager and exchanges OSC messages with it over UDP. A
 * timer drives the work: each tick looks for a termination request, decodes the packets that have
 * arrived and hands them to the message handler, which opens, saves, shows or hides. Opening must
 * succeed first, because the folder it sets is where saving writes and what turns on the check for
 * unsaved changes. That check compares the processor's present state with the one remembered at
 * the last open or save.
 */
#include "Session.h"

#include "LivePlaying.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace ondrel
{
namespace
{
// Strings are null-terminated and padded to four bytes; numbers are big-endian.
void appendString (juce::MemoryOutputStream& out, const juce::String& text)
{
    // The padding loop writes one to four zeros, so a terminator is there even when the length is
    // already a multiple of four: 3 bytes become 4, and 4 bytes become 8.
    const auto bytes = text.toRawUTF8();
    const auto length = std::strlen (bytes);
    out.write (bytes, length);
    for (auto n = length; n < (length / 4 + 1) * 4; ++n)
        out.writeByte (0);
}

// Reads the fields of one packet in order. The position stays a multiple of four between
// successful reads, and a field that would run past the end gives an empty optional.
class Reader
{
public:
    Reader (const void* data, size_t length) : bytes (static_cast<const char*> (data)), size (length) {}

    std::optional<juce::String> string()
    {
        const auto start = at;
        while (at < size && bytes[at] != 0)
            ++at;
        if (at >= size)
            return {};
        juce::String text = juce::String::fromUTF8 (bytes + start, (int) (at - start));
        // Steps over the terminator and padding to the next multiple of four: text ending at 2
        // moves on to 4, text ending at 4 moves on to 8.
        at = (at / 4 + 1) * 4;
        return at <= size ? std::optional<juce::String> (text) : std::nullopt;
    }

    std::optional<uint32_t> word()
    {
        if (at + 4 > size)
            return {};
        uint32_t value = 0;
        // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended and setting
        // the higher bits. Bytes 00 00 01 02 give 258.
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | (uint8_t) bytes[at++];
        return value;
    }

private:
    const char* bytes;
    size_t size, at = 0;
};

// The signal handler does nothing but set this flag; the timer reads it and quits from the message
// thread, where JUCE calls are allowed.
volatile std::sig_atomic_t terminationAsked = 0;
} // namespace

// The type tags go out ahead of the values because the receiver needs them to know how to read
// what follows. An argument that is neither a string nor a double is sent as a 32-bit integer.
juce::MemoryBlock encodeOsc (const OscMessage& message)
{
    juce::MemoryOutputStream out;
    appendString (out, message.address);

    juce::String types (",");
    for (auto& argument : message.arguments)
        types << (argument.isString() ? "s" : argument.isDouble() ? "f" : "i");
    appendString (out, types);

    for (auto& argument : message.arguments)
    {
        if (argument.isString())
            appendString (out, argument.toString());
        else if (argument.isDouble())
            out.writeFloatBigEndian ((float) (double) argument);
        else
            out.writeIntBigEndian ((int) argument);
    }
    return out.getMemoryBlock();
}

// Gives nothing for a malformed packet, and also for an OSC bundle, since that begins with '#' and
// not '/'. A type other than s, i or f rejects the whole message: without knowing its length, the
// arguments after it could not be found.
std::optional<OscMessage> decodeOsc (const void* data, size_t size)
{
    Reader reader (data, size);
    const auto address = reader.string();
    const auto types = reader.string();
    if (! address || ! address->startsWithChar ('/') || ! types || ! types->startsWithChar (','))
        return {};

    OscMessage message { *address, {} };
    for (auto type : types->substring (1))
    {
        if (type == 's')
        {
            const auto text = reader.string();
            if (! text)
                return {};
            message.arguments.add (*text);
        }
        else if (type == 'i' || type == 'f')
        {
            const auto word = reader.word();
            if (! word)
                return {};
            if (type == 'i')
                message.arguments.add ((int) *word);
            else
            {
                float value;
                // The word is already in the machine's byte order, so copying its bits gives the
                // float; a cast would convert the integer's value instead.
                std::memcpy (&value, &*word, sizeof value);
                message.arguments.add ((double) value);
            }
        }
        else
            return {};
    }
    return message;
}

// A null result means playing without a session, both when NSM_URL is unset and when it can't be
// read. The port is what follows the last colon; text that is not a number counts as 0 and is
// refused.
std::unique_ptr<Session> Session::join (juce::StandaloneFilterWindow& window)
{
    const auto url = juce::SystemStats::getEnvironmentVariable ("NSM_URL", {});
    if (url.isEmpty())
        return nullptr;

    // osc.udp://HOST:PORT/
    const auto hostAndPort = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    const auto host = hostAndPort.upToLastOccurrenceOf (":", false, false);
    const auto port = hostAndPort.fromLastOccurrenceOf (":", false, false).getIntValue();
    if (! url.startsWith ("osc.udp://") || host.isEmpty() || port <= 0)
    {
        std::fprintf (stderr, "Ondrel cannot read NSM_URL \"%s\": it plays without the session manager.\n", url.toRawUTF8());
        return nullptr;
    }
    return std::unique_ptr<Session> (new Session (window, host, port));
}

Session::Session (juce::StandaloneFilterWindow& w, juce::String h, int p)
    : window (w), host (std::move (h)), port (p)
{
    // Port 0 lets the system pick a free port. The announcement leaves from this same socket, so
    // the manager's answers come back to it.
    socket.bindToPort (0);

    // The manager ends its programs with SIGTERM: it is answered as Ctrl-C is.
    std::signal (SIGTERM, [] (int) { terminationAsked = 1; });

    const auto executable = juce::File::getSpecialLocation (juce::File::invokedExecutableFile).getFileName();
    send ("/nsm/server/announce", { "Ondrel", ":dirty:optional-gui:", executable, 1, 2, (int) getpid() });
    startTimer (50);
}

Session::~Session()
{
    stopTimer();
}

void Session::hideWindow()
{
    showWindow (false);
}

void Session::timerCallback()
{
    if (terminationAsked != 0)
    {
        stopTimer();
        juce::JUCEApplicationBase::quit();
        return;
    }

    char packet[65536];
    // The zero timeout empties the queue without holding up the message thread. Each read takes
    // one datagram, which is one message.
    while (socket.waitUntilReady (true, 0) == 1)
    {
        const auto size = socket.read (packet, sizeof packet, false);
        if (size <= 0)
            break;
        if (const auto message = decodeOsc (packet, (size_t) size))
            receive (*message);
    }

    // Unsaved changes are looked for twice a second, and only reported when that changes.
    if (folder != juce::File() && ++ticks % 10 == 0)
    {
        // Whole states are compared, so a sound brought back to the saved bytes is reported clean
        // again.
        const bool nowDirty = currentState() != savedState;
        if (nowDirty != dirty)
            send (nowDirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean");
        dirty = nowDirty;
    }
}

void Session::receive (const OscMessage& message)
{
    const auto& a = message.arguments;
    if (message.address == "/nsm/client/open" && a.size() >= 3)
    {
        // The JACK client is renamed before the sound is loaded and the open is answered.
        nameJackClient (window.getDeviceManager(), a[2].toString());
        open (a[0].toString());
    }
    else if (message.address == "/nsm/client/save")
    {
        // A failed save has already sent its own error, so no reply follows it.
        if (save())
            reply ("/nsm/client/save", "Saved.");
    }
    else if (message.address == "/nsm/client/show_optional_gui")
        showWindow (true);
    else if (message.address == "/nsm/client/hide_optional_gui")
        showWindow (false);
    else if (message.address == "/reply" && a.size() >= 1 && a[0].toString() == "/nsm/server/announce")
        send (window.isVisible() ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden");
    else if (message.address == "/error" && a.size() >= 3)
        std::fprintf (stderr, "The session manager answered %s with an error: %s\n", a[0].toString().toRawUTF8(),
                      a[2].toString().toRawUTF8());
}

void Session::send (const juce::String& address, juce::Array<juce::var> arguments)
{
    const auto packet = encodeOsc ({ address, std::move (arguments) });
    socket.write (host, port, packet.getData(), (int) packet.getSize());
}

void Session::reply (const juce::String& to, const juce::String& message)
{
    send ("/reply", { to, message });
}

// The session's path for the program names a folder of its own, made when first opened.
void Session::open (const juce::String& path)
{
    folder = juce::File (path);
    if (! folder.createDirectory())
    {
        send ("/error", { "/nsm/client/open", -1, "Ondrel cannot make the folder " + path });
        // With no folder set, the timer stops looking for changes and a save is refused.
        folder = juce::File();
        return;
    }

    juce::MemoryBlock state;
    const auto file = folder.getChildFile (stateFileName);
    if (file.existsAsFile() && file.loadFileAsData (state) && state.getSize() > 0)
        window.getAudioProcessor()->setStateInformation (state.getData(), (int) state.getSize());

    // Taken from the processor after loading, not from the file, so a file that the processor
    // would write differently does not count as a change. In a new session the present sound is
    // the baseline, and no file exists until the first save.
    savedState = currentState();
    dirty = false;
    reply ("/nsm/client/open", "Opened.");
    send ("/nsm/client/is_clean");
}

// The state is fetched once, so the bytes written are the very ones later compared against. On
// failure the remembered state is left alone and the changes still count as unsaved.
bool Session::save()
{
    const auto state = currentState();
    if (folder == juce::File() || ! folder.getChildFile (stateFileName).replaceWithData (state.getData(), state.getSize()))
    {
        send ("/error", { "/nsm/client/save", -1, "Ondrel cannot write " + folder.getChildFile (stateFileName).getFullPathName() });
        return false;
    }
    savedState = state;
    dirty = false;
    send ("/nsm/client/is_clean");
    return true;
}

juce::MemoryBlock Session::currentState() const
{
    juce::MemoryBlock state;
    window.getAudioProcessor()->getStateInformation (state);
    return state;
}

// The close button and the manager's requests both come through here, so the manager is told of
// the change whichever side made it.
void Session::showWindow (bool shown)
{
    window.setVisible (shown);
    if (shown)
        window.toFront (true);
    send (shown ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden");
}
} // namespace ondrel

// Taking part in a session of an NSM-protocol session manager (New Session Manager, RaySession,
// Agordejo), which names itself in NSM_URL: the program announces itself, keeps its sound in the
// folder the session gives it, reports unsaved changes and shows or hides its window on request.

#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <optional>

namespace ondrel
{
// An OSC message as the protocol uses them: string, 32-bit integer and float arguments (juce::var
// holding a String, an int or a double).
struct OscMessage
{
    juce::String address;
    juce::Array<juce::var> arguments;
};

juce::MemoryBlock encodeOsc (const OscMessage& message);
// Nothing for a packet that is not a well-formed message of those types (bundles included).
std::optional<OscMessage> decodeOsc (const void* data, size_t size);

class Session final : private juce::Timer
{
public:
    // A session when NSM_URL names a manager (osc.udp://HOST:PORT/), announced to it; else nullptr.
    static std::unique_ptr<Session> join (juce::StandaloneFilterWindow& window);
    ~Session() override;

    // The window's close button hides the window in a session: the manager ends the program.
    void hideWindow();

    // The file the sound is kept in, inside the session's folder for the program.
    static constexpr const char* stateFileName = "Ondrel.state";

private:
    Session (juce::StandaloneFilterWindow& window, juce::String host, int port);

    void timerCallback() override;
    void receive (const OscMessage& message);
    void send (const juce::String& address, juce::Array<juce::var> arguments = {});
    void reply (const juce::String& to, const juce::String& message);
    void open (const juce::String& path);
    bool save();
    juce::MemoryBlock currentState() const;
    void showWindow (bool shown);

    juce::StandaloneFilterWindow& window;
    juce::String host;
    int port;
    juce::DatagramSocket socket;
    juce::File folder;
    juce::MemoryBlock savedState;
    bool dirty = false;
    int ticks = 0;
};
} // namespace ondrel

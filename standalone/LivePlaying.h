// What the standalone program adds to JUCE's standalone window for playing live on Linux: JACK
// when a server runs, the way back when it stops, an ALSA sequencer port of its own and the
// computer's letter keys whatever has the focus.

#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ondrel
{
// Before the audio starts: with no device chosen before and a JACK server running, the settings are
// given a JACK setup playing to the sound card's ports. A saved JACK setup leaves the connections to
// the player's patchbay; only a device chosen now (first run, Options) is connected.
void chooseAudioSystem (juce::PropertySet& settings);

// Once the audio has started: devices chosen from now on connect their ports.
void audioSystemChosen();

// Under a session manager the JACK client takes the name the session gives the program, so that
// two of them in one session keep their own connections. A JACK device playing now is opened
// again under that name, connected as it was at start-up (the first time only).
void nameJackClient (juce::AudioDeviceManager& devices, const juce::String& name);

// Opens the default output of the device type named ("JACK", "ALSA"); false when none plays.
bool openDefaultDevice (juce::AudioDeviceManager& devices, const juce::String& typeName);

// Watches the JACK server while the program plays through it. When it stops, the program says so
// and goes on with ALSA; without a free ALSA device it waits for the server and plays through it
// again when it is back.
class JackWatch final : private juce::Timer
{
public:
    explicit JackWatch (juce::AudioDeviceManager& devices);
    ~JackWatch() override;

private:
    void timerCallback() override;
    void tell (const juce::String& message);

    juce::AudioDeviceManager& devices;
    bool waitingForServer = false;
    int ticksWaiting = 0;
    juce::ScopedMessageBox messageBox;
};

// An ALSA sequencer input port named "Ondrel", for sequencers and keyboards to be connected to in a
// patchbay. Nothing where the machine has no sequencer.
std::unique_ptr<juce::MidiInput> openSequencerPort (juce::MidiInputCallback& receiver);

// The computer's letter keys play the on-screen keyboard whatever has the focus in the window: a
// knob, a button, the octave ring or nothing at all. A text field that has the focus takes its keys
// first; menus and dialogs are windows of their own.
class LetterKeys final : public juce::KeyListener
{
public:
    explicit LetterKeys (juce::StandaloneFilterWindow& window);

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;

private:
    juce::Component* keyboard() const;

    juce::StandaloneFilterWindow& window;
};
} // namespace ondrel

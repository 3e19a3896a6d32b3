#include "LivePlaying.h"

#include <cstdio>

namespace ondrel
{
namespace
{
bool connectedAtStartUp = true;
juce::String jackClientName = JucePlugin_Name;

juce::AudioIODeviceType* findType (juce::AudioDeviceManager& devices, const juce::String& typeName)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;
    return nullptr;
}

// The output a device type offers first: for JACK the client that owns the sound card's ports.
juce::String defaultOutput (juce::AudioIODeviceType& type)
{
    type.scanForDevices();
    return type.getDeviceNames (false)[type.getDefaultDeviceIndex (false)];
}
} // namespace

void chooseAudioSystem (juce::PropertySet& settings)
{
    if (const auto saved = settings.getXmlValue ("audioSetup"))
    {
        connectedAtStartUp = saved->getStringAttribute ("deviceType") != "JACK";
        juce::AudioIODeviceType::setJackConnectsPortsOnOpen (connectedAtStartUp);
        return;
    }

    const std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    const auto output = jack != nullptr ? defaultOutput (*jack) : juce::String();
    if (output.isEmpty())
        return; // no JACK server: ALSA's default device, as before

    // A synthesizer takes no audio in: no input client, so no input ports either.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", output);
    setup.setAttribute ("audioInputDeviceName", "");
    settings.setValue ("audioSetup", &setup);
}

void audioSystemChosen()
{
    juce::AudioIODeviceType::setJackConnectsPortsOnOpen (true);
}

void nameJackClient (juce::AudioDeviceManager& devices, const juce::String& name)
{
    if (name.isEmpty() || name == jackClientName)
        return;

    jackClientName = name;
    juce::AudioIODeviceType::setJackClientName (name);
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getTypeName() != "JACK")
        return;

    juce::AudioIODeviceType::setJackConnectsPortsOnOpen (connectedAtStartUp);
    devices.closeAudioDevice();
    devices.restartLastAudioDevice();
    juce::AudioIODeviceType::setJackConnectsPortsOnOpen (true);
}

bool openDefaultDevice (juce::AudioDeviceManager& devices, const juce::String& typeName)
{
    auto* type = findType (devices, typeName);
    if (type == nullptr)
        return false;

    const auto output = defaultOutput (*type);
    if (output.isEmpty())
        return false;

    // Closed first: changing the type with a device open pauses the program for a second and a half.
    // Not treated as the player's choice: the saved setup stays the one they chose.
    devices.closeAudioDevice();
    devices.setCurrentAudioDeviceType (typeName, false);
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = output;
    setup.inputDeviceName = {};
    setup.useDefaultOutputChannels = true;
    devices.setAudioDeviceSetup (setup, false);

    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->getTypeName() == typeName && device->isOpen();
}

JackWatch::JackWatch (juce::AudioDeviceManager& d)
    : devices (d)
{
    startTimer (500);
}

JackWatch::~JackWatch()
{
    stopTimer();
}

void JackWatch::timerCallback()
{
    if (waitingForServer)
    {
        // Every two seconds: each look for a server that is not there prints libjack's complaint.
        if (++ticksWaiting % 4 != 0)
            return;

        if (openDefaultDevice (devices, "JACK"))
        {
            waitingForServer = false;
            tell ("The JACK server is running again: Ondrel plays through it.");
        }
        return;
    }

    // A JACK device that is no longer open lost its server: JACK closes it from its own thread.
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getTypeName() != "JACK" || device->isOpen())
        return;

    if (openDefaultDevice (devices, "ALSA"))
    {
        tell ("The JACK server stopped. Ondrel goes on playing through ALSA (" + devices.getCurrentAudioDevice()->getName()
              + "); \"Options\" chooses JACK again once a server runs.");
        return;
    }

    devices.closeAudioDevice();
    waitingForServer = true;
    tell ("The JACK server stopped and no ALSA device is free. Ondrel waits for the JACK server to start again.");
}

void JackWatch::tell (const juce::String& message)
{
    std::fprintf (stderr, "%s\n", message.toRawUTF8());
    messageBox = juce::AlertWindow::showScopedAsync (
        juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, "Ondrel", message), nullptr);
}

std::unique_ptr<juce::MidiInput> openSequencerPort (juce::MidiInputCallback& receiver)
{
    auto port = juce::MidiInput::createNewDevice ("Ondrel", &receiver);
    if (port != nullptr)
        port->start();
    return port;
}

LetterKeys::LetterKeys (juce::StandaloneFilterWindow& w)
    : window (w)
{
}

juce::Component* LetterKeys::keyboard() const
{
    // Looked up each time: "Reset to default state" makes a new editor.
    if (auto* processor = window.getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            for (auto* child : editor->getChildren())
                if (dynamic_cast<juce::MidiKeyboardComponent*> (child) != nullptr)
                    return child;
    return nullptr;
}

// Called only for keys that the focused component and those around it left unused. The keyboard
// component reads which of its keys are down, whichever key the event was for.
bool LetterKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    auto* k = keyboard();
    return k != nullptr && k->keyPressed (key);
}

bool LetterKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    auto* k = keyboard();
    return k != nullptr && k->keyStateChanged (isKeyDown);
}
} // namespace ondrel

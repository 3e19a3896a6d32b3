// Ondrel without a DAW: JUCE's standalone window around the plug-in, playing through JACK when a
// server runs and ALSA otherwise, from MIDI inputs, the on-screen keyboard and the letter keys, and
// taking part in a session manager's sessions. Without a display or an audio device it says so and
// stops instead of running blind or silent.

#include "LivePlaying.h"
#include "Session.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "Licence.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

// The window's icon, a PNG compiled in by the build.
extern const unsigned char ondrelWindowIcon[];
extern const int ondrelWindowIconSize;

namespace
{
// The command line: its options, from which --help and the manual page (help2man) are made.
struct Option
{
    const char* name;
    const char* meaning;
};

const Option optionTable[] = {
    { "--help", "print this help and exit" },
    { "--version", "print the version and exit" },
};

std::string usage()
{
    std::string text = "Usage: ondrel";
    for (const auto& option : optionTable)
        text += std::string (" [") + option.name + "]";
    return text + "\n";
}

std::string help()
{
    std::string text = usage()
                       + "Play the Ondrel bass synthesizer without a DAW: the plug-in in a window of its own, with its\n"
                         "on-screen keyboard and the computer's letter keys, through JACK or ALSA, from every MIDI input.\n"
                         "\n"
                         "Audio: when a JACK server runs (jackd, or PipeWire's JACK) and no device was chosen before,\n"
                         "Ondrel plays through JACK as the client \"Ondrel\" with the ports out_1 and out_2, connected\n"
                         "to the sound card's playback ports that first time; later starts leave the connections to\n"
                         "your patchbay. Otherwise it plays through ALSA. PipeWire's libjack is found by itself when no\n"
                         "other libjack is installed. If the JACK server stops, Ondrel says so and goes on with ALSA,\n"
                         "or waits for the server when no ALSA device is free.\n"
                         "\n"
                         "MIDI: the JACK port midi_in (each event at its exact frame), the ALSA sequencer port\n"
                         "\"Ondrel\", and every MIDI input, opened as they appear. The letter keys play the on-screen\n"
                         "keyboard (A W S E D F T G Y H U J K play from C), from the first key press.\n"
                         "\n"
                         "Sessions: started by an NSM session manager (NSM_URL set: New Session Manager, RaySession,\n"
                         "Agordejo), Ondrel keeps its sound in the session's folder (Ondrel.state), reports unsaved\n"
                         "changes, takes the session's client ID as its JACK client name, and its window can be\n"
                         "hidden and shown; closing the window hides it.\n"
                         "\n"
                         "\"Options\" in the window chooses the audio system (JACK or ALSA), the device, sample rate\n"
                         "and buffer size; the choice and the last sound are kept in ~/.config/Ondrel.settings. The\n"
                         "artwork is read from OndrelArtwork/ beside the program's file. Without a display or an audio\n"
                         "output device of either system it says so and exits with status 1.\n"
                         "\n"
                         "Options:\n";
    for (const auto& option : optionTable)
        text += "  " + std::string (option.name) + std::string (12 - std::strlen (option.name), ' ') + option.meaning + "\n";
    return text
           + "\n"
             "Exit status:\n"
             "  0  the window was closed, or the help or version was printed\n"
             "  1  no display, or no audio output device of either system (said on the terminal, and in a\n"
             "     message box when there is a display)\n"
             "  2  an option it does not know; the usage is printed\n"
             "\n"
             "Examples:\n"
             "  Play (or choose Ondrel in the application menu):\n"
             "      ondrel\n"
             "  Play through PipeWire's JACK where its libjack is not the system's:\n"
             "      pw-jack ondrel\n"
             "  Show the version:\n"
             "      ondrel --version\n";
}

// The panel's plain background, shown by the window from its first frame until the editor paints.
const juce::Colour panelBackground { 0xff25292c };

// JUCE's standalone window with the program's icon, for docks and task switchers, an About entry in
// its Options menu that names the licence and where the source is, and a close button that hides
// the window while a session manager runs the program.
class OndrelWindow final : public juce::StandaloneFilterWindow
{
public:
    OndrelWindow (const juce::String& title, juce::Colour background, std::unique_ptr<juce::StandalonePluginHolder> holder)
        : StandaloneFilterWindow (title, background, std::move (holder))
    {
        showIcon(); // the base class put the window on the desktop before this class existed
    }

    // The window system's icon belongs to the peer, which is made anew each time the window
    // goes onto the desktop.
    void addToDesktop (int styleFlags, void* nativeWindowToAttachTo) override
    {
        StandaloneFilterWindow::addToDesktop (styleFlags, nativeWindowToAttachTo);
        showIcon();
    }

    void closeButtonPressed() override
    {
        if (session != nullptr)
            return session->hideWindow();
        juce::StandaloneFilterWindow::closeButtonPressed();
    }

    ondrel::Session* session = nullptr;

private:
    static constexpr int aboutItem = 100;

    void showIcon()
    {
        if (auto* peer = getPeer())
            peer->setIcon (juce::ImageCache::getFromMemory (ondrelWindowIcon, ondrelWindowIconSize));
    }

    // JUCE's Options menu (items 1 to 4 are its own), with About below.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (2, TRANS ("Save current state..."));
        menu.addItem (3, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (4, TRANS ("Reset to default state"));
        menu.addSeparator();
        menu.addItem (aboutItem, "About Ondrel...");
        menu.showMenuAsync (juce::PopupMenu::Options(), [window = SafePointer<OndrelWindow> (this)] (int result)
        {
            if (window == nullptr || result == 0)
                return;
            if (result == aboutItem)
                juce::AlertWindow::showAsync (juce::MessageBoxOptions::makeOptionsOk (
                    juce::MessageBoxIconType::InfoIcon, "About Ondrel",
                    "Ondrel " JucePlugin_VersionString ", a monophonic bass synthesizer.\n\n"
                        + juce::String (ondrel::licenceNotice (JucePlugin_VersionString)).replace ("\n", " ").trim()),
                    nullptr);
            else
                window->handleMenuResult (result);
        });
    }
};

class OndrelApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        for (const auto& arg : args)
        {
            const auto known = std::any_of (std::begin (optionTable), std::end (optionTable),
                                            [&arg] (const Option& option) { return arg == option.name; });
            if (! known)
            {
                std::fprintf (stderr, "ondrel: %s %s\n%sTry 'ondrel --help' for more information.\n",
                              arg.startsWith ("-") ? "unknown option" : "unexpected argument", arg.toRawUTF8(), usage().c_str());
                setApplicationReturnValue (2);
                return quit();
            }
        }
        if (args.contains ("--help") || args.contains ("--version"))
        {
            const auto version = "Ondrel " JucePlugin_VersionString "\n" + ondrel::licenceNotice (JucePlugin_VersionString);
            std::fputs (args.contains ("--help") ? help().c_str() : version.c_str(), stdout);
            return quit();
        }

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return fail ("Ondrel needs a display for its window and found none (is DISPLAY set?).", false);

        // The device choice and the last sound are kept between runs, as JUCE's standalone does.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        settings.setStorageParameters (options);
        ondrel::chooseAudioSystem (*settings.getUserSettings());

        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings.getUserSettings(), false, juce::String(),
                                                                      nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                                      true); // MIDI inputs open as they appear
        // The saved device may be gone (a JACK server no longer running, a card unplugged): any
        // device of either system will do before giving up.
        auto& devices = holder->deviceManager;
        if (devices.getCurrentAudioDevice() == nullptr && ! ondrel::openDefaultDevice (devices, "JACK")
            && ! ondrel::openDefaultDevice (devices, "ALSA"))
            return fail ("Ondrel found no audio output device (neither a JACK server nor an ALSA device). "
                         "Connect or enable a sound card, or start a JACK server, then start Ondrel again.",
                         true);
        ondrel::audioSystemChosen();

        sequencerPort = ondrel::openSequencerPort (holder->player);
        window = std::make_unique<OndrelWindow> (getApplicationName(), panelBackground, std::move (holder));
        letterKeys = std::make_unique<ondrel::LetterKeys> (*window);
        window->addKeyListener (letterKeys.get());
        jackWatch = std::make_unique<ondrel::JackWatch> (window->getDeviceManager());
        window->setVisible (true);
        session = ondrel::Session::join (*window);
        window->session = session.get();
    }

    void shutdown() override
    {
        // Kept however the program ends: its window closed, the system asking, or Ctrl-C.
        session = nullptr;
        jackWatch = nullptr;
        sequencerPort = nullptr;
        if (window != nullptr)
        {
            window->pluginHolder->savePluginState();
            window->session = nullptr;
            window->removeKeyListener (letterKeys.get());
        }
        window = nullptr;
        settings.saveIfNeeded();
    }

private:
    void fail (const juce::String& message, bool canShowIt)
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        setApplicationReturnValue (1);

        if (! canShowIt)
            return quit();

        juce::NativeMessageBox::showAsync (juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon,
                                                                                   getApplicationName(), message),
                                           [] (int) { quit(); });
    }

    juce::ApplicationProperties settings;
    std::unique_ptr<juce::MidiInput> sequencerPort;
    std::unique_ptr<OndrelWindow> window;
    std::unique_ptr<ondrel::LetterKeys> letterKeys;
    std::unique_ptr<ondrel::JackWatch> jackWatch;
    std::unique_ptr<ondrel::Session> session;
};
} // namespace

START_JUCE_APPLICATION (OndrelApp)

// Ondrel without a DAW: JUCE's standalone window around the plug-in, playing through the
// computer's audio device and any MIDI inputs. Without a display or an audio device it says so
// and stops instead of running blind or silent.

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
                         "on-screen keyboard, through the computer's audio output and every MIDI input (opened as they\n"
                         "appear). After a click on the on-screen keyboard, the computer's letter keys play it too.\n"
                         "\"Options\" in the window chooses the audio device, sample rate and buffer size; the choice\n"
                         "and the last sound are kept in ~/.config/Ondrel.settings. The artwork is read from\n"
                         "OndrelArtwork/ beside the program's file.\n"
                         "\n"
                         "Options:\n";
    for (const auto& option : optionTable)
        text += "  " + std::string (option.name) + std::string (12 - std::strlen (option.name), ' ') + option.meaning + "\n";
    return text
           + "\n"
             "Exit status:\n"
             "  0  the window was closed, or the help or version was printed\n"
             "  1  no display or no audio output device (said on the terminal, and in a message box\n"
             "     when there is a display)\n"
             "  2  an option it does not know; the usage is printed\n"
             "\n"
             "Examples:\n"
             "  Play (or choose Ondrel in the application menu):\n"
             "      ondrel\n"
             "  Show the version:\n"
             "      ondrel --version\n";
}

// JUCE's standalone window with the program's icon, for docks and task switchers, and an About
// entry in its Options menu that names the licence and where the source is.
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

        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings.getUserSettings(), false, juce::String(),
                                                                      nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                                      true); // MIDI inputs open as they appear
        if (holder->deviceManager.getCurrentAudioDevice() == nullptr)
            return fail ("Ondrel found no audio output device. Connect or enable a sound card, then start Ondrel again.", true);

        window = std::make_unique<OndrelWindow> (
            getApplicationName(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder));
        window->setVisible (true);
    }

    void shutdown() override
    {
        // Kept however the program ends: its window closed, the system asking, or Ctrl-C.
        if (window != nullptr)
            window->pluginHolder->savePluginState();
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
    std::unique_ptr<OndrelWindow> window;
};
} // namespace

START_JUCE_APPLICATION (OndrelApp)

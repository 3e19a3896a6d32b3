// Ondrel without a DAW: JUCE's standalone window around the plug-in, playing through the
// computer's audio device and any MIDI inputs. Without a display or an audio device it says so
// and stops instead of running blind or silent.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <memory>

namespace
{
class OndrelApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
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

        window = std::make_unique<juce::StandaloneFilterWindow> (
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
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

START_JUCE_APPLICATION (OndrelApp)

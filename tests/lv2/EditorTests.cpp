// The editor inside an LV2 host that embeds X11 windows: JUCE's LV2 host instantiates the
// plug-in's UI in a window of its own and takes the size the UI asks for. Needs an X display;
// CTest runs it under xvfb-run.

#include "Host.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace
{
// Lets the host and the UI exchange their window and resize messages for a while.
void pumpMessages (int milliseconds)
{
    struct Stop : juce::Timer
    {
        void timerCallback() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
    } stop;
    stop.startTimer (milliseconds);
    juce::MessageManager::getInstance()->runDispatchLoop();
}

TEST (Lv2Editor, OpensEmbeddedAtItsDefaultSize)
{
    juce::String error;
    auto hosted = render::loadBundle (juce::File (ONDREL_LV2_BUNDLE), 48000.0, 512, error);
    ASSERT_NE (hosted.instance, nullptr) << error;
    ASSERT_TRUE (hosted.instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (1500);

    // The host's window takes the size the plug-in's editor asked for: the UI is running.
    EXPECT_EQ (editor->getWidth(), 1024);
    EXPECT_EQ (editor->getHeight(), 800);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    auto* display = internWindowManagerAtoms();
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display: run under xvfb-run\n");
        return 1;
    }

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    closeDisplay (display);
    return result;
}

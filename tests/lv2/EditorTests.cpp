// The editor inside an LV2 host that embeds X11 windows: JUCE's LV2 host instantiates the
// plug-in's UI in a window of its own and takes the size the UI asks for. Needs an X display;
// CTest runs it under xvfb-run.

#include "Host.h"
#include "MessageLoop.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>


namespace
{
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

    // The host's window takes the size the plug-in's editor asked for: the UI is running.
    EXPECT_TRUE (pumpUntil ([&editor] { return editor->getWidth() == 1024 && editor->getHeight() == 800; }))
        << "the host's window is " << editor->getWidth() << " x " << editor->getHeight();

    // The UI's description lets the player resize it (the host reads that from its Turtle).
    EXPECT_TRUE (editor->isResizable());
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

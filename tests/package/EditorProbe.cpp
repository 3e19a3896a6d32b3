// ondrel_editor_probe BUNDLE: opens the editor of Ondrel.vst3 or Ondrel.lv2 as a host does, on the
// X display, and says whether it shows the panel's artwork; an editor that finds none paints the
// panel's plain background colour there. Exit status 0 when it shows, 1 when not, 2 on bad use.

#include "Host.h"
#include "MessageLoop.h"
#include "Pixels.h"
#include "WindowManagerAtoms.h"

#include <cstdio>

namespace
{
// Where the editor, at its default 1024 x 800, shows the header strip and the panel's picture.
constexpr int headerX = 10, headerY = 5, panelX = 60, panelY = 150;
constexpr long headerColour = 0x191c1f, plainPanelColour = 0x25292c;

int probe (void* display, const juce::File& bundle)
{
    juce::String error;
    auto hosted = render::loadBundle (bundle, 48000.0, 512, error);
    if (hosted.instance == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted.instance->createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::fprintf (stderr, "%s: no editor\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    editor->addToDesktop (0);
    editor->setVisible (true);

    long header = -1, panel = -1;
    int ticks = 0;
    const auto painted = pumpUntil ([&]
    {
        auto* peer = editor->getPeer();
        if (peer == nullptr)
            return false;
        // JUCE's LV2 hosting sizes the window it embeds the UI in only when the editor is resized.
        if (++ticks == 20)
            editor->setSize (editor->getWidth() + 1, editor->getHeight());
        if (ticks == 21)
            editor->setSize (editor->getWidth() - 1, editor->getHeight());
        const auto window = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
        header = pixelOf (display, window, headerX, headerY);
        panel = pixelOf (display, window, panelX, panelY);
        return header == headerColour && panel != -1;
    });
    const auto size = editor->getBounds().toString();
    editor = nullptr;

    if (! painted)
    {
        std::fprintf (stderr, "%s: the editor (%s) never painted its header (%06lx at %d, %d)\n",
                      bundle.getFullPathName().toRawUTF8(), size.toRawUTF8(), header, headerX, headerY);
        return 1;
    }
    const bool shows = panel != plainPanelColour;
    std::printf ("%s: the editor %s the panel's artwork\n", bundle.getFullPathName().toRawUTF8(),
                 shows ? "shows" : "does not show");
    return shows ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: ondrel_editor_probe BUNDLE.vst3|BUNDLE.lv2\n");
        return 2;
    }
    auto* display = internWindowManagerAtoms();
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }
    int result = 1;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = probe (display, juce::File (juce::String (argv[1])));
    }
    closeDisplay (display);
    return result;
}

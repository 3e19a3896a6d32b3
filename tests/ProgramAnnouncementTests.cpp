// A program chosen in the editor is announced to the host as a program change, on the message
// thread; one chosen by the host through JUCE's client is not (the client tells the host only
// when its own record differs, which the bundle tests check).

#include "Plugin.h"
#include "SculptedEditor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct ProgramChanges final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.programChanged)
            seen.push_back ({ p->getCurrentProgram(), juce::MessageManager::existsAndIsCurrentThread() });
    }

    struct Seen
    {
        int program;
        bool onMessageThread;
    };
    std::vector<Seen> seen;
};

TEST (ProgramAnnouncement, TheEditorsChoicesReachTheHostFromTheMessageThreadOnly)
{
    Processor processor;
    Editor editor (processor);
    ProgramChanges changes;
    processor.addListener (&changes);

    editor.nextButton.onClick();
    editor.nextButton.onClick();
    editor.prevButton.onClick();
    ASSERT_EQ (changes.seen.size(), 3u);
    const int expected[] = { 1, 2, 1 };
    for (size_t i = 0; i < changes.seen.size(); ++i)
    {
        EXPECT_EQ (changes.seen[i].program, expected[i]);
        EXPECT_TRUE (changes.seen[i].onMessageThread);
    }

    // A program set away from the message thread (a host's worker, the audio thread) is not
    // announced from there.
    std::thread ([&] { processor.setCurrentProgram (7); }).join();
    EXPECT_EQ (changes.seen.size(), 3u);
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    processor.removeListener (&changes);
}
} // namespace

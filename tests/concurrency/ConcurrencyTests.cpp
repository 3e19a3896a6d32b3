#include "Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock save (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (Processor& p, const juce::MemoryBlock& block) { p.setStateInformation (block.getData(), (int) block.getSize()); }

// The editor's share of the work, on the message thread: program selection as the preset box does
// it, the on-screen keyboard and the panic button.
struct EditorStandIn final : juce::Timer
{
    explicit EditorStandIn (Processor& p) : processor (p) { startTimer (1); }
    ~EditorStandIn() override { stopTimer(); }

    void timerCallback() override
    {
        const int n = ticks.load();
        processor.setCurrentProgram ((processor.getCurrentProgram() + 1 + n % 3) % numPrograms);
        if (n % 4 == 0)
            processor.keyboardState.noteOn (1, 40 + n % 12, 0.8f);
        if (n % 4 == 2)
            processor.keyboardState.allNotesOff (0);
        if (n % 16 == 7)
            processor.panicRequested.store (true);
        ticks.store (n + 1);
    }

    Processor& processor;
    std::atomic<int> ticks { 0 };
};
} // namespace

// The threads of a host: audio, two host threads that save and restore state and select programs
// (hosts call the state operations from threads of their choosing, a project load and an autosave
// may overlap), and the message thread with the editor's work and the parameter tree's own timer.
// Each worker keeps going until it has done its share and the message thread has done its own, so
// that they overlap however the scheduler runs them. The real check is ThreadSanitizer's; the test
// itself checks that the engine only ever saw finite values inside each parameter's range and that
// every save held all the parameters.
TEST (Concurrency, RenderingWhileStateIsSavedRestoredAndProgramsSelected)
{
    constexpr int minimumBlocks = 2000, minimumRounds = 300, minimumTicks = 100;

    Processor p;
    p.prepareToPlay (48000.0, 128);

    std::vector<juce::MemoryBlock> states;
    for (int k = 0; k < numPrograms; ++k)
    {
        p.setCurrentProgram (k);
        states.push_back (save (p));
    }
    std::vector<juce::NormalisableRange<float>> ranges;
    for (int i = 0; i < numParameters; ++i)
        ranges.push_back (p.parameters.getParameter (ids[i])->getNormalisableRange());

    EditorStandIn editor (p);
    std::atomic<int> running { 3 };
    const auto finished = [&] {
        if (--running == 0)
            juce::MessageManager::getInstance()->stopDispatchLoop();
    };

    std::string audioFault;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        for (int block = 0; block < minimumBlocks || editor.ticks.load() < minimumTicks; ++block)
        {
            midi.clear();
            if (block % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block % 24, (juce::uint8) 100), 3);
            if (block % 8 == 5)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 64);
            p.processBlock (buffer, midi);

            for (int i = 0; i < numParameters && audioFault.empty(); ++i)
            {
                const float v = p.engine.target[i];
                if (! (std::isfinite (v) && v >= ranges[(size_t) i].start && v <= ranges[(size_t) i].end))
                    audioFault = "block " + std::to_string (block) + ": " + ids[i] + " = " + std::to_string (v);
            }
            for (int k = 0; k < buffer.getNumSamples() && audioFault.empty(); ++k)
                if (! std::isfinite (buffer.getSample (0, k)))
                    audioFault = "block " + std::to_string (block) + ": sample " + std::to_string (k) + " not finite";
        }
        finished();
    });

    const auto hostThread = [&] (int offset) {
        return std::thread ([&, offset] {
            for (int round = 0; round < minimumRounds || editor.ticks.load() < minimumTicks; ++round)
            {
                const auto saved = save (p);
                // A save that overlaps a restore still holds every parameter.
                const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
                if (xml == nullptr || xml->getNumChildElements() != numParameters)
                    ADD_FAILURE() << "host thread " << offset << ", round " << round << ": saved "
                                  << (xml == nullptr ? juce::String ("nothing") : xml->toString());
                load (p, states[(size_t) (round + offset) % states.size()]);
                p.setCurrentProgram ((round * 7 + offset) % numPrograms);
                load (p, saved);
            }
            finished();
        });
    };
    std::thread host = hostThread (0), otherHost = hostThread (5);

    juce::MessageManager::getInstance()->runDispatchLoop();
    audio.join();
    host.join();
    otherHost.join();
    editor.stopTimer();

    EXPECT_EQ (audioFault, "");

    // Nothing is left behind that a load cannot fully replace: the result matches a fresh instance's.
    Processor reference;
    load (reference, states[9]);
    load (p, states[9]);
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (p.rawParams[(size_t) i]->load(), reference.rawParams[(size_t) i]->load()) << ids[i];
    EXPECT_EQ (p.getCurrentProgram(), 9);
}

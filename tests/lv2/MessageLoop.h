#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Runs JUCE's message loop, letting a host and a plug-in's UI exchange their window, resize and
// paint messages, until done() holds or a generous deadline has passed (the sanitizers and a
// parallel test run make everything slower); whether it held. Once only: JUCE's message loop does
// not run again after it has been stopped.
inline bool pumpUntil (std::function<bool()> done)
{
    struct Check : juce::Timer
    {
        std::function<bool()> done;
        juce::uint32 deadline = juce::Time::getMillisecondCounter() + 60000;
        bool held = false;

        void timerCallback() override
        {
            held = done();
            if (held || juce::Time::getMillisecondCounter() > deadline)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }
    } check;
    check.done = std::move (done);
    check.startTimer (20);
    juce::MessageManager::getInstance()->runDispatchLoop();
    return check.held;
}

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Hosting a VST3 plug-in needs a message manager; it lives for the whole run.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

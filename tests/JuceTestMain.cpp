#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Processors and editors need JUCE's message manager and its singletons.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Processors and editors need JUCE's message manager and its singletons.
int main (int argc, char** argv)
{
    // Without DISPLAY, JUCE opens ":0", which may be an Xvfb that a host check
    // started beside these tests and closes under them: they run headless.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":headless", 1);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

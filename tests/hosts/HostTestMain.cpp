#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// JUCE's LV2 host looks for bundles only in ~/.lv2 and the system folders, so
// the tests run with a temporary home whose .lv2 folder links the built bundle.
class TemporaryHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = juce::File::createTempFile ("halvo-host-home");
        const auto lv2 = home.getChildFile (".lv2");
        ASSERT_TRUE (lv2.createDirectory());
        ASSERT_TRUE (juce::File (HALVO_LV2_BUNDLE).createSymbolicLink (lv2.getChildFile ("halvo-xy.lv2"), true));
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { home.deleteRecursively(); }

private:
    juce::File home;
};
} // namespace

int main (int argc, char** argv)
{
    // Without DISPLAY, JUCE opens ":0", which may be an Xvfb that a host check
    // started beside these tests and closes under them: they run headless.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":headless", 1);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TemporaryHome);
    return RUN_ALL_TESTS();
}

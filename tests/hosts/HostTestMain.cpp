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
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TemporaryHome);
    return RUN_ALL_TESTS();
}

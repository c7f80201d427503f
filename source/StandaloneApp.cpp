// The standalone app: JUCE's standalone window and plug-in holder, with the
// settings file, the Options menu and the muted input of JUCE's own app, in an
// application that also keeps the session while it runs, quits through its
// normal shutdown on SIGTERM and SIGHUP, and says so instead of crashing when
// there is no display.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
// Written by the signal handler, read on the message thread: a lock-free
// atomic is all that a handler may safely touch.
std::atomic<bool> quitRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free);

void requestQuit (int)
{
    quitRequested = true;
}

// A service manager stops the app with SIGTERM; a logout or a closed terminal
// sends SIGHUP. Each handler runs once: should the shutdown hang, a second
// signal ends the app at once. (JUCE itself quits on SIGINT, through the same
// shutdown.)
void catchQuitSignals()
{
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    sigemptyset (&action.sa_mask);
    action.sa_flags = static_cast<int> (SA_RESETHAND | SA_RESTART);
    for (const int signal : { SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
}

// Without an X server JUCE finds no screen, and the window crashes on the
// missing one. With DISPLAY unset JUCE would try ":0.0", which over ssh is
// the remote machine's own desktop, perhaps another user's.
bool hasDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

class HalvoApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    HalvoApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (! hasDisplay())
        {
            std::fputs (JucePlugin_Name ": no display: set DISPLAY, or use the plug-ins or halvo-render\n", stderr);
            setApplicationReturnValue (1);
            quit();
            return;
        }

        catchQuitSignals();
        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(), background, properties.getUserSettings(), false);
        window->setVisible (true);
        startTimer (pollMilliseconds);
    }

    void shutdown() override
    {
        stopTimer();
        if (window != nullptr)
            saveSession();
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    static constexpr int pollMilliseconds = 500;

    void timerCallback() override
    {
        if (quitRequested.exchange (false))
            systemRequestedQuit();
        else
            saveSession();
    }

    // JUCE's window puts the state and the device settings into the settings
    // only when the app quits. Put there twice a second (a value that has not
    // changed is not written again), they reach the file 3 s after the last
    // change, written to a temporary file beside it and renamed over it, so
    // that a kill loses at most those seconds and never leaves half a file.
    void saveSession()
    {
        auto& holder = *window->pluginHolder;
        holder.savePluginState();
        holder.saveAudioDeviceState();
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

START_JUCE_APPLICATION (HalvoApp)

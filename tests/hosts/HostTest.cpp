#include "Parameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// JUCE's message loop step on Linux (its public wrapper needs modal loops).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// The built VST3 and LV2 bundles, loaded in JUCE's own hosts and driven only
// through the host interface, as a DAW drives them.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double pi = 3.14159265358979323846;

// The plug-in's parameters by display name, in the order a host sees them.
juce::StringArray hostNames()
{
    juce::StringArray names;
    for (const auto index : hostOrder)
        names.add (params[(size_t) index].name);
    return names;
}

juce::String nameOf (Param::Index index)
{
    return params[(size_t) index].name;
}

juce::AudioPluginFormatManager& formats()
{
    static juce::AudioPluginFormatManager manager;
    if (manager.getNumFormats() == 0)
    {
        manager.addFormat (new juce::VST3PluginFormat);
        manager.addFormat (new juce::LV2PluginFormat);
    }
    return manager;
}

struct Format
{
    const char* name;
    const char* fileOrIdentifier;
    // JUCE's LV2 host lists the properties sorted by URI, not in the plug-in's order.
    bool keepsOrder;
    // JUCE's VST3 host reads whether a parameter can be automated; its LV2 host
    // calls every parameter automatable.
    bool tellsAutomation;
    // The host's bypass: the plug-in's own parameter (VST3), or the "enabled"
    // port, which JUCE's LV2 host shows as a parameter "Bypass" of its own.
    bool bypassIsPort;
};

std::ostream& operator<< (std::ostream& out, const Format& format)
{
    return out << format.name;
}

const Format vst3 { "VST3", HALVO_VST3_BUNDLE, true, true, false };
const Format lv2 { "LV2", HALVO_LV2_URI, false, false, true };

// The plug-in tells its host of changes from its own message thread; this
// runs the host's message loop meanwhile, so that those changes arrive.
void settle()
{
    const auto until = juce::Time::getMillisecondCounter() + 100;
    while (juce::Time::getMillisecondCounter() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Prepares and runs one silent block, as a host does before anyone plays.
// JUCE's LV2 host re-creates the plug-in in prepareToPlay and restores its
// state, and the block after a restored state switches "engage" off, which
// the host hears of shortly after.
void start (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                     blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    settle();
}

std::unique_ptr<juce::AudioPluginInstance> load (const Format& format)
{
    for (auto* f : formats().getFormats())
    {
        if (f->getName() != format.name)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        f->findAllTypesForFile (found, format.fileOrIdentifier);
        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto plugin = formats().createPluginInstance (*found[0], sampleRate, blockSize, error);
        if (plugin != nullptr)
            start (*plugin);
        return plugin;
    }
    return nullptr;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// A plain value as the normalised value a host sends.
float normalised (Param::Index index, float plain)
{
    const auto& p = params[(size_t) index];
    return (plain - p.minimum) / (p.maximum - p.minimum);
}

std::vector<float> tone (float frequency, float amplitude, double seconds, double totalSeconds)
{
    std::vector<float> signal (static_cast<std::size_t> (totalSeconds * sampleRate), 0.0f);
    const auto toneLength = static_cast<std::size_t> (seconds * sampleRate);
    for (std::size_t n = 0; n < toneLength && n < signal.size(); ++n)
        signal[n] =
            amplitude * static_cast<float> (std::sin (2.0 * pi * frequency * static_cast<double> (n) / sampleRate));
    return signal;
}

// Plays a mono signal into both inputs, block by block, and returns the left output.
std::vector<float> play (juce::AudioPluginInstance& plugin, const std::vector<float>& input)
{
    std::vector<float> output (input.size());
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (std::size_t start = 0; start < input.size(); start += blockSize)
    {
        const auto count = static_cast<int> (juce::jmin<std::size_t> (blockSize, input.size() - start));
        buffer.setSize (channels, count, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input.data() + start, count);
        midi.clear();
        plugin.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), count, output.begin() + static_cast<std::ptrdiff_t> (start));
    }
    return output;
}

// Plays a guitar on each input side (the right one absent from a mono
// input), block by block, and returns both sides of the output.
std::array<std::vector<float>, 2>
    playSides (juce::AudioPluginInstance& plugin, const std::vector<float>& left, const std::vector<float>& right)
{
    std::array<std::vector<float>, 2> output { std::vector<float> (left.size()), std::vector<float> (left.size()) };
    const int inputs = plugin.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (juce::jmax (inputs, plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start < left.size(); start += blockSize)
    {
        const auto count = static_cast<int> (juce::jmin<std::size_t> (blockSize, left.size() - start));
        buffer.setSize (buffer.getNumChannels(), count, false, false, true);
        buffer.copyFrom (0, 0, left.data() + start, count);
        // What a host leaves in an output channel that has no input.
        buffer.copyFrom (1, 0, inputs > 1 ? right.data() + start : left.data(), count, inputs > 1 ? 1.0f : -0.7f);
        midi.clear();
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy_n (
                buffer.getReadPointer (c), count, output[(size_t) c].begin() + static_cast<std::ptrdiff_t> (start));
    }
    return output;
}

// The largest difference between neighbouring samples over [from, to) seconds.
float largestStep (const std::vector<float>& signal, double fromSeconds, double toSeconds)
{
    float step = 0.0f;
    for (auto n = static_cast<std::size_t> (fromSeconds * sampleRate) + 1;
         n < static_cast<std::size_t> (toSeconds * sampleRate);
         ++n)
        step = std::max (step, std::abs (signal[n] - signal[n - 1]));
    return step;
}

void playMidi (juce::AudioPluginInstance& plugin, const juce::MidiMessage& message)
{
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    plugin.processBlock (buffer, midi);
}

// The plug-in's own state, out of what the host saves: JUCE's VST3 host keeps
// it as the component's state in its XML, its LV2 host as a text (JUCE's
// base64) in the preset it writes.
std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    juce::MemoryBlock inner;
    if (auto vst3 = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
    {
        if (auto* component = vst3->getChildByName ("IComponent"))
            inner.fromBase64Encoding (component->getAllSubText());
    }
    else
    {
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()), (int) saved.getSize());
        inner.fromBase64Encoding (
            text.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
    }
    return juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
}

// A parameter's plain value in the plug-in's own saved state.
float savedValue (juce::AudioPluginInstance& plugin, Param::Index index)
{
    const auto state = pluginState (plugin);
    if (state == nullptr)
        return std::nanf ("");
    const auto* child = state->getChildByAttribute ("id", params[(size_t) index].id);
    return child != nullptr ? (float) child->getDoubleAttribute ("value", std::nan ("")) : std::nanf ("");
}

double rms (const std::vector<float>& signal, double fromSeconds, double toSeconds)
{
    const auto from = static_cast<std::size_t> (fromSeconds * sampleRate);
    const auto to = static_cast<std::size_t> (toSeconds * sampleRate);
    double sum = 0.0;
    for (auto n = from; n < to; ++n)
        sum += static_cast<double> (signal[n]) * signal[n];
    return std::sqrt (sum / static_cast<double> (to - from));
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Levels of a tail, in dB below full scale: a held layer measures about -24 to
// -35 here; a released one falls below -110 within two seconds.
constexpr double audible = -50.0;
constexpr double inaudible = -80.0;

// The strongest frequency between 80 Hz and 1 kHz in one Hann window: the pitch a listener hears.
double strongestFrequency (const std::vector<float>& signal, double fromSeconds)
{
    constexpr int length = 8192;
    const auto from = static_cast<std::size_t> (fromSeconds * sampleRate);
    double best = 0.0;
    double bestPower = -1.0;
    for (double f = 80.0; f <= 1000.0; f += 0.5)
    {
        double re = 0.0;
        double im = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * n / length);
            const double phase = 2.0 * pi * f * n / sampleRate;
            re += w * signal[from + static_cast<std::size_t> (n)] * std::cos (phase);
            im -= w * signal[from + static_cast<std::size_t> (n)] * std::sin (phase);
        }
        if (re * re + im * im > bestPower)
        {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr) << GetParam().name << " bundle did not load: " << GetParam().fileOrIdentifier;
        for (const auto& name : hostNames())
            ASSERT_NE (parameter (*plugin, name), nullptr) << "no parameter named " << name;
    }

    // Every instance of the bundle has the parameters SetUp found.
    juce::AudioProcessorParameter& get (const juce::String& name) { return *parameter (*plugin, name); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_P (HostedPlugin, ShowsItsParametersByNameInHostOrder)
{
    EXPECT_EQ (plugin->getName(), "HALVO XY");

    // JUCE's VST3 wrapper adds hidden "MIDI CC" parameters that carry
    // controllers and one that chooses the program, and JUCE's LV2 host shows
    // the "enabled" port as a bypass of its own; everything else is the
    // plug-in's own, its bypass among them, which no wrapper doubles.
    juce::StringArray own;
    for (const auto* p : plugin->getParameters())
    {
        const auto name = p->getName (100);
        if (GetParam().bypassIsPort && p == plugin->getBypassParameter())
            continue;
        if (name != "Program" && (p->isAutomatable() || ! name.startsWith ("MIDI CC")))
            own.add (name);
    }
    auto expected = hostNames();
    if (! GetParam().keepsOrder)
    {
        own.sort (false);
        expected.sort (false);
    }
    EXPECT_EQ (own.joinIntoString (" | "), expected.joinIntoString (" | "));
}

TEST_P (HostedPlugin, HoldsANoteAfterTheStringStops)
{
    struct Case
    {
        bool engaged;
        bool sounding;
    };
    for (const auto c : { Case { true, true }, Case { false, false } })
    {
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);
        get (nameOf (Param::engage)).setValue (c.engaged ? 1.0f : 0.0f);

        // A loud 220 Hz note for 0.4 s, then 1.2 s of silence.
        const auto output = play (*plugin, tone (220.0f, 0.5f, 0.4, 1.6));
        const auto tail = decibels (rms (output, 1.0, 1.6));

        SCOPED_TRACE (c.engaged ? "engaged" : "not engaged");
        if (c.sounding)
        {
            EXPECT_GT (tail, audible);
            EXPECT_NEAR (strongestFrequency (output, 1.0), 220.0, 220.0 * 0.02);
        }
        else
        {
            EXPECT_LT (tail, inaudible);
        }
    }
}

TEST_P (HostedPlugin, TakesParameterChangesFromTheHost)
{
    struct Case
    {
        float normalised;
        double expectedDecibels;
    };
    for (const auto c : { Case { 0.0f, -24.0 }, Case { 0.4f, -12.0 }, Case { 1.0f, 6.0 } })
    {
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);
        auto& output = get (nameOf (Param::output));
        output.setValue (c.normalised);

        // A quiet tone, so that +6 dB stays below full scale; measured after the gain has glided.
        const auto input = tone (330.0f, 0.1f, 0.5, 0.5);
        const auto played = play (*plugin, input);

        SCOPED_TRACE (c.expectedDecibels);
        EXPECT_NEAR (output.getValue(), c.normalised, 1.0e-4f);
        EXPECT_NEAR (decibels (rms (played, 0.3, 0.5) / rms (input, 0.3, 0.5)), c.expectedDecibels, 0.05);
    }
}

TEST_P (HostedPlugin, FollowsANoteAssignedToTouch)
{
    get (nameOf (Param::ccTouch)).setValue (normalised (Param::ccTouch, 128 + 60));
    struct Step
    {
        const char* what;
        juce::MidiMessage message;
        bool sounding;
    };
    const Step steps[] = {
        { "a note that is not assigned", juce::MidiMessage::noteOn (1, 61, 1.0f), false },
        { "the assigned note, on another channel", juce::MidiMessage::noteOn (3, 60, 0.8f), true },
        { "its release", juce::MidiMessage::noteOff (3, 60), false },
    };
    for (const auto& step : steps)
    {
        // Each message, then a loud note that stops: what is left after it is the held layer.
        playMidi (*plugin, step.message);
        const auto tail = decibels (rms (play (*plugin, tone (220.0f, 0.5f, 0.4, 2.4)), 1.6, 2.4));

        SCOPED_TRACE (step.what);
        if (step.sounding)
            EXPECT_GT (tail, audible);
        else
            EXPECT_LT (tail, inaudible);
    }
}

TEST_P (HostedPlugin, RoundTripsItsStateThroughTheHost)
{
    struct Change
    {
        Param::Index param;
        float normalised;
    };
    const Change changes[] = {
        { Param::x, 0.8f },
        { Param::mix, 0.2f },
        { Param::output, 0.4f },
        { Param::attack, 0.5f },
        { Param::latch, 1.0f },
        { Param::mode, normalised (Param::mode, Character::orbit) },
        { Param::ccTouch, normalised (Param::ccTouch, 188) },
        { Param::ccX, 0.5f },
        { Param::engage, 1.0f },
    };
    for (const auto& c : changes)
        get (nameOf (c.param)).setValue (c.normalised);
    play (*plugin, std::vector<float> (blockSize, 0.0f));

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = load (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    play (*restored, std::vector<float> (blockSize, 0.0f));

    for (const auto index : hostOrder)
    {
        const auto name = nameOf (index);
        const auto* saved = parameter (*plugin, name);
        const auto* loaded = parameter (*restored, name);
        ASSERT_NE (saved, nullptr);
        ASSERT_NE (loaded, nullptr);
        const float expected = params[(size_t) index].momentary ? 0.0f : saved->getValue();
        EXPECT_NEAR (loaded->getValue(), expected, 1.0e-4f) << name;
    }
    EXPECT_NEAR (get (nameOf (Param::mix)).getValue(), 0.2f, 1.0e-4f) << "the change itself did not take";
}

// Two notes held as layers (220 Hz, then 330 Hz re-captured from a key) are
// kept in the state: a new instance that loads it sounds both, with no
// engage, and a state saved with nothing held loads silent.
TEST_P (HostedPlugin, KeepsTheHeldLayersInItsState)
{
    get (nameOf (Param::layer)).setValue (1.0f);
    get (nameOf (Param::mix)).setValue (1.0f);
    get (nameOf (Param::ccRegrab)).setValue (normalised (Param::ccRegrab, 188));
    get (nameOf (Param::engage)).setValue (1.0f);
    play (*plugin, tone (220.0f, 0.5f, 0.4, 1.0));
    playMidi (*plugin, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    play (*plugin, tone (330.0f, 0.5f, 0.4, 1.0));

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto restored = load (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const auto output = play (*restored, std::vector<float> (static_cast<std::size_t> (1.6 * sampleRate), 0.0f));
    EXPECT_GT (decibels (rms (output, 1.0, 1.6)), audible);
    EXPECT_EQ (parameter (*restored, nameOf (Param::engage))->getValue(), 0.0f);

    // The power of each note in the restored tail, by Goertzel's recurrence.
    auto power = [&] (double frequency) {
        const double k = 2.0 * std::cos (2.0 * pi * frequency / sampleRate);
        double s1 = 0.0, s2 = 0.0;
        for (auto n = static_cast<std::size_t> (1.0 * sampleRate); n < output.size(); ++n)
        {
            const double s0 = output[n] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 10.0 * std::log10 (s1 * s1 + s2 * s2 - k * s1 * s2 + 1e-30);
    };
    EXPECT_NEAR (power (220.0), power (330.0), 10.0);

    auto silent = load (GetParam());
    ASSERT_NE (silent, nullptr);
    juce::MemoryBlock nothing;
    silent->getStateInformation (nothing);
    restored->setStateInformation (nothing.getData(), static_cast<int> (nothing.getSize()));
    EXPECT_LT (decibels (rms (
                   play (*restored, std::vector<float> (static_cast<std::size_t> (0.5 * sampleRate), 0.0f)), 0.1, 0.5)),
               inaudible);
}

// The plug-in's own state is carried inside the host's as JUCE's base-64 text
// of it: the "IComponent" element of the VST3 host's XML, a string literal of
// the LV2 host's Turtle. Finds it and hands it to the change given.
juce::MemoryBlock changeOwnState (const Format& format,
                                  const juce::MemoryBlock& hostState,
                                  const std::function<void (juce::XmlElement&)>& change)
{
    auto rewrite = [&] (const juce::String& text) {
        juce::MemoryBlock own;
        own.fromBase64Encoding (text);
        auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        if (xml == nullptr)
            return juce::String();
        change (*xml);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        return changed.toBase64Encoding();
    };

    juce::MemoryBlock result;
    if (format.keepsOrder) // VST3
    {
        auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return {};
        const auto text = rewrite (component->getAllSubText());
        component->deleteAllTextElements();
        component->addTextElement (text);
        juce::AudioProcessor::copyXmlToBinary (*head, result);
        return result;
    }

    // A base-64 literal: its size in bytes, a dot, and JUCE's 64 characters.
    auto turtle = hostState.toString();
    for (int start = turtle.indexOfChar ('"'); start >= 0; start = turtle.indexOfChar (start + 1, '"'))
    {
        const int end = turtle.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        const auto literal = turtle.substring (start + 1, end);
        if (literal.upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789") && literal.contains ("."))
        {
            const auto text = rewrite (literal);
            if (text.isNotEmpty())
            {
                turtle = turtle.replaceSection (start + 1, literal.length(), text);
                result.append (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
                return result;
            }
        }
        start = end;
    }
    return {};
}

// JUCE's LV2 host embeds the plug-in's window in its own, which needs an X
// display with a window manager's atoms: hosted-editors.sh starts one and
// names it in HALVO_MANAGED_DISPLAY. (Without DISPLAY, JUCE would open ":0",
// whatever runs there.) The VST3 editor is built without a display.
bool canOpenEditor (const Format& format)
{
    const char* display = std::getenv ("DISPLAY");
    const char* managed = std::getenv ("HALVO_MANAGED_DISPLAY");
    return format.keepsOrder
        || (display != nullptr && managed != nullptr && *display != 0 && juce::String (display) == managed);
}

TEST_P (HostedPlugin, EditorOpensAtTheSizeItsStateKeepsAndTakesTheHostsScale)
{
    if (! canOpenEditor (GetParam()))
        GTEST_SKIP() << "an LV2 editor needs an X display; host.hosted_editors runs this under Xvfb";

    auto open = [this] { return std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()); };
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    // A state saved before sizes were kept: the full size.
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 820);

    // The host's scale: twice the size on a screen of twice the density.
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getWidth(), 2080);
    EXPECT_EQ (editor->getHeight(), 1640);
    editor.reset();

    // A state that keeps 75 %, restored through the host.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto small =
        changeOwnState (GetParam(), state, [] (juce::XmlElement& own) { own.setAttribute ("editorScale", 0.75); });
    ASSERT_GT (small.getSize(), 0u) << "the plug-in's state was not found in the host's";
    plugin->setStateInformation (small.getData(), (int) small.getSize());
    play (*plugin, std::vector<float> (blockSize, 0.0f));

    editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 780);
    EXPECT_EQ (editor->getHeight(), 615);
    editor.reset();

    // And the host saves it again.
    plugin->getStateInformation (state);
    double saved = 0.0;
    changeOwnState (
        GetParam(), state, [&saved] (juce::XmlElement& own) { saved = own.getDoubleAttribute ("editorScale"); });
    EXPECT_DOUBLE_EQ (saved, 0.75);
}

// The factory presets are the host's programs, by name (JUCE's LV2 host lists
// them in an order of its own); choosing one loads it into the plug-in, and
// the host sees the new values.
TEST_P (HostedPlugin, ShowsTheFactoryPresetsAsNamedPrograms)
{
    struct Case
    {
        const char* name;
        Param::Index param;
        float plain;
    };
    // Each preset's release or character, which no two share, in an order
    // that changes each from the one before.
    const Case cases[] = { { "Broken filament", Param::release, 350 },
                           { "Halo bloom", Param::release, 1800 },
                           { "Deep atmosphere", Param::release, 3000 },
                           { "Satellite heart", Param::mode, 2 },
                           { "Held in place", Param::release, 750 } };

    juce::StringArray names;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        names.add (plugin->getProgramName (i));
    ASSERT_EQ (names.size(), 5) << names.joinIntoString (", ");
    if (GetParam().keepsOrder)
    {
        EXPECT_EQ (names.joinIntoString (", "),
                   "Held in place, Halo bloom, Satellite heart, Broken filament, Deep atmosphere");
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int program = names.indexOf (c.name);
        ASSERT_GE (program, 0);
        plugin->setCurrentProgram (program);
        play (*plugin, std::vector<float> (blockSize, 0.0f));
        settle();
        play (*plugin, std::vector<float> (blockSize, 0.0f));

        EXPECT_EQ (plugin->getCurrentProgram(), program);
        EXPECT_NEAR (savedValue (*plugin, c.param), c.plain, 1.0e-3f) << "in the plug-in";
        EXPECT_NEAR (get (nameOf (c.param)).getValue(), normalised (c.param, c.plain), 1.0e-4f)
            << "as the host sees it";
    }
}

// The controller assignments are settings a host offers no automation for;
// every sound control can be automated.
TEST_P (HostedPlugin, AssignmentsAreNotAutomatable)
{
    if (! GetParam().tellsAutomation)
        GTEST_SKIP() << "JUCE's " << GetParam().name << " host calls every parameter automatable";
    for (const auto& row : params)
        EXPECT_EQ (get (row.name).isAutomatable(), row.kind != Param::Kind::integer) << row.id;
}

// MIDI controllers assigned to X move it while blocks play (in a VST3 through
// JUCE's stand-in controller parameters), then the host saves, X moves on,
// and the host restores: X is the saved value again, in the plug-in and as
// the host sees it, in the same instance and in a new one.
TEST_P (HostedPlugin, StateSavedAfterMidiOnXRestoresX)
{
    get (nameOf (Param::ccX)).setValue (normalised (Param::ccX, 74));
    play (*plugin, std::vector<float> (blockSize, 0.0f));

    auto moveX = [this] (int first) {
        for (int b = 0; b < 24; ++b)
        {
            playMidi (*plugin, juce::MidiMessage::controllerEvent (1, 74, (first + 5 * b) % 128));
            if (b % 6 == 5)
                settle();
        }
        settle();
        play (*plugin, std::vector<float> (blockSize, 0.0f));
    };

    moveX (3);
    const float plainX = savedValue (*plugin, Param::x);
    ASSERT_NEAR (plainX, (float) ((3 + 5 * 23) % 128) / 127.0f, 1.0e-4f) << "the last controller value";
    EXPECT_NEAR (get (nameOf (Param::x)).getValue(), plainX, 1.0e-4f) << "the host's view before saving";
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    moveX (60);
    ASSERT_GT (std::abs (savedValue (*plugin, Param::x) - plainX), 0.05f);

    auto fresh = load (GetParam());
    ASSERT_NE (fresh, nullptr);
    for (auto* target : { plugin.get(), fresh.get() })
    {
        SCOPED_TRACE (target == plugin.get() ? "the same instance" : "a new instance");
        target->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        for (int b = 0; b < 2; ++b)
        {
            play (*target, std::vector<float> (blockSize, 0.0f));
            settle();
        }
        EXPECT_NEAR (savedValue (*target, Param::x), plainX, 1.0e-4f) << "in the plug-in";
        EXPECT_NEAR (parameter (*target, nameOf (Param::x))->getValue(), plainX, 1.0e-4f) << "as the host sees it";
    }
}

// A guitar on the left input only, the right one silent, as Ardour feeds a
// mono track into the plug-in's stereo input: with "auto" and with "left" it
// comes out centred, dry and held (dry beside the held layer, then the held
// layer alone).
std::vector<float> oneSidedGuitar()
{
    // Half a second of silence first, as a host plays before a note comes.
    auto guitar = tone (220.0f, 0.3f, 2.5, 4.0);
    guitar.insert (guitar.begin(), static_cast<std::size_t> (0.5 * sampleRate), 0.0f);
    return guitar;
}

void expectCentred (const std::array<std::vector<float>, 2>& out)
{
    for (const auto& [from, to] : { std::pair { 1.5, 2.5 }, std::pair { 3.5, 4.5 } })
    {
        const auto left = decibels (rms (out[0], from, to));
        EXPECT_GT (left, audible) << "from " << from;
        EXPECT_NEAR (decibels (rms (out[1], from, to)), left, 1.0) << "from " << from;
    }
}

TEST_P (HostedPlugin, CentresAOneSidedGuitar)
{
    const auto guitar = oneSidedGuitar();
    for (const auto& [choice, text] : { std::pair { 0, "auto" }, std::pair { 2, "left" } })
    {
        SCOPED_TRACE (text);
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);
        get (nameOf (Param::input)).setValue (normalised (Param::input, (float) choice));
        get (nameOf (Param::engage)).setValue (1.0f);
        expectCentred (playSides (*plugin, guitar, std::vector<float> (guitar.size(), 0.0f)));
    }
}

// Where the host can give the plug-in one input and two outputs (JUCE's VST3
// host can; its LV2 host keeps the ports the bundle lists), the guitar on
// that one input comes out centred.
TEST_P (HostedPlugin, TakesOneInputAndTwoOutputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    plugin->releaseResources();
    if (! plugin->setBusesLayout (layout))
        GTEST_SKIP() << "JUCE's " << GetParam().name << " host keeps the bundle's stereo input";
    start (*plugin);
    ASSERT_EQ (plugin->getTotalNumInputChannels(), 1);
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 2);
    get (nameOf (Param::engage)).setValue (1.0f);
    const auto guitar = oneSidedGuitar();
    expectCentred (playSides (*plugin, guitar, guitar));
}

// The host's bypass: in a VST3 the plug-in's own parameter, flagged as the
// bypass; in an LV2 the "enabled" port, which JUCE's wrapper turns into a call
// of processBlockBypassed. A held note under a playing guitar, bypassed and
// back, trails on and off: the crossfades take no step larger than the dry
// guitar's own. While bypassed a note assigned to touch still engages, and
// nothing is captured until the bypass ends.
TEST_P (HostedPlugin, BypassCrossfadesAndMidiStillActs)
{
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    if (! GetParam().bypassIsPort)
        EXPECT_EQ (plugin->getBypassParameter(), parameter (*plugin, nameOf (Param::bypass)));
    const auto setBypass = [] (juce::AudioPluginInstance& p, bool on) {
        p.getBypassParameter()->setValue (on ? 1.0f : 0.0f);
    };

    const auto guitar = tone (220.0f, 0.3f, 3.0, 3.0);
    const float dryStep = largestStep (guitar, 0.0, 3.0);
    for (const bool trails : { false, true })
    {
        SCOPED_TRACE (trails ? "trails on" : "trails off");
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);
        get (nameOf (Param::trails)).setValue (trails ? 1.0f : 0.0f);
        get (nameOf (Param::engage)).setValue (1.0f);

        const auto half = [&] (std::size_t from, std::size_t to) {
            return play (
                *plugin,
                std::vector<float> (guitar.begin() + (std::ptrdiff_t) from, guitar.begin() + (std::ptrdiff_t) to));
        };
        const auto at = [] (double seconds) {
            return static_cast<std::size_t> (seconds * sampleRate) / blockSize * blockSize;
        };
        auto out = half (0, at (1.0));
        setBypass (*plugin, true);
        auto more = half (at (1.0), at (2.0));
        out.insert (out.end(), more.begin(), more.end());
        setBypass (*plugin, false);
        more = half (at (2.0), guitar.size());
        out.insert (out.end(), more.begin(), more.end());

        for (const double edge : { (double) at (1.0) / sampleRate, (double) at (2.0) / sampleRate })
            EXPECT_LE (largestStep (out, edge, edge + 0.02), dryStep) << "at " << edge;
        EXPECT_GT (decibels (rms (out, 2.5, 3.0)), audible) << "held again after the bypass";
    }

    plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    get (nameOf (Param::ccTouch)).setValue (normalised (Param::ccTouch, 128 + 60));
    setBypass (*plugin, true);
    playMidi (*plugin, juce::MidiMessage::noteOn (1, 60, 1.0f));
    settle();
    EXPECT_EQ (get (nameOf (Param::engage)).getValue(), 1.0f) << "touch engaged while bypassed";
    EXPECT_LT (decibels (rms (play (*plugin, tone (220.0f, 0.5f, 0.4, 2.4)), 1.6, 2.4)), inaudible)
        << "nothing captured while bypassed";
    setBypass (*plugin, false);
    EXPECT_GT (decibels (rms (play (*plugin, tone (220.0f, 0.5f, 0.4, 2.4)), 1.6, 2.4)), audible)
        << "captured once the bypass ends";
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (vst3, lv2), [] (const auto& info) {
    return std::string (info.param.name);
});
} // namespace

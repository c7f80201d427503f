// halvo-snapshot: builds the processor and its editor without a display and
// writes the editor as a PNG, optionally at another of its sizes, after
// parameter changes and after a synthetic plucked note has been held for a
// while.

#include "PluginProcessor.h"
#include "editor/HalvoEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Returns the exit status for a bad command line, so main can return the call directly; a failed
// write gives 1 instead.
int usage()
{
    std::cerr << "usage: halvo-snapshot OUT.png [--set ID=VALUE]... [--hold SECONDS] [--layers N] [--scale PERCENT]\n"
                 "  --set ID=VALUE    set a parameter to a plain value, e.g. --set mode=2\n"
                 "  --hold SECONDS    engage and hold a plucked note for that long before the snapshot\n"
                 "  --layers N        show N layers held, 0 to 4 (as the engine reports them)\n"
                 "  --scale PERCENT   the editor's size: 75, 100, 125, 150 or 200 (default 100)\n";
    return 2;
}

std::optional<float> number (const juce::String& text)
{
    const auto s = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod (s.c_str(), &end);
    // The whole text must be consumed, so "2x" is refused. Empty text needs its own test because
    // end would then equal both its start and its end, and "inf" parses but is not finite.
    if (s.empty() || end != s.c_str() + s.size() || ! std::isfinite (value))
        return std::nullopt;
    return (float) value;
}

// A plucked A2: forty harmonics falling off as 1/k (up to 4.4 kHz, so that the
// captured spectrum lights a fan of rays), decaying over about a second.
void hold (HalvoProcessor& processor, float seconds)
{
    // Preparing comes before any block is processed, and engage is on from the first sample.
    processor.prepareToPlay (sampleRate, blockSize);
    processor.set (params[Param::engage].id, 1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Rounds to whole blocks: 1 second is 187.5 blocks and becomes 188. A very short hold gives no
    // blocks, yet engage stays on.
    const auto blocks = (long) std::lround (seconds * sampleRate / blockSize);
    long n = 0;
    for (long b = 0; b < blocks; ++b)
    {
        // n runs on across blocks, so phase and decay continue without a jump at the borders. Both
        // channels are rewritten in full, since processBlock works on this same buffer.
        for (int i = 0; i < blockSize; ++i, ++n)
        {
            const double t = (double) n / sampleRate;
            double v = 0.0;
            for (int k = 1; k <= 40; ++k)
                v += std::sin (juce::MathConstants<double>::twoPi * 110.0 * k * t) / k;
            const auto sample = (float) (0.3 * v * std::exp (-t / 0.9));
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);
    }
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the processor and the other JUCE objects
    // here.
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 2 || juce::String (argv[1]).startsWith ("-"))
        return usage();

    const juce::String out (argv[1]);
    HalvoProcessor processor;
    std::vector<std::pair<juce::String, float>> settings;
    std::optional<float> holdSeconds;
    std::optional<int> layers;
    float scale = 1.0f;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        if (i + 1 >= argc)
            return usage();
        const juce::String argument (argv[++i]);

        if (option == "--set")
        {
            const auto id = argument.upToFirstOccurrenceOf ("=", false, false);
            const auto value = number (argument.fromFirstOccurrenceOf ("=", false, false));
            // Only the first equals sign splits, so "mode=2=3" leaves "2=3" as the value, which
            // number refuses.
            if (! argument.contains ("=") || findParam (id.toRawUTF8()) == Param::count || ! value)
                return usage();
            // Kept until the whole command line has been accepted, so a later bad option ends the
            // program before any parameter changes.
            settings.emplace_back (id, *value);
        }
        else if (option == "--hold")
        {
            holdSeconds = number (argument);
            if (! holdSeconds || *holdSeconds < 0.0f)
                return usage();
        }
        else if (option == "--layers")
        {
            const auto n = number (argument);
            if (! n || *n != std::floor (*n) || *n < 0.0f || *n > (float) HalvoEngine::maxLayers)
                return usage();
            layers = (int) *n;
        }
        else if (option == "--scale")
        {
            const auto percent = number (argument);
            const auto& offered = HalvoEditor::scales;
            if (! percent || std::find (offered.begin(), offered.end(), *percent / 100.0f) == offered.end())
                return usage();
            scale = *percent / 100.0f;
        }
        else
        {
            return usage();
        }
    }

    // Settings go first so that the held note is processed with them; hold then turns engage on,
    // even after a --set that turned it off.
    for (const auto& [id, value] : settings)
        processor.set (id, value);
    if (holdSeconds)
        hold (processor, *holdSeconds);
    // Written after the hold, so it replaces whatever the processed blocks left there.
    if (layers)
        processor.engine.layers = *layers;
    // The editor opens at the size that the state keeps.
    processor.tree.state.setProperty (HalvoEditor::scaleProperty, scale, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    // JUCE wants the processor told before its editor is deleted, and the editor has to go before
    // the processor it belongs to.
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    // FileOutputStream appends to an existing file, so an old image would otherwise stay in front
    // of the new one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "halvo-snapshot: could not write " << out << "\n";
        return 1;
    }
    return 0;
}

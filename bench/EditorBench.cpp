#include "BenchSignal.h"
#include "EditorFrames.h"
#include "PadMouse.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int ticksPerSecond = 25; // the editor's timer
constexpr int blockSize = 240;
constexpr int blocksPerTick = (int) rate / ticksPerSecond / blockSize;

enum Scene
{
    idle, // the editor open, nothing played
    holding, // a note held while the guitar keeps playing
    dragging // the same, with the pad dragged round a circle
};

// The processor with its editor open in a stand-in window; the audio of one
// timer tick is processed between the editor's ticks, untimed.
struct Session
{
    HalvoProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorFrames> frames;
    juce::Component* pad = nullptr;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::vector<std::array<float, 2>> signal = benchSignal ((int) rate, rate);
    std::size_t position = 0;
    bool playing = false;
    int ticks = 0;

    Session (Scene scene, int percent)
    {
        processor.prepareToPlay (rate, blockSize);
        // The editor opens at the size the state keeps.
        processor.tree.state.setProperty ("editorScale", percent / 100.0, nullptr);
        editor.reset (processor.createEditor());
        editor->setVisible (true);
        frames = std::make_unique<EditorFrames> (*editor);
        // The pad is the component under its centre, (322, 343) on the panel.
        pad = editor->getComponentAt (juce::Point<int> (322, 343) * percent / 100);
        playing = scene != idle;
        if (playing)
            processor.set ("engage", 1.0f);
        if (scene == dragging)
            pad->mouseDown (padMouse (*pad, point(), true));
        for (int k = 0; k < ticksPerSecond; ++k)
            audio();
        frames->paint();
    }

    ~Session()
    {
        frames.reset();
        processor.editorBeingDeleted (editor.get());
    }

    void audio()
    {
        for (int b = 0; b < blocksPerTick; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto frame = playing ? signal[position++ % signal.size()] : std::array<float, 2> {};
                buffer.setSample (0, i, frame[0]);
                buffer.setSample (1, i, frame[1]);
            }
            processor.processBlock (buffer, midi);
        }
    }

    // Round the pad's centre once every two seconds, 150 by 100 pixels.
    juce::Point<float> point() const
    {
        const double a = ticks * juce::MathConstants<double>::twoPi / (2.0 * ticksPerSecond);
        // A pointer's positions are whole pixels.
        return { std::round (310.0f + 150.0f * (float) std::cos (a)),
                 std::round (186.0f + 100.0f * (float) std::sin (a)) };
    }
};

// One second of the editor's life per iteration: its timer's 25 ticks and the
// frames they ask for, with two pointer moves a tick when dragging, with the
// editor at 100 % or 200 %. The time reported is the message thread's
// milliseconds per second (10 ms = 1 % of a core).
void editorFrames (benchmark::State& state)
{
    const auto scene = (Scene) state.range (0);
    Session session (scene, (int) state.range (1));
    auto& timer = dynamic_cast<juce::Timer&> (*session.editor);
    double pixels = 0.0;

    for (auto _ : state)
    {
        double seconds = 0.0;
        for (int k = 0; k < ticksPerSecond; ++k)
        {
            session.audio();
            ++session.ticks;
            const auto start = std::chrono::steady_clock::now();
            if (scene == dragging)
                for (int m = 0; m < 2; ++m)
                    session.pad->mouseDrag (
                        padMouse (*session.pad, session.point() + juce::Point<float> ((float) m, 0.0f), true));
            timer.timerCallback();
            pixels += session.frames->paint();
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }
        state.SetIterationTime (seconds);
    }

    if (scene != idle && ! session.processor.engine.holding.load())
        state.SkipWithError ("no note was captured");
    state.counters["pixels_per_s"] = pixels / (double) state.iterations();
}
} // namespace

BENCHMARK (editorFrames)
    ->ArgNames ({ "scene", "percent" })
    ->ArgsProduct ({ { idle, holding, dragging }, { 100, 200 } })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

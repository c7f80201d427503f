#include "BenchSignal.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;

// Engages on the test signal and runs until the note has been captured.
void sustain (HalvoEngine& engine, const HalvoEngine::Controls& c, const std::vector<std::array<float, 2>>& signal)
{
    engine.prepare (rate);
    for (int n = 0; n < 5120; ++n)
        engine.process (signal[(std::size_t) n], c);
}

// Times the sample that carries each hop, from sample n of the signal on.
void timeHops (benchmark::State& state,
               HalvoEngine& engine,
               const HalvoEngine::Controls& c,
               const std::vector<std::array<float, 2>>& signal,
               std::size_t n)
{
    float sink = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < HalvoEngine::hopSize - 1; ++i)
            sink += engine.process (signal[n++ % signal.size()], c)[0];
        state.ResumeTiming();
        sink += engine.process (signal[n++ % signal.size()], c)[0];
    }
    benchmark::DoNotOptimize (sink);
}

// One second of audio while a note is held, per iteration.
void engineSustaining (benchmark::State& state)
{
    const auto c = heaviest ((int) state.range (0));
    state.SetLabel (characters[(std::size_t) c.mode].name);
    const auto signal = benchSignal (second, rate);
    HalvoEngine engine;
    sustain (engine, c, signal);

    float sink = 0.0f;
    for (auto _ : state)
        for (const auto& frame : signal)
            sink += engine.process (frame, c)[0];
    benchmark::DoNotOptimize (sink);

    if (! engine.holding.load())
        state.SkipWithError ("no note was captured");
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * second / rate, benchmark::Counter::kIsRate);
}

// One hop while holding: the sample that carries it, timed alone.
void engineHop (benchmark::State& state)
{
    const auto c = heaviest ((int) state.range (0));
    state.SetLabel (characters[(std::size_t) c.mode].name);
    const auto signal = benchSignal (second, rate);
    HalvoEngine engine;
    sustain (engine, c, signal);

    timeHops (state, engine, c, signal, 5120);
}

// Holds count layers of the test signal in Halo (the third voice on): the
// first captured as in sustain, each further one re-captured a hop later.
void layer (HalvoEngine& engine, HalvoEngine::Controls& c, const std::vector<std::array<float, 2>>& signal, int count)
{
    c.layer = true;
    sustain (engine, c, signal);
    std::size_t n = 5120;
    for (int k = 1; k < count; ++k)
    {
        engine.arm();
        for (int i = 0; i < 2 * HalvoEngine::hopSize; ++i)
            engine.process (signal[n++], c);
    }
}

// One second of audio while holding 1 to 4 layers, per iteration, once the
// newest has faded in.
void engineLayers (benchmark::State& state)
{
    auto c = heaviest (Character::halo);
    const auto signal = benchSignal (2 * second, rate);
    HalvoEngine engine;
    layer (engine, c, signal, (int) state.range (0));
    for (int i = 0; i < second / 2; ++i)
        engine.process (signal[(std::size_t) i], c);

    float sink = 0.0f;
    for (auto _ : state)
        for (int i = 0; i < second; ++i)
            sink += engine.process (signal[(std::size_t) i], c)[0];
    benchmark::DoNotOptimize (sink);

    if (engine.layers.load() != state.range (0))
        state.SkipWithError ("not as many layers held as asked for");
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * second / rate, benchmark::Counter::kIsRate);
}

// One hop while holding 1 to 4 layers: the sample that carries it.
void engineLayerHop (benchmark::State& state)
{
    auto c = heaviest (Character::halo);
    const auto signal = benchSignal (2 * second, rate);
    HalvoEngine engine;
    layer (engine, c, signal, (int) state.range (0));

    timeHops (state, engine, c, signal, 0);
    if (engine.layers.load() != state.range (0))
        state.SkipWithError ("not as many layers held as asked for");
}

// A host preparing again, at another rate, an engine it has prepared before.
void enginePrepare (benchmark::State& state)
{
    HalvoEngine engine;
    engine.prepare (rate);
    bool other = false;
    for (auto _ : state)
    {
        other = ! other;
        engine.prepare (other ? 44100.0 : rate);
    }
}
} // namespace

BENCHMARK (engineSustaining)->ArgName ("mode")->DenseRange (0, Character::count - 1)->Unit (benchmark::kMillisecond);
BENCHMARK (engineHop)->ArgName ("mode")->DenseRange (0, Character::count - 1)->Unit (benchmark::kMicrosecond);
BENCHMARK (engineLayers)->ArgName ("layers")->DenseRange (1, HalvoEngine::maxLayers)->Unit (benchmark::kMillisecond);
BENCHMARK (engineLayerHop)->ArgName ("layers")->DenseRange (1, HalvoEngine::maxLayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (enginePrepare)->Unit (benchmark::kMicrosecond);

#include "EngineBlocks.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace enginePatches;

// One iteration renders a 512-sample block as BlockRunner does.
void renderPatch (benchmark::State& state, void (*setUp) (SynthEngine&), bool liveInput = false)
{
    const FlushDenormals flush;
    BlockRunner runner (setUp, static_cast<int> (state.range (0)), liveInput);
    for (int warm = 0; warm < 10; ++warm)
        runner.renderBlock();

    for (auto _ : state)
    {
        runner.renderBlock();
        benchmark::DoNotOptimize (runner.left.data());
        benchmark::DoNotOptimize (runner.right.data());
        benchmark::ClobberMemory();
    }

    const double samples = static_cast<double> (state.iterations()) * BlockRunner::kBlock;
    state.SetItemsProcessed (static_cast<int64_t> (samples));

    // Seconds of audio per second of CPU, and CPU time per output sample (shown with an SI prefix, so
    // "340n" is 340 ns).
    state.counters["realtime_x"] =
        benchmark::Counter (samples / BlockRunner::kSampleRate, benchmark::Counter::kIsRate);
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The default patch with the four drones held: what the processor renders out of the box.
void renderBlocks (benchmark::State& state)
{
    renderPatch (state, defaultPatch);
}

void renderPlayingPatch (benchmark::State& state)
{
    renderPatch (state, playingPatch);
}

void everyVoiceSounding (benchmark::State& state)
{
    renderPatch (state, everyVoicePatch, true);
}
} // namespace

BENCHMARK (renderBlocks)->ArgName ("oversampling")->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);
BENCHMARK (renderPlayingPatch)
    ->ArgName ("oversampling")
    ->Arg (1)
    ->Arg (2)
    ->Arg (4)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (everyVoiceSounding)
    ->ArgName ("oversampling")
    ->Arg (1)
    ->Arg (2)
    ->Arg (4)
    ->Unit (benchmark::kMicrosecond);

#include "EnginePatches.h"
#include "SynthEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define VANTOR_BENCH_MXCSR 1
#endif

namespace
{
using namespace enginePatches;

constexpr double kSampleRate = 48000.0;
constexpr int kSubBlock = 32;
constexpr int kBlock = 512;

// Denormals flushed to zero for the scope, as the processor's audio callback runs.
class FlushDenormals
{
public:
    FlushDenormals()
    {
#if VANTOR_BENCH_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u); // FTZ and DAZ
#endif
    }
    ~FlushDenormals()
    {
#if VANTOR_BENCH_MXCSR
        _mm_setcsr (saved);
#endif
    }
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    unsigned saved = 0;
};

// One iteration renders a 512-sample block in 32-sample sub-blocks with the host position moving, as
// the processor does; with liveInput a tone plays into the audio input.
void renderPatch (benchmark::State& state, void (*setUp) (SynthEngine&), bool liveInput = false)
{
    const FlushDenormals flush;
    const int factor = static_cast<int> (state.range (0));
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (kSampleRate, kBlock, factor);
    setUp (*engine);

    std::vector<float> left (kBlock), right (kBlock), input (kBlock);
    for (int i = 0; i < kBlock; ++i)
        input[static_cast<size_t> (i)] = liveInput ? 0.2f * std::sin (0.031f * static_cast<float> (i)) : 0.0f;

    const double beatsPerSubBlock = engine->controls.bpm / 60.0 / kSampleRate * kSubBlock;
    const auto renderBlock = [&]
    {
        for (int pos = 0; pos < kBlock; pos += kSubBlock)
        {
            engine->render (left.data() + pos, right.data() + pos, liveInput ? input.data() + pos : nullptr,
                            nullptr, kSubBlock);
            engine->controls.ppq += beatsPerSubBlock;
        }
    };

    for (int warm = 0; warm < 10; ++warm)
        renderBlock();

    for (auto _ : state)
    {
        renderBlock();
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const double samples = static_cast<double> (state.iterations()) * kBlock;
    state.SetItemsProcessed (static_cast<int64_t> (samples));

    // Seconds of audio per second of CPU, and CPU time per output sample (shown with an SI prefix, so
    // "340n" is 340 ns).
    state.counters["realtime_x"] = benchmark::Counter (samples / kSampleRate, benchmark::Counter::kIsRate);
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

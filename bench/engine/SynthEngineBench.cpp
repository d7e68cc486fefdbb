#include "SynthEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kSubBlock = 32;
constexpr int kBlock = 512;

// Four drones held, a few cables and some of the voices' buttons on.
void playingPatch (SynthEngine& engine)
{
    for (int d : { 1, 2, 4, 5 })
        engine.droneGate[d] = 1;

    engine.params[Param::d1_volt] = 0.7f;
    engine.params[Param::d2_mod1] = 1.0f;
    engine.params[Param::d2_mod3] = 1.0f;
    engine.params[Param::d4_mute2] = 1.0f;
    engine.vintage = 0.2f;
    engine.jackSources[Jack::d2_cvin] = static_cast<int8_t> (Jack::d1_env);
    engine.jackSources[Jack::d1_cvin] = static_cast<int8_t> (Jack::d5_env);
    engine.jackSources[Jack::d4_cvin] = static_cast<int8_t> (Jack::joy_xout);
    engine.jackSources[Jack::flt_cvl] = static_cast<int8_t> (Jack::d4_env);
}

// One iteration renders a 512-sample block in 32-sample sub-blocks, as the processor does.
void renderBlocks (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (kSampleRate, kBlock, factor);
    playingPatch (*engine);

    std::vector<float> left (kBlock), right (kBlock);

    for (int warm = 0; warm < 100; ++warm)
        engine->render (left.data(), right.data(), nullptr, nullptr, kSubBlock);

    for (auto _ : state)
    {
        for (int pos = 0; pos < kBlock; pos += kSubBlock)
            engine->render (left.data() + pos, right.data() + pos, nullptr, nullptr, kSubBlock);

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
} // namespace

BENCHMARK (renderBlocks)->ArgName ("oversampling")->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);

// The whole engine with every voice sounding, both filters moving and the modulation sources busy.
#include "SynthEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kSubBlock = 32;
constexpr int kBlock = 512;

void everyVoicePatch (SynthEngine& engine)
{
    for (int d = 1; d <= 6; ++d)
        engine.droneGate[d] = 1;
    for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
        engine.params[Param::mix_vol1 + 2 * c] = 0.5f;

    // A held note plays VCO A through ENV A; VCO B is synced to A, frequency-modulated by it and
    // shaped by ENV B looping.
    engine.keyboard.noteOn (7, 0.8f, false);
    engine.params[Param::egb_loop] = 1.0f;
    engine.params[Param::vcob_fm] = 0.3f;
    engine.params[Param::vcoa_wave] = 3.0f;
    engine.jackSources[Jack::vcob_sync] = static_cast<int8_t> (Jack::vcoa_out);
    engine.jackSources[Jack::egb_vca] = static_cast<int8_t> (Jack::egb_out);

    // Modulation: LFO A sweeps FILTER L (and R through its normal), the sequencer plays VCO B.
    engine.jackSources[Jack::flt_cvl] = static_cast<int8_t> (Jack::lfoa_out);
    engine.jackSources[Jack::vcob_voct] = static_cast<int8_t> (Jack::seq_cvout);
    engine.params[Param::flt_res_l] = 0.6f;
    engine.params[Param::flt_dist] = 0.4f;
    engine.syncLfoB = true;
}

// One iteration renders a 512-sample block in 32-sample sub-blocks with a live audio input.
void everyVoiceSounding (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (kSampleRate, kBlock, factor);
    everyVoicePatch (*engine);

    std::vector<float> left (kBlock), right (kBlock), input (kBlock);
    for (int i = 0; i < kBlock; ++i)
        input[static_cast<size_t> (i)] = 0.2f * std::sin (0.031f * static_cast<float> (i));

    const double beatsPerSubBlock = engine->bpm / 60.0 / kSampleRate * kSubBlock;
    const auto renderBlock = [&]
    {
        for (int pos = 0; pos < kBlock; pos += kSubBlock)
        {
            engine->render (left.data() + pos, right.data() + pos, input.data() + pos, nullptr, kSubBlock);
            engine->ppq += beatsPerSubBlock;
        }
    };

    for (int warm = 0; warm < 20; ++warm)
        renderBlock();

    for (auto _ : state)
    {
        renderBlock();
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const double samples = static_cast<double> (state.iterations()) * kBlock;
    state.counters["realtime_x"] = benchmark::Counter (samples / kSampleRate, benchmark::Counter::kIsRate);
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (everyVoiceSounding)->ArgName ("oversampling")->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);

#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// The default patch with the four drones held, at 1x, 2x or 4x oversampling ("quality" 0, 1, 2).
// "x_realtime" is seconds of audio rendered per second of processing; 100 / x_realtime is the share
// of one core in percent.
void processBlockDronesHeld (benchmark::State& state)
{
    VantorProcessor processor;
    processor.setParameterById ("quality", (float) state.range (0));
    processor.prepareToPlay (kSampleRate, kBlockSize);
    for (int d : { 1, 2, 4, 5 })
        processor.editorInput.droneKeys[d].store (1);

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    for (int warmUp = 0; warmUp < 200; ++warmUp)
        processor.processBlock (buffer, midi);

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * kBlockSize / kSampleRate,
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlockDronesHeld)
    ->Arg (0)
    ->Arg (1)
    ->Arg (2)
    ->ArgName ("quality")
    ->Unit (benchmark::kMicrosecond);

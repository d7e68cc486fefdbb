#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

// What the message and host threads do with whole patches: each must finish within a few
// milliseconds. The audio thread takes no part in any of them.
namespace
{
void loadPreset (benchmark::State& state)
{
    VantorProcessor processor;
    int index = 0;
    for (auto _ : state)
    {
        processor.loadPreset (index);
        index = (index + 1) % 29;
    }
}

void randomPatch (benchmark::State& state)
{
    VantorProcessor processor;
    for (auto _ : state)
        processor.randomPatch();
}

void saveState (benchmark::State& state)
{
    VantorProcessor processor;
    processor.loadPreset (17);
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}

void restoreState (benchmark::State& state)
{
    VantorProcessor processor;
    processor.loadPreset (17);
    processor.midiLearn.ccMap[74].store (processor.paramIds.indexOf ("flt_freq_l"));
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());
    state.counters["bytes"] = (double) block.getSize();
}
} // namespace

BENCHMARK (loadPreset)->Unit (benchmark::kMillisecond);
BENCHMARK (randomPatch)->Unit (benchmark::kMillisecond);
BENCHMARK (saveState)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreState)->Unit (benchmark::kMillisecond);

#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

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

// A program change asked for from inside the process call, until the program is loaded (its name
// is the load's last step). The audio thread only hands it over; another thread loads it.
void programChangeFromTheAudioThread (benchmark::State& state)
{
    VantorProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    std::atomic<int> request{ -1 };
    std::atomic<bool> finished{ false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            while (!finished)
            {
                processor.processBlock (buffer, midi);
                if (const int index = request.exchange (-1); index >= 0)
                    processor.setCurrentProgram (index);
                std::this_thread::yield();
            }
        });

    const auto list = processor.presets();
    int index = 1;
    for (auto _ : state)
    {
        const auto& name = (*list)[(size_t) index].name;
        request = index;
        while (processor.getPresetName() != name)
            std::this_thread::yield();
        index = index % 28 + 1;
    }
    finished = true;
    audio.join();
}
} // namespace

BENCHMARK (programChangeFromTheAudioThread)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (loadPreset)->Unit (benchmark::kMillisecond);
BENCHMARK (randomPatch)->Unit (benchmark::kMillisecond);
BENCHMARK (saveState)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreState)->Unit (benchmark::kMillisecond);

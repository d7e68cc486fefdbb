/*
 * Times the effect engine in two situations: processing noise sample by sample, once for each
 * program, and clearing its state at a high sample rate. In both, the engine is prepared before
 * the timed loop, so the preparation is not measured.
 */
#include "Effector.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 4096;

std::vector<float> noiseBlock()
{
    std::vector<float> out (blockSize);
    uint32_t seed = 2463534242u;
    for (auto& v : out)
    {
        // A xorshift step: the fixed nonzero seed gives the same noise in every run, while a zero
        // seed would stay zero.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // The top 24 bits are mapped to -1 up to just below 1, then halved: 8388608 gives 0, and 0
        // gives -0.5.
        v = 0.5f * (static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return out;
}

// One engine running one program at 48 kHz; the counter is nanoseconds per sample.
void programCost (benchmark::State& state)
{
    const auto index = static_cast<int> (state.range (0));
    auto fx = std::make_unique<Effector>();
    fx->prepare (48000.0f, 1.015f);
    fx->outCoef = 0.84f;
    // Three programs to a group: index 7 selects 2 and 1.
    fx->select (static_cast<float> (index / 3), static_cast<float> (index % 3));
    const auto in = noiseBlock();

    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float x : in)
            sum += fx->process (x, 0.6f, 0.55f, 0.45f);
        benchmark::DoNotOptimize (sum);
    }
    // The inverted rate is elapsed seconds divided by iterations times 4096e-9, which is
    // nanoseconds per sample: 40.96 microseconds per block reads as 10.
    state.counters["ns_per_sample"] =
        benchmark::Counter (static_cast<double> (blockSize) * 1.0e-9,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (programCost)->DenseRange (0, Effector::numPrograms - 1)->ArgName ("program");

// A change of cartridge or program at 192 kHz, where the memory to clear is largest.
void resetAt192k (benchmark::State& state)
{
    auto fx = std::make_unique<Effector>();
    fx->prepare (192000.0f, 1.0f);
    for (auto _ : state)
    {
        fx->reset();
        benchmark::ClobberMemory();
    }
}
BENCHMARK (resetAt192k)->Unit (benchmark::kMicrosecond);
} // namespace

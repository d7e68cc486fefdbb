#pragma once

#include "EnginePatches.h"
#include "SynthEngine.h"

#include <cmath>
#include <memory>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define VANTOR_BLOCKS_MXCSR 1
#endif

// The engine as the benchmarks and the instruction counter run it.
namespace enginePatches
{
// Denormals flushed to zero for the scope, as the processor's audio callback runs.
class FlushDenormals
{
public:
    FlushDenormals()
    {
#if VANTOR_BLOCKS_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u); // FTZ and DAZ
#endif
    }
    ~FlushDenormals()
    {
#if VANTOR_BLOCKS_MXCSR
        _mm_setcsr (saved);
#endif
    }
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    unsigned saved = 0;
};

// A prepared engine with one of the patches, rendering 512-sample blocks in 32-sample sub-blocks with
// the host position moving, as the processor does; with liveInput a tone plays into the audio input.
class BlockRunner
{
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kSubBlock = 32;
    static constexpr int kBlock = 512;

    BlockRunner (void (*setUp) (SynthEngine&), int factor, bool liveInput)
        : engine (std::make_unique<SynthEngine>())
        , left (kBlock)
        , right (kBlock)
        , input (liveInput ? kBlock : 0)
    {
        engine->prepare (kSampleRate, kBlock, factor);
        setUp (*engine);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.2f * std::sin (0.031f * static_cast<float> (i));
        beatsPerSubBlock = engine->controls.bpm / 60.0 / kSampleRate * kSubBlock;
    }

    void renderBlock() noexcept
    {
        for (int pos = 0; pos < kBlock; pos += kSubBlock)
        {
            engine->render (left.data() + pos, right.data() + pos,
                            input.empty() ? nullptr : input.data() + pos, nullptr, kSubBlock);
            engine->controls.ppq += beatsPerSubBlock;
        }
    }

    std::unique_ptr<SynthEngine> engine;
    std::vector<float> left, right, input;

private:
    double beatsPerSubBlock = 0.0;
};
} // namespace enginePatches

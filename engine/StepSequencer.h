#pragma once

#include "DspPrimitives.h"

#include <cstdint>

// The 5-step sequencer: rising clock edges step through 3 to 5 stages, each with a CV row and a gate
// button. Its state lives in the engine; this advances it by one tick.
struct StepSequencerState
{
    int32_t& position; // step index
    bool& clockHigh;   // clock input was high in the last tick
    float& cv;         // 0..5 V
    float& gateLevel;  // 0 or 10 V
};

// stages is 3..5 (held to 1..5); steps and gates point at the five rows of knobs and of buttons.
inline void tickStepSequencer (StepSequencerState state, float clockVolts, int32_t stages, const float* steps,
                               const float* gates) noexcept
{
    // Exactly 2.5 V is still low.
    const bool high = clockVolts > 2.5f;
    if (high && !state.clockHigh)
        state.position = (state.position + 1) % clampValue (stages, 1, 5);
    state.clockHigh = high;

    // A position left above a lowered stage count holds until the next edge.
    const int32_t p = clampValue (state.position, 0, 4);
    state.cv = clampValue (steps[p], 0.0f, 1.0f) * 5.0f;
    state.gateLevel = high && gates[p] > 0.5f ? 10.0f : 0.0f;
}

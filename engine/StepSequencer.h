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

// The knob and button rows as the tick reads them; they hold still while the panel does.
struct StepSequencerRows
{
    int32_t stages = 5; // held to 1..5
    float cv[5] = {};   // 0..5 V
    bool gate[5] = {};

    // stages is 3..5 (held to 1..5); steps and gates point at the five rows of knobs and of buttons.
    void set (int32_t stageCount, const float* steps, const float* gates) noexcept
    {
        stages = clampValue (stageCount, 1, 5);
        for (int i = 0; i < 5; ++i)
        {
            cv[i] = clampValue (steps[i], 0.0f, 1.0f) * 5.0f;
            gate[i] = gates[i] > 0.5f;
        }
    }
};

inline void tickStepSequencer (StepSequencerState state, float clockVolts,
                               const StepSequencerRows& rows) noexcept
{
    // Exactly 2.5 V is still low.
    const bool high = clockVolts > 2.5f;
    if (high && !state.clockHigh)
        state.position = (state.position + 1) % rows.stages;
    state.clockHigh = high;

    // A position left above a lowered stage count holds until the next edge.
    const int32_t p = clampValue (state.position, 0, 4);
    state.cv = rows.cv[p];
    state.gateLevel = high && rows.gate[p] ? 10.0f : 0.0f;
}

// stages is 3..5 (held to 1..5); steps and gates point at the five rows of knobs and of buttons.
inline void tickStepSequencer (StepSequencerState state, float clockVolts, int32_t stages, const float* steps,
                               const float* gates) noexcept
{
    StepSequencerRows rows;
    rows.set (stages, steps, gates);
    tickStepSequencer (state, clockVolts, rows);
}

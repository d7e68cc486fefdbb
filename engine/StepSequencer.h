#pragma once

#include <cstdint>

// The 5-step sequencer: rising clock edges step through 3 to 5 stages, each with a CV row and a gate
// button. Its state lives in the engine; this advances it by one tick.
struct StepSequencerState
{
    int32_t& position;  // step index
    bool& clockHigh;    // clock input was high in the last tick
    float& cv;          // 0..5 V
    float& gateLevel;   // 0 or 10 V
};

// stages is 3..5 (held to 1..5); steps and gates are the five rows of knobs and buttons.
void tickStepSequencer (StepSequencerState state, float clockVolts, int32_t stages, const float (&steps)[5],
                        const float (&gates)[5]) noexcept;

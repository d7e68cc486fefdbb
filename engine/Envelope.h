#pragma once

#include <cstdint>

// ENV A and ENV B: an ADSR whose loop switch turns it into a free-running attack-decay cycle.
struct Envelope
{
    enum Stage : int32_t
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    int32_t stage = idle;
    float level = 0.0f; // 0..1
    bool gate = false;  // gate of the last tick
    float attackCoef = 0.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    // Knob values and rate the coefficients were computed from; -1 and 0 force the first computation.
    float lastAttack = -1.0f;
    float lastDecay = -1.0f;
    float lastRelease = -1.0f;
    float lastRate = 0.0f;

    // Returns the level after this tick, 0..1. attack, decay, sustain and release are the 0..1 knobs.
    float tick (bool gateIn, bool loop, float attackKnob, float decayKnob, float sustainLevel, float releaseKnob,
                float rate) noexcept;
};

// Time constants in seconds behind the knobs.
double envelopeAttackSeconds (float knob) noexcept;
double envelopeDecaySeconds (float knob) noexcept;
double envelopeReleaseSeconds (float knob) noexcept;

#pragma once

#include "ControlMemo.h"

#include <cmath>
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
    // Each coefficient for the knob and rate it was computed from.
    Memo<float, 2> attackMemo, decayMemo, releaseMemo;

    // Returns the level after this tick, 0..1. The four knobs are 0..1; sustainLevel is the level itself.
    float tick (bool gateIn, bool loop, float attackKnob, float decayKnob, float sustainLevel,
                float releaseKnob, float rate) noexcept
    {
        setTimes (attackKnob, decayKnob, releaseKnob, rate);
        return step (gateIn, loop, sustainLevel);
    }

    // The time knobs and the rate; the coefficients follow when one of them moved. expm1 in double is
    // too slow for every tick, and the knobs rarely move.
    void setTimes (float attackKnob, float decayKnob, float releaseKnob, float rate) noexcept;

    // tick() with the times of the last setTimes().
    float step (bool gateIn, bool loop, float sustainLevel) noexcept
    {
        if (gateIn)
        {
            if (!gate)
                stage = attack;
        }
        else if (!loop && (gate || (stage >= attack && stage <= sustain)))
        {
            // Also catches a loop switched off mid-cycle with no gate: nothing else would release it.
            stage = release;
        }
        gate = gateIn;
        if (loop && stage == idle)
            stage = attack;
        else if (loop && stage == sustain)
            stage = decay; // a loop switched on over a held note cycles on from there

        switch (stage)
        {
            case attack:
                // Aims past 1 so that it arrives at 1 in a finite time.
                level += (1.2f - level) * attackCoef;
                if (level >= 1.0f)
                {
                    level = 1.0f;
                    stage = decay;
                }
                break;
            case decay:
                if (loop)
                {
                    level -= level * decayCoef;
                    if (level < 0.01f)
                        stage = attack;
                }
                else
                {
                    level += (sustainLevel - level) * decayCoef;
                    if (std::fabs (level - sustainLevel) < 0.0001f)
                        stage = sustain;
                }
                break;
            case sustain: level += (sustainLevel - level) * 0.001f; break;
            case release:
                level *= 1.0f - releaseCoef;
                if (level < 0.000001f)
                {
                    level = 0.0f;
                    stage = idle;
                }
                break;
            default: break;
        }
        return level;
    }
};

// Time constants in seconds behind the knobs.
double envelopeAttackSeconds (float knob) noexcept;
double envelopeDecaySeconds (float knob) noexcept;
double envelopeReleaseSeconds (float knob) noexcept;

#pragma once

#include "ControlMemo.h"
#include "DspPrimitives.h"

#include <cmath>
#include <cstdint>

// Base frequency in Hz of each octave switch position "LO|64'|32'|16'|8'|4'|2'|1'".
inline constexpr float kVcoOctaves[8] = { 2.044f, 16.35f, 32.7f, 65.41f, 130.81f, 261.63f, 523.25f, 1046.5f };

// VCO A and VCO B: six waves, 1 V/octave, linear through-zero FM and hard sync.
struct Vco
{
    static constexpr float kTwoPi = 6.28318531f;

    float out = 0.0f;
    float phase = 0.0f;    // 0 <= phase < 1
    bool syncHigh = false; // the sync input was above 0 V in the last tick

    // The pitch is usually held for many ticks: its exponential and the phase step are kept, the step
    // for the pitch exponent and FM term (0.4 x FM input x FM amount) at the octave and rate in
    // stepSetting.
    struct Step
    {
        float inc = 0.0f;
        float dt = 0.0f; // |inc|
    };
    Memo<float> ratio;
    Memo<Step, 2> step;
    Memo<int, 2> stepSetting;
    float inc = 0.0f;

    enum Wave : int32_t
    {
        sine = 0,
        triangle = 1,
        saw = 2,
        square = 3,
        slope = 4,    // triangle whose peak follows PW
        sineToTri = 5 // PW cross-fades sine into triangle
    };

    // One sample in -1..1. tune is the 0..1 knob (half an octave either side of its centre), voct
    // adds an octave per volt, fmCv x fmAmount modulates the frequency linearly, and the phase
    // returns to 0 on each rising crossing of 0 V at sync.
    VANTOR_ALWAYS_INLINE float tick (int32_t octave, float tune, float voct, float fmCv, float fmAmount,
                                     int32_t wave, float pw, float sync, float rate) noexcept
    {
        prepareTicks (octave, rate);
        return tickPrepared (octave, tune, voct, fmCv, fmAmount, wave, pw, sync, rate);
    }

    // Ahead of a run of ticks that all take this octave and rate: tickPrepared() then checks only the
    // pitch and the FM term, as the step computed on the first of them holds the octave and rate.
    void prepareTicks (int32_t octave, float rate) noexcept
    {
        stepSetting (
            [this] (float, float) noexcept
            {
                step.reset();
                return 0;
            },
            static_cast<float> (octave), rate);
    }

    VANTOR_ALWAYS_INLINE float tickPrepared (int32_t octave, float tune, float voct, float fmCv,
                                             float fmAmount, int32_t wave, float pw, float sync,
                                             float rate) noexcept
    {
        // The step only follows the exponent and the FM term: with no FM amount the FM input drops out.
        const auto stepFor = [this, octave, rate] (float exponent, float fm) noexcept
        {
            const float r = ratio ([] (float e) noexcept { return fastExp2 (e); }, exponent);
            const float base = kVcoOctaves[clampValue (octave, 0, 7)];
            const float limit = 0.45f * rate;
            const float f = clampValue (r * base * (1.0f + fm), -limit, limit);
            const float i = f / rate;
            return Step{ i, std::fabs (i) };
        };
        const Step& current = step (stepFor, tune + voct - 0.5f, 0.4f * fmCv * fmAmount);
        inc = current.inc;
        const float dt = current.dt;

        const bool high = sync > 0.0f;
        if (high && !syncHigh)
            phase = 0.0f;
        syncHigh = high;

        const float p = phase;
        float sample;
        if (wave == saw) // the panel's default, ahead of the jump
            sample = 2.0f * p - 1.0f - polyBlep (p, dt);
        else
            switch (wave)
            {
                case sine: sample = std::sin (kTwoPi * p); break;
                case triangle: sample = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; break;
                case square:
                {
                    const float w = clampValue (pw, 0.03f, 0.97f);
                    float q = p - w;
                    if (q < 0.0f)
                        q += 1.0f;
                    sample = (p < w ? 1.0f : -1.0f) + polyBlep (p, dt) - polyBlep (q, dt);
                    break;
                }
                case slope:
                {
                    const float w = clampValue (pw, 0.02f, 0.98f);
                    sample = p < w ? 2.0f * p / w - 1.0f : 1.0f - 2.0f * (p - w) / (1.0f - w);
                    break;
                }
                default:
                {
                    const float s = std::sin (kTwoPi * p);
                    const float t = p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
                    sample = s + clampValue (pw, 0.0f, 1.0f) * (t - s);
                    break;
                }
            }

        float next = p + inc;
        if (next >= 1.0f)
            next -= 1.0f;
        else if (next < 0.0f)
        {
            next += 1.0f;
            // -1e-9 + 1 rounds to 1.0f; keep the phase inside 0..1.
            if (next >= 1.0f)
                next = 0.0f;
        }
        phase = next;
        out = sample;
        return sample;
    }
};

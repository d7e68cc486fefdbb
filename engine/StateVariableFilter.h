#pragma once

#include "ControlMemo.h"

// Trapezoidal state-variable filter step shared by the effector programs.
struct SvfState
{
    float s1 = 0.0f;
    float s2 = 0.0f;
};

// What one cutoff, q and rate give the step.
struct SvfCoefficients
{
    float g = 0.0f;
    float kg = 0.0f;          // k + g
    float denominator = 1.0f; // 1 + g (g + k)
};

// The cutoff is held to 10 Hz..0.45 x sampleRate and q to at least 0.3.
inline SvfCoefficients svfCoefficients (float cutoff, float q, float sampleRate) noexcept
{
    constexpr float pi = 3.14159265358979f;
    const float highest = 0.45f * sampleRate;
    const float fc = cutoff > 10.0f ? cutoff : 10.0f;
    const float w = (fc < highest ? fc : highest) * pi / sampleRate;

    // Rational approximation of tan(w), close enough up to 0.45 pi.
    const float w2 = w * w;
    const float g = w * (135135.0f - w2 * (17325.0f - w2 * (378.0f - w2))) /
                    (135135.0f - w2 * (62370.0f - w2 * (3150.0f - 28.0f * w2)));

    const float k = 1.0f / (q > 0.3f ? q : 0.3f);
    return { g, k + g, 1.0f + g * (g + k) };
}

// One step; returns the low-pass output and writes the band-pass and high-pass outputs.
inline float svfProcess (SvfState& state, float in, const SvfCoefficients& c, float& bandOut,
                         float& highOut) noexcept
{
    const float g = c.g;
    const float high = (in - c.kg * state.s1 - state.s2) / c.denominator;
    highOut = high;

    const float band = g * high + state.s1;
    bandOut = band;
    state.s1 = band + g * high;

    const float low = g * band + state.s2;
    state.s2 = low + g * band;
    return low;
}

inline float svfProcess (SvfState& state, float in, float cutoff, float q, float sampleRate, float& bandOut,
                         float& highOut) noexcept
{
    return svfProcess (state, in, svfCoefficients (cutoff, q, sampleRate), bandOut, highOut);
}

// The coefficients of the last cutoff, q and rate, for filters set by knobs, which hold still
// between samples. Keyed on all three, so programs can share one.
struct SvfMemo : Memo<SvfCoefficients, 3>
{
    const SvfCoefficients& operator() (float cutoff, float q, float sampleRate) noexcept
    {
        return Memo::operator() ([] (float c, float r, float rate) { return svfCoefficients (c, r, rate); },
                                 cutoff, q, sampleRate);
    }
};

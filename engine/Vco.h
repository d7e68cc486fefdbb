#pragma once

#include <cstdint>

// Base frequency in Hz of each octave switch position "LO|64'|32'|16'|8'|4'|2'|1'".
inline constexpr float kVcoOctaves[8] = { 2.044f, 16.35f, 32.7f, 65.41f, 130.81f, 261.63f, 523.25f, 1046.5f };

// VCO A and VCO B: six waves, 1 V/octave, linear through-zero FM and hard sync.
struct Vco
{
    float out = 0.0f;
    float phase = 0.0f;    // 0 <= phase < 1
    bool syncHigh = false; // the sync input was above 0 V in the last tick

    enum Wave : int32_t
    {
        sine = 0,
        triangle = 1,
        saw = 2,
        square = 3,
        slope = 4,      // triangle whose peak follows PW
        sineToTri = 5   // PW cross-fades sine into triangle
    };

    // One sample in -1..1. tune is the 0..1 knob (half an octave either side of its centre), voct
    // adds an octave per volt, fmCv x fmAmount modulates the frequency linearly, and the phase
    // returns to 0 on each rising crossing of 0 V at sync.
    float tick (int32_t octave, float tune, float voct, float fmCv, float fmAmount, int32_t wave, float pw,
                float sync, float rate) noexcept;
};

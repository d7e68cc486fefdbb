#pragma once

#include <cstdint>

// LFO A, LFO B and the pulser: a triangle that cross-fades into a square, 0..10 V, either free
// running or derived from the host's beat position.
struct Lfo
{
    float phase = 0.0f; // 0 <= phase < 1
    float out = 0.0f;   // last output, volts

    // Advances by hz / rate and returns the output in volts.
    float tick (float hz, float wave, float rate) noexcept;

    // Sets the phase from the beat position (one cycle per `beats` quarter notes) and returns the
    // output. A position that is not finite leaves the phase where it was.
    float sync (double ppq, double beats, float wave) noexcept;
};

// Rate multiplier of the "/6|x1|x10" speed switch.
float lfoSpeedFactor (float speedSwitch) noexcept;

// The pulser's clock jack: +10 V for the first half of each cycle, -10 V for the second.
inline float pulserClockVolts (float pulserOut) noexcept { return pulserOut > 5.0f ? 10.0f : -10.0f; }

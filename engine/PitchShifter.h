#pragma once

#include "DelayLine.h"

// Two read taps sweeping through a 45 ms window, each faded by a half sine, half a window apart.
class PitchShifter
{
public:
    DelayLine line;
    float phase = 0.0f;
    float window = 2400.0f;

    // 200 ms of memory; the phase carries on.
    void prepare (float sampleRate);

    // Writes in and returns it shifted by the frequency ratio (2 = an octave up).
    float process (float in, float ratio) noexcept;
};

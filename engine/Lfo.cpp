#include "Lfo.h"

#include "DspPrimitives.h"
#include "SwitchPosition.h"

#include <cmath>

float Lfo::tick (float hz, float wave, float rate) noexcept
{
    phase += hz / rate;
    if (phase >= 1.0f)
        phase -= std::floor (phase);

    const float tri = phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
    const float sq = phase < 0.5f ? 1.0f : 0.0f;
    out = (tri + clampValue (wave, 0.0f, 1.0f) * (sq - tri)) * 10.0f;
    return out;
}

float Lfo::sync (double ppq, double beats, float wave) noexcept
{
    // Checked on x: a huge but finite position over a tiny beat length overflows as well.
    const double x = ppq / (beats > 0.001 ? beats : 0.001);
    if (std::isfinite (x))
    {
        phase = static_cast<float> (x - std::floor (x));
        // A fraction just below 1 can round up to 1.0f in float.
        if (phase >= 1.0f)
            phase = 0.0f;
    }
    return tick (0.0f, wave, 1.0f);
}

float lfoSpeedFactor (float speedSwitch) noexcept
{
    switch (switchPosition (speedSwitch))
    {
        case 0: return 1.0f / 6.0f;
        case 2: return 10.0f;
        default: return 1.0f;
    }
}

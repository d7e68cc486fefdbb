/*
 * Produces one oscillator sample per call: the pitch inputs give a frequency, that gives a phase
 * step, and the phase read before stepping gives the sample. phase and syncHigh carry over between
 * calls. Saw and square correct their jumps with polyBlep, while the other shapes are continuous.
 */
#include "Vco.h"

#include "DspPrimitives.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.28318531f;
}

float Vco::tick (int32_t octave, float tune, float voct, float fmCv, float fmAmount, int32_t wave, float pw,
                 float sync, float rate) noexcept
{
    const float ratio = fastExp2 (tune + voct - 0.5f);
    const float base = kVcoOctaves[clampValue (octave, 0, 7)];
    const float limit = 0.45f * rate;
    // FM may turn the frequency negative and run the phase backward; the limit keeps a step within
    // 0.45 of a cycle, so one wrap suffices.
    const float f = clampValue (ratio * base * (1.0f + 0.4f * fmCv * fmAmount), -limit, limit);
    const float inc = f / rate;
    const float dt = std::fabs (inc);

    const bool high = sync > 0.0f;
    if (high && ! syncHigh)
        phase = 0.0f;
    syncHigh = high;

    const float p = phase;
    float sample;
    switch (wave)
    {
        case sine:
            sample = std::sin (twoPi * p);
            break;
        case triangle:
            sample = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
            break;
        case saw:
            sample = 2.0f * p - 1.0f - polyBlep (p, dt);
            break;
        case square:
        {
            const float w = clampValue (pw, 0.03f, 0.97f);
            // q is the phase since the falling edge: p 0.1 and w 0.3 give 0.8.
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
            const float s = std::sin (twoPi * p);
            // Starts at 0 and peaks at 0.25 like the sine, so the two blend in phase.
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

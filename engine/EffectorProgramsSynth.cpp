// Cartridges 10-12: "Digital", "Generator" and "Ochre".
#include "Effector.h"

#include "EffectorShapes.h"

#include <cmath>

using namespace effector;

// Sample-rate reduction to 49 levels. A: rate (400 Hz..24 kHz, clockwise lower). Slot 0 filters
// the result (Y: cutoff, Z: gain); slot 1 sweeps the rate with an LFO (Y: speed, Z: amount);
// slot 2 lowers the rate with the input's envelope (Y: amount, Z: gain).
VANTOR_HOT_PATH float Effector::digital (float in, float a, float y, float z, int32_t slot) noexcept
{
    const float rate = 400.0f * powA (60.0f, 1.0f - a);
    float gain = 1.0f + 6.0f * z;
    float clock = rate;
    if (slot == 1)
    {
        const float l = sineA (y * 8.0f + 0.1f);
        clock = (l * z * 0.8f + 1.0f) * rate;
        gain = 1.0f;
    }
    else if (slot == 2)
    {
        follower1 += (std::fabs (in) - follower1) * 0.01f;
        const float m = clampValue (5.0f * follower1, 0.0f, 1.0f) * y * 0.9f;
        clock = (1.0f - m) * rate;
    }
    const auto hold = static_cast<int32_t> (sampleRate / (clock > 100.0f ? clock : 100.0f));

    if (++holdCount >= (hold > 1 ? hold : 1))
    {
        holdCount = 0;
        heldSample = roundHalfAway (fastTanh (in * gain) * 24.0f) * 0.041666668f;
    }

    if (slot == 0)
    {
        float band, high;
        return svfProcess (svf1, heldSample, svfMemo1 (200.0f * powY (80.0f, y), 0.8f, sampleRate), band,
                           high);
    }
    return heldSample;
}

// Tone sources that the input only opens: FM tone, ramp, or noisy voice.
VANTOR_HOT_PATH float Effector::generator (float in, float a, float y, float z, int32_t slot) noexcept
{
    followerStep (follower2, in, 0.01f, 0.0003f);
    const float level = clampValue (6.0f * follower2, 0.0f, 1.0f);
    const float period = 1.0f / sampleRate;

    if (slot == 0)
    {
        // A: carrier pitch, Y: modulator pitch, Z: FM amount.
        advancePhase (sinePhaseB, exp2B (y * 7.0f) * 40.0f * period);
        const float f = exp2A (a * 7.0f) * (std::sin (twoPi * sinePhaseB) * z * 120.0f + 40.0f);
        advancePhase (oscPhase, f * period);
        return std::sin (twoPi * oscPhase) * level * 0.7f;
    }
    if (slot == 1)
    {
        // A: LFO 0.1..12.1 Hz, Y: pitch, Z: pitch movement (none at 0.5).
        advancePhase (phaseC, (a * 12.0f + 0.1f) * period);
        const float e = (z - 0.5f) * 4.0f * phaseC + y * 6.0f;
        advancePhase (oscPhase, fastExp2 (e) * 60.0f * period);
        return (2.0f * oscPhase - 1.0f) * level * 0.7f;
    }

    // A: cutoff 100 Hz..6 kHz, Y: pitch, Z: low-pass up to 0.5, high-pass above.
    advancePhase (oscPhase, exp2A (y * 5.0f) * 50.0f / sampleRate);
    const auto noise = static_cast<int32_t> (nextRandom());
    const float v = static_cast<float> (noise) * 2.3283064e-10f + oscPhase - 0.5f;
    float band, high;
    const float low = svfProcess (svf1, v, svfMemo1 (100.0f * powA (60.0f, a), 4.0f, sampleRate), band, high);
    return (z > 0.5f ? high : low) * level * 0.7f;
}

// Reverse delay. A: segment length, Y: feedback, Z: trigger threshold (slots 0 and 1, one-shot
// long and short) or delay modulation (slot 2, free-running loop).
VANTOR_HOT_PATH float Effector::reverseDelay (float in, float a, float y, float z, int32_t slot) noexcept
{
    float segment;
    if (slot == 0)
        segment = (a * 1.6f + 0.3f) * sampleRate;
    else if (slot == 1)
        segment = (a * 0.4f + 0.05f) * sampleRate;
    else
        segment = (a * 1.8f + 0.1f) * sampleRate;

    longDelay.write (in + feedback);

    const bool oneShot = slot != 2;
    if (oneShot)
    {
        if (gateCount > 0)
            --gateCount;
        else if (std::fabs (in) > 0.5f * z * z + 0.02f)
        {
            gateCount = DelayLine::truncateLength (segment);
            if (gateCount > 0)
                --gateCount;
        }
    }

    position += 1.0f;
    if (position >= segment)
        position = 0.0f;
    const float window = std::sin (position * pi / segment);

    float r;
    if (oneShot)
        r = gateCount > 0 ? longDelay.read (2.0f * position + 2.0f) * window : 0.0f;
    else
        r = longDelay.read ((sineA (0.3f) + 1.0f) * sampleRate * (z * 0.008f) + 2.0f * position + 2.0f) *
            window;

    feedback = fastTanh (r * y * 0.9f);
    return r;
}

// Cartridges 7-9: "Infinity", "String Ringer" and "Syntex-1".
#include "Effector.h"

#include "EffectorShapes.h"

#include <cmath>

using namespace effector;

// A: pre-delay, Y: pre-delay modulation, Z: decay.
VANTOR_HOT_PATH float Effector::resonantReverb (float in, float a, float y, float z) noexcept
{
    const float l = sineA (2.0f * y + 0.2f);
    const float d = ((0.020000001f * y * l + 0.4f) * a + 0.00025f * y * l + 0.0050000004f) * sampleRate;
    const float r = delay.read (d);
    delay.write (in);
    return rev (r, 1.0f, z * 0.245f + 0.75f, 0.2f) * 1.5f;
}

// A: feedback, Y: 15..915 ms, Z: pitch of the feedback.
VANTOR_HOT_PATH float Effector::pitchFeedbackDelay (float in, float a, float y, float z) noexcept
{
    const float r = delay.read ((y * 0.90000004f + 0.015000001f) * sampleRate, delayRead);
    const float p = shifterA.process (r, ratio (z, exp2A));
    delay.write (fastTanh ((a * 1.26f + 0.42000002f) * p + in * 1.4f));
    return r;
}

// A: feedback, Y: length, Z: pitch over six octaves.
VANTOR_HOT_PATH float Effector::resonatorDelay (float in, float a, float y, float z) noexcept
{
    const float f = exp2A (z * 6.0f);
    const float shortest = 0.025f / f * sampleRate;
    const float r = delay.read ((shortest > 2.0f ? shortest : 2.0f) * (y * 0.75f + 0.25f), delayRead);
    delay.write (fastTanh ((a * 0.39f + 0.6f) * r) + in);
    return r;
}

// A: frequency, Y: resonance, Z: sub level.
VANTOR_HOT_PATH float Effector::syntheticRing (float in, float a, float y, float z) noexcept
{
    const float m = sineB (exp2A (a * 6.0f) * 50.0f) * in; // ring modulation at 50..3200 Hz
    const float r =
        delay.read (0.016666668f / exp2B (a * 5.0f) * sampleRate, delayRead); // comb at 60..1920 Hz
    delay.write (r * 0.9f * y + m);
    const float sub = shifterA.process (in, 0.5f) > 0.0f ? 0.15f * z : -0.15f * z;
    return sub + r;
}

// A: frequency, Y: wobble 0.1..6.1 Hz, Z: reverb.
VANTOR_HOT_PATH float Effector::wobbleRing (float in, float a, float y, float z) noexcept
{
    const float f = exp2A (a * 7.0f);
    const float l = sineA (y * 6.0f + 0.1f);
    const float m = sineB ((l * 9.0f + 30.0f) * f) * in;
    return m + rev (m, 0.6f, 0.5f, 0.5f) * z;
}

// A: frequency and glide, Y: S&H rate 0.2..20.2 Hz, Z: random range.
VANTOR_HOT_PATH float Effector::sampleHoldRing (float in, float a, float y, float z) noexcept
{
    phaseC += (y * 20.0f + 0.2f) / sampleRate;
    if (phaseC >= 1.0f)
    {
        phaseC -= 1.0f;
        randomValue = static_cast<float> (nextRandom() >> 8) * 5.9604645e-8f; // 2^-24
    }
    const float target = exp2A (randomValue * 6.0f * z + 2.0f * a) * 50.0f;
    glide += (target - glide) * (a * 0.02f + 0.0005f);
    return sineB (glide) * in;
}

// A bass synthesiser driven by the squared input. Slot 0 wobbles the cutoff (A: rate), slot 1
// gates a fixed filter (A: tremolo rate), slot 2 follows the input (A: tone, Y: envelope colour).
// Y: resonance, Z: sub level.
VANTOR_HOT_PATH float Effector::bassSynth (float in, float a, float y, float z, int32_t slot) noexcept
{
    const float s = in > 0.0f ? 0.5f : -0.5f;
    const float sub = shifterA.process (s, 0.5f) > 0.0f ? 0.25f : -0.25f;

    float cutoff;
    if (slot == 0)
        cutoff = 200.0f * fastExp2 (sineA (a * 7.0f + 0.2f) * 1.5f + 2.0f);
    else if (slot == 1)
        cutoff = 1200.0f;
    else
    {
        followerStep (follower1, in, 0.02f, 0.0006f);
        cutoff = 80.0f * fastExp2 (y * 3.0f * follower1 + a * 6.0f);
    }

    float band, high;
    float v = svfProcess (svf1, s, cutoff, y * 8.0f + 0.7f, sampleRate, band, high);
    if (slot == 1)
        v *= sineA (a * 10.0f + 0.3f) > 0.0f ? 1.0f : 0.5f;

    follower2 += (std::fabs (in) - follower2) * 0.002f;
    const float level = clampValue (follower2 * 8.0f, 0.0f, 1.0f);
    return (sub * z + v * 0.6f) * level;
}

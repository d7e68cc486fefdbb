// Cartridges 3-6: "Vibrotrem", "Filter", "Vibe" and "Pitch Shifter".
#include "Effector.h"

#include "EffectorShapes.h"

#include <cmath>

using namespace effector;

// A: depth (at 1 the gain swings between 0 and 1), Y: 0.5..12.5 Hz, Z: reverb.
VANTOR_HOT_PATH float Effector::tremolo (float in, float a, float y, float z) noexcept
{
    const float l = sineA (y * 12.0f + 0.5f);
    const float g = (1.0f - (l + 1.0f) * a * 0.5f) * in;
    return g + rev (g, 0.6f, 0.5f, 0.5f) * z;
}

// A: depth, Y: 0.3..9.3 Hz, Z: reverb.
VANTOR_HOT_PATH float Effector::vibrato (float in, float a, float y, float z) noexcept
{
    shortDelay.write (in);
    const float l = sineA (y * 9.0f + 0.3f);
    const float r = shortDelay.read ((l + 1.0f) * sampleRate * (a * 0.004f) + sampleRate * 0.0050000004f);
    return r + rev (r, 0.6f, 0.5f, 0.5f) * z;
}

// A: depth, Y: 0.1..3.1 Hz, Z: reverb.
VANTOR_HOT_PATH float Effector::chorus (float in, float a, float y, float z) noexcept
{
    shortDelay.write (in);
    const float l = sineA (y * 3.0f + 0.1f);
    const float r = shortDelay.read ((l + 1.0f) * sampleRate * (a * 0.007f) + sampleRate * 0.012f);
    const float m = r * 0.7f + in * 0.6f;
    return m + rev (m, 0.6f, 0.5f, 0.5f) * z;
}

// A: base frequency, Y: envelope amount, Z: reverb.
VANTOR_HOT_PATH float Effector::autoWah (float in, float a, float y, float z) noexcept
{
    followerStep (follower1, in, 0.01f, 0.0008f);
    const float e = clampValue (4.0f * follower1, 0.0f, 1.0f) * (y * 6.0f) + 2.0f * a;
    float band, high;
    svfProcess (svf1, in, 200.0f * fastExp2 (e), 5.0f, sampleRate, band, high);
    return band * 1.6f + rev (band, 0.6f, 0.5f, 0.5f) * z;
}

// A: high-pass 20 Hz..8 kHz, Y: low-pass 200 Hz..20 kHz, Z: resonance.
VANTOR_HOT_PATH float Effector::highLowPass (float in, float a, float y, float z) noexcept
{
    const float q = z * 6.0f + 0.6f;
    float band, high, unusedBand, unusedHigh;
    svfProcess (svf1, in, svfMemo1 (20.0f * powA (400.0f, a), q, sampleRate), band, high);
    return svfProcess (svf2, high, svfMemo2 (200.0f * powY (100.0f, y), q, sampleRate), unusedBand,
                       unusedHigh);
}

// A: notch 1 at 60 Hz..12 kHz, Y: notch 2, Z: resonance.
VANTOR_HOT_PATH float Effector::doubleNotch (float in, float a, float y, float z) noexcept
{
    const float q = z * 4.0f + 0.4f;
    float band, high;
    const float low1 = svfProcess (svf1, in, svfMemo1 (60.0f * powA (200.0f, a), q, sampleRate), band, high);
    const float notched = high + low1;
    const float low2 =
        svfProcess (svf2, notched, svfMemo2 (60.0f * powY (200.0f, y), q, sampleRate), band, high);
    return high + low2;
}

// A: depth, Y: 0.05..4.05 Hz, Z: reverb.
VANTOR_HOT_PATH float Effector::phaser (float in, float a, float y, float z) noexcept
{
    const float l = sineA (y * 4.0f + 0.05f);
    float v = feedback * 0.6f + in;
    const float coefficient = (l + 1.0f) * 0.375f * a + 0.2f;
    for (float& state : phaserState)
        v = allpassStage (state, v, coefficient);
    feedback = v;
    const float m = (feedback + in) * 0.5f;
    return m + rev (m, 0.6f, 0.5f, 0.5f) * z;
}

// Flanger (A: depth, Y: rate, Z: reverb) or resonant flanger (A: resonance, Y: rate, Z: depth).
VANTOR_HOT_PATH float Effector::flanger (float in, float a, float y, float z, bool resonant) noexcept
{
    shortDelay.write (in + feedback);
    const float l = sineA (y * 3.0f + 0.05f);
    const float depth = sampleRate * 0.0022500001f * (resonant ? z : a);
    const float r = shortDelay.read ((l + 1.0f) * depth + sampleRate * 0.00040000002f);
    if (resonant)
    {
        feedback = a * 0.95f * r;
        return (r + in) * 0.5f;
    }
    feedback = r * 0.5f;
    const float m = (r + in) * 0.5f;
    return m + rev (m, 0.6f, 0.5f, 0.5f) * z;
}

// Square sub or octaver (A: octave-down level), Y: octave-up level, Z: direct level.
VANTOR_HOT_PATH float Effector::octaveDivider (float in, float a, float y, float z, bool squareSub) noexcept
{
    const float down = shifterA.process (in, 0.5f);
    const float up = shifterB.process (in, 2.0f);
    float s = down;
    if (squareSub)
    {
        // A square one octave down, softened by a 300 Hz low-pass.
        float band, high;
        s = svfProcess (svf1, down > 0.0f ? 0.5f : -0.5f, svfMemo1 (300.0f, 1.2f, sampleRate), band, high) *
            0.4f;
    }
    return s * a * 1.4f + up * y + in * z;
}

// A: pitch 1, Y: pitch 2 (-12..+12 semitones, whole steps), Z: voice mix.
VANTOR_HOT_PATH float Effector::harmonizer (float in, float a, float y, float z) noexcept
{
    const float semitones1 = roundHalfAway ((a - 0.5f) * 24.0f);
    const float semitones2 = roundHalfAway ((y - 0.5f) * 24.0f);
    const float b = shifterB.process (in, exp2B (semitones2 * 0.083333336f));
    const float v = shifterA.process (in, exp2A (semitones1 * 0.083333336f));
    return (b + v) * z * 0.8f + (1.0f - z) * in;
}

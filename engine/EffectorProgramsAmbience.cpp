// Cartridges 0-2: "Cathedral", "Magic" and "Time".
#include "Effector.h"

#include "EffectorShapes.h"

#include <cmath>

using namespace effector;

// A: octave-up amount, Y: octave-down amount, Z: decay.
VANTOR_HOT_PATH float Effector::shimmerReverb (float in, float a, float y, float z) noexcept
{
    const float r = rev (in + feedback, 0.9f, z * 0.420f + 0.5f, 0.35f);
    const float down = shifterB.process (r, 0.5f) * y;
    const float up = shifterA.process (r, 2.0f);
    feedback = fastTanh ((up * a + down) * 0.32f);
    return r * 1.3f;
}

// A: feedback through an octave-up shifter, so each repeat climbs an octave; Y: 40..940 ms; Z: reverb.
VANTOR_HOT_PATH float Effector::octaveDelay (float in, float a, float y, float z) noexcept
{
    const float r = delay.read ((y * 0.90000004f + 0.040000003f) * sampleRate, delayRead);
    delay.write (fastTanh (shifterA.process (r, 2.0f) * a * 0.95f) + in);
    return r + rev (r, 0.8f, 0.7f, 0.4f) * z;
}

// A: feedback, Y: 20..720 ms, Z: decay.
VANTOR_HOT_PATH float Effector::spaceReverb (float in, float a, float y, float z) noexcept
{
    const float r = delay.read ((y * 0.70000005f + 0.020000001f) * sampleRate, delayRead);
    delay.write (a * r * 0.9f + in);
    return rev ((r + in) * 0.5f, 1.0f, z * 0.39f + 0.6f, 0.3f) * 1.2f + r * 0.6f;
}

// A: feedback, Y: 30..980 ms, Z: pitch of the repeats. The first repeat is unshifted; the bell
// variant colours the feedback with four allpasses.
VANTOR_HOT_PATH float Effector::pitchDelay (float in, float a, float y, float z, bool bell) noexcept
{
    const float r = delay.read ((y * 0.95000005f + 0.030000001f) * sampleRate, delayRead);
    float p = shifterA.process (r, ratio (z, exp2A));
    if (bell)
        for (float& state : allpassState)
            p = allpassStage (state, p, 0.7f);
    delay.write (fastTanh (p * a * 0.97f) + in);
    return r;
}

// A: feedback, Y: segment 80..980 ms, Z: pitch. The read point runs backwards through each
// segment under a half-sine window.
VANTOR_HOT_PATH float Effector::reversePitchDelay (float in, float a, float y, float z) noexcept
{
    longDelay.write (in + feedback);
    const float segment = (y * 0.9f + 0.08f) * sampleRate;
    position += 1.0f;
    if (position >= segment)
        position = 0.0f;
    const float g = longDelay.read (2.0f * position + 2.0f) * std::sin (position * pi / segment);
    feedback = fastTanh (shifterA.process (g, ratio (z, exp2A)) * a * 0.85f);
    return g;
}

// A: feedback, Y: 20..1020 ms, Z: reverb.
VANTOR_HOT_PATH float Effector::delayWithReverb (float in, float a, float y, float z) noexcept
{
    const float r = delay.read ((y + 0.020000001f) * sampleRate, delayRead);
    delay.write (r * a * 0.95f + in);
    return r + rev (in * 0.3f + r, 0.75f, 0.6f, 0.45f) * z;
}

// Chorus delay (A: feedback, Y: delay time, Z: depth) or vibrato delay (Y: vibrato rate).
VANTOR_HOT_PATH float Effector::modulatedDelay (float in, float a, float y, float z,
                                                bool vibratoRate) noexcept
{
    float wobble, base, depth;
    if (vibratoRate)
    {
        wobble = sineA (y * 7.0f + 0.5f);
        base = 0.24000001f * sampleRate;
        depth = 0.004f * sampleRate;
    }
    else
    {
        wobble = sineA (0.6f);
        base = (y * 0.8f + 0.030000001f) * sampleRate;
        depth = 0.006f * sampleRate;
    }
    const float r = delay.read ((wobble + 1.0f) * z * depth + base);
    delay.write (r * a * 0.92f + in);
    return r;
}

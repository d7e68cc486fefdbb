#pragma once

#include "ControlMemo.h"
#include "DspPrimitives.h"

#include <cmath>

// The preamp and its envelope follower. The follower's own state lives in the engine; this holds
// the laws behind the three knobs, worked out again only when a knob or the rate moves.
struct FollowerControls
{
    float gain = 0.0f;        // preamp: 0.2..20 times the input jack
    float attackCoef = 0.0f;  // follower, rising
    float releaseCoef = 0.0f; // follower, falling

    ControlMemo gainMemo;
    Memo<float, 2> attackMemo, releaseMemo; // knob and rate

    void update (float gainKnob, float attackKnob, float releaseKnob, float rate) noexcept
    {
        gain = gainMemo (gainKnob, [] (float g) { return 0.2f * std::pow (10.0f, 2.0f * g); });
        attackCoef =
            attackMemo ([] (float k, float r) { return onePoleCoefficient (expRange (k, 0.0005f, 0.5f), r); },
                        attackKnob, rate);
        releaseCoef =
            releaseMemo ([] (float k, float r) { return onePoleCoefficient (expRange (k, 0.005f, 3.0f), r); },
                         releaseKnob, rate);
    }
};

// The preamp: the input jack's voltage times 0.2..20, so the normalled 5 x mono input comes out
// amplified 1..100 times.
inline float preampOutput (float inVolts, const FollowerControls& controls) noexcept
{
    return inVolts * controls.gain;
}

// Moves the follower towards |x|, with the attack time while rising and the release time while
// falling, then updates the gate, which opens above 0.08 and closes below 0.04.
inline void tickFollower (float& follower, bool& gateOn, float x, const FollowerControls& controls) noexcept
{
    const float a = std::fabs (x);
    follower += (a - follower) * (a > follower ? controls.attackCoef : controls.releaseCoef);

    if (!gateOn && follower > 0.08f)
        gateOn = true;
    else if (gateOn && follower < 0.04f)
        gateOn = false;
}

// Output jacks: "ef_env" 0..10 V and "ef_gate" 0 or 8 V.
inline float followerEnvVolts (float follower) noexcept
{
    return clampValue (10.0f * follower, 0.0f, 10.0f);
}
inline float followerGateVolts (bool gateOn) noexcept
{
    return gateOn ? 8.0f : 0.0f;
}

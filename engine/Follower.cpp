/*
 * Computes the preamp and follower laws from raw knob values on every call, without the memos of
 * FollowerControls.
 */
#include "Follower.h"

#include "DspPrimitives.h"

#include <cmath>

float preampOutput (float inVolts, float gainKnob) noexcept
{
    return inVolts * 0.2f * std::pow (10.0f, 2.0f * gainKnob);
}

void tickFollower (float& follower, bool& gateOn, float x, float attackKnob, float releaseKnob, float rate) noexcept
{
    const float a = std::fabs (x);
    const float seconds = a > follower ? expRange (attackKnob, 0.0005f, 0.5f) : expRange (releaseKnob, 0.005f, 3.0f);
    follower += (a - follower) * onePoleCoefficient (seconds, rate);

    // Between 0.04 and 0.08 the gate keeps its state, so ripple there cannot toggle it.
    if (! gateOn && follower > 0.08f)
        gateOn = true;
    else if (gateOn && follower < 0.04f)
        gateOn = false;
}

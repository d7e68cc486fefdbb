#pragma once

#include "Lane.h"

// Attack/release envelope of the drone and noise voices. The attack aims past 1 and is cut there,
// so it reaches full level in finite time.
struct ArEnvelope
{
    float value = 0.0f;
    bool attacking = false;

    float step (bool gate, float attackCoef, float releaseCoef) noexcept
    {
        lanes::Lane<1> v (value);
        lanes::Mask<1> a{ attacking };
        lanes::arEnvelopeStep<1> (v, a, { gate }, attackCoef, releaseCoef);
        value = v.v;
        attacking = a.v;
        return value;
    }
};

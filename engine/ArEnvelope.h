#pragma once

// Attack/release envelope shared by the drone and noise voices.
struct ArEnvelope
{
    float value = 0.0f;
    bool attacking = false;

    // One tick. The attack aims past 1 so it reaches the top in finite time, then holds there.
    float step (bool gate, float attackCoef, float releaseCoef) noexcept
    {
        if (gate)
        {
            if (! attacking && value >= 0.999f)
                return value;

            attacking = true;
            value += (1.25f - value) * attackCoef;
            if (value >= 1.0f)
            {
                value = 1.0f;
                attacking = false;
            }
            return value;
        }

        attacking = false;
        value *= 1.0f - releaseCoef;
        if (value < 0.000001f)
            value = 0.0f;
        return value;
    }
};

#pragma once

// Attack/release envelope of the drone and noise voices. The attack aims past 1 and is cut there,
// so it reaches full level in finite time.
struct ArEnvelope
{
    float value = 0.0f;
    bool attacking = false;

    float step (bool gate, float attackCoef, float releaseCoef) noexcept
    {
        if (gate)
        {
            if (!attacking && value >= 0.999f)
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

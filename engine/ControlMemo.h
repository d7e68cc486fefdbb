#pragma once

#include <limits>

// Keeps the last answer of a control law (log2, pow, exp2 or expm1 behind a knob). Knobs move far
// less often than the tick runs, and a repeated input gives exactly what calling the law would.
struct ControlMemo
{
    float input = std::numeric_limits<float>::quiet_NaN();
    float output = 0.0f;

    template <typename Law>
    float operator() (float x, Law&& law) noexcept
    {
        if (!(x == input))
        {
            input = x;
            output = law (x);
        }
        return output;
    }
};

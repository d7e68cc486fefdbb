#pragma once

#include <cmath>

// First-order DC blocker: y = x - x1 + coefficient * y1.
struct DcBlocker
{
    float x1 = 0.0f;
    float y1 = 0.0f;
    float coefficient = 0.9995f;

    // Clears the state and sets the corner: omega is 2 pi x corner frequency, rate in Hz.
    void prepare (double omega, double rate) noexcept
    {
        x1 = 0.0f;
        y1 = 0.0f;
        coefficient = static_cast<float> (std::exp (-omega / rate));
    }

    float process (float x) noexcept
    {
        const float y = x - x1 + coefficient * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

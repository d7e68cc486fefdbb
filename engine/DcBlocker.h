#pragma once

#include "LaneMath.h"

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

    // lanes::dcBlock on one lane.
    float process (float x) noexcept
    {
        lanes::Lane<1> x1Lane (x1), y1Lane (y1);
        const float y = lanes::dcBlock (lanes::Lane<1> (x), x1Lane, y1Lane, lanes::Lane<1> (coefficient)).v;
        x1 = x1Lane.v;
        y1 = y1Lane.v;
        return y;
    }
};

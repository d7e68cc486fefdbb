#pragma once

#include <cmath>
#include <cstdint>

// A multi-position switch arrives as a float choice index: it is taken to the nearest whole
// number, halves away from zero. A NaN reads as 0 and huge values are held well inside int range,
// so nothing undefined reaches the conversion.
inline int32_t switchPosition (float value) noexcept
{
    if (!(value == value))
        return 0;
    const float held = value > 1.0e6f ? 1.0e6f : (value < -1.0e6f ? -1.0e6f : value);
    // Truncating a non-negative value is floor, without a library call. The fraction is compared with
    // one half rather than added to it: the sum would round the float just below 0.5 up to 1.
    const float magnitude = std::fabs (held);
    const auto whole = static_cast<int32_t> (magnitude);
    const auto rounded = whole + (magnitude - static_cast<float> (whole) >= 0.5f ? 1 : 0);
    return held < 0.0f ? -rounded : rounded;
}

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
    // Truncating a non-negative value is floor, without a library call. The half is added in double,
    // where the sum is exact: in float the value just below 0.5 would round up to 1.
    const auto rounded = static_cast<int32_t> (static_cast<double> (std::fabs (held)) + 0.5);
    return held < 0.0f ? -rounded : rounded;
}

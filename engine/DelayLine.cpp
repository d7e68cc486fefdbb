/*
 * Sizes and zeroes the delay memory; resize() also rewinds the write position, which could lie
 * outside a shorter buffer.
 */
#include "DelayLine.h"

#include <algorithm>

void DelayLine::resize (int32_t size)
{
    const auto n = static_cast<size_t> (std::max (size, int32_t{ 16 }));
    if (buffer.size() == n)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    else
        buffer.assign (n, 0.0f);
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

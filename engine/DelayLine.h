#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Circular delay memory with linearly interpolated fractional reads.
// An unsized line holds no samples: reads give 0 and writes are dropped.
class DelayLine
{
public:
    std::vector<float> buffer;
    int32_t writeIndex = 0;

    // Sizes the line (at least 16 samples), zero-filled, writeIndex 0. Keeps the allocation when
    // the size is unchanged, so preparing again at the same rate does not touch the heap.
    void resize (int32_t size);

    // Zeroes the samples; the write position stays.
    void clear() noexcept;

    // trunc(samples) for sizing, kept within 0..2^28 (0 for a rate that is not a number).
    static int32_t truncateLength (float samples) noexcept
    {
        if (!(samples > 0.0f))
            return 0;
        return samples < 268435456.0f ? static_cast<int32_t> (samples) : 268435456;
    }

    int32_t size() const noexcept { return static_cast<int32_t> (buffer.size()); }

    void write (float value) noexcept
    {
        const int32_t n = size();
        if (n == 0)
            return;
        buffer[static_cast<std::size_t> (writeIndex)] = value;
        if (++writeIndex >= n)
            writeIndex = 0;
    }

    // A delay split for reading: whole samples and the fraction past them.
    struct Tap
    {
        std::ptrdiff_t whole = 1;
        float fraction = 0.0f;
    };

    // The split of a delay for a line of n samples, the delay clamped to 1..n - 2. Infinities clamp by
    // their sign like any other value; a delay that is not a number reads at 1 sample.
    static Tap split (float delay, int32_t n) noexcept
    {
        const auto longest = static_cast<float> (n - 2);
        float d = delay;
        if (!(d >= 1.0f && d <= longest))
            d = d > longest ? longest : 1.0f;

        // Split so the fraction keeps its precision in long lines.
        const auto whole = static_cast<std::ptrdiff_t> (d);
        return { whole, d - static_cast<float> (whole) };
    }

    // Reads memory of n > 0 samples through a split made for that n. Callers whose delay holds still
    // keep the split and skip the clamp.
    static float readSplit (const float* data, int32_t n, int32_t writeIndex, Tap tap) noexcept
    {
        // Pointer-width indices spare a sign extension per load.
        std::ptrdiff_t newer = writeIndex - tap.whole;
        if (newer < 0)
            newer += n;
        const std::ptrdiff_t older = newer == 0 ? static_cast<std::ptrdiff_t> (n) - 1 : newer - 1;

        const float a = data[newer];
        const float b = data[older];
        return a + (b - a) * tap.fraction;
    }

    // The split of the last delay read through it, for a delay that holds still between samples.
    struct SteadyRead
    {
        float delay = std::numeric_limits<float>::quiet_NaN();
        int32_t size = 0;
        Tap tap;
    };

    // read (delay), reusing the split while the delay and the size stay the same.
    float read (float delay, SteadyRead& memo) const noexcept
    {
        const int32_t n = size();
        if (n == 0)
            return 0.0f;
        if (!(delay == memo.delay && n == memo.size))
            memo = { delay, n, split (delay, n) };
        return readSplit (buffer.data(), n, writeIndex, memo.tap);
    }

    // The sample written delay samples ago, delay clamped to 1..n - 2 (see split()).
    float read (float delay) const noexcept
    {
        const int32_t n = size();
        if (n == 0)
            return 0.0f;
        return readSplit (buffer.data(), n, writeIndex, split (delay, n));
    }
};

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Semitone steps of one scale above its root. Fixed storage, so the table needs no heap.
struct ScaleIntervals
{
    std::array<int32_t, 12> values{};
    int32_t count = 0;

    std::size_t size() const noexcept { return static_cast<std::size_t> (count); }
    int32_t operator[] (std::size_t i) const noexcept { return values[i]; }
    const int32_t* begin() const noexcept { return values.data(); }
    const int32_t* end() const noexcept { return values.data() + count; }
};

struct ScaleDef
{
    const char* name;
    ScaleIntervals intervals;
};

inline constexpr int kNumScales = 19;

// The keyboard scales in the order of the "kb_scale" choices. Constant data, ready before any
// thread asks for it.
const std::array<ScaleDef, kNumScales>& scaleTable() noexcept;

// Note of touch plate `plate` (0..11) in a scale and root: plates walk up the scale and wrap into
// the next octave. The scale index is clamped to the table.
int32_t plateNote (int scale, int root, int plate) noexcept;

#pragma once

#include "Effector.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Signals and measurements shared by the effector tests.
namespace effector_test
{
struct Knobs
{
    float x = 0.5f, y = 0.5f, z = 0.5f;
};

inline std::vector<float> noise (int n, float amplitude, uint32_t seed = 1234567u)
{
    std::vector<float> out (static_cast<size_t> (n));
    for (auto& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return out;
}

inline std::vector<float> sine (int n, double hz, double sampleRate, float amplitude)
{
    std::vector<float> out (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t> (i)] =
            amplitude * static_cast<float> (std::sin (6.283185307179586 * hz * i / sampleRate));
    return out;
}

inline std::vector<float> impulse (int n, float height = 1.0f)
{
    std::vector<float> out (static_cast<size_t> (n), 0.0f);
    out[0] = height;
    return out;
}

// An effector prepared at the rate, running one selection, with the output low-pass opened so the
// program's own output is seen.
inline Effector makeEffector (float sampleRate, float cartridge, float program, bool rawOutput = true)
{
    Effector fx;
    fx.prepare (sampleRate, 1.0f);
    fx.select (cartridge, program);
    if (rawOutput)
        fx.outCoef = 1.0f;
    return fx;
}

inline Effector makeProgram (float sampleRate, int index, bool rawOutput = true)
{
    return makeEffector (sampleRate, static_cast<float> (index / 3), static_cast<float> (index % 3),
                         rawOutput);
}

inline std::vector<float> run (Effector& fx, const std::vector<float>& in, Knobs k)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = fx.process (in[i], k.x, k.y, k.z);
    return out;
}

inline double rms (const std::vector<float>& v, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return end > begin ? std::sqrt (sum / static_cast<double> (end - begin)) : 0.0;
}

// Power of one frequency over a stretch of the signal (Goertzel).
inline double toneLevel (const std::vector<float>& v, size_t begin, size_t end, double hz, double sampleRate)
{
    const double coefficient = 2.0 * std::cos (6.283185307179586 * hz / sampleRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double s0 = v[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return std::sqrt (std::fmax (power, 0.0)) / static_cast<double> (end - begin);
}

// Summed tone power over centre +- halfWidth Hz in 1 Hz steps: catches a shifted tone whose
// energy the shifter's window spreads into close sidebands.
inline double bandPower (const std::vector<float>& v, size_t begin, size_t end, double centre,
                         double halfWidth, double sampleRate)
{
    double sum = 0.0;
    for (double hz = centre - halfWidth; hz <= centre + halfWidth; hz += 1.0)
    {
        const double level = toneLevel (v, begin, end, hz, sampleRate);
        sum += level * level;
    }
    return sum;
}

inline size_t loudestSample (const std::vector<float>& v, size_t begin, size_t end)
{
    size_t best = begin;
    for (size_t i = begin; i < end; ++i)
        if (std::fabs (v[i]) > std::fabs (v[best]))
            best = i;
    return best;
}
} // namespace effector_test

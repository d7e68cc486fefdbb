#include "PitchShifter.h"

#include <cmath>

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float tapOffset = 4.0f; // keeps both taps clear of the sample just written
} // namespace

void PitchShifter::prepare (float sampleRate)
{
    line.resize (DelayLine::truncateLength (sampleRate * 0.2f));
    window = sampleRate * 0.045f;
}

float PitchShifter::process (float in, float ratio) noexcept
{
    line.write (in);

    phase += (1.0f - ratio) / window;
    phase -= std::floor (phase);

    const float shifted = phase + 0.5f;
    const float phase2 = shifted - std::floor (shifted);

    return line.read (phase * window + tapOffset) * std::sin (pi * phase)
           + line.read (phase2 * window + tapOffset) * std::sin (pi * phase2);
}

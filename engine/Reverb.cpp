#include "Reverb.h"

#include "DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
// Mutually prime-ish lengths in seconds: 142, 379 and 277 samples for the diffusers and
// 3425.4, 3557.4, 3280.2 and 3128.4 samples for the network at 48 kHz.
constexpr float lineSeconds[Reverb::numLines] = { 0.0029583334f, 0.007895833f, 0.005770833f, 0.0713625f,
                                                  0.0741125f,    0.0683375f,   0.065175004f };
constexpr float diffuserGain = 0.6f;
constexpr float wobbleHz = 0.7f;
constexpr float wobbleSamples = 6.0f;
constexpr float twoPi = 6.28318530717959f;
} // namespace

void Reverb::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    for (int i = 0; i < numLines; ++i)
    {
        length[i] = sampleRate * lineSeconds[i];
        const int32_t whole = DelayLine::truncateLength (length[i]);
        // The network lines leave room for the size control, which stretches them up to 1.6 times.
        lines[i].resize (i < numDiffusers ? whole + 4
                                          : 64 + DelayLine::truncateLength (1.6f * length[i]));
    }
}

void Reverb::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
    std::fill (std::begin (damp), std::end (damp), 0.0f);
}

float Reverb::process (float in, float size, float decay, float damping) noexcept
{
    float x = in;
    for (int i = 0; i < numDiffusers; ++i)
    {
        const float r = lines[i].read (length[i]);
        const float v = r * diffuserGain + x;
        lines[i].write (v);
        x = r - diffuserGain * v;
    }

    lfoPhase += wobbleHz / sampleRate;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    const float wobble = std::sin (twoPi * lfoPhase) * wobbleSamples;

    const float stretch = size * 0.55f + 0.45f;
    float r[numNetworkLines];
    for (int k = 0; k < numNetworkLines; ++k)
    {
        const DelayLine& line = lines[numDiffusers + k];
        float position = stretch * length[numDiffusers + k];
        if (k == 0)
            position += wobble;
        const auto longest = static_cast<float> (line.size() - 2);
        position = std::max (1.0f, std::min (position, longest));
        r[k] = line.read (position);
    }

    const float feedback = clampValue (decay, 0.0f, 1.0f) * 0.44f + 0.55f;
    const float mix = (r[0] + r[1] + r[2] + r[3]) * 0.5f;
    const float coefficient = 0.85f - damping * 0.8f;

    for (int k = 0; k < numNetworkLines; ++k)
    {
        damp[k] += ((r[k] - mix) * feedback - damp[k]) * coefficient;
        lines[numDiffusers + k].write (damp[k] + x);
    }

    return (r[0] - r[1] + r[2] - r[3]) * 0.5f;
}

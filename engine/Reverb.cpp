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

// Reads a prepared line of n samples through tap and steps its write position on. Returns the slot
// this sample goes to, so that only a pointer stays live until the write.
inline float* readAndStep (DelayLine& line, int32_t n, DelayLine::Tap tap, float& out) noexcept
{
    float* const data = line.buffer.data();
    const int32_t w = line.writeIndex;
    out = DelayLine::readSplit (data, n, w, tap);
    line.writeIndex = w + 1 >= n ? 0 : w + 1;
    return data + w;
}
} // namespace

void Reverb::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    for (int i = 0; i < numLines; ++i)
    {
        length[i] = sampleRate * lineSeconds[i];
        const int32_t whole = DelayLine::truncateLength (length[i]);
        // The network lines leave room for the size control, which stretches them up to 1.6 times.
        lines[i].resize (i < numDiffusers ? whole + 4 : 64 + DelayLine::truncateLength (1.6f * length[i]));
        lineSize[i] = lines[i].size();
    }
    for (int i = 0; i < numDiffusers; ++i)
        taps[i] = DelayLine::split (length[i], lineSize[i]);
    splitNetwork (tappedSize);
    prepared = true;
}

void Reverb::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
    std::fill (std::begin (damp), std::end (damp), 0.0f);
}

void Reverb::splitNetwork (float size) noexcept
{
    tappedSize = size;
    const float stretch = size * 0.55f + 0.45f;
    stretchedFirst = stretch * length[numDiffusers];
    for (int i = numDiffusers + 1; i < numLines; ++i)
        taps[i] = DelayLine::split (stretch * length[i], lineSize[i]);
}

VANTOR_HOT_PATH float Reverb::process (float in, float size, float decay, float damping) noexcept
{
    if (!prepared)
        return processUnprepared (in, size, decay, damping);
    if (!(size == tappedSize))
        splitNetwork (size);

    float x = in;
#pragma GCC unroll 3
    for (int i = 0; i < numDiffusers; ++i)
    {
        float r;
        float* const slot = readAndStep (lines[i], lineSize[i], taps[i], r);
        const float v = r * diffuserGain + x;
        *slot = v;
        x = r - diffuserGain * v;
    }

    float phase = lfoPhase + wobbleHz / sampleRate;
    if (phase >= 1.0f)
        phase -= 1.0f;
    lfoPhase = phase;
    const float wobble = std::sin (twoPi * phase) * wobbleSamples;

    // The wobble keeps line 3 moving, so only its read is clamped every sample.
    const DelayLine::Tap tap3 = DelayLine::split (wobble + stretchedFirst, lineSize[3]);
    float r3, r4, r5, r6;
    float* const slot3 = readAndStep (lines[3], lineSize[3], tap3, r3);
    float* const slot4 = readAndStep (lines[4], lineSize[4], taps[4], r4);
    float* const slot5 = readAndStep (lines[5], lineSize[5], taps[5], r5);
    float* const slot6 = readAndStep (lines[6], lineSize[6], taps[6], r6);

    const float feedback = clampValue (decay, 0.0f, 1.0f) * 0.44f + 0.55f;
    const float mix = (r3 + r4 + r5 + r6) * 0.5f;
    const float coefficient = 0.85f - damping * 0.8f;

    float d3 = damp[0], d4 = damp[1], d5 = damp[2], d6 = damp[3];
    d3 += ((r3 - mix) * feedback - d3) * coefficient;
    d4 += ((r4 - mix) * feedback - d4) * coefficient;
    d5 += ((r5 - mix) * feedback - d5) * coefficient;
    d6 += ((r6 - mix) * feedback - d6) * coefficient;
    damp[0] = d3;
    damp[1] = d4;
    damp[2] = d5;
    damp[3] = d6;

    // Last, as these stores may alias the members.
    *slot3 = d3 + x;
    *slot4 = d4 + x;
    *slot5 = d5 + x;
    *slot6 = d6 + x;

    return (r3 - r4 + r5 - r6) * 0.5f;
}

// Before prepare every line is unsized: its reads give 0 and its writes are dropped, so only the
// wobble phase and the damping states move.
float Reverb::processUnprepared (float, float, float decay, float damping) noexcept
{
    float phase = lfoPhase + wobbleHz / sampleRate;
    if (phase >= 1.0f)
        phase -= 1.0f;
    lfoPhase = phase;

    const float feedback = clampValue (decay, 0.0f, 1.0f) * 0.44f + 0.55f;
    const float coefficient = 0.85f - damping * 0.8f;
    for (auto& d : damp)
        d += (0.0f * feedback - d) * coefficient;
    return 0.0f;
}

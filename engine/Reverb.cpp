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

// A prepared line's memory, size and write position, held in registers through one sample.
struct LineCursor
{
    DelayLine& line;
    float* data;
    int32_t n;
    int32_t w;

    LineCursor (DelayLine& l, int32_t size) noexcept
        : line (l)
        , data (l.buffer.data())
        , n (size)
        , w (l.writeIndex)
    {
    }

    float read (DelayLine::Tap tap) const noexcept { return DelayLine::readSplit (data, n, w, tap); }

    void write (float value) noexcept
    {
        data[w] = value;
        line.writeIndex = w + 1 >= n ? 0 : w + 1;
    }
};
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
        LineCursor line (lines[i], lineSize[i]);
        const float r = line.read (taps[i]);
        const float v = r * diffuserGain + x;
        line.write (v);
        x = r - diffuserGain * v;
    }

    float phase = lfoPhase + wobbleHz / sampleRate;
    if (phase >= 1.0f)
        phase -= 1.0f;
    lfoPhase = phase;
    const float wobble = std::sin (twoPi * phase) * wobbleSamples;

    // Buffer stores may alias the float members, so what the network needs is taken first and the
    // states live in locals until the end.
    const DelayLine::Tap tap4 = taps[4], tap5 = taps[5], tap6 = taps[6];
    const float stretched = stretchedFirst;
    LineCursor line3 (lines[3], lineSize[3]), line4 (lines[4], lineSize[4]), line5 (lines[5], lineSize[5]),
        line6 (lines[6], lineSize[6]);

    // The wobble keeps line 3 moving, so only its read is clamped every sample.
    const float r3 = line3.read (DelayLine::split (wobble + stretched, line3.n));
    const float r4 = line4.read (tap4);
    const float r5 = line5.read (tap5);
    const float r6 = line6.read (tap6);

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

    line3.write (d3 + x);
    line4.write (d4 + x);
    line5.write (d5 + x);
    line6.write (d6 + x);

    return (r3 - r4 + r5 - r6) * 0.5f;
}

// Before prepare every line is unsized: the reads give 0 and the writes are dropped.
float Reverb::processUnprepared (float in, float size, float decay, float damping) noexcept
{
    float x = in;
    for (int i = 0; i < numDiffusers; ++i)
    {
        const float r = lines[i].read (length[i]);
        const float v = r * diffuserGain + x;
        lines[i].write (v);
        x = r - diffuserGain * v;
    }

    float phase = lfoPhase + wobbleHz / sampleRate;
    if (phase >= 1.0f)
        phase -= 1.0f;
    lfoPhase = phase;
    const float wobble = std::sin (twoPi * phase) * wobbleSamples;

    const float stretch = size * 0.55f + 0.45f;
    const float r3 = lines[3].read (wobble + stretch * length[3]);
    const float r4 = lines[4].read (stretch * length[4]);
    const float r5 = lines[5].read (stretch * length[5]);
    const float r6 = lines[6].read (stretch * length[6]);

    const float feedback = clampValue (decay, 0.0f, 1.0f) * 0.44f + 0.55f;
    const float mix = (r3 + r4 + r5 + r6) * 0.5f;
    const float coefficient = 0.85f - damping * 0.8f;
    damp[0] += ((r3 - mix) * feedback - damp[0]) * coefficient;
    damp[1] += ((r4 - mix) * feedback - damp[1]) * coefficient;
    damp[2] += ((r5 - mix) * feedback - damp[2]) * coefficient;
    damp[3] += ((r6 - mix) * feedback - damp[3]) * coefficient;
    return (r3 - r4 + r5 - r6) * 0.5f;
}

#include "NoiseVoice.h"

void NoiseVoice::prepare (float oversampledRate, uint32_t seed) noexcept
{
    sampleRate = oversampledRate;
    secondsPerTick = 1.0f / oversampledRate;
    rng = seed;
}

void NoiseVoice::update() noexcept
{
    modFreq = expRange (rate, 0.1f, 30.0f) * (x10 ? 10.0f : 1.0f);
    divCoef = onePoleCoefficient (divider * divider * 0.35f + 0.0004f, sampleRate);
    toneFreq = hi ? expRange (pitch, 130.81f, 2637.0f) : expRange (pitch, 16.35f, 1046.5f);

    // Same envelope ranges as the classic drone voices.
    const float longestRelease = longRelease > 0.5f ? 30.0f : 8.0f;
    attackCoef = onePoleCoefficient (expRange (attack, 0.001f, 5.0f), sampleRate);
    releaseCoef = onePoleCoefficient (0.4f * expRange (release, 0.005f, longestRelease), sampleRate);
}

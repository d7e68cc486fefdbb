#include "DroneVoice.h"

#include "DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
// Period of oscillator k is linear in its TUNE knob t: 1 / ((1 - t) * A + B).
constexpr float kPeriodSpan[DroneVoice::kNumOscillators] = { 0.050957996f, 0.011094915f, 0.004785814f,
                                                             0.0020781383f, 0.0008498678f };
constexpr float kPeriodTop[DroneVoice::kNumOscillators] = { 0.010204081f, 0.0051020407f, 0.0020247833f,
                                                            0.0009555662f, 0.00042565868f };

constexpr float kLightRiseRate = 0.0045f;  // per tick at 48 kHz: more light acts within milliseconds
constexpr float kLightFallRate = 0.00016f; // the photo-resistor recovers slowly
constexpr float kLnPointFour = -0.9162907f; // ln 0.4: the curve of an unloaded supply
constexpr float kDriftScale = 2.7939677e-12f; // +-0.6 % of detuning at full drift

// A NaN knob reads as 0 here, so no frequency or coefficient derives from it.
float knob (float x) noexcept
{
    return x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
}
} // namespace

void DroneVoice::prepare (float rate, uint32_t seed) noexcept
{
    sampleRate = rate;

    uint32_t x = seed != 0 ? seed : 1u;

    for (int i = 0; i < kNumOscillators; ++i)
    {
        x = xorshift32 (x);
        phase[i] = static_cast<float> (x >> 8) * 5.9604645e-8f; // 2^-24
    }

    rng = x;

    for (auto& d : driftValue)
        d = 0.0f;

    light = 0.0f;
    activity = 0.0f;
    activityDecay = static_cast<float> (std::exp (-static_cast<double> (499.99997f) / sampleRate));
    lightRateScale = 48000.0f / sampleRate;
    cachedLight = -1.0f;
    cachedSupply = -1.0e30f;
}

void DroneVoice::update() noexcept
{
    for (int k = 0; k < kNumOscillators; ++k)
    {
        const float t = knob (tune[k]);
        float f = 1.0f / ((1.0f - t) * kPeriodSpan[k] + kPeriodTop[k]);

        if (chromatic)
        {
            const float semitones = std::round (12.0f * std::log2 (f / 440.0f)); // halves away from zero
            f = 440.0f * std::exp2 (semitones / 12.0f);
        }

        baseFreq[k] = f;
    }

    attackCoef = onePoleCoefficient (expRange (attack, 0.001f, 5.0f), sampleRate);
    const float longest = longRelease > 0.5f ? 30.0f : 8.0f;
    releaseCoef = onePoleCoefficient (0.4f * expRange (release, 0.005f, longest), sampleRate);
}

void DroneVoice::setSupply (float supply) noexcept
{
    cachedSupply = supply;

    // Below 9 V the oscillators no longer reach their threshold: the curve stays at its slow extreme.
    // (R - 9) / (R - 1.5) turns positive again below 1.5 V, which would throw a heavily loaded supply
    // to the fast extreme, where the extra discharges keep it loaded for good.
    const float v = supply > 9.0f ? clampValue ((supply - 9.0f) / (supply - 1.5f), 0.02f, 0.9f) : 0.02f;
    curveLog = std::log (v);
    pitchScale = kLnPointFour / curveLog;
    shapeScale = 1.0f / (1.0f - v);
}

float DroneVoice::tick (float gateIn, float cvIn, float ambientLight, float shade) noexcept
{
    ledLight = clampValue (cvIn * 0.33333334f * cvAmount - 0.26666668f, 0.0f, 1.5f);

    const float target = (1.0f - shade) * ambientLight + ledLight;
    const float rate = target > light ? kLightRiseRate : kLightFallRate;
    light = light + (target - light) * rate * lightRateScale;

    if (light != cachedLight)
    {
        cachedLight = light;
        modFactor = 1.0f + 0.65f * fastExp2 (0.8f * std::log2 (std::max (light, 0.000001f)));
    }

    const float supply = 14.0f - 4.4f * volt - std::max (volt - 0.5f, 0.0f) * 5.2f * activity;

    if (supply != cachedSupply)
        setSupply (supply);

    float sum = 0.0f;
    int discharges = 0;

    for (int k = 0; k < kNumOscillators; ++k)
    {
        ++driftCounter;

        if ((driftCounter & 511u) == 97u * static_cast<uint32_t> (k))
        {
            rng = xorshift32 (rng);
            driftTarget[k] = static_cast<float> (asSigned (rng)) * kDriftScale * drift;
        }

        driftValue[k] += (driftTarget[k] - driftValue[k]) * 0.00002f;

        float f = (driftValue[k] + 1.0f) * pitchScale * baseFreq[k];

        if (mod[k])
            f *= modFactor;

        const float inc = clampValue (f / sampleRate, 0.0f, 0.45f);
        const float p = phase[k];

        float next = p + inc;

        if (next >= 1.0f)
        {
            next -= 1.0f;
            ++discharges;
        }

        phase[k] = next;

        if (! mute[k])
        {
            const float w = fastExp2 (p * curveLog * 1.442695f);
            sum += shapeScale * 2.0f * (1.0f - w) - 1.0f - polyBlep (p, inc);
        }
    }

    activity = (static_cast<float> (discharges) * 0.35f + activity) * activityDecay;

    envOut = env.step (gateIn > 1.0f || hold, attackCoef, releaseCoef);

    return sum * 0.3f * (hold ? 1.0f : envOut);
}

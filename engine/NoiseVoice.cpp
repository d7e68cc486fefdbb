#include "NoiseVoice.h"

#include "LaneMath.h"

#include <cmath>
#include <limits>

void NoiseVoice::prepare (float oversampledRate, uint32_t seed) noexcept
{
    sampleRate = oversampledRate;
    secondsPerTick = 1.0f / oversampledRate;
    rng = seed;
    seen.valid = false; // the coefficients follow the rate
}

void NoiseVoice::update() noexcept
{
    // Each law runs again only when what it depends on moved (a NaN never compares equal).
    const bool fresh = seen.valid;

    if (!(fresh && rate == seen.rate && x10 == seen.x10))
    {
        modFreq = expRange (rate, 0.1f, 30.0f) * (x10 ? 10.0f : 1.0f);
        seen.rate = rate;
        seen.x10 = x10;
    }

    if (!(fresh && divider == seen.divider))
    {
        divCoef = onePoleCoefficient (divider * divider * 0.35f + 0.0004f, sampleRate);
        seen.divider = divider;
    }

    if (!(fresh && pitch == seen.pitch && hi == seen.hi))
    {
        toneFreq = hi ? expRange (pitch, 130.81f, 2637.0f) : expRange (pitch, 16.35f, 1046.5f);
        seen.pitch = pitch;
        seen.hi = hi;
    }

    // Same envelope ranges as the classic drone voices.
    if (!(fresh && attack == seen.attack))
    {
        attackCoef = onePoleCoefficient (expRange (attack, 0.001f, 5.0f), sampleRate);
        seen.attack = attack;
    }

    const bool longOn = longRelease > 0.5f;

    if (!(fresh && release == seen.release && longOn == seen.longRelease))
    {
        const float longestRelease = longOn ? 30.0f : 8.0f;
        releaseCoef = onePoleCoefficient (0.4f * expRange (release, 0.005f, longestRelease), sampleRate);
        seen.release = release;
        seen.longRelease = longOn;
    }

    seen.valid = true;
}

void NoiseVoice::loadLanes (const NoiseVoice (&voices)[2], Lanes& lanes) noexcept
{
    // Lanes 2 and 3 repeat the two voices, so they only ever hold a voice's own numbers.
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto& v = voices[lane % 2];
        lanes.modPhase[lane] = v.modPhase;
        lanes.divState[lane] = v.divState;
        lanes.tonePhase[lane] = v.tonePhase;
        lanes.amState[lane] = v.amState;
        lanes.rng[lane] = v.rng;
        lanes.held[lane] = v.held;
        lanes.prevClock[lane] = v.prevClock ? ~0u : 0u;
        lanes.envValue[lane] = v.env.value;
        lanes.attacking[lane] = v.env.attacking ? ~0u : 0u;
        lanes.modStep[lane] = v.modFreq * v.secondsPerTick;
        lanes.divCoef[lane] = v.divCoef;
        lanes.fmAmount[lane] = v.fmAmount;
        lanes.fm[lane] = v.fm ? ~0u : 0u;
        lanes.toneFreq[lane] = v.toneFreq;
        lanes.ceiling[lane] = 0.45f * v.sampleRate;
        lanes.tick[lane] = v.secondsPerTick;
        lanes.am[lane] = v.am ? ~0u : 0u;
        lanes.attackCoef[lane] = v.attackCoef;
        lanes.releaseCoef[lane] = v.releaseCoef;
        lanes.hold[lane] = v.hold ? ~0u : 0u;
        lanes.noise[lane] = v.noise;
        lanes.silentWhenClosed[lane] = std::isfinite (v.noise) ? ~0u : 0u;
        lanes.octaves[lane] = std::numeric_limits<float>::quiet_NaN();
        lanes.toneStep[lane] = 0.0f;
    }
}

void NoiseVoice::storeLanes (NoiseVoice (&voices)[2], const Lanes& lanes, const LaneOutputs& last) noexcept
{
    for (int lane = 0; lane < 2; ++lane)
    {
        auto& v = voices[lane];
        v.modPhase = lanes.modPhase[lane];
        v.divState = lanes.divState[lane];
        v.tonePhase = lanes.tonePhase[lane];
        v.amState = lanes.amState[lane];
        v.rng = lanes.rng[lane];
        v.held = lanes.held[lane];
        v.prevClock = lanes.prevClock[lane] != 0;
        v.env.value = lanes.envValue[lane];
        v.env.attacking = lanes.attacking[lane] != 0;
        v.modOut = last.modOut[lane];
        v.envOut = last.envOut[lane];
        v.noiseSample = last.noiseSample[lane];
        v.sampled = ((last.sampled >> lane) & 1) != 0;
    }
}

#if VANTOR_SIMD_SSE2

__m128 NoiseVoice::wrapModulators (__m128 phases) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, phases);
    for (float& phase : lanes)
        if (phase >= 1.0f)
            phase -= std::floor (phase);
    return _mm_load_ps (lanes);
}

#else

void NoiseVoice::tickLanes (NoiseVoice (&voices)[2], Lanes& lanes, const float (&gateIn)[4],
                            const float (&cvIn)[4], const float (&shIn)[4], const float (&shClock)[4],
                            LaneOutputs& outputs) noexcept
{
    storeLanes (voices, lanes, outputs);
    outputs.sampled = 0;

    for (int v = 0; v < 2; ++v)
    {
        outputs.out[v] = voices[v].tick (gateIn[v], cvIn[v], shIn[v], shClock[v]);
        outputs.modOut[v] = voices[v].modOut;
        outputs.envOut[v] = voices[v].envOut;
        outputs.held[v] = voices[v].held;
        outputs.noiseSample[v] = voices[v].noiseSample;
        outputs.sampled |= voices[v].sampled ? 1 << v : 0;
    }

    loadLanes (voices, lanes);
}

#endif

#include "NoiseVoice.h"

#include "LaneMath.h"

#include <cmath>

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

#if VANTOR_LANES_SSE2

VANTOR_HOT_PATH void NoiseVoice::tickLanes (NoiseVoice (&voices)[2], Lanes& lanes, const float (&gateIn)[4],
                            const float (&cvIn)[4], const float (&shIn)[4], const float (&shClock)[4],
                            LaneOutputs& outputs) noexcept
{
    using namespace laneMath;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 half = _mm_set1_ps (0.5f);

    // Modulator; a phase that reached 1 drops its whole part, which takes the library's floor.
    __m128 modPhase = _mm_add_ps (_mm_load_ps (lanes.modPhase), _mm_load_ps (lanes.modStep));
    if (_mm_movemask_ps (_mm_cmpge_ps (modPhase, one)) != 0)
    {
        alignas (16) float phases[4];
        _mm_store_ps (phases, modPhase);
        for (float& phase : phases)
            if (phase >= 1.0f)
                phase -= std::floor (phase);
        modPhase = _mm_load_ps (phases);
    }
    _mm_store_ps (lanes.modPhase, modPhase);
    const __m128 sq = _mm_and_ps (_mm_cmplt_ps (modPhase, half), one);
    _mm_store_ps (outputs.modOut, _mm_mul_ps (_mm_set1_ps (12.0f), sq));

    // Tone pitch through the divider.
    __m128 divState = _mm_load_ps (lanes.divState);
    divState = _mm_add_ps (divState, _mm_mul_ps (_mm_sub_ps (sq, divState), _mm_load_ps (lanes.divCoef)));
    _mm_store_ps (lanes.divState, divState);
    __m128 octaves = _mm_mul_ps (_mm_set1_ps (0.2f), _mm_loadu_ps (cvIn));
    octaves = select4 (loadMask4 (lanes.fm),
                       _mm_add_ps (octaves, _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (8.0f), divState),
                                                                    _mm_set1_ps (4.0f)),
                                                        _mm_load_ps (lanes.fmAmount))),
                       octaves);
    const __m128 tick = _mm_load_ps (lanes.tick);
    const __m128 inc = _mm_mul_ps (
        _mm_min_ps (_mm_load_ps (lanes.ceiling),
                    _mm_max_ps (one, _mm_mul_ps (fastExp2x4 (octaves), _mm_load_ps (lanes.toneFreq)))),
        tick);

    const __m128 p = _mm_load_ps (lanes.tonePhase);
    __m128 next = _mm_add_ps (p, inc);
    next = _mm_sub_ps (next, _mm_and_ps (_mm_cmpge_ps (next, one), one));
    _mm_store_ps (lanes.tonePhase, next);

    const __m128 am = loadMask4 (lanes.am);
    __m128 amState = _mm_load_ps (lanes.amState);
    amState = select4 (am, _mm_add_ps (amState, _mm_mul_ps (_mm_sub_ps (sq, amState), _mm_set1_ps (0.02f))),
                       amState);
    _mm_store_ps (lanes.amState, amState);

    // Noise: one xorshift32 step per lane.
    __m128i rng = _mm_load_si128 (reinterpret_cast<const __m128i*> (lanes.rng));
    rng = _mm_xor_si128 (rng, _mm_slli_epi32 (rng, 13));
    rng = _mm_xor_si128 (rng, _mm_srli_epi32 (rng, 17));
    rng = _mm_xor_si128 (rng, _mm_slli_epi32 (rng, 5));
    _mm_store_si128 (reinterpret_cast<__m128i*> (lanes.rng), rng);
    const __m128 noiseSample = _mm_mul_ps (_mm_cvtepi32_ps (rng), _mm_set1_ps (4.656613e-10f));
    _mm_store_ps (outputs.noiseSample, noiseSample);
    voices[0].noiseSample = outputs.noiseSample[0];
    voices[1].noiseSample = outputs.noiseSample[1];

    // Sample and hold on a rising clock.
    const __m128 clock = _mm_cmpgt_ps (_mm_loadu_ps (shClock), _mm_set1_ps (1.5f));
    const __m128 edge = _mm_andnot_ps (_mm_load_ps (reinterpret_cast<const float*> (lanes.prevClock)), clock);
    _mm_store_ps (reinterpret_cast<float*> (lanes.prevClock), clock);
    const __m128 sampled =
        _mm_min_ps (_mm_set1_ps (5.0f), _mm_max_ps (_mm_set1_ps (-5.0f), _mm_loadu_ps (shIn)));
    const __m128 held = select4 (edge, sampled, _mm_load_ps (lanes.held));
    _mm_store_ps (lanes.held, held);
    _mm_store_ps (outputs.held, held);
    outputs.sampled = _mm_movemask_ps (edge) & 3;

    // Envelope.
    const __m128 hold = loadMask4 (lanes.hold);
    const __m128 gate = _mm_or_ps (_mm_cmpgt_ps (_mm_loadu_ps (gateIn), one), hold);
    __m128 value = _mm_load_ps (lanes.envValue);
    __m128 attacking = _mm_load_ps (reinterpret_cast<const float*> (lanes.attacking));
    const __m128 envOut =
        arEnvelopeStep4 (value, attacking, gate, _mm_load_ps (lanes.attackCoef), _mm_load_ps (lanes.releaseCoef));
    _mm_store_ps (lanes.envValue, value);
    _mm_store_ps (reinterpret_cast<float*> (lanes.attacking), attacking);
    _mm_store_ps (outputs.envOut, envOut);

    const __m128 gain = select4 (hold, one, envOut);
    const __m128 silent = _mm_and_ps (_mm_cmpeq_ps (gain, zero), loadMask4 (lanes.silentWhenClosed));

    if ((_mm_movemask_ps (silent) & 3) == 3)
    {
        _mm_store_ps (outputs.out, zero);
        return;
    }

    const __m128 p2 = select4 (_mm_cmpge_ps (p, half), _mm_sub_ps (p, half), _mm_add_ps (p, half));
    const __m128 sign = select4 (_mm_cmplt_ps (p, half), one, _mm_set1_ps (-1.0f));
    __m128 tone = _mm_sub_ps (_mm_add_ps (sign, polyBlepx4 (p, inc)), polyBlepx4 (p2, inc));
    tone = select4 (am, _mm_mul_ps (tone, amState), tone);

    const __m128 noise = _mm_load_ps (lanes.noise);
    const __m128 mixed = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (0.45f), _mm_mul_ps (_mm_set1_ps (0.27f), noise)), tone),
                                     _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.54f), noise), noiseSample));
    _mm_store_ps (outputs.out, _mm_andnot_ps (silent, _mm_mul_ps (mixed, gain)));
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

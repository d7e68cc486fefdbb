#include "DroneVoice.h"

#include "DspPrimitives.h"
#include "LaneMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTOR_DRONE_SSE2 1
#endif

#if defined(__GNUC__)
#define VANTOR_UNROLL _Pragma ("GCC unroll 8")
#else
#define VANTOR_UNROLL
#endif

#if VANTOR_DRONE_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VANTOR_DRONE_AVX2 1
#define VANTOR_TARGET_AVX2 __attribute__ ((target ("avx2")))
#endif

namespace
{
// Period of oscillator k is linear in its TUNE knob t: 1 / ((1 - t) * A + B).
constexpr float kPeriodSpan[DroneVoice::kNumOscillators] = { 0.050957996f, 0.011094915f, 0.004785814f,
                                                             0.0020781383f, 0.0008498678f };
constexpr float kPeriodTop[DroneVoice::kNumOscillators] = { 0.010204081f, 0.0051020407f, 0.0020247833f,
                                                            0.0009555662f, 0.00042565868f };

constexpr float kLnPointFour = -0.9162907f;   // ln 0.4: the curve of an unloaded supply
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
#if VANTOR_DRONE_AVX2
    wideLanes = __builtin_cpu_supports ("avx2") != 0;
#endif
    cachedLight = -1.0f;
    cachedSupply = -1.0e30f;
    seen.valid = false; // the coefficients follow the rate
}

void DroneVoice::update() noexcept
{
    // Each part is recomputed only when what it depends on moved (a NaN never compares equal).
    bool tuningMoved = chromatic != seen.chromatic;

    for (int k = 0; k < kNumOscillators; ++k)
        tuningMoved = tuningMoved || tune[k] != seen.tune[k];

    if (tuningMoved || !seen.valid)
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
            seen.tune[k] = tune[k];
        }

        seen.chromatic = chromatic;
    }

    for (int k = 0; k < kLanes; ++k)
    {
        const bool active = k < kNumOscillators;
        modLanes[k] = active && mod[k] ? 0xFFFFFFFFu : 0u;
        audibleLanes[k] = active && !mute[k] ? 0xFFFFFFFFu : 0u;
    }

    setLaneFactors();

    if (attack != seen.attack || !seen.valid)
    {
        attackCoef = onePoleCoefficient (expRange (attack, 0.001f, 5.0f), sampleRate);
        seen.attack = attack;
    }

    const bool longOn = longRelease > 0.5f;

    if (release != seen.release || longOn != seen.longRelease || !seen.valid)
    {
        releaseCoef =
            onePoleCoefficient (0.4f * expRange (release, 0.005f, longOn ? 30.0f : 8.0f), sampleRate);
        seen.release = release;
        seen.longRelease = longOn;
    }

    // R = 14 - 4.4 volt - max (volt - 0.5, 0) x 5.2 x activity, with the VOLT terms taken here.
    supplyBase = 14.0f - 4.4f * volt;
    supplySag = std::max (volt - 0.5f, 0.0f) * 5.2f;

    seen.valid = true;
}

void DroneVoice::setLaneFactors() noexcept
{
    // f x 1 is f exactly, so the lanes without MOD keep their frequency.
    for (int k = 0; k < kLanes; ++k)
        laneFactor[k] = modLanes[k] != 0 ? modFactor : 1.0f;
}

bool DroneVoice::setSupply (float supply) noexcept
{
    cachedSupply = supply;

    // Below 9 V the oscillators no longer reach their threshold: the curve stays at its slow extreme.
    // (R - 9) / (R - 1.5) turns positive again below 1.5 V, which would throw a heavily loaded supply
    // to the fast extreme, where the extra discharges keep it loaded for good.
    const float v = supply > 9.0f ? clampValue ((supply - 9.0f) / (supply - 1.5f), 0.02f, 0.9f) : 0.02f;

    // A sagging supply moves every tick, but under 9 V it keeps the curve where it is: no logarithm.
    if (v == curveInput)
        return false;

    curveInput = v;
    curveLog = std::log (v);
    pitchScale = kLnPointFour / curveLog;
    shapeScale = 1.0f / (1.0f - v);
    return true;
}

VANTOR_ALWAYS_INLINE void DroneVoice::beginTick (float cvIn, float ambientLight, float shade) noexcept
{
    ledLight = clampValue (cvIn * 0.33333334f * cvAmount - 0.26666668f, 0.0f, 1.5f);

    const float target = (1.0f - shade) * ambientLight + ledLight;
    const float rate = target > light ? kLightRiseRate : kLightFallRate;
    light = light + (target - light) * rate * lightRateScale;

    if (light != cachedLight)
    {
        cachedLight = light;
        modFactor = 1.0f + 0.65f * fastExp2 (0.8f * std::log2 (std::max (light, 0.000001f)));
        setLaneFactors();
    }

    const float supply = supplyBase - supplySag * activity;

    if (supply != cachedSupply)
        setSupply (supply);

    // Oscillator k draws a new target when the shared counter, stepped once per oscillator, reaches
    // 97 k modulo 512: that is when (counter + 1) mod 512 is 96 k at the start of the tick.
    const uint32_t slot = (driftCounter + 1u) & 511u;
    driftCounter += kNumOscillators;

    // slot is one of 0, 96, 192, 288, 384: a multiple of 32 whose quotient is 0, 3, 6, 9 or 12.
    if ((slot & 31u) == 0 && ((0x1249u >> (slot >> 5)) & 1u) != 0)
    {
        const auto k = static_cast<int> ((slot >> 5) / 3u);
        rng = xorshift32 (rng);
        driftTarget[k] = static_cast<float> (asSigned (rng)) * kDriftScale * drift;
    }
}

VANTOR_ALWAYS_INLINE float DroneVoice::endTick (float gateIn, float sum, int discharges) noexcept
{
    activity = (static_cast<float> (discharges) * 0.35f + activity) * activityDecay;
    envOut = env.step (gateIn > 1.0f || hold, attackCoef, releaseCoef);
    return sum * 0.3f * (hold ? 1.0f : envOut);
}

float DroneVoice::tick (float gateIn, float cvIn, float ambientLight, float shade) noexcept
{
    float out = 0.0f;
    tickVoices (this, 1, &gateIn, &cvIn, ambientLight, &shade, &out);
    return out;
}

void DroneVoice::tickVoices (DroneVoice* voices, int count, const float* gateIn, const float* cvIn,
                             float ambientLight, const float* shade, float* out) noexcept
{
    int first = 0;

    static_assert (kMaxBatch == 4);
    using Four = float[4];

    for (; first + kMaxBatch <= count; first += kMaxBatch)
        tickVoices (*reinterpret_cast<DroneVoice (*)[4]> (voices + first),
                    *reinterpret_cast<const Four*> (gateIn + first),
                    *reinterpret_cast<const Four*> (cvIn + first), ambientLight,
                    *reinterpret_cast<const Four*> (shade + first), *reinterpret_cast<Four*> (out + first));

    for (; first < count; ++first)
        tickBatch<1> (voices + first, gateIn + first, cvIn + first, ambientLight, shade + first, out + first);
}

void DroneVoice::tickVoices (DroneVoice (&voices)[4], const float (&gateIn)[4], const float (&cvIn)[4],
                             float ambientLight, const float (&shade)[4], float (&out)[4]) noexcept
{
#if VANTOR_DRONE_SSE2
    Lanes lanes;
    loadLanes (voices, lanes);
    float envOut[4];
    tickLanes (voices, lanes, gateIn, cvIn, ambientLight, shade, out, envOut);
    storeLanes (voices, lanes);
#else
    static_assert (kMaxBatch == 4);
    tickBatch<4> (voices, gateIn, cvIn, ambientLight, shade, out);
#endif
}

void DroneVoice::loadLanes (const DroneVoice (&voices)[4], Lanes& lanes, bool withControls) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        const auto& voice = voices[v];
        lanes.light[v] = voice.light;
        lanes.cachedLight[v] = voice.cachedLight;
        lanes.ledLight[v] = voice.ledLight;
        lanes.activity[v] = voice.activity;
        lanes.cachedSupply[v] = voice.cachedSupply;
        lanes.envValue[v] = voice.env.value;
        lanes.attacking[v] = voice.env.attacking ? ~0u : 0u;
        lanes.driftSlot[v] = voice.driftCounter + 1u;

        for (int k = 0; k < kNumOscillators; ++k)
        {
            const int at = 4 * k + v;
            lanes.oscPhase[at] = voice.phase[k];
            lanes.oscDriftValue[at] = voice.driftValue[k];
            lanes.oscDriftTarget[at] = voice.driftTarget[k];
        }
    }

    // A zero frequency never steps or nears an edge.
    for (int at = 4 * kNumOscillators; at < Lanes::kOscillatorLanes; ++at)
    {
        lanes.oscPhase[at] = 0.0f;
        lanes.oscDriftValue[at] = 0.0f;
        lanes.oscDriftTarget[at] = 0.0f;
    }

    if (!withControls)
        return;

    for (int v = 0; v < 4; ++v)
    {
        const auto& voice = voices[v];
        lanes.cvAmount[v] = voice.cvAmount;
        lanes.lightRateScale[v] = voice.lightRateScale;
        lanes.supplyBase[v] = voice.supplyBase;
        lanes.supplySag[v] = voice.supplySag;
        lanes.activityDecay[v] = voice.activityDecay;
        lanes.attackCoef[v] = voice.attackCoef;
        lanes.releaseCoef[v] = voice.releaseCoef;
        lanes.hold[v] = voice.hold ? ~0u : 0u;

        for (int k = 0; k < kNumOscillators; ++k)
        {
            const int at = 4 * k + v;
            lanes.oscBaseFreq[at] = voice.baseFreq[k];
            lanes.oscAudible[at] = voice.audibleLanes[k];
        }

        lanes.sampleRate[v] = voice.sampleRate;
        copyFactors (voice, v, lanes);
        voice.copySupply (v, lanes);
    }

    for (int at = 4 * kNumOscillators; at < Lanes::kOscillatorLanes; ++at)
    {
        lanes.oscBaseFreq[at] = 0.0f;
        lanes.oscFactor[at] = 1.0f;
        lanes.oscAudible[at] = 0u;
    }
}

void DroneVoice::copyFactors (const DroneVoice& voice, int v, Lanes& lanes) noexcept
{
    for (int k = 0; k < kNumOscillators; ++k)
        lanes.oscFactor[4 * k + v] = voice.laneFactor[k];
}

void DroneVoice::storeLanes (DroneVoice (&voices)[4], const Lanes& lanes) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        auto& voice = voices[v];
        voice.light = lanes.light[v];
        voice.cachedLight = lanes.cachedLight[v];
        voice.ledLight = lanes.ledLight[v];
        voice.activity = lanes.activity[v];
        voice.cachedSupply = lanes.cachedSupply[v];
        voice.env.value = lanes.envValue[v];
        voice.env.attacking = lanes.attacking[v] != 0;
        voice.envOut = lanes.envValue[v];
        voice.driftCounter = lanes.driftSlot[v] - 1u;

        for (int k = 0; k < kNumOscillators; ++k)
        {
            voice.phase[k] = lanes.oscPhase[4 * k + v];
            voice.driftValue[k] = lanes.oscDriftValue[4 * k + v];
        }
    }
}

template <int N>
void DroneVoice::tickBatch (DroneVoice* voices, const float* gateIn, const float* cvIn, float ambientLight,
                            const float* shade, float* out) noexcept
{
    float sums[N] = {};
    int discharges[N] = {};

    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
        voices[v].beginTick (cvIn[v], ambientLight, shade[v]);

#if VANTOR_DRONE_AVX2
    if (voices[0].wideLanes)
        runOscillatorsAvx2<N> (voices, sums, discharges);
    else
        runOscillatorsSse2<N> (voices, sums, discharges);
#elif VANTOR_DRONE_SSE2
    runOscillatorsSse2<N> (voices, sums, discharges);
#else
    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
        discharges[v] = voices[v].runOscillatorsScalar (sums[v]);
#endif

    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
        out[v] = voices[v].endTick (gateIn[v], sums[v], discharges[v]);
}

int DroneVoice::runOscillatorsScalar (float& sum) noexcept
{
    int wraps = 0;

    for (int k = 0; k < kNumOscillators; ++k)
    {
        driftValue[k] += (driftTarget[k] - driftValue[k]) * 0.00002f;

        float f = (driftValue[k] + 1.0f) * pitchScale * baseFreq[k];

        if (modLanes[k] != 0)
            f *= modFactor;

        const float inc = clampValue (f / sampleRate, 0.0f, 0.45f);
        const float p = phase[k];
        float next = p + inc;

        if (next >= 1.0f)
        {
            next -= 1.0f;
            ++wraps;
        }

        phase[k] = next;

        if (audibleLanes[k] != 0)
        {
            const float w = fastExp2 (p * curveLog * 1.442695f);
            sum += shapeScale * 2.0f * (1.0f - w) - 1.0f - polyBlep (p, inc);
        }
    }

    return wraps;
}

// The vector forms repeat the scalar operations in the same order on whole lanes, so they give the
// same samples; idle and muted lanes add +0 to a sum, which changes nothing. They run the voices of a
// batch stage by stage, so the voices' dependency chains overlap.

#if VANTOR_DRONE_SSE2

namespace
{
constexpr int kLanesSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };
} // namespace

using laneMath::fastExp2x4;
using laneMath::loadMask4;
using laneMath::polyBlepx4;
using laneMath::select4;

template <int N>
void DroneVoice::runOscillatorsSse2 (DroneVoice* voices, float* sums, int* discharges) noexcept
{
    constexpr int count = 2 * N; // two four-lane halves per voice
    const __m128 one = _mm_set1_ps (1.0f);
    __m128 p[count], inc[count], ramp[count];

    VANTOR_UNROLL
    for (int j = 0; j < count; ++j)
    {
        auto& voice = voices[j / 2];
        const int at = 4 * (j % 2);
        const __m128 target = _mm_load_ps (voice.driftTarget + at);
        __m128 dv = _mm_load_ps (voice.driftValue + at);
        dv = _mm_add_ps (dv, _mm_mul_ps (_mm_sub_ps (target, dv), _mm_set1_ps (0.00002f)));
        _mm_store_ps (voice.driftValue + at, dv);

        __m128 f = _mm_mul_ps (_mm_mul_ps (_mm_add_ps (dv, one), _mm_set1_ps (voice.pitchScale)),
                               _mm_load_ps (voice.baseFreq + at));
        f = _mm_mul_ps (f, _mm_load_ps (voice.laneFactor + at));
        inc[j] = _mm_min_ps (_mm_max_ps (_mm_div_ps (f, _mm_set1_ps (voice.sampleRate)), _mm_setzero_ps()),
                             _mm_set1_ps (0.45f));
        p[j] = _mm_load_ps (voice.phase + at);
    }

    VANTOR_UNROLL
    for (int j = 0; j < count; ++j)
    {
        auto& voice = voices[j / 2];
        const int at = 4 * (j % 2);
        const __m128 next = _mm_add_ps (p[j], inc[j]);
        const __m128 wrapped = _mm_cmpge_ps (next, one);
        _mm_store_ps (voice.phase + at, _mm_sub_ps (next, _mm_and_ps (wrapped, one)));
        discharges[j / 2] += kLanesSet[_mm_movemask_ps (wrapped)];

        const __m128 w = fastExp2x4 (
            _mm_mul_ps (_mm_mul_ps (p[j], _mm_set1_ps (voice.curveLog)), _mm_set1_ps (1.442695f)));
        ramp[j] = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (voice.shapeScale * 2.0f), _mm_sub_ps (one, w)), one);
    }

    VANTOR_UNROLL
    for (int j = 0; j < count; ++j)
    {
        auto& voice = voices[j / 2];
        const int at = 4 * (j % 2);

        // The step correction is zero except within one step of a wrap.
        const __m128 nearEdge =
            _mm_or_ps (_mm_cmplt_ps (p[j], inc[j]), _mm_cmpgt_ps (p[j], _mm_sub_ps (one, inc[j])));

        if (_mm_movemask_ps (nearEdge) != 0)
            ramp[j] = _mm_sub_ps (ramp[j], polyBlepx4 (p[j], inc[j]));

        ramp[j] = _mm_and_ps (loadMask4 (voice.audibleLanes + at), ramp[j]);
    }

    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
    {
        alignas (16) float terms[kLanes];
        _mm_store_ps (terms, ramp[2 * v]);
        _mm_store_ps (terms + 4, ramp[2 * v + 1]);

        for (int k = 0; k < kNumOscillators; ++k)
            sums[v] += terms[k];
    }
}

#endif

#if VANTOR_DRONE_AVX2

namespace
{
VANTOR_TARGET_AVX2 inline __m256 select8 (__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps (_mm256_and_ps (mask, a), _mm256_andnot_ps (mask, b));
}

VANTOR_TARGET_AVX2 inline __m256 fastExp2x8 (__m256 x) noexcept
{
    const __m256 c = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-126.0f)), _mm256_set1_ps (126.0f));
    __m256i i = _mm256_cvttps_epi32 (c);
    i = _mm256_add_epi32 (i, _mm256_castps_si256 (_mm256_cmp_ps (_mm256_cvtepi32_ps (i), c, _CMP_GT_OQ)));
    const __m256 f = _mm256_sub_ps (c, _mm256_cvtepi32_ps (i));

    __m256 p = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.00189439f), f), _mm256_set1_ps (0.00894063f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.05587644f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.24013177f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.6931568f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.99999976f));

    const __m256i bits = _mm256_slli_epi32 (_mm256_add_epi32 (i, _mm256_set1_epi32 (127)), 23);
    return _mm256_mul_ps (p, _mm256_castsi256_ps (bits));
}

VANTOR_TARGET_AVX2 inline __m256 polyBlepx8 (__m256 t, __m256 dt) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 two = _mm256_set1_ps (2.0f);
    const __m256 start = _mm256_cmp_ps (t, dt, _CMP_LT_OQ);
    const __m256 end = _mm256_cmp_ps (t, _mm256_sub_ps (one, dt), _CMP_GT_OQ);
    const __m256 u1 = _mm256_div_ps (t, dt);
    const __m256 rise = _mm256_sub_ps (_mm256_sub_ps (_mm256_mul_ps (two, u1), _mm256_mul_ps (u1, u1)), one);
    const __m256 u2 = _mm256_div_ps (_mm256_sub_ps (t, one), dt);
    const __m256 fall = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (u2, u2), _mm256_mul_ps (two, u2)), one);
    return select8 (start, rise, _mm256_and_ps (end, fall));
}

VANTOR_TARGET_AVX2 inline __m256 loadMask8 (const uint32_t* lanes) noexcept
{
    return _mm256_castsi256_ps (_mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes)));
}

// Four values, one per voice, in both halves.
VANTOR_TARGET_AVX2 inline __m256 bothHalves (const float* values) noexcept
{
    return _mm256_broadcast_ps (reinterpret_cast<const __m128*> (values));
}
} // namespace

template <int N>
VANTOR_TARGET_AVX2 void DroneVoice::runOscillatorsAvx2 (DroneVoice* voices, float* sums,
                                                        int* discharges) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    __m256 p[N], inc[N], ramp[N];

    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
    {
        auto& voice = voices[v];
        const __m256 target = _mm256_load_ps (voice.driftTarget);
        __m256 dv = _mm256_load_ps (voice.driftValue);
        dv = _mm256_add_ps (dv, _mm256_mul_ps (_mm256_sub_ps (target, dv), _mm256_set1_ps (0.00002f)));
        _mm256_store_ps (voice.driftValue, dv);

        __m256 f = _mm256_mul_ps (_mm256_mul_ps (_mm256_add_ps (dv, one), _mm256_set1_ps (voice.pitchScale)),
                                  _mm256_load_ps (voice.baseFreq));
        f = _mm256_mul_ps (f, _mm256_load_ps (voice.laneFactor));
        inc[v] = _mm256_min_ps (
            _mm256_max_ps (_mm256_div_ps (f, _mm256_set1_ps (voice.sampleRate)), _mm256_setzero_ps()),
            _mm256_set1_ps (0.45f));
        p[v] = _mm256_load_ps (voice.phase);
    }

    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
    {
        auto& voice = voices[v];
        const __m256 next = _mm256_add_ps (p[v], inc[v]);
        const __m256 wrapped = _mm256_cmp_ps (next, one, _CMP_GE_OQ);
        _mm256_store_ps (voice.phase, _mm256_sub_ps (next, _mm256_and_ps (wrapped, one)));
        discharges[v] = __builtin_popcount (static_cast<unsigned> (_mm256_movemask_ps (wrapped)));

        const __m256 w = fastExp2x8 (_mm256_mul_ps (_mm256_mul_ps (p[v], _mm256_set1_ps (voice.curveLog)),
                                                    _mm256_set1_ps (1.442695f)));
        ramp[v] = _mm256_sub_ps (
            _mm256_mul_ps (_mm256_set1_ps (voice.shapeScale * 2.0f), _mm256_sub_ps (one, w)), one);
    }

    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
    {
        const __m256 nearEdge = _mm256_or_ps (_mm256_cmp_ps (p[v], inc[v], _CMP_LT_OQ),
                                              _mm256_cmp_ps (p[v], _mm256_sub_ps (one, inc[v]), _CMP_GT_OQ));

        if (_mm256_movemask_ps (nearEdge) != 0)
            ramp[v] = _mm256_sub_ps (ramp[v], polyBlepx8 (p[v], inc[v]));

        ramp[v] = _mm256_and_ps (loadMask8 (voices[v].audibleLanes), ramp[v]);
    }

    VANTOR_UNROLL
    for (int v = 0; v < N; ++v)
    {
        alignas (32) float terms[kLanes];
        _mm256_store_ps (terms, ramp[v]);

        for (int k = 0; k < kNumOscillators; ++k)
            sums[v] += terms[k];
    }
}

#endif

#if VANTOR_DRONE_SSE2

// The lane forms of runOscillators: each lane does its oscillator's operations in the same order, and
// the sums take oscillators 0 to 4 in turn, so every voice gets the same samples as from the forms above.
void DroneVoice::runOscillatorLanesSse2 (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 pitchScale = _mm_load_ps (lanes.pitchScale);
    const __m128 rate = _mm_load_ps (lanes.sampleRate);
    const __m128 curveLog = _mm_load_ps (lanes.curveLog);
    const __m128 shape = _mm_load_ps (lanes.shape);
    __m128 sum = _mm_load_ps (sums);
    __m128i wraps = _mm_setzero_si128();

    VANTOR_UNROLL
    for (int k = 0; k < kNumOscillators; ++k)
    {
        const int at = 4 * k;
        const __m128 target = _mm_load_ps (lanes.oscDriftTarget + at);
        __m128 dv = _mm_load_ps (lanes.oscDriftValue + at);
        dv = _mm_add_ps (dv, _mm_mul_ps (_mm_sub_ps (target, dv), _mm_set1_ps (0.00002f)));
        _mm_store_ps (lanes.oscDriftValue + at, dv);

        __m128 f =
            _mm_mul_ps (_mm_mul_ps (_mm_add_ps (dv, one), pitchScale), _mm_load_ps (lanes.oscBaseFreq + at));
        f = _mm_mul_ps (f, _mm_load_ps (lanes.oscFactor + at));
        const __m128 inc =
            _mm_min_ps (_mm_max_ps (_mm_div_ps (f, rate), _mm_setzero_ps()), _mm_set1_ps (0.45f));
        const __m128 p = _mm_load_ps (lanes.oscPhase + at);

        const __m128 next = _mm_add_ps (p, inc);
        const __m128 wrapped = _mm_cmpge_ps (next, one);
        _mm_store_ps (lanes.oscPhase + at, _mm_sub_ps (next, _mm_and_ps (wrapped, one)));
        wraps = _mm_sub_epi32 (wraps, _mm_castps_si128 (wrapped));

        const __m128 w = fastExp2x4 (_mm_mul_ps (_mm_mul_ps (p, curveLog), _mm_set1_ps (1.442695f)));
        __m128 ramp = _mm_sub_ps (_mm_mul_ps (shape, _mm_sub_ps (one, w)), one);

        // The step correction is zero except within one step of a wrap.
        const __m128 nearEdge = _mm_or_ps (_mm_cmplt_ps (p, inc), _mm_cmpgt_ps (p, _mm_sub_ps (one, inc)));
        if (_mm_movemask_ps (nearEdge) != 0)
            ramp = _mm_sub_ps (ramp, polyBlepx4 (p, inc));

        sum = _mm_add_ps (sum, _mm_and_ps (loadMask4 (lanes.oscAudible + at), ramp));
    }

    _mm_store_ps (sums, sum);
    _mm_store_si128 (reinterpret_cast<__m128i*> (discharges), wraps);
}

#endif

#if VANTOR_DRONE_AVX2

VANTOR_TARGET_AVX2 void DroneVoice::runOscillatorLanesAvx2 (Lanes& lanes, float (&sums)[4],
                                                            int (&discharges)[4]) noexcept
{
    constexpr int count = Lanes::kOscillatorLanes / 8;
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 pitchScale = bothHalves (lanes.pitchScale);
    const __m256 rate = bothHalves (lanes.sampleRate);
    const __m256 curveLog = bothHalves (lanes.curveLog);
    const __m256 shape = bothHalves (lanes.shape);
    __m256 ramp[count];
    __m256i wraps = _mm256_setzero_si256();

    VANTOR_UNROLL
    for (int j = 0; j < count; ++j)
    {
        const int at = 8 * j;
        const __m256 target = _mm256_load_ps (lanes.oscDriftTarget + at);
        __m256 dv = _mm256_load_ps (lanes.oscDriftValue + at);
        dv = _mm256_add_ps (dv, _mm256_mul_ps (_mm256_sub_ps (target, dv), _mm256_set1_ps (0.00002f)));
        _mm256_store_ps (lanes.oscDriftValue + at, dv);

        __m256 f = _mm256_mul_ps (_mm256_mul_ps (_mm256_add_ps (dv, one), pitchScale),
                                  _mm256_load_ps (lanes.oscBaseFreq + at));
        f = _mm256_mul_ps (f, _mm256_load_ps (lanes.oscFactor + at));
        const __m256 inc = _mm256_min_ps (_mm256_max_ps (_mm256_div_ps (f, rate), _mm256_setzero_ps()),
                                          _mm256_set1_ps (0.45f));
        const __m256 p = _mm256_load_ps (lanes.oscPhase + at);

        const __m256 next = _mm256_add_ps (p, inc);
        const __m256 wrapped = _mm256_cmp_ps (next, one, _CMP_GE_OQ);
        _mm256_store_ps (lanes.oscPhase + at, _mm256_sub_ps (next, _mm256_and_ps (wrapped, one)));
        wraps = _mm256_sub_epi32 (wraps, _mm256_castps_si256 (wrapped));

        const __m256 w = fastExp2x8 (_mm256_mul_ps (_mm256_mul_ps (p, curveLog), _mm256_set1_ps (1.442695f)));
        ramp[j] = _mm256_sub_ps (_mm256_mul_ps (shape, _mm256_sub_ps (one, w)), one);

        const __m256 nearEdge = _mm256_or_ps (_mm256_cmp_ps (p, inc, _CMP_LT_OQ),
                                              _mm256_cmp_ps (p, _mm256_sub_ps (one, inc), _CMP_GT_OQ));
        if (_mm256_movemask_ps (nearEdge) != 0)
            ramp[j] = _mm256_sub_ps (ramp[j], polyBlepx8 (p, inc));

        ramp[j] = _mm256_and_ps (loadMask8 (lanes.oscAudible + at), ramp[j]);
    }

    // Oscillators 0 to 4 are the halves of the three vectors in turn; the idle lanes end the last one.
    __m128 sum = _mm_add_ps (_mm_load_ps (sums), _mm256_castps256_ps128 (ramp[0]));
    sum = _mm_add_ps (sum, _mm256_extractf128_ps (ramp[0], 1));
    sum = _mm_add_ps (sum, _mm256_castps256_ps128 (ramp[1]));
    sum = _mm_add_ps (sum, _mm256_extractf128_ps (ramp[1], 1));
    sum = _mm_add_ps (sum, _mm256_castps256_ps128 (ramp[2]));
    _mm_store_ps (sums, sum);

    // The idle lanes never wrap, so all eight halves can be counted.
    const __m128i counts =
        _mm_add_epi32 (_mm256_castsi256_si128 (wraps), _mm256_extracti128_si256 (wraps, 1));
    _mm_store_si128 (reinterpret_cast<__m128i*> (discharges), counts);
}

#endif

#if VANTOR_DRONE_SSE2

// The steps of tickLanes() that rarely run: a new light or supply for some voices, drift draws.
void DroneVoice::moveLightAndSupply (DroneVoice (&voices)[4], Lanes& lanes, int lightMoved, int supplyMoved,
                                     const float (&supplies)[4]) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        auto& voice = voices[v];

        if ((lightMoved >> v) & 1)
        {
            const float l = lanes.light[v];
            lanes.cachedLight[v] = l;
            voice.cachedLight = l;
            voice.modFactor = 1.0f + 0.65f * fastExp2 (0.8f * std::log2 (std::max (l, 0.000001f)));
            voice.setLaneFactors();
            copyFactors (voice, v, lanes);
        }

        if ((supplyMoved >> v) & 1)
        {
            lanes.cachedSupply[v] = supplies[v];
            if (voice.setSupply (supplies[v]))
                voice.copySupply (v, lanes);
        }
    }
}

void DroneVoice::drawDrifts (DroneVoice (&voices)[4], Lanes& lanes, int onSlot,
                             const uint32_t (&slots)[4]) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        if (((onSlot >> v) & 1) != 0 && ((0x1249u >> (slots[v] >> 5)) & 1u) != 0)
        {
            auto& voice = voices[v];
            const auto k = static_cast<int> ((slots[v] >> 5) / 3u);
            voice.rng = xorshift32 (voice.rng);
            voice.driftTarget[k] = static_cast<float> (asSigned (voice.rng)) * kDriftScale * voice.drift;
            lanes.oscDriftTarget[4 * k + v] = voice.driftTarget[k];
        }
    }
}

#else

void DroneVoice::tickLanes (DroneVoice (&voices)[4], Lanes& lanes, const float (&gateIn)[4],
                            const float (&cvIn)[4], float ambientLight, const float (&shade)[4],
                            float (&out)[4], float (&envOut)[4]) noexcept
{
    storeLanes (voices, lanes);
    tickBatch<4> (voices, gateIn, cvIn, ambientLight, shade, out);
    loadLanes (voices, lanes);

    for (int v = 0; v < 4; ++v)
        envOut[v] = voices[v].envOut;
}

#endif

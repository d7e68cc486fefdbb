#include "DroneVoice.h"

#include "DspPrimitives.h"
#include "Lane.h"
#include "PanelParams.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kLnPointFour = -0.9162907f;    // ln 0.4: the curve of an unloaded supply
constexpr float kDriftScale = 2.7939677e-12f;  // +-0.6 % of detuning at full drift
constexpr float kActivityRate = 1.0f / 0.002f; // the supply recovers from a discharge in about 2 ms
// The orb speeds a MOD oscillator up by 0.65 x light^0.8; darker than this counts as this dark.
constexpr float kOrbDepth = 0.65f;
constexpr float kOrbCurve = 0.8f;
constexpr float kOrbDarkest = 0.000001f;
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
    activityDecay = static_cast<float> (std::exp (-static_cast<double> (kActivityRate) / sampleRate));
    lightRateScale = 48000.0f / sampleRate;
#if VANTOR_SIMD_AVX2
    wideLanes = __builtin_cpu_supports ("avx2") != 0;
#endif
    // The light and the supply start over; the coefficients follow the rate.
    lightMemo.reset();
    supplyMemo.reset();
    tuningMemo.reset();
    attackMemo.reset();
    releaseMemo.reset();
}

void DroneVoice::update() noexcept
{
    // Each part is recomputed only when what it depends on moved.
    const auto tuning = [] (auto... knobs) noexcept
    {
        const float t[] = { knobs... };
        const bool snap = t[kNumOscillators] != 0.0f;
        Frequencies out;

        for (int k = 0; k < kNumOscillators; ++k)
        {
            const float f = droneTuneHz (k, t[k]);
            // Chromatic: the nearest semitone, halves away from zero.
            out.hz[k] = snap ? 440.0f * std::exp2 (std::round (12.0f * std::log2 (f / 440.0f)) / 12.0f) : f;
        }

        return out;
    };
    const auto& frequencies =
        tuningMemo (tuning, tune[0], tune[1], tune[2], tune[3], tune[4], chromatic ? 1.0f : 0.0f);

    for (int k = 0; k < kNumOscillators; ++k)
        baseFreq[k] = frequencies.hz[k];

    for (int k = 0; k < kLanes; ++k)
    {
        const bool active = k < kNumOscillators;
        modLanes[k] = active && mod[k] ? 0xFFFFFFFFu : 0u;
        audibleLanes[k] = active && !mute[k] ? 0xFFFFFFFFu : 0u;
    }

    setLaneFactors();

    const float rate = sampleRate;
    attackCoef = attackMemo ([rate] (float a) noexcept { return arAttackCoefficient (a, rate); }, attack);
    releaseCoef = releaseMemo ([rate] (float r, float longOn) noexcept
                               { return arReleaseCoefficient (r, longOn != 0.0f, rate); },
                               release, longRelease > 0.5f ? 1.0f : 0.0f);

    // R = 14 - 4.4 volt - max (volt - 0.5, 0) x 5.2 x activity, with the VOLT terms taken here.
    supplyBase = 14.0f - 4.4f * volt;
    supplySag = std::max (volt - 0.5f, 0.0f) * 5.2f;
}

void DroneVoice::setLaneFactors() noexcept
{
    // f x 1 is f exactly, so the lanes without MOD keep their frequency.
    const float modFactor = lightMemo.output;
    for (int k = 0; k < kLanes; ++k)
        laneFactor[k] = modLanes[k] != 0 ? modFactor : 1.0f;
}

bool DroneVoice::setLight (float l) noexcept
{
    if (!lightMemo.refresh (orbModFactor, l))
        return false;
    setLaneFactors();
    return true;
}

bool DroneVoice::setSupply (float supply) noexcept
{
    // Below 9 V the oscillators no longer reach their threshold: the curve stays at its slow extreme.
    // (R - 9) / (R - 1.5) turns positive again below 1.5 V, which would throw a heavily loaded supply
    // to the fast extreme, where the extra discharges keep it loaded for good.
    const auto point = [] (float r) noexcept
    { return r > 9.0f ? clampValue ((r - 9.0f) / (r - 1.5f), 0.02f, 0.9f) : 0.02f; };
    const auto curve = [] (float v) noexcept
    {
        Curve c;
        c.log = std::log (v);
        c.pitchScale = kLnPointFour / c.log;
        c.shapeScale = 1.0f / (1.0f - v);
        return c;
    };

    // A sagging supply moves every tick, but under 9 V it keeps the curve where it is: no logarithm.
    return supplyMemo.refresh (point, supply) && curveMemo.refresh (curve, supplyMemo.output);
}

VANTOR_ALWAYS_INLINE void DroneVoice::beginTick (float cvIn, float ambientLight, float shade) noexcept
{
    ledLight = ledLightFrom<1> (cvIn, cvAmount).v;
    light = orbLight<1> (light, ledLight, shade, ambientLight, lightRateScale).v;

    setLight (light);
    setSupply (supplyFrom<1> (supplyBase, supplySag, activity).v);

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
    activity = nextActivity<1> (static_cast<float> (discharges), activity, activityDecay).v;
    envOut = env.step (gateIn > 1.0f || hold, attackCoef, releaseCoef);
    return outputFrom<1> (sum, { hold }, envOut).v;
}

float DroneVoice::orbModFactor (float light) noexcept
{
    return 1.0f + kOrbDepth * fastExp2 (kOrbCurve * std::log2 (std::max (light, kOrbDarkest)));
}

void DroneVoice::tickVoices (DroneVoice* voices, int count, const float* gateIn, const float* cvIn,
                             float ambientLight, const float* shade, float* out) noexcept
{
    int first = 0;

    using Four = float[4];

    for (; first + 4 <= count; first += 4)
        tickVoices (*reinterpret_cast<DroneVoice (*)[4]> (voices + first),
                    *reinterpret_cast<const Four*> (gateIn + first),
                    *reinterpret_cast<const Four*> (cvIn + first), ambientLight,
                    *reinterpret_cast<const Four*> (shade + first), *reinterpret_cast<Four*> (out + first));

    for (; first < count; ++first)
        out[first] = voices[first].tick (gateIn[first], cvIn[first], ambientLight, shade[first]);
}

void DroneVoice::tickVoices (DroneVoice (&voices)[4], const float (&gateIn)[4], const float (&cvIn)[4],
                             float ambientLight, const float (&shade)[4], float (&out)[4]) noexcept
{
    Lanes lanes;
    loadLanes (voices, lanes);
    float envOut[4];
    tickLanes (voices, lanes, gateIn, cvIn, ambientLight, shade, out, envOut);
    storeLanes (voices, lanes);
}

void DroneVoice::loadLanes (const DroneVoice (&voices)[4], Lanes& lanes, bool withControls) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        const auto& voice = voices[v];
        lanes.light[v] = voice.light;
        lanes.lightSeen.inputs[0][v] = voice.lightMemo.inputs[0];
        lanes.ledLight[v] = voice.ledLight;
        lanes.activity[v] = voice.activity;
        lanes.supplySeen.inputs[0][v] = voice.supplyMemo.inputs[0];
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
        voice.ledLight = lanes.ledLight[v];
        voice.activity = lanes.activity[v];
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

float DroneVoice::tick (float gateIn, float cvIn, float ambientLight, float shade) noexcept
{
    float sum = 0.0f;
    int discharges = 0;

    beginTick (cvIn, ambientLight, shade);

#if VANTOR_SIMD_AVX2
    if (wideLanes)
        runOscillatorsAvx2 (sum, discharges);
    else
        runOscillators<4> (sum, discharges);
#else
    runOscillators<1> (sum, discharges);
#endif

    return endTick (gateIn, sum, discharges);
}

namespace
{
using lanes::Lane;
using lanes::Mask;

// Drift eases toward its target by this share of the gap per tick: about a second at 48 kHz.
constexpr float kDriftGlide = 0.00002f;
// The highest phase step, under half the tick rate, so the step correction stays within one period.
constexpr float kMaxStep = 0.45f;
// log2 e: the supply curve is a natural logarithm and fastExp2 takes a power of two.
constexpr float kLog2e = 1.442695f;

// One tick of W oscillator lanes whose state starts at the pointers: drift, frequency, phase and the
// sample term of each lane (+0 for muted and idle lanes, which adds nothing to a sum). wrapped marks
// the lanes that discharged.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> oscillatorStep (float* phase, float* driftValue, const float* driftTarget,
                                             const float* baseFreq, const float* factor,
                                             const uint32_t* audible, Lane<W> pitchScale, Lane<W> rate,
                                             Lane<W> curveLog, Lane<W> shape, Mask<W>& wrapped) noexcept
{
    Lane<W> drift = Lane<W>::load (driftValue);
    drift = drift + (Lane<W>::load (driftTarget) - drift) * kDriftGlide;
    drift.store (driftValue);

    // factor is 1 on the lanes without MOD, and f x 1 is f exactly.
    const Lane<W> f = (drift + 1.0f) * pitchScale * Lane<W>::load (baseFreq) * Lane<W>::load (factor);
    const Lane<W> inc = min (max (f / rate, 0.0f), kMaxStep);
    const Lane<W> p = Lane<W>::load (phase);
    const Lane<W> next = p + inc;
    wrapped = next >= 1.0f;
    (next - keep (wrapped, 1.0f)).store (phase);

    const Lane<W> w = lanes::fastExp2 (p * curveLog * kLog2e);
    Lane<W> ramp = shape * (1.0f - w) - 1.0f;

    // The step correction is zero except within one step of a wrap.
    if (any ((p < inc) | (p > 1.0f - inc)))
        ramp = ramp - lanes::polyBlep (p, inc);

    return keep (Mask<W>::load (audible), ramp);
}
} // namespace

template <int W>
VANTOR_ALWAYS_INLINE void DroneVoice::runOscillators (float& sum, int& discharges) noexcept
{
    // One lane runs the five oscillators; wider lanes run all eight, the last three idle.
    constexpr int lanesUsed = W == 1 ? kNumOscillators : kLanes;

    const Curve& curve = curveMemo.output;
    const Lane<W> pitchScale (curve.pitchScale), rate (sampleRate), curveLog (curve.log),
        shape (curve.shapeScale * 2.0f);
    alignas (32) float terms[kLanes];

    VANTOR_UNROLL
    for (int at = 0; at < lanesUsed; at += W)
    {
        Mask<W> wrapped;
        oscillatorStep<W> (phase + at, driftValue + at, driftTarget + at, baseFreq + at, laneFactor + at,
                           audibleLanes + at, pitchScale, rate, curveLog, shape, wrapped)
            .store (terms + at);
        discharges += lanes::count (wrapped);
    }

    for (int k = 0; k < kNumOscillators; ++k)
        sum += terms[k];
}

// The lane forms of runOscillators: lane 4 k + v is oscillator k of voice v, and the sums take
// oscillators 0 to 4 in turn, so every voice gets the same samples.
template <int W>
VANTOR_ALWAYS_INLINE void DroneVoice::runOscillatorLanes (Lanes& lanes, float (&sums)[4],
                                                          int (&discharges)[4]) noexcept
{
    const auto pitchScale = lanes::perVoice<W> (lanes.pitchScale);
    const auto rate = lanes::perVoice<W> (lanes.sampleRate);
    const auto curveLog = lanes::perVoice<W> (lanes.curveLog);
    const auto shape = lanes::perVoice<W> (lanes.shape);
    alignas (32) float terms[Lanes::kOscillatorLanes];
    lanes::Counts<W> wraps;

    VANTOR_UNROLL
    for (int at = 0; at < 4 * kNumOscillators; at += W)
    {
        Mask<W> wrapped;
        oscillatorStep<W> (lanes.oscPhase + at, lanes.oscDriftValue + at, lanes.oscDriftTarget + at,
                           lanes.oscBaseFreq + at, lanes.oscFactor + at, lanes.oscAudible + at, pitchScale,
                           rate, curveLog, shape, wrapped)
            .store (terms + at);
        // The idle lanes never wrap, so they can be counted too.
        tally (wraps, wrapped);
    }

    Lane<4> sum = Lane<4>::load (sums);

    VANTOR_UNROLL
    for (int k = 0; k < kNumOscillators; ++k)
        sum = sum + Lane<4>::load (terms + 4 * k);

    sum.store (sums);
    alignas (32) int32_t counts[W];
    wraps.store (counts);

    for (int v = 0; v < 4; ++v)
        discharges[v] = W == 8 ? counts[v] + counts[v + 4] : counts[v];
}

#if VANTOR_SIMD_AVX2

VANTOR_TARGET_AVX2 void DroneVoice::runOscillatorsAvx2 (float& sum, int& discharges) noexcept
{
    runOscillators<8> (sum, discharges);
}

VANTOR_TARGET_AVX2 void DroneVoice::runOscillatorLanesAvx2 (Lanes& lanes, float (&sums)[4],
                                                            int (&discharges)[4]) noexcept
{
    runOscillatorLanes<8> (lanes, sums, discharges);
}

#endif

void DroneVoice::runOscillatorLanes4 (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept
{
    runOscillatorLanes<4> (lanes, sums, discharges);
}

// The steps of tickLanes() that rarely run: a new light or supply for some voices, drift draws. The
// lanes' Memos moved with the voices' own, so each voice's Memo runs its law here.
void DroneVoice::moveLightAndSupply (DroneVoice (&voices)[4], Lanes& lanes, int lightMoved, int supplyMoved,
                                     lanes::Lane<4> supplies) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        auto& voice = voices[v];

        if (((lightMoved >> v) & 1) != 0 && voice.setLight (lanes.light[v]))
            copyFactors (voice, v, lanes);

        if (((supplyMoved >> v) & 1) != 0 && voice.setSupply (supplies.lane (v)))
            voice.copySupply (v, lanes);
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

#pragma once

#include "ArEnvelope.h"
#include "ControlMemo.h"
#include "DspPrimitives.h"
#include "LaneMath.h"

#include <cstdint>

// One classic drone voice: five relaxation oscillators on a sagging supply, an orb (light-dependent
// resistor) that speeds up the oscillators whose MOD is on, and an attack/release envelope.
// The engine writes the controls, calls update() once per sub-block and tick() per oversampled sample.
class DroneVoice
{
public:
    static constexpr int kNumOscillators = 5;
    static constexpr int kLanes = 8; // the oscillator arrays run as vector lanes; lanes 5-7 stay idle

    void prepare (float rate, uint32_t seed) noexcept;
    void update() noexcept;
    float tick (float gateIn, float cvIn, float ambientLight, float shade) noexcept;

    // Ticks count voices with their own inputs; the same as ticking them one after another, but their
    // work overlaps.
    static void tickVoices (DroneVoice* voices, int count, const float* gateIn, const float* cvIn,
                            float ambientLight, const float* shade, float* out) noexcept;
    static void tickVoices (DroneVoice (&voices)[4], const float (&gateIn)[4], const float (&cvIn)[4],
                            float ambientLight, const float (&shade)[4], float (&out)[4]) noexcept;

    // The per-tick state of four voices (light, sag, envelope) side by side in vector lanes, with the
    // controls it uses. A caller that ticks the same four voices many times loads it once, ticks with
    // tickLanes() and stores it back before anything else looks at the voices; tickVoices() on four
    // voices does all three.
    struct Lanes
    {
        alignas (16) float light[4];
        alignas (16) float cachedLight[4];
        alignas (16) float ledLight[4];
        alignas (16) float activity[4];
        alignas (16) float cachedSupply[4];
        alignas (16) float envValue[4];
        alignas (16) uint32_t attacking[4]; // all ones while the envelope attacks
        alignas (16) float cvAmount[4];
        alignas (16) float lightRateScale[4];
        alignas (16) float supplyBase[4];
        alignas (16) float supplySag[4];
        alignas (16) float activityDecay[4];
        alignas (16) float attackCoef[4];
        alignas (16) float releaseCoef[4];
        alignas (16) uint32_t hold[4];      // all ones with HOLD on
        alignas (16) uint32_t driftSlot[4]; // driftCounter + 1

        // The oscillators of the four voices, oscillator k of voice v in lane 4 k + v, so twenty lanes
        // do the work of thirty-two; the last four stay idle (no step, silent).
        static constexpr int kOscillatorLanes = 24;
        alignas (32) float oscPhase[kOscillatorLanes];
        alignas (32) float oscDriftValue[kOscillatorLanes];
        alignas (32) float oscDriftTarget[kOscillatorLanes];
        alignas (32) float oscBaseFreq[kOscillatorLanes];
        alignas (32) float oscFactor[kOscillatorLanes]; // laneFactor
        alignas (32) uint32_t oscAudible[kOscillatorLanes];
        // Each voice's own values, the same for its five lanes.
        alignas (16) float pitchScale[4];
        alignas (16) float sampleRate[4];
        alignas (16) float curveLog[4];
        alignas (16) float shape[4]; // 2 x shapeScale
    };

    // withControls false keeps the controls already in the lanes (coefficients, frequencies, supply
    // curve): for a caller whose voices took no new controls or rate since these lanes last had them,
    // and whose ticks (which keep both sides in step) were the only other change.
    static void loadLanes (const DroneVoice (&voices)[4], Lanes& lanes, bool withControls = true) noexcept;
    static void storeLanes (DroneVoice (&voices)[4], const Lanes& lanes) noexcept;
    // out gets the voices' samples, envOut their envelopes.
    static void tickLanes (DroneVoice (&voices)[4], Lanes& lanes, const float (&gateIn)[4],
                           const float (&cvIn)[4], float ambientLight, const float (&shade)[4],
                           float (&out)[4], float (&envOut)[4]) noexcept;

    // Controls
    float tune[kNumOscillators] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    bool mute[kNumOscillators] = {}; // MUTE and MOD take effect at update()
    bool mod[kNumOscillators] = {};
    float volt = 0.15f; // VOLT, like the other knobs, takes effect at update()
    float attack = 0.25f;
    float release = 0.5f;
    float cvAmount = 0.5f;
    bool hold = false;
    bool chromatic = false;
    float drift = 0.3f;
    float longRelease = 0.0f;

    // Outputs of the last tick
    float envOut = 0.0f;
    float light = 0.0f;
    float ledLight = 0.0f;

    // State (per oscillator, first kNumOscillators lanes)
    alignas (32) float phase[kLanes] = {};
    alignas (32) float driftValue[kLanes] = {};
    alignas (32) float driftTarget[kLanes] = {};
    alignas (32) float baseFreq[kLanes] = { 100.0f, 100.0f, 100.0f, 100.0f, 100.0f };
    float attackCoef = 0.01f;
    float releaseCoef = 0.001f;
    uint32_t driftCounter = 0;
    ArEnvelope env;
    uint32_t rng = 1;
    float sampleRate = 96000.0f;
    float activity = 0.0f;
    float activityDecay = 0.99f;

    // Eight-lane (AVX2) oscillators; prepare() turns them on where the processor has them. Both widths
    // compute the same samples.
    bool wideLanes = false;

private:
    // Values that follow from the light and from the supply, kept while their input is unchanged
    // (both settle, so the logarithms usually run only while something moves).
    float cachedLight = -1.0f;
    float modFactor = 1.0f;
    float cachedSupply = -1.0e30f;
    float curveInput = -1.0f;     // the v that curveLog, pitchScale and shapeScale follow
    float curveLog = -0.9162907f; // ln v
    float pitchScale = 1.0f;
    float shapeScale = 1.0f / 0.6f;
    float lightRateScale = 0.5f; // 48000 / sampleRate
    float supplyBase = 14.0f - 4.4f * 0.15f;
    float supplySag = 0.0f;

    // What update() computes from the controls, kept while they hold still.
    struct Frequencies
    {
        float hz[kNumOscillators];
    };
    Memo<Frequencies, kNumOscillators + 1> tuningMemo; // TUNE 1-5 and chromatic
    Memo<float> attackMemo;
    Memo<float, 2> releaseMemo; // RELEASE and the long release

    // MOD and MUTE as all-ones lane masks, set by update(); at first no MOD and nothing muted.
    alignas (32) uint32_t modLanes[kLanes] = {};
    alignas (32) uint32_t audibleLanes[kLanes] = { ~0u, ~0u, ~0u, ~0u, ~0u };
    // modFactor on the MOD lanes and 1 on the others, so the lanes take it with one product.
    alignas (32) float laneFactor[kLanes] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    void setLaneFactors() noexcept;

    static constexpr int kMaxBatch = 4;

    // Returns whether the curve moved (the supply can move within the clamp without moving it).
    bool setSupply (float supply) noexcept;

    // Per tick at 48 kHz: more light acts within milliseconds; the photo-resistor recovers slowly.
    static constexpr float kLightRiseRate = 0.0045f;
    static constexpr float kLightFallRate = 0.00016f;

    static void moveLightAndSupply (DroneVoice (&voices)[4], Lanes& lanes, int lightMoved, int supplyMoved,
                                    const float (&supplies)[4]) noexcept;
    static void drawDrifts (DroneVoice (&voices)[4], Lanes& lanes, int onSlot,
                            const uint32_t (&slots)[4]) noexcept;
    // The lane copies of what the light and the supply set.
    static void copyFactors (const DroneVoice& voice, int v, Lanes& lanes) noexcept;
    void copySupply (int v, Lanes& lanes) const noexcept
    {
        lanes.pitchScale[v] = pitchScale;
        lanes.curveLog[v] = curveLog;
        lanes.shape[v] = shapeScale * 2.0f;
    }

    // The oscillators of the four voices in the lanes, W at a time: sums[v] gets voice v's samples added
    // in oscillator order, discharges[v] its count of discharges.
    template <int W>
    static void runOscillatorLanes (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept;
    static void runOscillatorLanesSse2 (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept;
    static void runOscillatorLanesAvx2 (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept;

    // The per-tick laws of a voice, on one lane in tick() and on four voices' lanes in tickLanes().
    template <int W>
    using Lane = lanes::Lane<W>;
    // The LED's light from the CV input and the CV amount.
    template <int W>
    static Lane<W> ledLightFrom (Lane<W> cv, Lane<W> amount) noexcept
    {
        return min (Lane<W> (1.5f), max (Lane<W> (0.0f), cv * 0.33333334f * amount - 0.26666668f));
    }
    // The orb follows the ambient light through the shade plus the LED: quickly up, slowly down.
    template <int W>
    static Lane<W> orbLight (Lane<W> light, Lane<W> led, Lane<W> shade, Lane<W> ambient,
                             Lane<W> rateScale) noexcept
    {
        const Lane<W> target = (1.0f - shade) * ambient + led;
        const Lane<W> rate = select (target > light, Lane<W> (kLightRiseRate), Lane<W> (kLightFallRate));
        return light + (target - light) * rate * rateScale;
    }
    // The supply sags with the discharges' recent activity.
    template <int W>
    static Lane<W> supplyFrom (Lane<W> base, Lane<W> sag, Lane<W> activity) noexcept
    {
        return base - sag * activity;
    }
    template <int W>
    static Lane<W> nextActivity (Lane<W> discharges, Lane<W> activity, Lane<W> decay) noexcept
    {
        return (discharges * 0.35f + activity) * decay;
    }
    // HOLD passes the oscillators at full level; otherwise the envelope scales them.
    template <int W>
    static Lane<W> outputFrom (Lane<W> sum, lanes::Mask<W> hold, Lane<W> envelope) noexcept
    {
        return sum * 0.3f * select (hold, Lane<W> (1.0f), envelope);
    }
    // What the orb's light does to the oscillators whose MOD is on.
    static float orbModFactor (float light) noexcept;

    // A tick in three steps: LED, orb, supply and drift draws; the oscillators; sag, envelope, output.
    inline void beginTick (float cvIn, float ambientLight, float shade) noexcept;
    inline float endTick (float gateIn, float sum, int discharges) noexcept;

    template <int N>
    static void tickBatch (DroneVoice* voices, const float* gateIn, const float* cvIn, float ambientLight,
                           const float* shade, float* out) noexcept;

    // Advance the five oscillators of each of N voices one tick, W lanes at a time, adding their samples
    // to sums[v] and their discharges to discharges[v].
    template <int W, int N>
    static void runOscillators (DroneVoice* voices, float* sums, int* discharges) noexcept;
    template <int N>
    static void runOscillatorsAvx2 (DroneVoice* voices, float* sums, int* discharges) noexcept;
};

#if VANTOR_SIMD_SSE2

// beginTick and endTick of four voices, lane v for voice v, operation for operation; the rare steps (a
// new light or supply, a drift draw) run on the voice itself.
VANTOR_ALWAYS_INLINE void DroneVoice::tickLanes (DroneVoice (&voices)[4], Lanes& lanes,
                                                 const float (&gateIn)[4], const float (&cvIn)[4],
                                                 float ambientLight, const float (&shade)[4], float (&out)[4],
                                                 float (&envOut)[4]) noexcept
{
    using L = Lane<4>;
    const __m128 one = _mm_set1_ps (1.0f);

    // LED, orb and supply.
    const L led = ledLightFrom (lanes::fromVector (_mm_loadu_ps (cvIn)), L::load (lanes.cvAmount));
    led.store (lanes.ledLight);
    const L orb = orbLight (L::load (lanes.light), led, lanes::fromVector (_mm_loadu_ps (shade)),
                            L (ambientLight), L::load (lanes.lightRateScale));
    orb.store (lanes.light);
    const __m128 light = lanes::toVector (orb);
    const __m128 supply = lanes::toVector (
        supplyFrom (L::load (lanes.supplyBase), L::load (lanes.supplySag), L::load (lanes.activity)));
    const int lightMoved = _mm_movemask_ps (_mm_cmpneq_ps (light, _mm_load_ps (lanes.cachedLight)));
    const int supplyMoved = _mm_movemask_ps (_mm_cmpneq_ps (supply, _mm_load_ps (lanes.cachedSupply)));

    if ((lightMoved | supplyMoved) != 0)
    {
        alignas (16) float supplies[4];
        _mm_store_ps (supplies, supply);
        moveLightAndSupply (voices, lanes, lightMoved, supplyMoved, supplies);
    }

    // Drift draws, as in beginTick; a draw can only fall on a slot that is a multiple of 32.
    const __m128i next = _mm_load_si128 (reinterpret_cast<const __m128i*> (lanes.driftSlot));
    _mm_store_si128 (reinterpret_cast<__m128i*> (lanes.driftSlot),
                     _mm_add_epi32 (next, _mm_set1_epi32 (kNumOscillators)));
    const int onSlot = _mm_movemask_ps (
        _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_slli_epi32 (next, 27), _mm_setzero_si128()))); // low 5 bits

    if (onSlot != 0)
    {
        alignas (16) uint32_t slot[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (slot), _mm_and_si128 (next, _mm_set1_epi32 (511)));
        drawDrifts (voices, lanes, onSlot, slot);
    }

    alignas (16) float sums[4] = {};
    alignas (16) int discharges[4] = {};

#if VANTOR_SIMD_AVX2
    if (voices[0].wideLanes)
        runOscillatorLanesAvx2 (lanes, sums, discharges);
    else
        runOscillatorLanesSse2 (lanes, sums, discharges);
#else
    runOscillatorLanesSse2 (lanes, sums, discharges);
#endif

    // Sag, envelope (ArEnvelope::step in each lane) and output.
    nextActivity (
        lanes::fromVector (_mm_cvtepi32_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (discharges)))),
        L::load (lanes.activity), L::load (lanes.activityDecay))
        .store (lanes.activity);

    const __m128 hold = _mm_load_ps (reinterpret_cast<const float*> (lanes.hold));
    const __m128 gate = _mm_or_ps (_mm_cmpgt_ps (_mm_loadu_ps (gateIn), one), hold);
    __m128 value = _mm_load_ps (lanes.envValue);
    __m128 attacking = _mm_load_ps (reinterpret_cast<const float*> (lanes.attacking));
    if (!laneMath::arEnvelopesRest4 (value, attacking, gate))
    {
        laneMath::arEnvelopeStep4 (value, attacking, gate, _mm_load_ps (lanes.attackCoef),
                                   _mm_load_ps (lanes.releaseCoef));
        _mm_store_ps (lanes.envValue, value);
        _mm_store_ps (reinterpret_cast<float*> (lanes.attacking), attacking);
    }
    const __m128 level = value;
    _mm_storeu_ps (envOut, level);

    _mm_storeu_ps (out, lanes::toVector (outputFrom (L::load (sums), lanes::maskFromVector (hold),
                                                     lanes::fromVector (level))));
}

#endif

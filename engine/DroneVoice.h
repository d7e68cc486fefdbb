#pragma once

#include "ArEnvelope.h"
#include "ControlMemo.h"
#include "DspPrimitives.h"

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
        alignas (16) float ledLight[4];
        alignas (16) float activity[4];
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

        // The voices' light and supply Memos side by side: the light and the supply they last took.
        LaneMemo<bool, 4> lightSeen, supplySeen;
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
    // What follows from the light and from the supply, kept while its input is unchanged (both settle,
    // so the logarithms usually run only while something moves).
    Memo<float> lightMemo{ 1.0f }; // the MOD factor
    struct Curve
    {
        float log = -0.9162907f; // ln v
        float pitchScale = 1.0f;
        float shapeScale = 1.0f / 0.6f;
    };
    Memo<float> supplyMemo;      // the supply's point v on the curve
    Memo<Curve> curveMemo;       // what follows from v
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

    // Takes a new light or supply; each returns whether what the lanes copy of it moved (the supply can
    // move within the clamp without moving the curve).
    bool setLight (float light) noexcept;
    bool setSupply (float supply) noexcept;

    // Per tick at 48 kHz: more light acts within milliseconds; the photo-resistor recovers slowly.
    static constexpr float kLightRiseRate = 0.0045f;
    static constexpr float kLightFallRate = 0.00016f;

    static void moveLightAndSupply (DroneVoice (&voices)[4], Lanes& lanes, int lightMoved, int supplyMoved,
                                    lanes::Lane<4> supplies) noexcept;
    static void drawDrifts (DroneVoice (&voices)[4], Lanes& lanes, int onSlot,
                            const uint32_t (&slots)[4]) noexcept;
    // The lane copies of what the light and the supply set.
    static void copyFactors (const DroneVoice& voice, int v, Lanes& lanes) noexcept;
    void copySupply (int v, Lanes& lanes) const noexcept
    {
        const Curve& curve = curveMemo.output;
        lanes.pitchScale[v] = curve.pitchScale;
        lanes.curveLog[v] = curve.log;
        lanes.shape[v] = curve.shapeScale * 2.0f;
    }

    // The oscillators of the four voices in the lanes, W at a time: sums[v] gets voice v's samples added
    // in oscillator order, discharges[v] its count of discharges.
    template <int W>
    static void runOscillatorLanes (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept;
    static void runOscillatorLanes4 (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept;
    static void runOscillatorLanesAvx2 (Lanes& lanes, float (&sums)[4], int (&discharges)[4]) noexcept;

    // The per-tick laws of a voice, on one lane in tick() and on four voices' lanes in tickLanes().
    template <int W>
    using Lane = lanes::Lane<W>;
    // The LED lights from 0.8 V of CV at full amount and grows by a third per volt up to 1.5.
    static constexpr float kLedPerVolt = 1.0f / 3.0f;
    static constexpr float kLedOffset = 0.8f / 3.0f;
    static constexpr float kLedMax = 1.5f;
    template <int W>
    static Lane<W> ledLightFrom (Lane<W> cv, Lane<W> amount) noexcept
    {
        return min (Lane<W> (kLedMax), max (Lane<W> (0.0f), cv * kLedPerVolt * amount - kLedOffset));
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
    // The load each discharge adds; activityDecay lets it fade.
    static constexpr float kLoadPerDischarge = 0.35f;
    template <int W>
    static Lane<W> nextActivity (Lane<W> discharges, Lane<W> activity, Lane<W> decay) noexcept
    {
        return (discharges * kLoadPerDischarge + activity) * decay;
    }
    // HOLD passes the oscillators at full level; otherwise the envelope scales them. Each oscillator's
    // share of the voice's level.
    static constexpr float kOscillatorLevel = 0.3f;
    template <int W>
    static Lane<W> outputFrom (Lane<W> sum, lanes::Mask<W> hold, Lane<W> envelope) noexcept
    {
        return sum * kOscillatorLevel * select (hold, Lane<W> (1.0f), envelope);
    }
    // What the orb's light does to the oscillators whose MOD is on.
    static float orbModFactor (float light) noexcept;

    // A tick in three steps: LED, orb, supply and drift draws; the oscillators; sag, envelope, output.
    inline void beginTick (float cvIn, float ambientLight, float shade) noexcept;
    inline float endTick (float gateIn, float sum, int discharges) noexcept;

    // Advance the five oscillators one tick, W lanes at a time, adding their samples to sum and their
    // discharges to discharges.
    template <int W>
    void runOscillators (float& sum, int& discharges) noexcept;
    void runOscillatorsAvx2 (float& sum, int& discharges) noexcept;
};

// beginTick and endTick of four voices, lane v for voice v, operation for operation; the rare steps (a
// new light or supply, a drift draw) run on the voice itself.
VANTOR_ALWAYS_INLINE void DroneVoice::tickLanes (DroneVoice (&voices)[4], Lanes& lanes,
                                                 const float (&gateIn)[4], const float (&cvIn)[4],
                                                 float ambientLight, const float (&shade)[4], float (&out)[4],
                                                 float (&envOut)[4]) noexcept
{
    using L = Lane<4>;
    using M = lanes::Mask<4>;

    // LED, orb and supply.
    const L led = ledLightFrom (L::loadUnaligned (cvIn), L::load (lanes.cvAmount));
    led.store (lanes.ledLight);
    const L light = orbLight (L::load (lanes.light), led, L::loadUnaligned (shade), L (ambientLight),
                              L::load (lanes.lightRateScale));
    light.store (lanes.light);
    const L supply =
        supplyFrom (L::load (lanes.supplyBase), L::load (lanes.supplySag), L::load (lanes.activity));
    const int lightMoved = lanes.lightSeen.moved (light);
    const int supplyMoved = lanes.supplySeen.moved (supply);

    if ((lightMoved | supplyMoved) != 0)
        moveLightAndSupply (voices, lanes, lightMoved, supplyMoved, supply);

    // Drift draws, as in beginTick; a draw can only fall on a slot that is a multiple of 32.
    const auto next = lanes::Word<4>::load (lanes.driftSlot);
    (next + static_cast<uint32_t> (kNumOscillators)).store (lanes.driftSlot);
    const int onSlot = isZero (next & 31u).bits();

    if (onSlot != 0)
    {
        alignas (16) uint32_t slot[4];
        (next & 511u).store (slot);
        drawDrifts (voices, lanes, onSlot, slot);
    }

    alignas (16) float sums[4] = {};
    alignas (16) int discharges[4] = {};

#if VANTOR_SIMD_AVX2
    if (voices[0].wideLanes)
        runOscillatorLanesAvx2 (lanes, sums, discharges);
    else
        runOscillatorLanes4 (lanes, sums, discharges);
#else
    runOscillatorLanes4 (lanes, sums, discharges);
#endif

    // Sag, envelope (ArEnvelope::step in each lane) and output.
    nextActivity (lanes::fromInts<4> (discharges), L::load (lanes.activity), L::load (lanes.activityDecay))
        .store (lanes.activity);

    const M hold = M::load (lanes.hold);
    const M gate = (L::loadUnaligned (gateIn) > 1.0f) | hold;
    L value = L::load (lanes.envValue);
    M attacking = M::load (lanes.attacking);
    if (!lanes::arEnvelopesRest (value, attacking, gate))
    {
        lanes::arEnvelopeStep (value, attacking, gate, L::load (lanes.attackCoef),
                               L::load (lanes.releaseCoef));
        value.store (lanes.envValue);
        lanes::storeMask (attacking, lanes.attacking);
    }
    lanes::storeUnaligned (value, envOut);
    lanes::storeUnaligned (outputFrom (L::load (sums), hold, value), out);
}

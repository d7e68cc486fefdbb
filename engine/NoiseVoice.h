#pragma once

#include "ArEnvelope.h"
#include "ControlMemo.h"
#include "DspPrimitives.h"
#include "Lane.h"

#include <cmath>
#include <cstdint>

// The noise voice's laws, written once on lanes: one voice in NoiseVoice::tick (W = 1), both voices side
// by side in NoiseVoice::tickLanes (W = 4).
namespace noiseLaw
{
using lanes::Lane;
using lanes::Mask;
using lanes::Word;

constexpr float kModOutVolts = 12.0f;        // the modulator's jack carries its square as 0 or 12 V
constexpr float kOctavesPerVolt = 0.2f;      // the FM input: one octave per 5 V
constexpr float kGlideOctaves = 8.0f;        // the divider's 0..1 glide spans eight octaves,
constexpr float kGlideCentre = 4.0f;         // centred on the pitch: four either way
constexpr float kLowestToneHz = 1.0f;        // the tone never runs slower than 1 Hz,
constexpr float kToneCeiling = 0.45f;        // nor faster than 0.45 x the tick rate, just short of Nyquist
constexpr float kAmSmoothing = 0.02f;        // AM follows the square through a one-pole of 0.02 per tick
constexpr float kNoiseScale = 4.656613e-10f; // 2^-31: a signed 32-bit state to -1..1
constexpr float kClockThreshold = 1.5f;      // the S&H clock is high above 1.5 V
constexpr float kHeldLimit = 5.0f;           // the S&H holds -5..5 V
constexpr float kGateThreshold = 1.0f;       // the gate input opens the envelope above 1 V
constexpr float kToneLevel = 0.45f;          // the tone alone; at NOISE 1 it keeps 0.45 - 0.27 = 0.18
constexpr float kToneDuck = 0.27f;           // beside
constexpr float kNoiseLevel = 0.54f;         // 0.54 of noise

// A phase that reached 1 drops its whole part (the library's floor, so only when one did).
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> wrapModulator (Lane<W> phase) noexcept
{
    if (any (phase >= 1.0f))
        phase = lanes::eachLane (phase, [] (float p) { return p >= 1.0f ? p - std::floor (p) : p; });
    return phase;
}

// A one-pole step of state toward target.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> follow (Lane<W> state, Lane<W> target, Lane<W> coef) noexcept
{
    return state + (target - state) * coef;
}

// The tone's pitch in octaves: one per 5 V at the FM jack, and with FM on, the divider's glide bends it.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> octaves (Lane<W> cv, Mask<W> fm, Lane<W> divState, Lane<W> fmAmount) noexcept
{
    const Lane<W> plain = kOctavesPerVolt * cv;
    return select (fm, plain + (kGlideOctaves * divState - kGlideCentre) * fmAmount, plain);
}

// The tone's phase step: its frequency held between 1 Hz and the ceiling (0.45 x the tick rate),
// times the tick length.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> toneStep (Lane<W> octaves, Lane<W> toneFreq, Lane<W> ceiling,
                                       Lane<W> tick) noexcept
{
    return min (ceiling, max (Lane<W> (kLowestToneHz), lanes::fastExp2 (octaves) * toneFreq)) * tick;
}

// The tone's phase after a step, back by 1 once it reached 1.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> nextTonePhase (Lane<W> phase, Lane<W> step) noexcept
{
    const Lane<W> next = phase + step;
    return select (next >= 1.0f, next - 1.0f, next);
}

// The PolyBLEP residuals at the square's two edges, at p and at p2. Where four lanes carry the two
// voices twice, one residual call takes both: p in lanes 0 and 1, p2 in lanes 2 and 3 (the tone's lanes
// 2 and 3 are left over).
template <int W>
VANTOR_ALWAYS_INLINE void edgeResiduals (Lane<W> p, Lane<W> p2, Lane<W> step, Lane<W>& atP,
                                         Lane<W>& atP2) noexcept
{
    if constexpr (W == 1)
    {
        atP = polyBlep (p.v, step.v);
        atP2 = polyBlep (p2.v, step.v);
    }
    else
    {
        static_assert (W == 4, "the tone's lanes carry two voices twice");
        atP = lanes::polyBlep (lanes::lowPairs (p, p2), lanes::lowPairs (step, step));
        atP2 = lanes::highPair (atP);
    }
}

// The band-limited square at phase p (before its step): high for the first half of the cycle.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> tone (Lane<W> p, Lane<W> step) noexcept
{
    const Lane<W> p2 = select (p >= 0.5f, p - 0.5f, p + 0.5f);
    const Lane<W> sign = select (p < 0.5f, Lane<W> (1.0f), Lane<W> (-1.0f));
    Lane<W> atP, atP2;
    edgeResiduals (p, p2, step, atP, atP2);
    return sign + atP - atP2;
}

// White noise from the generator's state, -1..1.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> noiseFrom (Word<W> state) noexcept
{
    return lanes::signedToFloat (state) * kNoiseScale;
}

// Tone against noise by the NOISE knob, through the envelope's gain.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> mix (Lane<W> noise, Lane<W> tone, Lane<W> noiseSample, Lane<W> gain) noexcept
{
    return ((kToneLevel - kToneDuck * noise) * tone + kNoiseLevel * noise * noiseSample) * gain;
}

// What a tick reads of W voices' controls and writes of their state.
template <int W>
struct Controls
{
    Lane<W> modStep; // modFreq x the tick length
    Lane<W> divCoef, fmAmount, toneFreq;
    Lane<W> ceiling; // 0.45 x the tick rate
    Lane<W> tick;    // seconds per tick
    Lane<W> attackCoef, releaseCoef, noise;
    Mask<W> fm, am, hold;
    Mask<W> silentWhenClosed; // a closed envelope gives 0: the noise knob is finite
};

template <int W>
struct State
{
    Lane<W> modPhase, divState, tonePhase, amState, held, envValue;
    Word<W> rng;
    Mask<W> prevClock, attacking;
};

// The lanes that carry a voice of their own: four lanes carry the two voices twice.
template <int W>
constexpr int kOwnLanes = W == 1 ? 0b1 : 0b11;

// What a tick leaves for W voices, lane v for voice v.
template <int W>
struct Outputs
{
    alignas (sizeof (float) * W) float out[W];
    alignas (sizeof (float) * W) float modOut[W];
    alignas (sizeof (float) * W) float envOut[W];
    alignas (sizeof (float) * W) float held[W];
    alignas (sizeof (float) * W) float noiseSample[W];
    int sampled = 0; // bit v set when voice v took a sample
};

// The tone's phase step for each voice's pitch, kept while the pitches stand still (the divider rests and
// the CV stands far more often than not). Four lanes carry two voices twice, and only the first two
// lanes' steps are ever read, so their pitches are the key. The step also follows the tone frequency,
// ceiling and tick length: whoever changes those resets it.
template <int W>
struct ToneStepMemo : Memo<Lane<W>, W == 1 ? 1 : 2>
{
    VANTOR_ALWAYS_INLINE Lane<W> operator() (Lane<W> octaves, const Controls<W>& c) noexcept
    {
        const auto law = [&] (auto...) noexcept { return toneStep (octaves, c.toneFreq, c.ceiling, c.tick); };
        if constexpr (W == 1)
            return Memo<Lane<W>, 1>::operator() (law, octaves.lane (0));
        else
            return Memo<Lane<W>, 2>::operator() (law, octaves.lane (0), octaves.lane (1));
    }
};

// One tick of W voices from the voltages at their gate, fm, S&H input and S&H clock jacks (W of each,
// read where they are used).
template <int W>
VANTOR_ALWAYS_INLINE void tick (State<W>& s, const Controls<W>& c, ToneStepMemo<W>& stepMemo,
                                const float* gateIn, const float* cvIn, const float* shIn,
                                const float* shClock, Outputs<W>& r) noexcept
{
    using In = Lane<W>;

    const Lane<W> modPhase = wrapModulator (s.modPhase + c.modStep);
    s.modPhase = modPhase;
    const Lane<W> sq = keep (modPhase < 0.5f, 1.0f);
    (kModOutVolts * sq).store (r.modOut);

    // The divider smooths the square into a glide before it bends the pitch.
    const Lane<W> divState = follow (s.divState, sq, c.divCoef);
    s.divState = divState;
    const Lane<W> step = stepMemo (octaves (In::loadUnaligned (cvIn), c.fm, divState, c.fmAmount), c);

    const Lane<W> p = s.tonePhase;
    s.tonePhase = nextTonePhase (p, step);

    Lane<W> amState = s.amState;
    if (any (c.am))
    {
        amState = select (c.am, follow (amState, sq, Lane<W> (kAmSmoothing)), amState);
        s.amState = amState;
    }

    const Word<W> rng = lanes::xorshift32 (s.rng);
    s.rng = rng;
    const Lane<W> noiseSample = noiseFrom (rng);
    noiseSample.store (r.noiseSample);

    // Sample and hold on a rising clock.
    const Mask<W> clock = In::loadUnaligned (shClock) > kClockThreshold;
    const Mask<W> edge = andNot (s.prevClock, clock);
    s.prevClock = clock;
    const int edges = edge.bits();
    r.sampled = edges & kOwnLanes<W>;
    if (edges != 0)
        s.held = select (
            edge, min (Lane<W> (kHeldLimit), max (Lane<W> (-kHeldLimit), In::loadUnaligned (shIn))), s.held);
    s.held.store (r.held);

    const Mask<W> gate = (In::loadUnaligned (gateIn) > kGateThreshold) | c.hold;
    Lane<W> envValue = s.envValue;
    if (!lanes::arEnvelopesRest (envValue, s.attacking, gate))
    {
        Mask<W> attacking = s.attacking;
        lanes::arEnvelopeStep (envValue, attacking, gate, c.attackCoef, c.releaseCoef);
        s.envValue = envValue;
        s.attacking = attacking;
    }
    envValue.store (r.envOut);

    // A closed envelope makes any finite mix a zero, whose sign nothing downstream tells apart.
    const Lane<W> gain = select (c.hold, Lane<W> (1.0f), envValue);
    const Mask<W> silent = (gain == Lane<W> (0.0f)) & c.silentWhenClosed;
    if (lanes::all (silent))
    {
        Lane<W> (0.0f).store (r.out);
        return;
    }

    Lane<W> wave = tone (p, step);
    wave = select (c.am, wave * amState, wave);
    select (silent, Lane<W> (0.0f), mix (c.noise, wave, noiseSample, gain)).store (r.out);
}
} // namespace noiseLaw

// Noise voice (drones 3 and 6): a slow square modulator bending (FM through the divider) or
// chopping (AM) a band-limited square tone, white noise mixed against the tone, a sample and hold
// and an attack/release envelope.
struct NoiseVoice
{
    // Controls, copied in by the engine before update().
    float rate = 0.4f;
    float fmAmount = 0.35f;
    float divider = 0.3f;
    float pitch = 0.5f;
    float noise = 0.0f;
    float attack = 0.25f;
    float release = 0.5f;
    bool x10 = false;
    bool fm = true;
    bool am = false;
    bool hi = false;
    bool hold = false;
    float longRelease = 0.0f;

    // Outputs of the last tick.
    float modOut = 0.0f;
    float envOut = 0.0f;
    float held = 0.0f;
    float noiseSample = 0.0f;
    bool sampled = false;

    ArEnvelope env;
    uint32_t rng = 7;
    float sampleRate = 96000.0f;
    float modPhase = 0.0f;
    float tonePhase = 0.0f;
    float divState = 0.0f;
    float amState = 0.0f;
    float modFreq = 1.0f;
    float divCoef = 1.0f;
    float toneFreq = 100.0f;
    float attackCoef = 0.01f;
    float releaseCoef = 0.001f;
    bool prevClock = false;

    // Sets the tick rate and restarts the noise sequence from seed; nothing else is reset.
    void prepare (float oversampledRate, uint32_t seed) noexcept;

    // Control-rate part: frequencies and envelope coefficients from the knobs.
    void update() noexcept;

    // One oversampled sample from the voltages at the gate, fm, S&H input and S&H clock jacks.
    float tick (float gateIn, float cvIn, float shIn, float shClock) noexcept
    {
        const noiseLaw::Controls<1> c{ modFreq * secondsPerTick,
                                       divCoef,
                                       fmAmount,
                                       toneFreq,
                                       noiseLaw::kToneCeiling * sampleRate,
                                       secondsPerTick,
                                       attackCoef,
                                       releaseCoef,
                                       noise,
                                       { fm },
                                       { am },
                                       { hold },
                                       { std::isfinite (noise) } };
        noiseLaw::State<1> s{ modPhase,  divState, tonePhase,     amState,          held,
                              env.value, { rng },  { prevClock }, { env.attacking } };

        noiseLaw::Outputs<1> r;
        noiseLaw::tick<1> (s, c, toneStepMemo, &gateIn, &cvIn, &shIn, &shClock, r);

        modPhase = s.modPhase.v;
        divState = s.divState.v;
        tonePhase = s.tonePhase.v;
        amState = s.amState.v;
        held = s.held.v;
        env.value = s.envValue.v;
        rng = s.rng.v;
        prevClock = s.prevClock.v;
        env.attacking = s.attacking.v;
        modOut = r.modOut[0];
        envOut = r.envOut[0];
        noiseSample = r.noiseSample[0];
        sampled = r.sampled != 0;
        return r.out[0];
    }

    // The per-tick state of the two noise voices side by side in vector lanes, with the controls it
    // uses, for a caller that ticks both voices many times: load once, tick with tickLanes(), store
    // back before anything else looks at the voices. Lanes 0 and 1 hold the voices, lanes 2 and 3 repeat
    // them; a lane does tick()'s arithmetic for its voice.
    struct Lanes
    {
        noiseLaw::State<4> state{};
        noiseLaw::Controls<4> controls{};
        noiseLaw::ToneStepMemo<4> toneStep;
    };

    // What tick() leaves in the voices' output fields, lane v for voice v (lanes 2 and 3 of the samples
    // are left over).
    using LaneOutputs = noiseLaw::Outputs<4>;

    static void loadLanes (const NoiseVoice (&voices)[2], Lanes& lanes) noexcept;
    static void storeLanes (NoiseVoice (&voices)[2], const Lanes& lanes, const LaneOutputs& last) noexcept;
    // Inputs in lanes 0 and 1: the gate, fm, S&H input and S&H clock voltages of each voice. Each voice's
    // noiseSample is kept up to date, as the jacks normalled to it read it.
    static void tickLanes (NoiseVoice (&voices)[2], Lanes& lanes, const float (&gateIn)[4],
                           const float (&cvIn)[4], const float (&shIn)[4], const float (&shClock)[4],
                           LaneOutputs& outputs) noexcept;

private:
    float secondsPerTick = 1.0f / 96000.0f;

    // The control laws' results for the knobs they last ran on (the coefficients also follow the rate).
    Memo<float, 2> modFreqMemo;  // rate, x10
    Memo<float> divCoefMemo;     // divider
    Memo<float, 2> toneFreqMemo; // pitch, hi
    Memo<float> attackMemo;      // attack
    Memo<float, 2> releaseMemo;  // release, long release
    noiseLaw::ToneStepMemo<1> toneStepMemo;
};

VANTOR_ALWAYS_INLINE void NoiseVoice::tickLanes (NoiseVoice (&voices)[2], Lanes& lanes,
                                                 const float (&gateIn)[4], const float (&cvIn)[4],
                                                 const float (&shIn)[4], const float (&shClock)[4],
                                                 LaneOutputs& outputs) noexcept
{
    noiseLaw::tick<4> (lanes.state, lanes.controls, lanes.toneStep, gateIn, cvIn, shIn, shClock, outputs);
    voices[0].noiseSample = outputs.noiseSample[0];
    voices[1].noiseSample = outputs.noiseSample[1];
}

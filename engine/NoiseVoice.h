#pragma once

#include "ArEnvelope.h"
#include "DspPrimitives.h"
#include "LaneMath.h"

#include <cmath>
#include <cstdint>

// The noise voice's laws, for one voice (NoiseVoice::tick) and for both in lanes (tickLanes).
namespace noiseLaw
{
using lanes::Lane;
using lanes::Mask;

// The tone's pitch in octaves: one per 5 V at the FM jack, and with FM on, the divider's glide bends it.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> octaves (Lane<W> cv, Mask<W> fm, Lane<W> divState, Lane<W> fmAmount) noexcept
{
    const Lane<W> plain = 0.2f * cv;
    return select (fm, plain + (8.0f * divState - 4.0f) * fmAmount, plain);
}

// The tone's phase step: its frequency held between 1 Hz and the ceiling (0.45 x the tick rate),
// times the tick length.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> toneStep (Lane<W> octaves, Lane<W> toneFreq, Lane<W> ceiling,
                                       Lane<W> tick) noexcept
{
    return min (ceiling, max (Lane<W> (1.0f), lanes::fastExp2 (octaves) * toneFreq)) * tick;
}

// Tone against noise by the NOISE knob, through the envelope's gain.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> mix (Lane<W> noise, Lane<W> tone, Lane<W> noiseSample, Lane<W> gain) noexcept
{
    return ((0.45f - 0.27f * noise) * tone + 0.54f * noise * noiseSample) * gain;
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
        const float dt = secondsPerTick;

        modPhase += modFreq * dt;
        if (modPhase >= 1.0f)
            modPhase -= std::floor (modPhase);
        const float sq = modPhase < 0.5f ? 1.0f : 0.0f;
        modOut = 12.0f * sq;

        // The divider smooths the square into a glide before it bends the pitch.
        divState += (sq - divState) * divCoef;
        const float octaves = noiseLaw::octaves<1> (cvIn, { fm }, divState, fmAmount).v;
        const float inc = noiseLaw::toneStep<1> (octaves, toneFreq, 0.45f * sampleRate, dt).v;

        const float p = tonePhase;
        tonePhase = p + inc;
        if (tonePhase >= 1.0f)
            tonePhase -= 1.0f;

        if (am)
            amState += (sq - amState) * 0.02f;

        rng = xorshift32 (rng);
        noiseSample = static_cast<float> (asSigned (rng)) * 4.656613e-10f; // 2^-31
        sampled = false;

        const bool clock = shClock > 1.5f;
        if (clock && !prevClock)
        {
            held = clampValue (shIn, -5.0f, 5.0f);
            sampled = true;
        }
        prevClock = clock;

        envOut = env.step (gateIn > 1.0f || hold, attackCoef, releaseCoef);
        const float gain = hold ? 1.0f : envOut;

        // A closed envelope makes any finite mix a zero, whose sign nothing downstream tells apart.
        if (gain == 0.0f && std::isfinite (noise))
            return 0.0f;

        const float p2 = p >= 0.5f ? p - 0.5f : p + 0.5f;
        float tone = (p < 0.5f ? 1.0f : -1.0f) + polyBlep (p, inc) - polyBlep (p2, inc);
        if (am)
            tone *= amState;

        return noiseLaw::mix<1> (noise, tone, noiseSample, gain).v;
    }

    // The per-tick state of the two noise voices side by side in vector lanes, with the controls it
    // uses, for a caller that ticks both voices many times: load once, tick with tickLanes(), store
    // back before anything else looks at the voices. A lane does tick()'s arithmetic for its voice.
    struct Lanes
    {
        alignas (16) float modPhase[4];
        alignas (16) float divState[4];
        alignas (16) float tonePhase[4];
        alignas (16) float amState[4];
        alignas (16) uint32_t rng[4];
        alignas (16) float held[4];
        alignas (16) uint32_t prevClock[4]; // all ones while the clock input was high
        alignas (16) float envValue[4];
        alignas (16) uint32_t attacking[4];
        alignas (16) float modStep[4]; // modFreq x the tick length
        alignas (16) float divCoef[4];
        alignas (16) float fmAmount[4];
        alignas (16) uint32_t fm[4];
        alignas (16) float toneFreq[4];
        alignas (16) float ceiling[4]; // 0.45 x the tick rate
        alignas (16) float tick[4];    // seconds per tick
        alignas (16) uint32_t am[4];
        alignas (16) float attackCoef[4];
        alignas (16) float releaseCoef[4];
        alignas (16) uint32_t hold[4];
        alignas (16) float noise[4];
        alignas (16) uint32_t silentWhenClosed[4]; // a closed envelope gives 0: the noise knob is finite
        // The tone's pitch in octaves at the last tick and the phase step it gave (a NaN pitch asks for
        // a new step).
        alignas (16) float octaves[4];
        alignas (16) float toneStep[4];
    };

    // What tick() leaves in the voices' output fields, lane v for voice v (lanes 2 and 3 of out are
    // left over).
    struct LaneOutputs
    {
        alignas (16) float out[4];
        alignas (16) float modOut[4];
        alignas (16) float envOut[4];
        alignas (16) float held[4];
        alignas (16) float noiseSample[4];
        int sampled = 0; // bit v set when voice v took a sample
    };

    static void loadLanes (const NoiseVoice (&voices)[2], Lanes& lanes) noexcept;
    static void storeLanes (NoiseVoice (&voices)[2], const Lanes& lanes, const LaneOutputs& last) noexcept;
    // Inputs in lanes 0 and 1: the gate, fm, S&H input and S&H clock voltages of each voice. Each voice's
    // noiseSample is kept up to date, as the jacks normalled to it read it.
    static void tickLanes (NoiseVoice (&voices)[2], Lanes& lanes, const float (&gateIn)[4],
                           const float (&cvIn)[4], const float (&shIn)[4], const float (&shClock)[4],
                           LaneOutputs& outputs) noexcept;

private:
    float secondsPerTick = 1.0f / 96000.0f;

#if VANTOR_SIMD_SSE2
    // Drops the whole part of each modulator phase that reached 1, as tick() does.
    static __m128 wrapModulators (__m128 phases) noexcept;
#endif

    // The knobs update() last worked from.
    struct Seen
    {
        float rate = 0.0f, divider = 0.0f, pitch = 0.0f, attack = 0.0f, release = 0.0f;
        bool x10 = false, hi = false, longRelease = false, valid = false;
    } seen;
};

#if VANTOR_SIMD_SSE2

VANTOR_ALWAYS_INLINE void NoiseVoice::tickLanes (NoiseVoice (&voices)[2], Lanes& lanes,
                                                 const float (&gateIn)[4], const float (&cvIn)[4],
                                                 const float (&shIn)[4], const float (&shClock)[4],
                                                 LaneOutputs& outputs) noexcept
{
    using namespace laneMath;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 half = _mm_set1_ps (0.5f);

    // Modulator; a phase that reached 1 drops its whole part, which takes the library's floor.
    __m128 modPhase = _mm_add_ps (_mm_load_ps (lanes.modPhase), _mm_load_ps (lanes.modStep));
    if (_mm_movemask_ps (_mm_cmpge_ps (modPhase, one)) != 0)
        modPhase = wrapModulators (modPhase);
    _mm_store_ps (lanes.modPhase, modPhase);
    const __m128 sq = _mm_and_ps (_mm_cmplt_ps (modPhase, half), one);
    _mm_store_ps (outputs.modOut, _mm_mul_ps (_mm_set1_ps (12.0f), sq));

    // Tone pitch through the divider.
    __m128 divState = _mm_load_ps (lanes.divState);
    divState = _mm_add_ps (divState, _mm_mul_ps (_mm_sub_ps (sq, divState), _mm_load_ps (lanes.divCoef)));
    _mm_store_ps (lanes.divState, divState);
    const __m128 octaves = lanes::toVector (
        noiseLaw::octaves (lanes::fromVector (_mm_loadu_ps (cvIn)), lanes::Mask<4>::load (lanes.fm),
                           lanes::fromVector (divState), lanes::Lane<4>::load (lanes.fmAmount)));
    // The step follows the pitch alone, which holds still while the divider rests and the CV stands.
    __m128 inc;
    if (_mm_movemask_ps (_mm_cmpneq_ps (octaves, _mm_load_ps (lanes.octaves))) != 0)
    {
        inc = lanes::toVector (
            noiseLaw::toneStep (lanes::fromVector (octaves), lanes::Lane<4>::load (lanes.toneFreq),
                                lanes::Lane<4>::load (lanes.ceiling), lanes::Lane<4>::load (lanes.tick)));
        _mm_store_ps (lanes.octaves, octaves);
        _mm_store_ps (lanes.toneStep, inc);
    }
    else
    {
        inc = _mm_load_ps (lanes.toneStep);
    }

    const __m128 p = _mm_load_ps (lanes.tonePhase);
    __m128 next = _mm_add_ps (p, inc);
    next = _mm_sub_ps (next, _mm_and_ps (_mm_cmpge_ps (next, one), one));
    _mm_store_ps (lanes.tonePhase, next);

    const __m128 am = loadMask4 (lanes.am);
    __m128 amState = _mm_load_ps (lanes.amState);
    if (_mm_movemask_ps (am) != 0)
    {
        amState = select4 (
            am, _mm_add_ps (amState, _mm_mul_ps (_mm_sub_ps (sq, amState), _mm_set1_ps (0.02f))), amState);
        _mm_store_ps (lanes.amState, amState);
    }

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
    const int edges = _mm_movemask_ps (edge);
    __m128 held = _mm_load_ps (lanes.held);
    if (edges != 0)
    {
        const __m128 sampled =
            _mm_min_ps (_mm_set1_ps (5.0f), _mm_max_ps (_mm_set1_ps (-5.0f), _mm_loadu_ps (shIn)));
        held = select4 (edge, sampled, held);
        _mm_store_ps (lanes.held, held);
    }
    _mm_store_ps (outputs.held, held);
    outputs.sampled = edges & 3;

    // Envelope; lanes 2 and 3 repeat lanes 0 and 1, so they rest when those do.
    const __m128 hold = loadMask4 (lanes.hold);
    const __m128 gate = _mm_or_ps (_mm_cmpgt_ps (_mm_loadu_ps (gateIn), one), hold);
    __m128 value = _mm_load_ps (lanes.envValue);
    __m128 attacking = _mm_load_ps (reinterpret_cast<const float*> (lanes.attacking));
    if (!arEnvelopesRest4 (value, attacking, gate))
    {
        arEnvelopeStep4 (value, attacking, gate, _mm_load_ps (lanes.attackCoef),
                         _mm_load_ps (lanes.releaseCoef));
        _mm_store_ps (lanes.envValue, value);
        _mm_store_ps (reinterpret_cast<float*> (lanes.attacking), attacking);
    }
    const __m128 envOut = value;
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
    // Lanes 2 and 3 only repeat the voices, so one residual call takes both edges: p in lanes 0 and 1,
    // p2 in lanes 2 and 3. The tone's lanes 2 and 3 are left over and never read.
    const __m128 blep = polyBlepx4 (_mm_movelh_ps (p, p2), _mm_movelh_ps (inc, inc));
    __m128 tone = _mm_sub_ps (_mm_add_ps (sign, blep), _mm_movehl_ps (blep, blep));
    tone = select4 (am, _mm_mul_ps (tone, amState), tone);

    const __m128 noise = _mm_load_ps (lanes.noise);
    const __m128 mixed =
        lanes::toVector (noiseLaw::mix (lanes::fromVector (noise), lanes::fromVector (tone),
                                        lanes::fromVector (noiseSample), lanes::fromVector (gain)));
    _mm_store_ps (outputs.out, _mm_andnot_ps (silent, mixed));
}

#endif

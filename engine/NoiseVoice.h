#pragma once

#include "ArEnvelope.h"
#include "DspPrimitives.h"

#include <cmath>
#include <cstdint>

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

        // One octave per 5 V; the divider smooths the square into a glide before it bends the pitch.
        float octaves = 0.2f * cvIn;
        divState += (sq - divState) * divCoef;
        if (fm)
            octaves += (8.0f * divState - 4.0f) * fmAmount;

        const float inc = clampValue (fastExp2 (octaves) * toneFreq, 1.0f, 0.45f * sampleRate) * dt;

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

        return ((0.45f - 0.27f * noise) * tone + 0.54f * noise * noiseSample) * gain;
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
    };

    // What tick() leaves in the voices' output fields, lane v for voice v.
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
    static void tickLanes (NoiseVoice (&voices)[2], Lanes& lanes, const float (&gateIn)[4], const float (&cvIn)[4],
                           const float (&shIn)[4], const float (&shClock)[4], LaneOutputs& outputs) noexcept;

private:
    float secondsPerTick = 1.0f / 96000.0f;

    // The knobs update() last worked from.
    struct Seen
    {
        float rate = 0.0f, divider = 0.0f, pitch = 0.0f, attack = 0.0f, release = 0.0f;
        bool x10 = false, hi = false, longRelease = false, valid = false;
    } seen;
};

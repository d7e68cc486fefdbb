#pragma once

#include "ArEnvelope.h"

#include <cstdint>

// One classic drone voice: five relaxation oscillators on a sagging supply, an orb (light-dependent
// resistor) that speeds up the oscillators whose MOD is on, and an attack/release envelope.
// The engine writes the controls, calls update() once per sub-block and tick() per oversampled sample.
class DroneVoice
{
public:
    static constexpr int kNumOscillators = 5;

    void prepare (float rate, uint32_t seed) noexcept;
    void update() noexcept;
    float tick (float gateIn, float cvIn, float ambientLight, float shade) noexcept;

    // Controls
    float tune[kNumOscillators] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    bool mute[kNumOscillators] = {};
    bool mod[kNumOscillators] = {};
    float volt = 0.15f;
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

    // State
    float phase[kNumOscillators] = {};
    float driftValue[kNumOscillators] = {};
    float driftTarget[kNumOscillators] = {};
    float baseFreq[kNumOscillators] = { 100.0f, 100.0f, 100.0f, 100.0f, 100.0f };
    float attackCoef = 0.01f;
    float releaseCoef = 0.001f;
    uint32_t driftCounter = 0;
    ArEnvelope env;
    uint32_t rng = 1;
    float sampleRate = 96000.0f;
    float activity = 0.0f;
    float activityDecay = 0.99f;

private:
    // Values that follow from the light and from the supply, kept while their input is unchanged
    // (both settle, so the logarithms usually run only while something moves).
    float cachedLight = -1.0f;
    float modFactor = 1.0f;
    float cachedSupply = -1.0e30f;
    float curveLog = -0.9162907f; // ln v
    float pitchScale = 1.0f;
    float shapeScale = 1.0f / 0.6f;
    float lightRateScale = 0.5f;  // 48000 / sampleRate

    void setSupply (float supply) noexcept;
};

#pragma once

// The preamp and its envelope follower. The follower's state lives in the engine.

// The preamp: the input jack's voltage times 0.2..20 (10^(2 x gain) / 5), so the normalled
// 5 x mono input comes out amplified 1..100 times.
float preampOutput (float inVolts, float gainKnob) noexcept;

// Moves the follower towards |x| with the attack time while rising and the release time while
// falling, then updates the gate, which opens above 0.08 and closes below 0.04.
void tickFollower (float& follower, bool& gateOn, float x, float attackKnob, float releaseKnob, float rate) noexcept;

// Output jacks: "ef_env" 0..10 V and "ef_gate" 0 or 8 V.
inline float followerEnvVolts (float follower) noexcept
{
    const float v = 10.0f * follower;
    return v > 10.0f ? 10.0f : (v < 0.0f ? 0.0f : v);
}
inline float followerGateVolts (bool gateOn) noexcept { return gateOn ? 8.0f : 0.0f; }

// The preamp clips (its meter lights) above this magnitude.
inline constexpr float kPreampClipLevel = 1.0f;

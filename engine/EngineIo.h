#pragma once

#include "Jacks.h"
#include "PanelParams.h"

#include <cstdint>

// What passes between the engine and whoever drives it, as plain structs: the controls and the
// settings go in before a render, the meters come out after it.

inline constexpr int kEngineDroneSlots = 7; // arrays by drone number 1..6; element 0 unused
inline constexpr int kEngineOrbs = 4;       // the orbs of drones 1, 2, 4 and 5

// What the panel, the player and the host set, possibly anew for every piece of a block.
struct EngineControls
{
    float params[kNumPanelParams]; // the panel, in kPanelParams order; the engine starts at the defaults
    int8_t jackSources[kNumJacks]; // output jack patched into each input, -1 unpatched
    uint8_t droneGate[kEngineDroneSlots] = {};
    float orbShade[kEngineOrbs] = {};
    float joystickX = 0.0f; // -1..1
    float joystickY = 0.0f;
    double bpm = 120.0;
    double ppq = 0.0; // the host's beat position at the start of the piece
};

// The instrument's settings page, as the engine takes it (the keyboard's settings go to its module).
struct EngineSettings
{
    float ambient = 0.18f;
    float drift = 0.3f;
    float mismatch = 0.5f;
    float busDrive = 0.35f;
    float vintage = 0.0f;
    float outputGain = 1.0f; // linear
    bool chromatic = false;
    bool longRelease = false;
    bool syncLfoA = false;
    bool syncLfoB = false;
    bool syncPulser = false;
    bool keysHostClock = false;
    float lfoABeats = 4.0f; // cycle lengths in beats when synced to the host
    float lfoBBeats = 1.0f;
    float pulserBeats = 0.25f;
};

// The meters, one row each: X (kind, type, name, extent). A level holds where the last tick left
// things; a latch is a sticky flag the engine sets when something happened and the reader clears.
// Whoever mirrors the meters for another thread generates the mirror from this same list.
// clang-format off
#define VANTOR_ENGINE_METERS(X) \
    X (level, float, voiceLevel, [kEngineDroneSlots]) \
    X (level, float, orbLight, [kEngineDroneSlots]) \
    X (level, float, orbLed, [kEngineDroneSlots]) \
    X (latch, uint8_t, shTrigger, [kEngineDroneSlots]) \
    X (level, float, envALevel, ) \
    X (level, float, envBLevel, ) \
    X (level, float, lfoALevel, ) \
    X (level, float, lfoBLevel, ) \
    X (level, float, followerLevel, ) \
    X (level, uint8_t, followerGate, ) \
    X (latch, uint8_t, preClip, ) \
    X (level, int32_t, seqStep, ) \
    X (level, float, seqGate, )
// clang-format on

struct EngineMeters
{
#define VANTOR_ENGINE_METER_FIELD(kind, type, name, extent) type name extent{};
    VANTOR_ENGINE_METERS (VANTOR_ENGINE_METER_FIELD)
#undef VANTOR_ENGINE_METER_FIELD
};

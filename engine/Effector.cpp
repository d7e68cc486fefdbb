#include "Effector.h"

#include "EffectorShapes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Switch values are truncated toward zero; the bound only keeps the conversion defined.
int32_t truncateSwitch (float value) noexcept
{
    if (value != value)
        return 0;
    return static_cast<int32_t> (clampValue (value, -1000.0f, 1000.0f));
}

constexpr int32_t ochre = Effector::numCartridges - 1;
} // namespace

void Effector::prepare (float newSampleRate, float newXScale)
{
    sampleRate = newSampleRate;
    xScale = newXScale;
    delay.resize (DelayLine::truncateLength (sampleRate * 1.4f));
    shortDelay.resize (DelayLine::truncateLength (sampleRate * 0.05f));
    longDelay.resize (DelayLine::truncateLength (sampleRate * 4.0f));
    reverb.prepare (sampleRate);
    shifterA.prepare (sampleRate);
    shifterB.prepare (sampleRate);
    reset();
}

void Effector::reset() noexcept
{
    delay.clear();
    shortDelay.clear();
    longDelay.clear();
    reverb.clear();
    std::fill (std::begin (phaserState), std::end (phaserState), 0.0f);
    svf1 = {};
    svf2 = {};
    feedback = 0.0f;
    glide = 0.0f;
    follower1 = 0.0f;
    randomValue = 0.0f;
    phaseC = 0.0f;
    oscPhase = 0.0f;
    sinePhaseB = 0.0f;
    position = 0.0f;
    heldSample = 0.0f;
    gateCount = 0;
    holdCount = 0;
}

bool Effector::select (float cartridgeValue, float programValue) noexcept
{
    const int32_t newCartridge = truncateSwitch (cartridgeValue);
    const int32_t newProgram = truncateSwitch (programValue);
    if (newCartridge == cartridge && newProgram == program)
        return false;

    cartridge = newCartridge;
    program = newProgram;
    reset();
    return true;
}

float Effector::sineA (float hz) noexcept
{
    effector::advancePhase (sinePhaseA, hz / sampleRate);
    return std::sin (effector::twoPi * sinePhaseA);
}

float Effector::sineB (float hz) noexcept
{
    effector::advancePhase (sinePhaseB, hz / sampleRate);
    return std::sin (effector::twoPi * sinePhaseB);
}

uint32_t Effector::nextRandom() noexcept
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

VANTOR_HOT_PATH float Effector::process (float in, float x, float y, float z) noexcept
{
    const float a = clampValue (x * xScale, 0.0f, 1.0f);
    if (cartridge != dispatchCartridge || program != dispatchProgram)
    {
        dispatchCartridge = cartridge;
        dispatchProgram = program;
        dispatchIndex = programIndex();
        dispatchSlot = programSlot();
    }
    const int32_t slot = dispatchSlot;

    float out = 0.0f;
    switch (dispatchIndex)
    {
        case 0: out = shimmerReverb (in, a, y, z); break;
        case 1: out = octaveDelay (in, a, y, z); break;
        case 2: out = spaceReverb (in, a, y, z); break;
        case 3: out = pitchDelay (in, a, y, z, false); break;
        case 4: out = reversePitchDelay (in, a, y, z); break;
        case 5: out = pitchDelay (in, a, y, z, true); break;
        case 6: out = delayWithReverb (in, a, y, z); break;
        case 7: out = modulatedDelay (in, a, y, z, false); break;
        case 8: out = modulatedDelay (in, a, y, z, true); break;
        case 9: out = tremolo (in, a, y, z); break;
        case 10: out = vibrato (in, a, y, z); break;
        case 11: out = chorus (in, a, y, z); break;
        case 12: out = autoWah (in, a, y, z); break;
        case 13: out = highLowPass (in, a, y, z); break;
        case 14: out = doubleNotch (in, a, y, z); break;
        case 15: out = phaser (in, a, y, z); break;
        case 16: out = flanger (in, a, y, z, false); break;
        case 17: out = flanger (in, a, y, z, true); break;
        case 18: out = octaveDivider (in, a, y, z, true); break;
        case 19: out = octaveDivider (in, a, y, z, false); break;
        case 20: out = harmonizer (in, a, y, z); break;
        case 21: out = resonantReverb (in, a, y, z); break;
        case 22: out = pitchFeedbackDelay (in, a, y, z); break;
        case 23: out = resonatorDelay (in, a, y, z); break;
        case 24: out = syntheticRing (in, a, y, z); break;
        case 25: out = wobbleRing (in, a, y, z); break;
        case 26: out = sampleHoldRing (in, a, y, z); break;
        case 27:
        case 28:
        case 29: out = bassSynth (in, a, y, z, slot); break;
        case 30:
        case 31:
        case 32: out = digital (in, a, y, z, slot); break;
        case 33:
        case 34:
        case 35: out = generator (in, a, y, z, slot); break;
        default: out = reverseDelay (in, a, y, z, slot); break;
    }

    outState += (out - outState) * outCoef;
    return outState;
}

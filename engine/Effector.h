#pragma once

#include "ControlMemo.h"
#include "DelayLine.h"
#include "EffectorShapes.h"
#include "PitchShifter.h"
#include "Reverb.h"
#include "StateVariableFilter.h"

#include <cstdint>

// One engine of the dual effect unit: runs one program of one cartridge on one side of the mix.
// 13 cartridges of 3 programs; the dispatch index is program + 3 x cartridge, and every index
// past the twelfth cartridge runs the last one ("Ochre").
class Effector
{
public:
    static constexpr int numCartridges = 13;
    static constexpr int programsPerCartridge = 3;
    static constexpr int numPrograms = numCartridges * programsPerCartridge;

    float sampleRate = 48000.0f;
    float xScale = 1.0f;    // factor on X: 1 on the left, 1 + 0.03 x mismatch on the right
    int32_t cartridge = -1; // the running selection: select() sets both, process() runs what it chose
    int32_t program = -1;

    DelayLine delay;                 // 1.4 s
    DelayLine shortDelay;            // 0.05 s
    DelayLine longDelay;             // 4 s
    DelayLine::SteadyRead delayRead; // for the programs whose delay time is a knob's setting
    effector::PowMemo powA, powY;    // knob curves of A and Y
    effector::Exp2Memo exp2A, exp2B; // knob curves, up to two a sample
    SvfMemo svfMemo1, svfMemo2;      // coefficients of the knob-set filters
    Reverb reverb;
    PitchShifter shifterA, shifterB;
    SvfState svf1, svf2;
    float phaserState[6] = {};
    float feedback = 0.0f;
    float glide = 0.0f;
    float follower1 = 0.0f;
    float follower2 = 0.0f;
    float randomValue = 0.0f;
    float phaseC = 0.0f;
    float oscPhase = 0.0f;
    float sinePhaseB = 0.0f;
    float position = 0.0f;
    float sinePhaseA = 0.0f;
    float heldSample = 0.0f;
    float outState = 0.0f;
    float outCoef = 0.8f;
    float allpassState[4] = {};
    int32_t gateCount = 0;
    int32_t holdCount = 0;
    uint32_t rng = 99;

    // Sizes every buffer for the rate (keeping the memory when the sizes are unchanged), then resets.
    void prepare (float newSampleRate, float newXScale);

    // Clears what a program leaves behind. The pitch shifters, the bell allpasses, sinePhaseA, the
    // second follower, the random state and the output low-pass carry over.
    void reset() noexcept;

    // Takes the cartridge and program switch values (truncated toward zero) and resets when
    // either differs from the running one. Returns true when it reset.
    bool select (float cartridgeValue, float programValue) noexcept;

    // One output sample of the running program; y and z are used as passed.
    float process (float in, float x, float y, float z) noexcept;

    // Dispatch index of the running selection: a program outside 0..2 is held to the nearest
    // one of its cartridge, so it never borrows a neighbouring cartridge's program.
    int32_t programIndex() const noexcept { return dispatchIndex (cartridge, program); }

    // Every program as a row {cartridge, program, what runs}, in dispatch order: process() calls the
    // row of the selection, with the clamped X as a and the program's slot in its cartridge (0..2).
    struct ProgramRow
    {
        int32_t cartridge, program;
        float (*run) (Effector&, float in, float a, float y, float z, int32_t slot) noexcept;
    };
    static const ProgramRow kPrograms[numPrograms];

    float sineA (float hz) noexcept;
    float sineB (float hz) noexcept;

private:
    // What select() made of the switch values it was last given: the selection with its dispatch index
    // and slot, so process() looks nothing up. It starts as the unselected state (-1, -1) runs.
    struct Selection
    {
        int32_t cartridge = -1, program = -1;
        int32_t index = (numCartridges - 1) * programsPerCartridge, slot = 0;
    };
    Memo<Selection, 2> selection;

    static int32_t programSlot (int32_t p) noexcept
    {
        return p < 0 ? 0 : (p > programsPerCartridge - 1 ? programsPerCartridge - 1 : p);
    }

    static int32_t dispatchIndex (int32_t c, int32_t p) noexcept
    {
        constexpr int32_t ochre = numCartridges - 1; // every index past the twelfth runs the last
        const int32_t slot = programSlot (p);
        if (c < 0 || c >= ochre)
            return ochre * programsPerCartridge + slot;
        return c * programsPerCartridge + slot;
    }

    float rev (float x, float size, float decay, float damping) noexcept
    {
        return reverb.process (x, size, decay, damping);
    }
    uint32_t nextRandom() noexcept;

    // Cartridges 0-2: Cathedral, Magic, Time.
    float shimmerReverb (float in, float a, float y, float z) noexcept;
    float octaveDelay (float in, float a, float y, float z) noexcept;
    float spaceReverb (float in, float a, float y, float z) noexcept;
    float pitchDelay (float in, float a, float y, float z, bool bell) noexcept;
    float reversePitchDelay (float in, float a, float y, float z) noexcept;
    float delayWithReverb (float in, float a, float y, float z) noexcept;
    float modulatedDelay (float in, float a, float y, float z, bool vibratoRate) noexcept;

    // Cartridges 3-6: Vibrotrem, Filter, Vibe, Pitch Shifter.
    float tremolo (float in, float a, float y, float z) noexcept;
    float vibrato (float in, float a, float y, float z) noexcept;
    float chorus (float in, float a, float y, float z) noexcept;
    float autoWah (float in, float a, float y, float z) noexcept;
    float highLowPass (float in, float a, float y, float z) noexcept;
    float doubleNotch (float in, float a, float y, float z) noexcept;
    float phaser (float in, float a, float y, float z) noexcept;
    float flanger (float in, float a, float y, float z, bool resonant) noexcept;
    float octaveDivider (float in, float a, float y, float z, bool squareSub) noexcept;
    float harmonizer (float in, float a, float y, float z) noexcept;

    // Cartridges 7-9: Infinity, String Ringer, Syntex-1.
    float resonantReverb (float in, float a, float y, float z) noexcept;
    float pitchFeedbackDelay (float in, float a, float y, float z) noexcept;
    float resonatorDelay (float in, float a, float y, float z) noexcept;
    float syntheticRing (float in, float a, float y, float z) noexcept;
    float wobbleRing (float in, float a, float y, float z) noexcept;
    float sampleHoldRing (float in, float a, float y, float z) noexcept;
    float bassSynth (float in, float a, float y, float z, int32_t slot) noexcept;

    // Cartridges 10-12: Digital, Generator, Ochre.
    float digital (float in, float a, float y, float z, int32_t slot) noexcept;
    float generator (float in, float a, float y, float z, int32_t slot) noexcept;
    float reverseDelay (float in, float a, float y, float z, int32_t slot) noexcept;
};

/*
 * Runs the selected program on one sample at a time and smooths the result. The two switch values
 * become whole numbers, then a row number in a constant table of function pointers, so the sample
 * path makes one indexed call instead of a chain of tests. The programs share one set of delay
 * lines, filters, phases and counters, which is why a change of selection wipes most of that state
 * before the next sample. Buffers get their lengths from the sample rate, so preparation has to
 * come before the first sample.
 */
#include "Effector.h"

#include "EffectorShapes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Switch values are truncated toward zero; the bound only keeps the conversion defined.
int32_t truncateSwitch (float value) noexcept
{
    // Only NaN differs from itself. It would pass through the clamp, where both comparisons are
    // false, and converting it to an integer is undefined, so it counts as 0.
    if (value != value)
        return 0;
    // The cast drops the fraction: 2.9 gives 2 and -0.9 gives 0. A value of 5000 becomes 1000,
    // which still dispatches to the last cartridge.
    return static_cast<int32_t> (clampValue (value, -1000.0f, 1000.0f));
}
} // namespace

void Effector::prepare (float newSampleRate, float newXScale)
{
    // Set before the resizes below, which compute their lengths from it; at 48000 Hz the 1.4 s
    // line takes about 67200 samples.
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
    // The lambda captures nothing, so its result depends on the two switch values alone and can be
    // kept while they hold still.
    const auto& chosen = selection (
        [] (float c, float p) noexcept
        {
            Selection s;
            s.cartridge = truncateSwitch (c);
            s.program = truncateSwitch (p);
            s.index = dispatchIndex (s.cartridge, s.program);
            s.slot = programSlot (s.program);
            return s;
        },
        cartridgeValue, programValue);
    // Compares the truncated values, so moving a switch from 1.2 to 1.8 leaves the sound running.
    // They are not yet held to a valid slot: going from program 2 to 5 resets although both run
    // slot 2.
    if (chosen.cartridge == cartridge && chosen.program == program)
        return false;

    cartridge = chosen.cartridge;
    program = chosen.program;
    reset();
    return true;
}

float Effector::sineA (float hz) noexcept
{
    // The phase counts cycles, so 480 Hz at 48000 Hz adds 0.01 per call. Each call advances it, so
    // a second call within one sample would double the pitch.
    effector::advancePhase (sinePhaseA, hz / sampleRate);
    return std::sin (effector::twoPi * sinePhaseA);
}

float Effector::sineB (float hz) noexcept
{
    effector::advancePhase (sinePhaseB, hz / sampleRate);
    return std::sin (effector::twoPi * sinePhaseB);
}

// Xorshift step: a state of 0 would stay 0 forever, so rng must start nonzero, as its initial 99
// does.
uint32_t Effector::nextRandom() noexcept
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

// The lambda captures nothing, so it converts to the plain function pointer in the row. The call
// text is pasted after "e." and may use the lambda's parameter names; the void cast quiets the
// unused warning in rows that ignore slot.
#define VANTOR_PROGRAM(cart, prog, call)                                                                     \
    Effector::ProgramRow                                                                                     \
    {                                                                                                        \
        cart, prog,                                                                                          \
            [] (Effector& e, float in, float a, float y, float z, int32_t slot) noexcept                     \
        {                                                                                                    \
            (void) slot;                                                                                     \
            return e.call;                                                                                   \
        }                                                                                                    \
    }

constexpr Effector::ProgramRow Effector::kPrograms[numPrograms] = {
    // Cathedral, Magic, Time
    VANTOR_PROGRAM (0, 0, shimmerReverb (in, a, y, z)),
    VANTOR_PROGRAM (0, 1, octaveDelay (in, a, y, z)),
    VANTOR_PROGRAM (0, 2, spaceReverb (in, a, y, z)),
    VANTOR_PROGRAM (1, 0, pitchDelay (in, a, y, z, false)),
    VANTOR_PROGRAM (1, 1, reversePitchDelay (in, a, y, z)),
    VANTOR_PROGRAM (1, 2, pitchDelay (in, a, y, z, true)),
    VANTOR_PROGRAM (2, 0, delayWithReverb (in, a, y, z)),
    VANTOR_PROGRAM (2, 1, modulatedDelay (in, a, y, z, false)),
    VANTOR_PROGRAM (2, 2, modulatedDelay (in, a, y, z, true)),
    // Vibrotrem, Filter, Vibe, Pitch Shifter
    VANTOR_PROGRAM (3, 0, tremolo (in, a, y, z)),
    VANTOR_PROGRAM (3, 1, vibrato (in, a, y, z)),
    VANTOR_PROGRAM (3, 2, chorus (in, a, y, z)),
    VANTOR_PROGRAM (4, 0, autoWah (in, a, y, z)),
    VANTOR_PROGRAM (4, 1, highLowPass (in, a, y, z)),
    VANTOR_PROGRAM (4, 2, doubleNotch (in, a, y, z)),
    VANTOR_PROGRAM (5, 0, phaser (in, a, y, z)),
    VANTOR_PROGRAM (5, 1, flanger (in, a, y, z, false)),
    VANTOR_PROGRAM (5, 2, flanger (in, a, y, z, true)),
    VANTOR_PROGRAM (6, 0, octaveDivider (in, a, y, z, true)),
    VANTOR_PROGRAM (6, 1, octaveDivider (in, a, y, z, false)),
    VANTOR_PROGRAM (6, 2, harmonizer (in, a, y, z)),
    // Infinity, String Ringer, Syntex-1
    VANTOR_PROGRAM (7, 0, resonantReverb (in, a, y, z)),
    VANTOR_PROGRAM (7, 1, pitchFeedbackDelay (in, a, y, z)),
    VANTOR_PROGRAM (7, 2, resonatorDelay (in, a, y, z)),
    VANTOR_PROGRAM (8, 0, syntheticRing (in, a, y, z)),
    VANTOR_PROGRAM (8, 1, wobbleRing (in, a, y, z)),
    VANTOR_PROGRAM (8, 2, sampleHoldRing (in, a, y, z)),
    VANTOR_PROGRAM (9, 0, bassSynth (in, a, y, z, slot)),
    VANTOR_PROGRAM (9, 1, bassSynth (in, a, y, z, slot)),
    VANTOR_PROGRAM (9, 2, bassSynth (in, a, y, z, slot)),
    // Digital, Generator, Ochre
    VANTOR_PROGRAM (10, 0, digital (in, a, y, z, slot)),
    VANTOR_PROGRAM (10, 1, digital (in, a, y, z, slot)),
    VANTOR_PROGRAM (10, 2, digital (in, a, y, z, slot)),
    VANTOR_PROGRAM (11, 0, generator (in, a, y, z, slot)),
    VANTOR_PROGRAM (11, 1, generator (in, a, y, z, slot)),
    VANTOR_PROGRAM (11, 2, generator (in, a, y, z, slot)),
    VANTOR_PROGRAM (12, 0, reverseDelay (in, a, y, z, slot)),
    VANTOR_PROGRAM (12, 1, reverseDelay (in, a, y, z, slot)),
    VANTOR_PROGRAM (12, 2, reverseDelay (in, a, y, z, slot)),
};

#undef VANTOR_PROGRAM

namespace
{
// Row i is program i % 3 of cartridge i / 3, the dispatch index programIndex() gives.
constexpr bool programRowsInOrder()
{
    // For example, row 7 must hold cartridge 2, program 1, since 7 / 3 is 2 and 7 % 3 is 1.
    for (int32_t i = 0; i < Effector::numPrograms; ++i)
        if (Effector::kPrograms[i].cartridge != i / Effector::programsPerCartridge ||
            Effector::kPrograms[i].program != i % Effector::programsPerCartridge)
            return false;
    return true;
}
// A row added out of place or swapped stops the build here instead of playing the wrong program.
static_assert (programRowsInOrder());
} // namespace

VANTOR_HOT_PATH float Effector::process (float in, float x, float y, float z) noexcept
{
    // Clamped after scaling, so a scale of 1.03 with X at 1 still gives 1.
    const float a = clampValue (x * xScale, 0.0f, 1.0f);
    const Selection& running = selection.output;
    const float out = kPrograms[running.index].run (*this, in, a, y, z, running.slot);
    // One-pole low-pass: with outCoef at 0.8, a step from 0 to 1 comes out as 0.8, 0.96, 0.992. As
    // outState outlives a reset, a program change starts from the last output level.
    outState += (out - outState) * outCoef;
    return outState;
}

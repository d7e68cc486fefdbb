#pragma once

#include "DspPrimitives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// A key that is down: note in semitones from C3, pressure 0..1, and whether it came from the
// right half of the plates (or a MIDI note from middle C up).
struct HeldNote
{
    int32_t note = 0;
    float pressure = 0.0f;
    bool rightHalf = false;
};

// Ordered list with fixed storage: the keyboard never touches the heap on the audio thread,
// however many keys arrive. When full, the oldest entry makes room for the newest.
template <typename T, int Capacity>
class FixedList
{
public:
    static constexpr int capacity = Capacity;

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    void clear() noexcept { count = 0; }

    const T& operator[] (int i) const noexcept { return items[static_cast<std::size_t> (i)]; }
    T& operator[] (int i) noexcept { return items[static_cast<std::size_t> (i)]; }
    const T& back() const noexcept { return items[static_cast<std::size_t> (count - 1)]; }
    const T* begin() const noexcept { return items.data(); }
    const T* end() const noexcept { return items.data() + count; }
    T* begin() noexcept { return items.data(); }
    T* end() noexcept { return items.data() + count; }

    void push_back (const T& item) noexcept
    {
        if (count == Capacity)
            eraseAt (0);
        items[static_cast<std::size_t> (count++)] = item;
    }

    // Removes every entry that matches; returns how many went.
    template <typename Pred>
    int removeIf (Pred matches) noexcept
    {
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (!matches (items[static_cast<std::size_t> (i)]))
                items[static_cast<std::size_t> (kept++)] = items[static_cast<std::size_t> (i)];
        const int removed = count - kept;
        count = kept;
        return removed;
    }

private:
    void eraseAt (int index) noexcept
    {
        for (int i = index + 1; i < count; ++i)
            items[static_cast<std::size_t> (i - 1)] = items[static_cast<std::size_t> (i)];
        --count;
    }

    std::array<T, Capacity> items{};
    int count = 0;
};

// The touch keyboard: turns held notes into a pitch (1 V per octave), a main gate, a right-half
// gate and a pressure level, in Keyboard, Arpeggiator or 16-step Sequencer mode, clocked by its
// own tempo, the host's beat position or the clock jack.
struct TouchKeyboard
{
    enum Mode
    {
        keyboardMode = 0,
        arpeggiatorMode = 1,
        sequencerMode = 2
    };

    enum ArpDirection
    {
        arpForward = 0,
        arpBackward = 1,
        arpPingPong = 2,
        arpRandom = 3,
        arpOrder = 4
    };

    enum PressureMode
    {
        pressureFollow = 0,
        pressureAsr = 1,
        pressureAd = 2,
        pressureLoop = 3,
        pressureRandom = 4
    };

    static constexpr int kSequenceSlots = 16;
    // Every MIDI note number fits, so the lists never drop a key in practice.
    static constexpr int kNoteCapacity = 128;

    // Settings, written by the processor once per block.
    int32_t mode = keyboardMode;
    int32_t scale = 0;
    int32_t root = 0;
    int32_t octave = 2;
    int32_t arpDirection = arpForward;
    int32_t pressureMode = pressureFollow;
    int32_t seqLength = 16;
    bool arpHold = false;
    bool legato = false;
    float portamento = 0.0f;
    float vibratoDepth = 0.0f;
    float vibratoSpeed = 0.4f;
    float rise = 0.3f;
    float fall = 0.4f;
    float bpm = 120.0f;
    int32_t clockDivision = 2;

    bool prevArpHold = false;
    bool seqRecord = false;
    float bend = 0.0f; // octaves, from the pitch wheel

    // Outputs of the last tick.
    float vOct = 0.0f;
    float gateLeft = 0.0f;
    float gateRight = 0.0f;
    float pressureOut = 0.0f;

    int32_t seqIndex = -1;
    std::array<int32_t, kSequenceSlots> seqSteps{ { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1 } };
    int32_t seqCount = 0;

    FixedList<HeldNote, kNoteCapacity> held;
    FixedList<int32_t, kNoteCapacity> arpNotes;
    FixedList<int32_t, kNoteCapacity> arpWork;

    int32_t note = 0;
    int32_t arpIndex = -1;
    int32_t pingDirection = 1;
    int32_t gateTimer = 0;
    int32_t gapTimer = 0;
    int32_t ticksSinceClock = 1 << 30;
    int64_t lastHostStep = -1;
    double clockPhase = 0.0;
    float pitch = 0.0f;
    float vibratoPhase = 0.0f;
    float pressure = 0.8f;
    float randomLevel = 0.5f;
    bool triggered = false;
    bool prevClock = false;
    bool prevReset = false;
    bool allReleased = false;
    bool internalClockRan = true;
    bool envStage = false;
    bool prevGate = false;
    uint32_t rng = 0x2A;

    void noteOn (int newNote, float notePressure, bool rightHalf) noexcept;
    void noteOff (int releasedNote) noexcept;
    void releaseAll() noexcept;

    // SEQ RECORD: starting clears the old sequence; stopping keeps what was recorded.
    void setRecording (bool on) noexcept;
    // A stored sequence (preset or saved state); the count is limited to the 16 slots.
    void loadSequence (const std::array<int32_t, kSequenceSlots>& steps, int count) noexcept;

    // One oversampled sample. beatPosition is in quarter notes; hostBpm is the host's tempo.
    void tick (float clockIn, float resetIn, double beatPosition, bool hostClock, float hostBpm,
               float sampleRate) noexcept;

    // tick() in two parts: what follows from the settings, the clock source and the rate, worked out
    // once while they hold still, then the ticks themselves.
    void prepareTicks (bool hostClock, float hostBpm, float sampleRate) noexcept;
    // Built into its caller: in Keyboard mode this is the whole tick.
    void tickPrepared (float clockIn, float resetIn, double beatPosition) noexcept;
    // tickPrepared() without the Keyboard-mode shortcut; the two give the same ticks.
    void tickFull (float clockIn, float resetIn, double beatPosition) noexcept;

private:
    // Parts of a tick that every mode runs.
    bool advanceClock (float clockIn, double beatPosition) noexcept;
    void takeReset (float resetIn) noexcept;
    void glide() noexcept;
    // Gates and pressure from whether the main gate is open, after a retrigger set its gap.
    void finishTick (bool gateOn) noexcept;

    int32_t nextArpNote() noexcept;
    void recordStep (int32_t played) noexcept;
    void refreshCoefficients (float sampleRate) noexcept;

    // Octaves added to the notes of the take being recorded (see recordStep).
    int32_t recordLift = 0;

    // Coefficients that depend only on settings and the rate, recomputed when one of them moves.
    float coefRate = -1.0f;
    float coefPortamento = -1.0f;
    float coefRise = -1.0f;
    float coefFall = -1.0f;
    float portaCoef = 1.0f;
    float riseCoef = 1.0f;
    float fallCoef = 1.0f;

    // From prepareTicks().
    bool useHostClock = false;
    int32_t clockLimit = 0; // ticks the clock jack rules after an edge
    int32_t stepsPerBeat = 4;
    double clockStep = 0.0;    // internal clock phase per tick
    int32_t halfStepTicks = 0; // gate length of a step
    int32_t gapTicks = 0;      // gap before a retriggered gate
    float vibratoStep = 0.0f;
};

// Keyboard mode takes no steps, so its tick is the clock, the glide and the gates; only a change of
// ARP HOLD (which rebuilds the arpeggio) needs the full tick.
VANTOR_ALWAYS_INLINE void TouchKeyboard::tickPrepared (float clockIn, float resetIn,
                                                       double beatPosition) noexcept
{
    if (mode != keyboardMode || prevArpHold != arpHold)
    {
        tickFull (clockIn, resetIn, beatPosition);
        return;
    }

    advanceClock (clockIn, beatPosition);
    takeReset (resetIn);
    gateTimer = std::max (gateTimer - 1, 0);
    glide();

    if (triggered && !legato)
        gapTimer = gapTicks;
    finishTick (!held.empty());
}

// The clock jack rules for two seconds after its last edge. Returns whether a step falls on this tick.
VANTOR_ALWAYS_INLINE bool TouchKeyboard::advanceClock (float clockIn, double beatPosition) noexcept
{
    bool step = false;
    const bool clockHigh = clockIn > 1.5f;
    if (clockHigh && !prevClock)
    {
        step = true;
        ticksSinceClock = 0;
    }
    prevClock = clockHigh;
    const int32_t limit = clockLimit;
    if (ticksSinceClock < limit)
        ++ticksSinceClock;

    if (ticksSinceClock >= limit)
    {
        if (useHostClock)
        {
            // A position the host garbled (NaN, infinite, absurdly far) makes no step and leaves
            // the last step number alone, so the clock picks up again with the next good position.
            const double position = static_cast<double> (stepsPerBeat) * beatPosition;
            if (std::isfinite (position) && std::abs (position) < 4.0e18)
            {
                const auto s = static_cast<int64_t> (std::floor (position));
                if (s != lastHostStep)
                {
                    step = lastHostStep >= 0;
                    lastHostStep = s;
                }
            }
            internalClockRan = false;
        }
        else
        {
            clockPhase += clockStep;
            if (clockPhase >= 1.0)
            {
                clockPhase -= std::floor (clockPhase);
                step = true;
            }
            if (!std::isfinite (clockPhase))
                clockPhase = 0.0;
            internalClockRan = true;
        }
    }
    return step;
}

VANTOR_ALWAYS_INLINE void TouchKeyboard::takeReset (float resetIn) noexcept
{
    const bool resetHigh = resetIn > 1.5f;
    if (resetHigh && !prevReset)
    {
        // Ping-pong restarts upward too, so the next step really is the first of the cycle.
        arpIndex = -1;
        pingDirection = 1;
        seqIndex = -1;
    }
    prevReset = resetHigh;
}

// Pitch with portamento and vibrato.
VANTOR_ALWAYS_INLINE void TouchKeyboard::glide() noexcept
{
    const float target = static_cast<float> (note + 12 * (octave - 2)) * 0.083333336f;
    pitch += (target - pitch) * portaCoef;

    vibratoPhase += vibratoStep;
    if (vibratoPhase >= 1.0f)
        vibratoPhase -= 1.0f;
    // Without depth the sine would only add zero.
    const float vibrato =
        vibratoDepth != 0.0f ? std::sin (6.2831855f * vibratoPhase) * vibratoDepth * 0.08f : 0.0f;
    vOct = vibrato + pitch + bend;
}

VANTOR_ALWAYS_INLINE void TouchKeyboard::finishTick (bool gateOn) noexcept
{
    constexpr float kGateVolts = 10.0f;

    triggered = false;
    if (gapTimer > 0)
    {
        --gapTimer;
        gateOn = false;
    }
    gateLeft = gateOn ? kGateVolts : 0.0f;

    bool anyRight = false;
    for (const auto& h : held)
        anyRight = anyRight || h.rightHalf;
    gateRight = anyRight ? kGateVolts : 0.0f;

    const bool gateRose = gateOn && !prevGate;
    float pressureTarget = 0.0f;
    switch (pressureMode)
    {
        case pressureFollow: pressureTarget = gateOn ? pressure : 0.0f; break;
        case pressureAsr: pressureTarget = gateOn ? 1.0f : 0.0f; break;
        case pressureAd:
            // The fall follows the peak at once, even while the gate is held.
            if (gateRose)
                envStage = true;
            pressureTarget = envStage ? 1.0f : 0.0f;
            if (pressureOut > 0.98f)
                envStage = false;
            break;
        case pressureLoop:
            if (gateOn)
            {
                if (pressureOut > 0.98f)
                    envStage = false;
                else if (pressureOut < 0.02f)
                    envStage = true;
                pressureTarget = envStage ? 1.0f : 0.0f;
            }
            break;
        default:
            if (gateRose)
            {
                rng = xorshift32 (rng);
                randomLevel = static_cast<float> (rng >> 8) * 5.9604645e-8f;
            }
            pressureTarget = gateOn ? randomLevel : 0.0f;
            break;
    }
    prevGate = gateOn;
    pressureOut += (pressureTarget - pressureOut) * (pressureTarget > pressureOut ? riseCoef : fallCoef);
}

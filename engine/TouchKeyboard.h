#pragma once

#include <array>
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
    void tickPrepared (float clockIn, float resetIn, double beatPosition) noexcept;

private:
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

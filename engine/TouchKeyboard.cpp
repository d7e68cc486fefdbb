/*
 * Turns key events and clock input into the note, pitch and gates of each tick. Note events edit
 * held, the keys that are down, and arpNotes, the arpeggio's own list, which outlives the keys
 * while arpHold is set. prepareTicks derives tick counts and coefficients that the ticks read, so
 * it has to run before them and again after a setting, tempo or rate changes. A full tick goes
 * clock, reset, step, glide, gates; triggered carries a retrigger as far as finishTick, which
 * clears it.
 */
#include "TouchKeyboard.h"

#include "DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kFallbackTempo = 120.0f;
constexpr double kMaxTicks = 1.0e9;

// Tick counts from time arithmetic: NaN, negative and huge values never reach the int conversion.
int32_t tickCount (double ticks) noexcept
{
    // Negated so that NaN, which fails the comparison, also gives 0.
    if (!(ticks > 0.0))
        return 0;
    return static_cast<int32_t> (std::min (ticks, kMaxTicks));
}

float usableTempo (float tempo) noexcept
{
    return std::isfinite (tempo) ? tempo : kFallbackTempo;
}
} // namespace

void TouchKeyboard::noteOn (int newNote, float notePressure, bool rightHalf) noexcept
{
    // A repeated note moves to the end, so held.back() is the newest key and no note is listed
    // twice.
    held.removeIf ([newNote] (const HeldNote& h) { return h.note == newNote; });
    held.push_back ({ newNote, notePressure, rightHalf });

    if (std::find (arpNotes.begin(), arpNotes.end(), newNote) == arpNotes.end())
        arpNotes.push_back (newNote);

    // With hold on, the first key after a full release starts a new chord: C and E released, then
    // G, leaves G alone.
    if (arpHold && allReleased)
    {
        arpNotes.clear();
        arpNotes.push_back (newNote);
        allReleased = false;
    }

    if (seqRecord && seqCount >= 0 && seqCount < kSequenceSlots)
        recordStep (newNote);

    pressure = notePressure;

    if (mode == keyboardMode)
    {
        note = newNote;
        triggered = true;
    }
    else if (held.size() == 1 && internalClockRan)
    {
        // At 48 kHz, 120 BPM and 4 steps per beat the phase gains 1/6000 per tick, so the step
        // comes after about 6 ticks.
        clockPhase = 0.999; // the first step comes almost at once, not a whole step later
    }
}

void TouchKeyboard::recordStep (int32_t played) noexcept
{
    // Negative steps are rests in stored sequences. A note below C3 lifts the whole take by whole
    // octaves instead, so it still sounds and the intervals to the first step (the transpose
    // reference) stay as played.
    if (seqCount == 0)
        recordLift = 0;
    const auto raise = [] (int64_t value, int64_t by)
    { return static_cast<int32_t> (std::min<int64_t> (value + by, INT32_MAX)); };

    int32_t recorded = raise (played, recordLift);
    if (recorded < 0)
    {
        // Fewest whole octaves that reach 0 or more: -5 gives 16 / 12 = 1 octave and becomes 7,
        // -13 gives 2 and becomes 11.
        const int64_t extra = 12 * ((11 - static_cast<int64_t> (recorded)) / 12);
        for (int i = 0; i < seqCount; ++i)
            if (seqSteps[static_cast<std::size_t> (i)] >= 0)
                seqSteps[static_cast<std::size_t> (i)] =
                    raise (seqSteps[static_cast<std::size_t> (i)], extra);
        // Later notes of the take get the same lift when they are recorded.
        recordLift = raise (recordLift, extra);
        recorded = raise (recorded, extra);
    }
    seqSteps[static_cast<std::size_t> (seqCount)] = recorded;
    ++seqCount;
}

void TouchKeyboard::noteOff (int releasedNote) noexcept
{
    const int removed = held.removeIf ([releasedNote] (const HeldNote& h) { return h.note == releasedNote; });
    if (!arpHold)
        arpNotes.removeIf ([releasedNote] (int32_t n) { return n == releasedNote; });

    // A release of a key that is not down (a drone-key note, a doubled note-off) leaves the
    // sounding note and its gate alone.
    if (removed == 0)
        return;

    if (!held.empty())
    {
        if (mode == keyboardMode)
        {
            note = held.back().note;
            triggered = !legato;
        }
    }
    else
    {
        allReleased = true;
    }
}

void TouchKeyboard::releaseAll() noexcept
{
    held.clear();
    arpNotes.clear();
}

void TouchKeyboard::setRecording (bool on) noexcept
{
    // Only the change from off to on clears, so repeating true keeps the take.
    if (on && !seqRecord)
    {
        seqCount = 0;
        seqSteps.fill (-1);
    }
    seqRecord = on;
}

void TouchKeyboard::loadSequence (const std::array<int32_t, kSequenceSlots>& steps, int count) noexcept
{
    seqSteps = steps;
    seqCount = clampValue (count, 0, kSequenceSlots);
}

void TouchKeyboard::refreshCoefficients (float sampleRate) noexcept
{
    if (sampleRate == coefRate && portamento == coefPortamento && rise == coefRise && fall == coefFall)
        return;

    coefRate = sampleRate;
    coefPortamento = portamento;
    coefRise = rise;
    coefFall = fall;
    // Portamento up to 1.2 s; rise and fall from 2 ms to about 3 s.
    portaCoef = portamento == 0.0f ? 1.0f : onePoleCoefficient (portamento * portamento * 1.2f, sampleRate);
    riseCoef = onePoleCoefficient (rise * rise * 3.0f + 0.002f, sampleRate);
    fallCoef = onePoleCoefficient (fall * fall * 3.0f + 0.002f, sampleRate);
}

void TouchKeyboard::tick (float clockIn, float resetIn, double beatPosition, bool hostClock, float hostBpm,
                          float sampleRate) noexcept
{
    prepareTicks (hostClock, hostBpm, sampleRate);
    tickPrepared (clockIn, resetIn, beatPosition);
}

void TouchKeyboard::prepareTicks (bool hostClock, float hostBpm, float sampleRate) noexcept
{
    useHostClock = hostClock;
    // The host tempo is kept at 1 or more because it divides below.
    const float tempo = hostClock ? std::max (usableTempo (hostBpm), 1.0f) : usableTempo (bpm);
    clockLimit = tickCount (2.0 * static_cast<double> (sampleRate));
    stepsPerBeat = 1 << clampValue (clockDivision, 0, 3);
    // At 48 kHz, 120 BPM and 4 steps per beat this is 1/6000 per tick, and halfStepTicks comes to
    // 3000.
    clockStep = static_cast<double> (stepsPerBeat) / static_cast<double> (sampleRate) *
                static_cast<double> (tempo) / 60.0;
    // Gates last half a step at the tempo, also when the clock jack drives the steps.
    halfStepTicks = tickCount (static_cast<double> (sampleRate) * 30.0 / static_cast<double> (tempo) *
                               (1.0 / static_cast<double> (stepsPerBeat)));
    gapTicks = tickCount (static_cast<double> (sampleRate) * 0.002);
    vibratoStep = (vibratoSpeed * 9.0f + 0.5f) / sampleRate;
    refreshCoefficients (sampleRate);
}

VANTOR_HOT_PATH void TouchKeyboard::tickFull (float clockIn, float resetIn, double beatPosition) noexcept
{
    // Turning hold off drops the latched notes and keeps the keys still down, oldest first.
    if (prevArpHold && !arpHold)
    {
        arpNotes.clear();
        for (const auto& h : held)
            if (std::find (arpNotes.begin(), arpNotes.end(), h.note) == arpNotes.end())
                arpNotes.push_back (h.note);
        if (held.empty())
            allReleased = true;
    }
    prevArpHold = arpHold;

    const bool step = advanceClock (clockIn, beatPosition);
    // Reset follows the clock but precedes the step, so a reset on a clock edge makes that step
    // the first.
    takeReset (resetIn);

    gateTimer = std::max (gateTimer - 1, 0);

    const bool active = !held.empty() || (arpHold && !arpNotes.empty());

    if (step)
    {
        if (mode == arpeggiatorMode)
        {
            if (active)
            {
                note = nextArpNote();
                triggered = true;
                gateTimer = halfStepTicks;
            }
        }
        else if (mode == sequencerMode)
        {
            if (seqCount > 0 && (active || !seqRecord))
            {
                // Plays at least 2 steps but no more than are stored: length 16 with 5 stored
                // wraps at 5, a single one at 1.
                const int32_t wrap =
                    clampValue (std::min (std::max (seqLength, 2), seqCount), 1, kSequenceSlots);
                seqIndex = (seqIndex + 1) % wrap;
                if (seqIndex < 0)
                    seqIndex += wrap;
                const int32_t s = seqSteps[static_cast<std::size_t> (seqIndex)];
                // The newest key sets the pitch of the first step: steps 3 and 5 with key 10 held
                // play 10 and 12.
                const int32_t transpose = held.empty() ? 0 : held.back().note - seqSteps[0];
                if (s >= 0)
                {
                    triggered = true;
                    note = transpose + s;
                    gateTimer = halfStepTicks;
                }
            }
        }
    }

    glide();

    // Letting go of the last key closes a step's gate early, unless hold keeps the arpeggio
    // active.
    bool gateOn = mode == keyboardMode ? !held.empty() : (gateTimer > 0 && active);

    if (triggered && mode == keyboardMode && !legato)
        gapTimer = gapTicks;
    finishTick (gateOn);
}

int32_t TouchKeyboard::nextArpNote() noexcept
{
    if (arpNotes.empty())
        return note;

    // Sorts a copy, since arpNotes has to keep the order of playing for arpOrder.
    arpWork = arpNotes;
    if (arpDirection != arpOrder)
        std::sort (arpWork.begin(), arpWork.end());
    const int32_t n = arpWork.size();

    int32_t i = 0;
    switch (arpDirection)
    {
        case arpBackward: i = (arpIndex < 1 ? n : arpIndex) - 1; break;
        case arpPingPong:
            if (n == 1)
            {
                i = 0;
            }
            else
            {
                // The end notes are not repeated.
                i = arpIndex + pingDirection;
                // Three notes run 0, 1, 2, 1, 0, 1; a single note is handled apart because n - 2
                // would be -1.
                if (i >= n)
                {
                    i = n - 2;
                    pingDirection = -1;
                }
                else if (i < 0)
                {
                    i = 1;
                    pingDirection = 1;
                }
            }
            break;
        case arpRandom:
            rng = xorshift32 (rng);
            // The top 24 bits fit a float exactly and become a fraction below 1, so half scale
            // with 4 notes picks index 2.
            i = static_cast<int32_t> (static_cast<float> (rng >> 8) * static_cast<float> (n) *
                                      5.9604645e-8f) %
                n;
            break;
        default: i = (arpIndex + 1) % n; break;
    }

    arpIndex = i;
    // arpIndex can be left over from a longer list: going backward from 6 with 3 notes gives 5,
    // which plays the last note.
    return arpWork[clampValue (i, 0, n - 1)];
}

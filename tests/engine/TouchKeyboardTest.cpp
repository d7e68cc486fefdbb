/*
 * Drives the keyboard one sample tick at a time and compares its pitch, gate and pressure outputs
 * with values worked out by hand, after a few direct checks of the scale table and plate mapping.
 * Most cases set fields on a fresh Rig, send note events, then call its helpers, which advance the
 * clock and report when the main gate rises, which note sounds and how long the gate lasts. The
 * Rig carries gate state from one helper to the next, so the order of helper calls is part of each
 * test. The last two tests instead run two keyboards side by side and demand bit-equal outputs
 * from two ways of ticking.
 */
#include "TouchKeyboard.h"
#include "KeyboardScales.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Many tick counts below are literals that assume this rate: 96 ticks are 2 ms, 2400 are 50 ms,
// 24000 are one beat at 120 BPM. Changing the rate means recalculating them.
constexpr float kRate = 48000.0f;
// 120 BPM at 48 kHz: one sixteenth is 6000 ticks.
constexpr int kSixteenth = 6000;

// A keyboard with its tick inputs, watching the main gate.
struct Rig
{
    TouchKeyboard kb;
    float rate = kRate;
    // Host position in quarter notes. It moves by ppqPerTick after a tick, and with the default of
    // 0 it stands still, so a test can freeze the host or jump it by assigning here.
    double ppq = 0.0;
    double ppqPerTick = 0.0;
    bool host = false;
    float hostBpm = 120.0f;
    float clock = 0.0f;
    float reset = 0.0f;
    // Kept between helper calls, so a gate that is already open when a helper starts is not
    // reported as a rise.
    bool lastGate = false;
    long ticks = 0;

    explicit Rig (int mode = TouchKeyboard::keyboardMode) { kb.mode = mode; }

    // One tick; true when the main gate rose in it.
    bool tick()
    {
        // The keyboard sees the position before it is advanced, so a value assigned to ppq is
        // exactly what the next tick receives.
        kb.tick (clock, reset, ppq, host, hostBpm, rate);
        ppq += ppqPerTick;
        ++ticks;
        const bool gate = kb.gateLeft > 0.0f;
        // A rise needs a low tick before it. A change of note under a gate that stays high goes
        // unnoticed here, which is why such tests look at the sounding note instead.
        const bool rose = gate && !lastGate;
        lastGate = gate;
        return rose;
    }

    void run (long n)
    {
        for (long i = 0; i < n; ++i)
            tick();
    }

    // Inverts the pitch formula: volts times 12 gives semitones, and the octave setting is taken
    // out with 2 as its zero point. With octave 3 and 2.0 V this is 24 - 12 = 12. Rounding hides
    // small float errors, but in the middle of a glide it would name a note in between.
    int sounding() const { return static_cast<int> (std::lround (kb.vOct * 12.0f)) - 12 * (kb.octave - 2); }

    // The notes that start with the next `count` rises of the main gate.
    std::vector<int> notesAtGateRises (int count, long maxTicks = 2000000)
    {
        std::vector<int> notes;
        // The tick limit ends the search when the gate stops rising, so a failing keyboard yields
        // a short list and not an endless loop. Callers compare the whole list or check its size.
        for (long i = 0; i < maxTicks && static_cast<int> (notes.size()) < count; ++i)
            if (tick())
                notes.push_back (sounding());
        return notes;
    }

    // Ticks of the next `count` gate rises, counted from now.
    std::vector<long> riseTimes (int count, long maxTicks = 2000000)
    {
        // Times are zero-based: a rise in the very first tick is 0, so the ticks spent up to and
        // including a rise are its value plus one. Differences between entries are true step
        // lengths.
        std::vector<long> times;
        for (long i = 0; i < maxTicks && static_cast<int> (times.size()) < count; ++i)
            if (tick())
                times.push_back (i);
        return times;
    }

    // Ticks until the main gate falls (or maxTicks).
    long gateLength (long maxTicks = 2000000)
    {
        long n = 0;
        // Must be called while the gate is high, normally straight after a helper that stopped on
        // a rise; with a low gate it returns 0. The rising tick was counted by nobody and the
        // first low tick is counted here, so the two cancel and n is the number of high ticks.
        while (n < maxTicks && lastGate)
        {
            tick();
            ++n;
        }
        return n;
    }

    void tap (int note, bool rightHalf = false)
    {
        // Press and release happen with no tick in between, so a recorded step has to be taken
        // from the press itself.
        kb.noteOn (note, 0.8f, rightHalf);
        kb.noteOff (note);
    }
};

// The blank after each number keeps different lists apart: { 1, 2 } becomes "1 2 " while { 12 }
// becomes "12 ".
std::string join (const std::vector<int>& v)
{
    std::ostringstream s;
    for (int x : v)
        s << x << ' ';
    return s.str();
}
} // namespace

TEST (KeyboardScales, RowsFollowTheScaleChoices)
{
    // Fixes both the names and their order. The row number is what selects a scale, so swapping
    // two rows would change the sound of a stored choice even if both names survived.
    const std::string choices =
        "Semitones|Ionian|Dorian|Phrygian|Lydian|Mixolydian|Aeolian|Locrian|Blues major|"
        "Blues minor|Pentatonic major|Pentatonic minor|Folk|Japanese|Gamelan|Gypsy|Arabian|"
        "Flamenco|Whole tone";
    std::vector<std::string> names;
    std::istringstream in (choices);
    for (std::string name; std::getline (in, name, '|');)
        names.push_back (name);

    const auto& table = scaleTable();
    // Has to stop the test on a mismatch, because the loop uses the row number to index names and
    // counts as well.
    ASSERT_EQ (table.size(), names.size());
    const int counts[] = { 12, 7, 7, 7, 7, 7, 7, 7, 6, 6, 5, 5, 8, 5, 5, 7, 7, 7, 6 };
    for (size_t r = 0; r < table.size(); ++r)
    {
        EXPECT_EQ (table[r].name, names[r]);
        const auto& steps = table[r].intervals;
        ASSERT_EQ (static_cast<int> (steps.size()), counts[r]) << names[r];
        // Starting at 0, strictly climbing and staying below 12 together mean that a plate past
        // the last step can go on with the first step an octave higher without repeating or going
        // back.
        EXPECT_EQ (steps[0], 0) << names[r];
        for (size_t i = 1; i < steps.size(); ++i)
            EXPECT_LT (steps[i - 1], steps[i]) << names[r];
        EXPECT_LT (steps[steps.size() - 1], 12) << names[r];
    }

    // The seven church modes are rotations of Ionian.
    const auto& ionian = table[1].intervals;
    for (size_t mode = 0; mode < 7; ++mode)
        for (size_t i = 0; i < 7; ++i)
        {
            // Adding 12 before the remainder keeps the dividend positive after the scale has
            // wrapped, since % in C++ keeps the sign. For Dorian (mode 1), step 6 reads Ionian
            // step 0: (0 - 2 + 12) % 12 = 10.
            const int expected = (ionian[(i + mode) % 7] - ionian[mode] + 12) % 12;
            EXPECT_EQ (table[1 + mode].intervals[i], expected) << table[1 + mode].name << " step " << i;
        }

    const std::vector<int> japanese (table[13].intervals.begin(), table[13].intervals.end());
    EXPECT_EQ (japanese, (std::vector<int>{ 0, 1, 5, 7, 8 }));
    const std::vector<int> gypsy (table[15].intervals.begin(), table[15].intervals.end());
    EXPECT_EQ (gypsy, (std::vector<int>{ 0, 2, 3, 6, 7, 8, 11 }));
}

TEST (KeyboardScales, PlatesWalkUpTheScaleFromTheRoot)
{
    struct Case
    {
        int scale, root, plate, note;
    };
    // A note is the root, plus the scale step, plus 12 for each full pass through the scale. Scale
    // 10 has five steps, so plate 7 is one pass and step 2: 2 + 4 + 12 = 18. Scale 13 at plate 11
    // is two passes and step 1: 11 + 1 + 24 = 36. The last row covers bad input: scale 99 gives
    // the last scale's note, scale -3 the first scale's, and plate -1 gives -1.
    const Case cases[] = {
        { 0, 0, 0, 0 },   { 0, 0, 11, 11 },  { 0, 3, 5, 8 },     { 1, 0, 6, 11 },  { 1, 0, 7, 12 },
        { 1, 0, 11, 19 }, { 10, 2, 7, 18 },  { 13, 11, 11, 36 }, { 18, 0, 6, 12 }, { 18, 5, 11, 27 },
        { 99, 0, 6, 12 }, { -3, 0, 11, 11 }, { 1, 0, -1, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (plateNote (c.scale, c.root, c.plate), c.note)
            << "scale " << c.scale << " root " << c.root << " plate " << c.plate;
}

TEST (KeyboardScales, TableIsReadyWithoutTouchingTheHeap)
{
    // Opened before this test first touches the table, so a table built on the heap at first use
    // would show up in the count when the test runs by itself.
    vantor::test::AllocationScope scope;
    int sum = 0;
    for (int s = 0; s < kNumScales; ++s)
        for (int p = 0; p < 12; ++p)
            sum += plateNote (s, 0, p);
    EXPECT_GT (sum, 0);
    EXPECT_EQ (scaleTable()[0].intervals.size(), 12u);
    EXPECT_EQ (scope.count(), 0u);
}

TEST (TouchKeyboard, PitchFollowsNoteOctaveAndBend)
{
    struct Case
    {
        int note, octave;
        float bend, volts;
    };
    // Expected volts are note / 12 + (octave - 2) + bend. The last case gives 1 + 1 - 0.5 = 1.5,
    // and negative notes go below 0 V in the same way.
    const Case cases[] = { { 0, 2, 0.0f, 0.0f },   { 12, 2, 0.0f, 1.0f },   { 0, 6, 0.0f, 4.0f },
                           { 0, 0, 0.0f, -2.0f },  { -12, 2, 0.0f, -1.0f }, { 7, 2, 0.0f, 7.0f / 12.0f },
                           { 0, 2, 0.25f, 0.25f }, { 12, 3, -0.5f, 1.5f } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.kb.octave = c.octave;
        rig.kb.bend = c.bend;
        rig.kb.noteOn (c.note, 1.0f, false);
        // Two ticks are enough because the default portamento setting leaves no audible glide to
        // wait for.
        rig.run (2);
        EXPECT_NEAR (rig.kb.vOct, c.volts, 1.0e-5f) << "note " << c.note << " octave " << c.octave;
    }
}

TEST (TouchKeyboard, KeyboardModeFallsBackToTheEarlierNote)
{
    struct Case
    {
        bool legato;
        long gapTicks;
    };
    // Without legato, going back to the earlier note closes the gate for 96 ticks, which is 2 ms
    // at 48 kHz, so that whatever follows the gate sees a new start. With legato the gate must not
    // drop for even one tick.
    for (const auto c : { Case{ false, 96 }, Case{ true, 0 } })
    {
        Rig rig;
        rig.kb.legato = c.legato;
        rig.kb.noteOn (0, 1.0f, false);
        rig.run (500);
        rig.kb.noteOn (7, 1.0f, false);
        rig.run (500);
        EXPECT_EQ (rig.sounding(), 7);
        EXPECT_EQ (rig.kb.gateLeft, 10.0f);

        // Key 0 is still down, so releasing the newer key hands the pitch back to it and does not
        // end the sound.
        rig.kb.noteOff (7);
        long low = 0;
        for (int i = 0; i < 1000; ++i)
        {
            rig.tick();
            // Low ticks are counted one by one because the gap is long over when the 1000 ticks
            // end; the final gate value alone could not tell the two cases apart.
            low += rig.kb.gateLeft == 0.0f ? 1 : 0;
        }
        EXPECT_EQ (rig.sounding(), 0) << "legato " << c.legato;
        EXPECT_EQ (low, c.gapTicks) << "legato " << c.legato;
        EXPECT_EQ (rig.kb.gateLeft, 10.0f);

        rig.kb.noteOff (0);
        rig.run (10);
        EXPECT_EQ (rig.kb.gateLeft, 0.0f);
        EXPECT_EQ (rig.sounding(), 0) << "the pitch stays on the last note";
    }
}

TEST (TouchKeyboard, NoteOffForAKeyThatIsNotDownChangesNothing)
{
    struct Case
    {
        const char* what;
        int stray;
    };
    // Key 4 is pressed and released in the setup below, while -24 and 9 never go down. Key 2 stays
    // held throughout and is the one that must go on sounding.
    const Case cases[] = { { "drone-key note", -24 }, { "never pressed", 9 }, { "already released", 4 } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.kb.noteOn (4, 1.0f, false);
        rig.kb.noteOn (2, 1.0f, false);
        rig.kb.noteOff (4);
        rig.run (500);
        ASSERT_EQ (rig.sounding(), 2);

        rig.kb.noteOff (c.stray);
        for (int i = 0; i < 500; ++i)
        {
            rig.tick();
            // Checked in every tick: a wrongly started retrigger gap lasts 96 ticks and would have
            // closed again before the 500 are up.
            ASSERT_EQ (rig.kb.gateLeft, 10.0f) << c.what << " cut the gate at tick " << i;
        }
        EXPECT_EQ (rig.sounding(), 2) << c.what;
        EXPECT_EQ (rig.kb.held.size(), 1) << c.what;
    }
}

TEST (TouchKeyboard, InternalClockStepsAtTheDivisionWithHalfStepGates)
{
    struct Case
    {
        int division;
        float bpm;
        long step;
    };
    // Division 0 is a step per quarter note, and each higher one halves it: at 60 BPM a beat is
    // 48000 ticks, so division 2 gives 48000 / 4 = 12000. Divisions outside 0 to 3 act like the
    // nearest end, hence 7 steps like 3 and -2 like 0.
    const Case cases[] = { { 0, 120.0f, 24000 }, { 1, 120.0f, 12000 }, { 2, 120.0f, 6000 },
                           { 3, 120.0f, 3000 },  { 7, 120.0f, 3000 },  { -2, 120.0f, 24000 },
                           { 2, 60.0f, 12000 },  { 2, 300.0f, 2400 } };
    for (const auto& c : cases)
    {
        Rig rig (TouchKeyboard::arpeggiatorMode);
        rig.kb.clockDivision = c.division;
        rig.kb.bpm = c.bpm;
        // Idle ticks before the press show that the key does not have to wait for a free-running
        // clock. At division 0 the rest of such a step would be about 23000 ticks, while the check
        // below allows 25.
        rig.run (1000);
        rig.kb.noteOn (3, 1.0f, false);

        // The first step comes after 0.001 of a step, not a whole one.
        const auto first = rig.riseTimes (1);
        ASSERT_EQ (first.size(), 1u);
        EXPECT_LE (first[0], 1 + c.step / 1000) << "division " << c.division;
        // Relies on riseTimes having stopped in the tick where the gate rose. It also leaves the
        // gate low, so the next search begins with a fresh step.
        EXPECT_NEAR (rig.gateLength(), c.step / 2, 1) << "division " << c.division;

        const auto times = rig.riseTimes (4);
        ASSERT_EQ (times.size(), 4u);
        // The first entry is counted from the end of the previous gate, so it is not a step
        // length; differences from the second entry on are.
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR (times[i] - times[i - 1], c.step, 1) << "division " << c.division << " bpm " << c.bpm;
    }
}

TEST (TouchKeyboard, ArpeggiatorOrders)
{
    struct Case
    {
        int direction;
        std::vector<int> notes;
    };
    // Notes are pressed as 7, 0, 4. Forward and backward walk them by pitch, ping-pong turns round
    // without playing the end notes twice, and arpOrder keeps the order of the presses. The
    // unknown direction 9 plays like forward.
    const Case cases[] = {
        { TouchKeyboard::arpForward, { 0, 4, 7, 0, 4, 7, 0 } },
        { TouchKeyboard::arpBackward, { 7, 4, 0, 7, 4, 0, 7 } },
        { TouchKeyboard::arpPingPong, { 0, 4, 7, 4, 0, 4, 7 } },
        { TouchKeyboard::arpOrder, { 7, 0, 4, 7, 0, 4, 7 } },
        { 9, { 0, 4, 7, 0, 4, 7, 0 } },
    };
    for (const auto& c : cases)
    {
        Rig rig (TouchKeyboard::arpeggiatorMode);
        rig.kb.arpDirection = c.direction;
        for (int n : { 7, 0, 4 })
            rig.kb.noteOn (n, 1.0f, false);
        EXPECT_EQ (join (rig.notesAtGateRises (7)), join (c.notes)) << "direction " << c.direction;

        // A reset edge makes the next step the first of the cycle again.
        rig.notesAtGateRises (1);
        // Eight steps have been played by now. In forward order the eighth is 4 and 7 would come
        // next, so hearing 0 proves that the reset took effect.
        rig.reset = 5.0f;
        rig.tick();
        // Back to low after one tick, so the input is an edge and not a level held through the
        // following steps.
        rig.reset = 0.0f;
        EXPECT_EQ (rig.notesAtGateRises (1), std::vector<int>{ c.notes[0] }) << "direction " << c.direction;
    }
}

TEST (TouchKeyboard, RandomArpeggioDrawsFromTheHeldNotes)
{
    Rig rig (TouchKeyboard::arpeggiatorMode);
    rig.kb.arpDirection = TouchKeyboard::arpRandom;
    for (int n : { 7, 0, 4 })
        rig.kb.noteOn (n, 1.0f, false);

    const int sorted[] = { 0, 4, 7 };
    // A copy of the generator that the keyboard is expected to run, started from the same state
    // and advanced once per played note. One extra or missing draw in the keyboard would put the
    // two out of step and fail the comparison.
    uint32_t x = 0x2A;
    int seen[3] = {};
    for (int played : rig.notesAtGateRises (40))
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The top 24 bits are scaled to a fraction below 1 and then to an index from 0 to 2. The
        // first draw turns 0x2A into 0xAD4528, whose top bits are 44357; scaled by 3 this is about
        // 0.008, so index 0 and note 0.
        const int i = static_cast<int> (static_cast<float> (x >> 8) * 3.0f * 5.9604645e-8f) % 3;
        EXPECT_EQ (played, sorted[i]);
        ++seen[i];
    }
    for (int s : seen)
        EXPECT_GT (s, 3);
}

TEST (TouchKeyboard, ArpHoldLatchesTheChordUntilANewPress)
{
    Rig rig (TouchKeyboard::arpeggiatorMode);
    rig.kb.arpHold = true;
    rig.kb.noteOn (0, 1.0f, false);
    rig.kb.noteOn (4, 1.0f, false);
    // Both keys go up before the first tick, so the four notes below can come only from the
    // latched chord.
    rig.kb.noteOff (0);
    rig.kb.noteOff (4);
    EXPECT_EQ (join (rig.notesAtGateRises (4)), join ({ 0, 4, 0, 4 })) << "released chord keeps playing";

    // No key is down at this point, and that is the condition for a press to start a new chord.
    // The press of 9 further down finds 7 still held and therefore joins the chord.
    rig.kb.noteOn (7, 1.0f, false);
    EXPECT_EQ (join (rig.notesAtGateRises (3)), join ({ 7, 7, 7 })) << "the next press replaces the chord";

    rig.kb.noteOn (9, 1.0f, false);
    rig.kb.noteOff (9);
    // The list starts with 9 because the arpeggio goes on from its place in the cycle; adding a
    // note does not send it back to the lowest one.
    EXPECT_EQ (join (rig.notesAtGateRises (4)), join ({ 9, 7, 9, 7 })) << "latched while 7 is held";

    // Turning hold off drops 9, whose key is up, but not 7, whose key is still down.
    rig.kb.arpHold = false;
    EXPECT_EQ (join (rig.notesAtGateRises (3)), join ({ 7, 7, 7 })) << "hold off keeps only the held notes";

    rig.kb.noteOff (7);
    // Three steps leave ample time for a gate that was already open to end, since a gate lasts
    // half a step.
    rig.run (3 * kSixteenth);
    EXPECT_EQ (rig.kb.gateLeft, 0.0f);
}

TEST (TouchKeyboard, SequencerPlaysTheTakeTransposedByTheHeldNote)
{
    struct Case
    {
        int length, held;
        std::vector<int> notes;
    };
    // The loop is as long as the take or the length setting, whichever is shorter: length 16 with
    // three recorded steps repeats after three, and length 2 leaves out the 7. Held note 5 turns
    // the step 4 into 9.
    const Case cases[] = { { 16, 0, { 0, 4, 7, 0, 4, 7 } },
                           { 16, 5, { 5, 9, 12, 5, 9, 12 } },
                           { 2, 5, { 5, 9, 5, 9, 5, 9 } },
                           { 3, -3, { -3, 1, 4, -3, 1, 4 } } };
    for (const auto& c : cases)
    {
        Rig rig (TouchKeyboard::sequencerMode);
        rig.kb.setRecording (true);
        for (int n : { 0, 4, 7 })
            rig.tap (n);
        rig.kb.setRecording (false);
        ASSERT_EQ (rig.kb.seqCount, 3);

        rig.kb.seqLength = c.length;
        rig.kb.noteOn (c.held, 1.0f, false);
        EXPECT_EQ (join (rig.notesAtGateRises (6)), join (c.notes))
            << "length " << c.length << " held " << c.held;
    }

    // A negative step is a rest: no gate for that step.
    Rig rig (TouchKeyboard::sequencerMode);
    // The count of 3 makes the loop note, rest, note. From the first rise to the second is
    // therefore two steps, 12000 ticks, and from there back to the start is one.
    rig.kb.loadSequence ({ 0, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }, 3);
    rig.kb.noteOn (0, 1.0f, false);
    const auto times = rig.riseTimes (3);
    ASSERT_EQ (times.size(), 3u);
    EXPECT_NEAR (times[1] - times[0], 2 * kSixteenth, 1);
    EXPECT_NEAR (times[2] - times[1], kSixteenth, 1);
}

TEST (TouchKeyboard, RecordingClearsKeepsSixteenStepsAndWaitsForAKey)
{
    Rig rig (TouchKeyboard::sequencerMode);
    // Fills the sequence first, so that the clearing at the start of a recording can be seen.
    rig.kb.loadSequence ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }, 16);
    rig.kb.setRecording (true);
    EXPECT_EQ (rig.kb.seqCount, 0);
    for (int s : rig.kb.seqSteps)
        EXPECT_EQ (s, -1);

    // Twenty taps for sixteen places. Tap n lands in step n, so a late press that overwrote the
    // end or wrapped to the start would leave something other than 15 in the last step.
    for (int n = 0; n < 20; ++n)
        rig.tap (n);
    EXPECT_EQ (rig.kb.seqCount, 16);
    EXPECT_EQ (rig.kb.seqSteps[15], 15) << "presses after the 16th are not recorded";

    // While recording with no key down the sequencer stands still.
    const int index = rig.kb.seqIndex;
    rig.run (5 * kSixteenth);
    EXPECT_EQ (rig.kb.seqIndex, index);
    // The take is already full, so this press sets the sequencer moving without adding a step.
    rig.kb.noteOn (0, 1.0f, false);
    EXPECT_EQ (rig.notesAtGateRises (2).size(), 2u);
    rig.kb.noteOff (0);

    // Not recording: it runs on without a key, silently.
    rig.kb.setRecording (false);
    EXPECT_EQ (rig.kb.seqCount, 17 - 1) << "stopping keeps the take";
    const int before = rig.kb.seqIndex;
    bool gate = false;
    for (int i = 0; i < 3 * kSixteenth; ++i)
    {
        rig.tick();
        gate = gate || rig.kb.gateLeft > 0.0f;
    }
    // The index may have wrapped on the way. From 15 three steps lead to 2, and (2 - 15 + 16) % 16
    // is again 3.
    EXPECT_EQ ((rig.kb.seqIndex - before + 16) % 16, 3);
    EXPECT_FALSE (gate);
}

TEST (TouchKeyboard, NotesBelowC3RecordAsNotesAndKeepTheirIntervals)
{
    struct Case
    {
        std::vector<int> take;
        int held;
        std::vector<int> notes;
    };
    // MIDI notes under 48 arrive as negative notes.
    const Case cases[] = { { { -24, -20, -17 }, 5, { 5, 9, 12 } },
                           { { 0, -5, 7 }, 0, { 0, -5, 7 } },
                           { { -48 }, -48, { -48, -48, -48 } },
                           { { 3, -13, 10 }, 3, { 3, -13, 10 } } };
    for (const auto& c : cases)
    {
        Rig rig (TouchKeyboard::sequencerMode);
        rig.kb.setRecording (true);
        for (int n : c.take)
            rig.tap (n);
        rig.kb.setRecording (false);
        ASSERT_EQ (rig.kb.seqCount, static_cast<int> (c.take.size()));
        // A negative step means a rest, so notes below zero must be stored in some non-negative
        // form or they would fall silent.
        for (size_t i = 0; i < c.take.size(); ++i)
            EXPECT_GE (rig.kb.seqSteps[i], 0) << "step " << i << " became a rest";

        rig.kb.noteOn (c.held, 1.0f, false);
        EXPECT_EQ (join (rig.notesAtGateRises (3)), join (c.notes)) << "take " << join (c.take);
    }
}

TEST (TouchKeyboard, ClockJackTakesOverForTwoSecondsAfterItsLastEdge)
{
    struct Case
    {
        float high;
        bool takesOver;
    };
    // The two values near the limit pin down the trigger level: 1.5 V must not count as an edge
    // and 1.6 V must.
    for (const auto c : { Case{ 5.0f, true }, Case{ 1.6f, true }, Case{ 1.5f, false } })
    {
        Rig rig (TouchKeyboard::arpeggiatorMode);
        rig.kb.noteOn (0, 1.0f, false);
        // The first internal step comes almost at once and its gate lasts 3000 ticks, so after
        // 4000 the gate is low and the first external edge can show up as a rise.
        rig.run (4000); // one internal step and its gate

        // Three edges 20000 ticks apart: internal steps would come every 6000.
        std::vector<long> rises;
        // The extra tick puts the third edge, at index 40000, in the very last pass of the loop.
        // The quiet time measured below therefore starts right after it.
        const long span = 2 * 20000 + 1;
        for (long i = 0; i < span; ++i)
        {
            rig.clock = (i % 20000) < 100 ? c.high : 0.0f;
            if (rig.tick())
                rises.push_back (i);
        }
        rig.clock = 0.0f;
        if (c.takesOver)
        {
            EXPECT_EQ (rises, (std::vector<long>{ 0, 20000, 40000 })) << "clock " << c.high;
        }
        else
        {
            // With the pulses ignored, the internal clock goes on every 6000 ticks, which gives at
            // least six rises in 40001 ticks.
            EXPECT_GE (rises.size(), 6u) << "clock " << c.high;
            continue;
        }

        // Quiet for two seconds after the last edge, then the internal clock again.
        const auto after = rig.riseTimes (2, 200000);
        ASSERT_EQ (after.size(), 2u);
        // The plus one turns the zero-based time into ticks since the last edge.
        const long sinceEdge = after[0] + 1;
        EXPECT_GE (sinceEdge, 2 * static_cast<long> (kRate) - 1);
        // Once the two seconds are over the internal clock may still need up to a whole step
        // before it fires, so the upper limit allows one sixteenth more than the lower.
        EXPECT_LE (sinceEdge, 2 * static_cast<long> (kRate) + kSixteenth + 1);
        EXPECT_NEAR (after[1] - after[0], kSixteenth, 1);
    }
}

TEST (TouchKeyboard, HostClockStepsOnBeatPositions)
{
    Rig rig (TouchKeyboard::arpeggiatorMode);
    rig.host = true;
    rig.kb.clockDivision = 0; // a step per quarter note
    rig.ppq = 0.5;
    // Quarter notes per tick at 120 BPM, which is 1 / 24000. Starting from 0.5, beat 1 is half a
    // beat or 12000 ticks away.
    rig.ppqPerTick = 120.0 / 60.0 / kRate;
    rig.kb.noteOn (0, 1.0f, false);
    rig.kb.noteOn (5, 1.0f, false);

    // Beats 1, 2, 3 come 24000 ticks apart; the first position makes no step.
    const auto times = rig.riseTimes (3);
    ASSERT_EQ (times.size(), 3u);
    EXPECT_NEAR (times[0], 12000, 1);
    EXPECT_NEAR (times[1] - times[0], 24000, 1);
    EXPECT_NEAR (times[2] - times[1], 24000, 1);
    EXPECT_NEAR (rig.gateLength(), 12000, 1) << "half a step at the host tempo";

    // A jump back makes exactly one step.
    rig.ppq = 0.2;
    // Freezing the position after the jump rules out further beats, so a second rise within the
    // 100000 ticks could only be a false one. The search is expected to run into its limit with a
    // single entry.
    rig.ppqPerTick = 0.0;
    EXPECT_EQ (rig.riseTimes (2, 100000).size(), 1u);
}

TEST (TouchKeyboard, NonFiniteHostValuesNeverStallTheClock)
{
    // The two values of 1e300 in size are finite, so a plain test for NaN or infinity would let
    // them through, yet no integer step number can hold them.
    const double badPositions[] = { std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300 };
    for (double bad : badPositions)
    {
        Rig rig (TouchKeyboard::arpeggiatorMode);
        rig.host = true;
        rig.kb.clockDivision = 0;
        rig.kb.noteOn (0, 1.0f, false);
        rig.kb.noteOn (5, 1.0f, false);
        // Gives the keyboard a good position within beat 2 to remember before the bad one arrives.
        rig.ppq = 2.5;
        rig.run (10);

        rig.ppq = bad;
        // 30000 ticks are longer than a beat at 120 BPM, so a keyboard that quietly fell back to
        // its internal clock would produce a step here and fail.
        EXPECT_EQ (rig.riseTimes (1, 30000).size(), 0u) << bad;

        // A good position again: one step at once, the next on the following beat.
        rig.ppq = 3.5;
        rig.ppqPerTick = 120.0 / 60.0 / kRate;
        // Position 3.5 lies in a later beat than the remembered 2.5, so the step comes in this
        // very tick and does not wait for the next beat line.
        ASSERT_TRUE (rig.tick()) << bad;
        const int first = rig.sounding();
        // Starts at 1 for the tick just made. Notes 0 and 5 take turns, so a change of the
        // sounding note marks the next step, due half a beat later at position 4.
        long untilNext = 1;
        while (untilNext < 100000 && rig.sounding() == first)
        {
            rig.tick();
            ++untilNext;
        }
        EXPECT_NEAR (untilNext, 12000, 1) << bad;
    }

    // A tempo the host garbled: gates keep the length of the 120 BPM fallback.
    for (float badBpm : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Rig rig (TouchKeyboard::arpeggiatorMode);
        rig.host = true;
        rig.hostBpm = badBpm;
        rig.kb.clockDivision = 0;
        rig.ppq = 0.9;
        rig.ppqPerTick = 2.0e-5; // steps 50000 ticks apart
        rig.kb.noteOn (0, 1.0f, false);
        ASSERT_EQ (rig.riseTimes (1).size(), 1u);
        // Half of a 24000-tick beat at 120 BPM. The steps really come 50000 ticks apart, so a gate
        // derived from their spacing would be 25000 and could not pass by accident.
        EXPECT_EQ (rig.gateLength(), 12000) << badBpm;
    }

    // The internal tempo going non-finite for a while must not leave the clock phase stuck.
    Rig rig (TouchKeyboard::arpeggiatorMode);
    rig.kb.noteOn (0, 1.0f, false);
    rig.kb.bpm = std::numeric_limits<float>::quiet_NaN();
    rig.run (20000);
    rig.kb.bpm = 120.0f;
    // Three rises are taken and only the last gap is checked, because the first ones may still
    // carry the phase left over from the bad tempo.
    const auto times = rig.riseTimes (3);
    ASSERT_EQ (times.size(), 3u);
    EXPECT_NEAR (times[2] - times[1], kSixteenth, 1);
}

TEST (TouchKeyboard, ManyHeldNotesNeverTouchTheHeap)
{
    for (int mode :
         { TouchKeyboard::keyboardMode, TouchKeyboard::arpeggiatorMode, TouchKeyboard::sequencerMode })
    {
        Rig rig (mode);
        // Hold and recording are switched on so that the latched chord and the take are put under
        // load too, not just the list of held keys.
        rig.kb.arpHold = mode == TouchKeyboard::arpeggiatorMode;
        rig.kb.setRecording (mode == TouchKeyboard::sequencerMode);

        std::size_t allocations = 0;
        {
            vantor::test::AllocationScope scope;
            // 300 different keys go down and none comes up, so the note lists have to cope with
            // more presses than fingers could make and still stay within kNoteCapacity.
            for (int n = -100; n < 200; ++n)
            {
                rig.kb.noteOn (n, 0.5f, n > 50);
                rig.run (200);
            }
            for (int i = 0; i < 3 * kSixteenth; ++i)
                rig.tick();
            // Read while the scope is open and checked after it has closed, so that anything the
            // test library allocates does not count against the keyboard.
            allocations = scope.count();
        }
        EXPECT_EQ (allocations, 0u) << "mode " << mode;
        EXPECT_LE (rig.kb.held.size(), TouchKeyboard::kNoteCapacity);
        if (mode == TouchKeyboard::keyboardMode)
        {
            EXPECT_EQ (rig.sounding(), 199) << "the last press wins";
            EXPECT_EQ (rig.kb.gateLeft, 10.0f);
        }
        else
        {
            EXPECT_EQ (rig.notesAtGateRises (3).size(), 3u) << "mode " << mode;
        }

        {
            vantor::test::AllocationScope scope;
            // Releases every key that was pressed, including those that may no longer be in the
            // list; releaseAll then clears what is left, such as a latched chord.
            for (int n = -100; n < 200; ++n)
                rig.kb.noteOff (n);
            rig.kb.releaseAll();
            // Two steps outlast a gate of half a step, so the gates must be low by the end.
            for (int i = 0; i < 2 * kSixteenth; ++i)
                rig.tick();
            allocations = scope.count();
        }
        EXPECT_EQ (allocations, 0u) << "mode " << mode;
        EXPECT_TRUE (rig.kb.held.empty());
        EXPECT_EQ (rig.kb.gateLeft, 0.0f) << "mode " << mode;
        EXPECT_EQ (rig.kb.gateRight, 0.0f) << "mode " << mode;
    }
}

TEST (TouchKeyboard, PortamentoGlidesWithItsTimeConstant)
{
    struct Case
    {
        float portamento;
        double seconds;
    };
    // The listed times fit 1.2 s times the square of the setting: 0.5 squared is 0.25, which gives
    // 0.3 s.
    for (const auto c : { Case{ 0.0f, 0.0 }, Case{ 0.5f, 0.3 }, Case{ 1.0f, 1.2 } })
    {
        Rig rig;
        rig.kb.portamento = c.portamento;
        rig.kb.noteOn (0, 1.0f, false);
        // Ten seconds are more than eight time constants of the slowest glide, so the pitch has
        // settled at 0 V before the measured jump starts.
        rig.run (static_cast<long> (kRate * 10));
        ASSERT_NEAR (rig.kb.vOct, 0.0f, 1.0e-4f);

        rig.kb.noteOn (12, 1.0f, false);
        // With no glide the time is zero, but the new note still needs one tick to reach the
        // output.
        rig.run (std::max (1L, std::lround (c.seconds * kRate)));
        // After one time constant an exponential glide has covered 1 - 1/e of its way, about 0.632
        // of the one-volt jump.
        const float expected = c.seconds == 0.0 ? 1.0f : static_cast<float> (1.0 - std::exp (-1.0));
        EXPECT_NEAR (rig.kb.vOct, expected, 0.002f) << "portamento " << c.portamento;
    }
}

TEST (TouchKeyboard, VibratoSwingsUpToOneTwelfthOfAnOctave)
{
    struct Case
    {
        float depth, speed;
        double hz;
    };
    // The rates fit 0.5 + 9 * speed, so half speed gives 5 Hz. With depth 0 there is no swing to
    // cross zero, hence the expected rate of 0.
    for (const auto c : { Case{ 1.0f, 0.0f, 0.5 }, Case{ 1.0f, 1.0f, 9.5 }, Case{ 0.5f, 0.5f, 5.0 },
                          Case{ 0.0f, 1.0f, 0.0 } })
    {
        Rig rig;
        rig.kb.vibratoDepth = c.depth;
        rig.kb.vibratoSpeed = c.speed;
        rig.kb.noteOn (12, 1.0f, false);
        float lo = 10.0f, hi = -10.0f;
        int upCrossings = 0;
        float prev = 0.0f;
        // Four seconds contain two full swings even at 0.5 Hz, so both extremes are reached at the
        // slowest speed.
        for (int i = 0; i < 4 * static_cast<int> (kRate); ++i)
        {
            rig.tick();
            // Note 12 at the default octave sits at 1 V; taking that off leaves the vibrato alone.
            const float swing = rig.kb.vOct - 1.0f;
            lo = std::min (lo, swing);
            hi = std::max (hi, swing);
            upCrossings += (prev < 0.0f && swing >= 0.0f) ? 1 : 0;
            prev = swing;
        }
        EXPECT_NEAR (hi, 0.08f * c.depth, 1.0e-4f) << "depth " << c.depth;
        EXPECT_NEAR (lo, -0.08f * c.depth, 1.0e-4f) << "depth " << c.depth;
        EXPECT_NEAR (upCrossings, 4.0 * c.hz, 1.0) << "speed " << c.speed;
    }
}

TEST (TouchKeyboard, PressureModesShapeTheLevel)
{
    const float fastest = 0.0f; // 2 ms rise and fall
    struct Case
    {
        int mode;
        float afterPressMs, level; // level 50 ms after the press
    };

    // Pressure follows the note's pressure, ASR goes to 1, AD peaks and falls while held.
    for (const auto c :
         { Case{ TouchKeyboard::pressureFollow, 50.0f, 0.6f },
           Case{ TouchKeyboard::pressureAsr, 50.0f, 1.0f }, Case{ TouchKeyboard::pressureAd, 50.0f, 0.0f } })
    {
        Rig rig;
        rig.kb.pressureMode = c.mode;
        rig.kb.rise = fastest;
        rig.kb.fall = fastest;
        rig.kb.noteOn (0, 0.6f, false);
        float peak = 0.0f;
        // 48 ticks are one millisecond, so 50 ms are 2400 ticks, or 25 time constants of the
        // fastest setting.
        for (int i = 0; i < static_cast<int> (c.afterPressMs * 48.0f); ++i)
        {
            rig.tick();
            peak = std::max (peak, rig.kb.pressureOut);
        }
        EXPECT_NEAR (rig.kb.pressureOut, c.level, 1.0e-3f) << "mode " << c.mode;
        EXPECT_EQ (rig.kb.gateLeft, 10.0f);
        if (c.mode == TouchKeyboard::pressureAd)
        {
            // The level is back at 0 by now, so only the recorded peak shows that the attack ran
            // nearly to the top first.
            EXPECT_GT (peak, 0.98f);
        }
        rig.kb.noteOff (0);
        rig.run (2400);
        EXPECT_LT (rig.kb.pressureOut, 1.0e-3f) << "mode " << c.mode;
    }

    // Loop: swings between 0.02 and 0.98 while the gate is high.
    {
        Rig rig;
        rig.kb.pressureMode = TouchKeyboard::pressureLoop;
        rig.kb.rise = 0.1f;
        rig.kb.fall = 0.1f;
        rig.kb.noteOn (0, 1.0f, false);
        // Skips the first climb from zero, which would otherwise pull the recorded minimum below
        // the lower turning point. The level is still climbing after these 100 ms, so the
        // direction flag below starts as true.
        rig.run (4800);
        float lo = 1.0f, hi = 0.0f;
        int turns = 0;
        bool rising = true;
        float prev = rig.kb.pressureOut;
        for (int i = 0; i < 48000; ++i)
        {
            rig.tick();
            const float p = rig.kb.pressureOut;
            lo = std::min (lo, p);
            hi = std::max (hi, p);
            // Counts changes of direction. A level that settled somewhere would keep its extremes
            // within range for a while but would stop turning.
            if ((p > prev) != rising)
            {
                rising = p > prev;
                ++turns;
            }
            prev = p;
        }
        EXPECT_NEAR (lo, 0.02f, 0.005f);
        EXPECT_NEAR (hi, 0.98f, 0.005f);
        EXPECT_GT (turns, 5);
    }

    // Random: a new level for each new gate only.
    {
        Rig rig;
        rig.kb.pressureMode = TouchKeyboard::pressureRandom;
        rig.kb.rise = fastest;
        rig.kb.fall = fastest;
        // The same generator as in the random arpeggio, here advanced once per new gate. The first
        // draw gives 44357 * 5.96e-8, a level of about 0.0026.
        uint32_t x = 0x2A;
        for (int press = 0; press < 4; ++press)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const float level = static_cast<float> (x >> 8) * 5.9604645e-8f;
            rig.kb.noteOn (press, 1.0f, false);
            rig.run (2400);
            EXPECT_NEAR (rig.kb.pressureOut, level, 1.0e-3f) << "press " << press;
            rig.kb.legato = true; // another key without a new gate keeps the level
            rig.kb.noteOn (press + 12, 1.0f, false);
            rig.run (2400);
            EXPECT_NEAR (rig.kb.pressureOut, level, 1.0e-3f) << "press " << press;
            rig.kb.legato = false;
            // Closes the gate, so the next press opens a new one and takes the next draw. Legato
            // has to be off again by then, as in the first round.
            rig.kb.releaseAll();
            rig.run (2400);
        }
    }
}

TEST (TouchKeyboard, PressureRiseTimeFollowsTheRiseSetting)
{
    for (float rise : { 0.0f, 0.5f, 1.0f })
    {
        Rig rig;
        rig.kb.pressureMode = TouchKeyboard::pressureAsr;
        rig.kb.legato = true; // no retrigger gap before the gate opens
        rig.kb.rise = rise;
        rig.kb.noteOn (0, 1.0f, false);
        // The time constant is 3 s times the square of the setting, plus 2 ms. For 0.5 this is
        // 0.752 s or 36096 ticks, after which the level should be at about 0.632.
        const double seconds = rise * rise * 3.0 + 0.002;
        rig.run (std::lround (seconds * kRate));
        EXPECT_NEAR (rig.kb.pressureOut, 1.0 - std::exp (-1.0), 0.003) << "rise " << rise;
    }
}

TEST (TouchKeyboard, RightGateFollowsRightHalfKeysInEveryMode)
{
    for (int mode :
         { TouchKeyboard::keyboardMode, TouchKeyboard::arpeggiatorMode, TouchKeyboard::sequencerMode })
    {
        Rig rig (mode);
        rig.kb.noteOn (1, 1.0f, false);
        rig.run (10);
        EXPECT_EQ (rig.kb.gateRight, 0.0f) << "mode " << mode;
        // The right gate must be up within ten ticks, far less than a clock step, and it depends
        // on the held right-half keys and not on the steps the arpeggiator or sequencer plays.
        rig.kb.noteOn (14, 1.0f, true);
        rig.run (10);
        EXPECT_EQ (rig.kb.gateRight, 10.0f) << "mode " << mode;
        // Only the left key goes up here, so the right gate must stay as it is.
        rig.kb.noteOff (1);
        rig.run (10);
        EXPECT_EQ (rig.kb.gateRight, 10.0f) << "mode " << mode;
        rig.kb.noteOff (14);
        rig.run (10);
        EXPECT_EQ (rig.kb.gateRight, 0.0f) << "mode " << mode;
    }
}

// The engine works out the keyboard's clock steps and coefficients once per render and then ticks it;
// with the settings holding still that must match ticking with everything worked out each time, in
// every mode and with either clock.
TEST (TouchKeyboard, PreparedTicksMatchPlainTicks)
{
    for (int mode :
         { TouchKeyboard::keyboardMode, TouchKeyboard::arpeggiatorMode, TouchKeyboard::sequencerMode })
    {
        for (bool host : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (host ? ", host clock" : ""));
            TouchKeyboard plain, prepared;

            for (auto* kb : { &plain, &prepared })
            {
                kb->mode = mode;
                kb->portamento = 0.4f;
                kb->vibratoDepth = 0.3f;
                kb->pressureMode = TouchKeyboard::pressureLoop;
                kb->clockDivision = 3;
                kb->bpm = 97.0f;
                kb->setRecording (true);
                // The keys are pressed while recording and stay down, so one setup serves three
                // modes: a chord for the arpeggiator, and a take plus a held note for the
                // sequencer. Keys 5 and 9 count as right-half ones.
                for (int n : { 0, 5, 9 })
                    kb->noteOn (n, 0.6f, n > 4);
                kb->setRecording (false);
            }

            double ppq = 0.0;
            // 40 blocks of 256 are 10240 ticks. A division 3 step at 96 kHz is about 7423 ticks at
            // 97 BPM and 5413 at 133 BPM, so a step boundary falls inside the run with either
            // clock.
            for (int block = 0; block < 40; ++block)
            {
                prepared.prepareTicks (host, 133.0f, 96000.0f);

                for (int t = 0; t < 256; ++t)
                {
                    const float reset = block == 20 && t == 0 ? 5.0f : 0.0f;
                    plain.tick (0.0f, reset, ppq, host, 133.0f, 96000.0f);
                    prepared.tickPrepared (0.0f, reset, ppq);
                    ppq += 133.0 / 60.0 / 96000.0;

                    // Exact comparison on purpose: both ways must do the same arithmetic in the
                    // same order, and a tolerance would hide a slow drift.
                    ASSERT_EQ (prepared.vOct, plain.vOct) << block << "/" << t;
                    ASSERT_EQ (prepared.gateLeft, plain.gateLeft) << block << "/" << t;
                    ASSERT_EQ (prepared.gateRight, plain.gateRight) << block << "/" << t;
                    ASSERT_EQ (prepared.pressureOut, plain.pressureOut) << block << "/" << t;
                }
            }
        }
    }
}

// Keyboard mode takes a shortcut through the tick; it must leave every output and the state the later
// modes pick up (clock, arpeggio, envelope stage) exactly where the full tick leaves them.
TEST (TouchKeyboard, KeyboardModeShortcutMatchesTheFullTick)
{
    struct Case
    {
        const char* name;
        int pressureMode;
        bool legato;
        bool host;
    };
    const Case cases[] = {
        { "follow", TouchKeyboard::pressureFollow, false, false },
        { "asr legato", TouchKeyboard::pressureAsr, true, false },
        { "ad", TouchKeyboard::pressureAd, false, true },
        { "loop", TouchKeyboard::pressureLoop, false, false },
        { "random legato", TouchKeyboard::pressureRandom, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TouchKeyboard shortcut, full;
        for (auto* kb : { &shortcut, &full })
        {
            kb->pressureMode = c.pressureMode;
            kb->legato = c.legato;
            kb->portamento = 0.2f;
            kb->vibratoDepth = 0.5f;
            kb->rise = 0.05f;
            kb->fall = 0.05f;
        }

        double ppq = 0.0;
        for (int block = 0; block < 60; ++block)
        {
            // Presses, retriggers and releases, ARP HOLD flips and a turn through the arpeggiator.
            for (auto* kb : { &shortcut, &full })
            {
                // The script repeats every twelve blocks, five times in all. Hold flips once per
                // round, so neighbouring rounds run with opposite settings, and the single
                // arpeggiator block makes use of the state that keyboard mode left behind.
                switch (block % 12)
                {
                    case 1: kb->noteOn (3, 0.7f, false); break;
                    case 2: kb->noteOn (8, 0.4f, true); break;
                    case 3: kb->noteOff (8); break;
                    case 4: kb->noteOff (3); break;
                    case 5: kb->arpHold = !kb->arpHold; break;
                    case 7: kb->noteOn (-4, 0.9f, true); break;
                    case 8: kb->releaseAll(); break;
                    case 9: kb->mode = TouchKeyboard::arpeggiatorMode; break;
                    case 10: kb->mode = TouchKeyboard::keyboardMode; break;
                    default: break;
                }
                // Comes after the changes of this block, so both keyboards work from values
                // prepared for the current settings and mode.
                kb->prepareTicks (c.host, 140.0f, 96000.0f);
            }

            for (int t = 0; t < 400; ++t)
            {
                // Sends clock pulses in blocks 31 to 33 only, four edges per block, so the
                // takeover by the clock input and the quiet stretch after it are both compared.
                const float clock = block > 30 && block < 34 && t % 100 < 50 ? 5.0f : 0.0f;
                const float reset = t == 7 ? 5.0f : 0.0f;
                shortcut.tickPrepared (clock, reset, ppq);
                full.tickFull (clock, reset, ppq);
                ppq += 140.0 / 60.0 / 96000.0;

                ASSERT_EQ (shortcut.vOct, full.vOct) << block << "/" << t;
                ASSERT_EQ (shortcut.gateLeft, full.gateLeft) << block << "/" << t;
                ASSERT_EQ (shortcut.gateRight, full.gateRight) << block << "/" << t;
                ASSERT_EQ (shortcut.pressureOut, full.pressureOut) << block << "/" << t;
                // From here on inner state is compared as well. A difference in it would not show
                // in the outputs until a later change of mode, far from the tick that caused it.
                ASSERT_EQ (shortcut.envStage, full.envStage) << block << "/" << t;
                ASSERT_EQ (shortcut.clockPhase, full.clockPhase) << block << "/" << t;
                ASSERT_EQ (shortcut.lastHostStep, full.lastHostStep) << block << "/" << t;
                ASSERT_EQ (shortcut.arpNotes.size(), full.arpNotes.size()) << block << "/" << t;
                ASSERT_EQ (shortcut.allReleased, full.allReleased) << block << "/" << t;
            }
        }
    }
}

/*
 * Feeds MIDI through the processor block by block and checks what comes out: held keys, drone
 * keys, jack voltages, pitch bend, parameter values and the controller map. Most tests drive a
 * fixture, which renders the messages, and then read the processor's state directly. Notes go
 * either to the drone keys or to the keyboard, while controllers go to a mapped parameter, the
 * joystick or a pending learn. A learn needs two blocks, one to capture the controller and another
 * to commit it, so the order of render calls matters in those tests.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

using vantor::test::plainValue;
using vantor::test::ProcessorFixture;
using Access = VantorProcessorTestAccess;

namespace
{
// An id that is not found gives -1, which is also the mark of an empty entry in ccMap, so a
// mistyped id would look like no mapping at all.
int indexOf (VantorProcessor& p, const char* id)
{
    return p.paramIds.indexOf (id);
}

// Reads the parameter on its 0 to 1 scale, unlike plainValue. The id must exist, because
// getParameter returns null for an unknown one.
float normalised (VantorProcessor& p, const char* id)
{
    return p.parameters.getParameter (id)->getValue();
}

// The target is stored before the flag, so a reader that sees learning armed also finds the
// parameter it is meant for.
void armLearn (VantorProcessor& p, const char* id)
{
    p.midiLearn.target.store (indexOf (p, id));
    p.midiLearn.armed.store (true);
}
} // namespace

TEST (MidiHandling, LowNotesHoldDroneKeysWhenEnabled)
{
    ProcessorFixture f;
    // Drone key numbers are the note minus 23: note 24 holds key 1 and note 29 holds key 6.
    f.note (24, 100);
    EXPECT_EQ (Access::midiDroneKey (f.processor, 1), 1);
    EXPECT_EQ (f.keys().held.size(), 0);
    EXPECT_EQ (f.processor.meters.droneGate[1].load(), 1);
    EXPECT_TRUE (f.processor.meters.midiActivity.load());

    f.note (29, 90);
    EXPECT_EQ (Access::midiDroneKey (f.processor, 6), 1);
    f.note (24, 0); // note-on with velocity 0 is a note-off
    EXPECT_EQ (Access::midiDroneKey (f.processor, 1), 0);
    EXPECT_EQ (f.processor.meters.droneGate[1].load(), 0);
    EXPECT_EQ (Access::midiDroneKey (f.processor, 6), 1);

    juce::MidiBuffer off;
    // This is an explicit note-off with a release velocity of 64, on channel 3, in contrast to the
    // zero-velocity form above.
    off.addEvent (juce::MidiMessage::noteOff (3, 29, (juce::uint8) 64), 0);
    f.render (32, off);
    EXPECT_EQ (Access::midiDroneKey (f.processor, 6), 0);

    // Off: the same notes play the keyboard, and a note-off still lets go of a drone key.
    f.processor.setParameterById ("midi_drone", 0.0f);
    f.note (24, 100);
    // The assertion stops the test here if nothing is held, since the next lines read the first
    // element.
    ASSERT_EQ (f.keys().held.size(), 1);
    EXPECT_EQ (f.keys().held[0].note, -24);
    EXPECT_FALSE (f.keys().held[0].rightHalf);
    EXPECT_EQ (Access::midiDroneKey (f.processor, 1), 0);
    f.note (24, 0);
    EXPECT_EQ (f.keys().held.size(), 0);
}

TEST (MidiHandling, NotesReachTheKeyboard)
{
    struct Case
    {
        int note, velocity, keyboardNote;
        bool rightHalf;
    };
    // The keyboard note is the MIDI note minus 48, and the right half begins at 60: 59 gives 11 on
    // the left, 60 gives 12 on the right. Notes 23 and 30 sit just outside the drone range of 24
    // to 29, and 0 and 127 are the ends of MIDI's range.
    const Case cases[] = { { 60, 127, 12, true },   { 59, 64, 11, false }, { 23, 10, -25, false },
                           { 30, 100, -18, false }, { 127, 1, 79, true },  { 0, 127, -48, false } };

    for (const auto& c : cases)
    {
        // Each case gets a new fixture, so a key left held by one case cannot upset the count in
        // the next.
        ProcessorFixture f;
        f.note (c.note, c.velocity);
        ASSERT_EQ (f.keys().held.size(), 1) << c.note;
        EXPECT_EQ (f.keys().held[0].note, c.keyboardNote);
        EXPECT_FLOAT_EQ (f.keys().held[0].pressure, c.velocity / 127.0f);
        EXPECT_EQ (f.keys().held[0].rightHalf, c.rightHalf);
        for (int d = 1; d <= 6; ++d)
            EXPECT_EQ (Access::midiDroneKey (f.processor, d), 0);

        f.note (c.note, 0);
        EXPECT_EQ (f.keys().held.size(), 0) << c.note;
    }
}

TEST (MidiHandling, NotesDriveTheKeyboardJacks)
{
    ProcessorFixture f;
    EXPECT_EQ (f.engine().jackValues[Jack::kb_gatel], 0.0f);

    // The keyboard opens its gate after a short retrigger gap.
    f.note (72, 100, 10, 256);
    EXPECT_EQ (f.engine().jackValues[Jack::kb_gatel], 10.0f);
    EXPECT_EQ (f.engine().jackValues[Jack::kb_gater], 10.0f);
    // Kept while note 72 sounds, as the reference for the pitch differences below. Note 60 is
    // twelve semitones lower, so it should read one volt less.
    const float pitchOfC4 = f.engine().jackValues[Jack::kb_voct];

    f.note (72, 0);
    f.note (60, 100, 0, 256);
    EXPECT_EQ (f.engine().jackValues[Jack::kb_gatel], 10.0f);
    EXPECT_EQ (f.engine().jackValues[Jack::kb_gater], 10.0f);
    EXPECT_NEAR (pitchOfC4 - f.engine().jackValues[Jack::kb_voct], 1.0f, 1.0e-3f) << "an octave is a volt";

    juce::MidiBuffer bend;
    bend.addEvent (juce::MidiMessage::pitchWheel (1, 0), 0);
    f.render (64, bend);
    // A wheel value of 0 is fully down, which lowers note 60 by a further two semitones at the
    // range in force here. The distance from the reference grows from 1 to 1 + 2/12, about 1.167
    // volts.
    EXPECT_NEAR (pitchOfC4 - f.engine().jackValues[Jack::kb_voct], 1.0f + 2.0f / 12.0f, 1.0e-3f);

    f.note (60, 0);
    f.render (256);
    EXPECT_EQ (f.engine().jackValues[Jack::kb_gatel], 0.0f);
}

TEST (MidiHandling, PitchWheelBendsByTheBendRange)
{
    struct Case
    {
        int wheel;
        float range;
        float octaves;
    };
    // The expected bend in octaves is (wheel - 8192) / 8192 * range / 12. The wheel's top is
    // 16383, one step short of a full 8192 upwards, hence the factor 8191/8192. In the last case
    // the wheel is halfway up, but a range of 0 cancels it.
    const Case cases[] = { { 8192, 2.0f, 0.0f },
                           { 0, 2.0f, -2.0f / 12.0f },
                           { 16383, 2.0f, 8191.0f / 8192.0f * 2.0f / 12.0f },
                           { 0, 12.0f, -1.0f },
                           { 12288, 0.0f, 0.0f } };

    // One fixture serves all the cases, since each sets both the range and the wheel before the
    // bend is read.
    ProcessorFixture f;
    for (const auto& c : cases)
    {
        f.processor.setParameterById ("bend_range", c.range);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (1, c.wheel), 0);
        f.render (32, midi);
        EXPECT_NEAR (f.keys().bend, c.octaves, 1.0e-6f) << c.wheel << " / " << c.range;
    }
}

TEST (MidiHandling, MappedControllersSetTheirParameter)
{
    ProcessorFixture f;
    auto& p = f.processor;
    p.midiLearn.ccMap[7].store (indexOf (p, "master"));
    p.midiLearn.ccMap[74].store (indexOf (p, "kb_scale"));
    p.midiLearn.ccMap[1].store (indexOf (p, "fx_x"));

    f.controller (7, 64);
    // Controller values are divided by 127, so 64 gives 64/127 = 0.503937, and 127 gives exactly
    // 1.
    EXPECT_NEAR (normalised (p, "master"), 0.503937f, 1.0e-6f);
    f.controller (7, 127);
    EXPECT_EQ (plainValue (p, "master"), 1.0f);

    f.controller (74, 127);
    EXPECT_EQ (plainValue (p, "kb_scale"), 18.0f);
    f.controller (74, 0);
    EXPECT_EQ (plainValue (p, "kb_scale"), 0.0f);

    // Controller 1 drives its mapping, and the joystick stays.
    f.controller (1, 127);
    EXPECT_EQ (plainValue (p, "fx_x"), 1.0f);
    EXPECT_EQ (plainValue (p, "joy_y"), 0.5f);

    // A damaged map entry is ignored.
    p.midiLearn.ccMap[9].store (5000);
    // No expectation follows; the point is that rendering gets through an index this far out.
    f.controller (9, 127);
}

TEST (MidiHandling, ModWheelMovesTheJoystickWhenUnmapped)
{
    ProcessorFixture f;
    f.controller (1, 127);
    EXPECT_EQ (plainValue (f.processor, "joy_y"), 1.0f);
    f.controller (1, 0);
    EXPECT_EQ (plainValue (f.processor, "joy_y"), 0.0f);

    // A map entry outside the parameters falls through to the joystick.
    f.processor.midiLearn.ccMap[1].store (VantorProcessor::kNumParameters);
    // kNumParameters is the first index past the end, so this tests the boundary itself. The
    // joystick was left at 0, so reading 1 shows that this message moved it.
    f.controller (1, 127);
    EXPECT_EQ (plainValue (f.processor, "joy_y"), 1.0f);
}

TEST (MidiHandling, OutOfRangeControllerBytesStayInRange)
{
    ProcessorFixture f;
    f.processor.midiLearn.ccMap[7].store (indexOf (f.processor, "master"));

    // Mapped as a trap: cutting 200 to seven bits gives 200 - 128 = 72, and the value 0 would then
    // pull width down from 0.5.
    f.processor.midiLearn.ccMap[72].store (indexOf (f.processor, "width"));

    // The value byte 0xff is 255, above the 127 that MIDI allows, and must not push master past 1.
    const juce::uint8 valueTooLarge[] = { 0xb0, 7, 0xff };
    const juce::uint8 numberTooLarge[] = { 0xb0, 200, 0 }; // not controller 72
    juce::MidiBuffer midi;
    midi.addEvent (valueTooLarge, 3, 0);
    midi.addEvent (numberTooLarge, 3, 1);
    f.render (32, midi);
    EXPECT_EQ (plainValue (f.processor, "master"), 1.0f);
    EXPECT_EQ (plainValue (f.processor, "width"), 0.5f);
}

TEST (MidiHandling, AllNotesOffAndAllSoundOffReleaseEverything)
{
    // In the MIDI standard 120 is All Sound Off and 123 is All Notes Off.
    for (int cc : { 120, 123 })
    {
        ProcessorFixture f;
        armLearn (f.processor, "master");
        // Note 25 lands on drone key 2 and the other two on the keyboard, so both kinds of held
        // note are there to be released.
        f.note (25, 100);
        f.note (64, 100);
        f.note (70, 100);
        ASSERT_EQ (f.keys().held.size(), 2);
        ASSERT_EQ (Access::midiDroneKey (f.processor, 2), 1);

        f.controller (cc, 0);
        EXPECT_EQ (f.keys().held.size(), 0) << cc;
        EXPECT_EQ (Access::midiDroneKey (f.processor, 2), 0) << cc;
        EXPECT_TRUE (f.processor.midiLearn.armed.load()) << "a pending learn stays armed";
    }
}

TEST (MidiHandling, LearnCapturesTheNextLearnableController)
{
    ProcessorFixture f;
    auto& p = f.processor;
    const int master = indexOf (p, "master");
    const float masterBefore = plainValue (p, "master");
    armLearn (p, "master");

    // Controllers that cannot be learned pass by and learning stays armed.
    for (int cc : { 64, 121, 122, 124, 127 })
    {
        f.controller (cc, 100);
        EXPECT_TRUE (p.midiLearn.armed.load()) << cc;
    }

    // Controller 20 is captured, not applied, and committed at the start of the next block.
    juce::MidiBuffer midi;
    // The value 127 would move a mapped master to 1, so an unchanged master shows that the
    // captured message was not applied as well.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 5);
    f.render (32, midi);
    EXPECT_FALSE (p.midiLearn.armed.load());
    EXPECT_EQ (Access::learnedCc (p), 20);
    EXPECT_EQ (p.midiLearn.ccMap[20].load(), -1);
    EXPECT_EQ (plainValue (p, "master"), masterBefore);

    // An empty block is enough to commit the capture, and it also resets the captured controller
    // to -1.
    f.render (32);
    EXPECT_EQ (Access::learnedCc (p), -1);
    EXPECT_EQ (p.midiLearn.ccMap[20].load(), master);

    f.controller (20, 0);
    EXPECT_EQ (plainValue (p, "master"), 0.0f);
}

TEST (MidiHandling, LearningMovesMappingsSoOneControllerPerParameter)
{
    ProcessorFixture f;
    auto& p = f.processor;
    const int master = indexOf (p, "master");
    const int width = indexOf (p, "width");
    p.midiLearn.ccMap[21].store (master);
    p.midiLearn.ccMap[22].store (width);

    armLearn (p, "master");
    // Controller 21 already serves master, so committing 20 has to empty entry 21 while leaving 22
    // on width.
    f.controller (20, 10);
    f.render (32);
    EXPECT_EQ (p.midiLearn.ccMap[20].load(), master);
    EXPECT_EQ (p.midiLearn.ccMap[21].load(), -1);
    EXPECT_EQ (p.midiLearn.ccMap[22].load(), width);

    // A controller that served another parameter moves to the new one.
    armLearn (p, "ambient");
    f.controller (22, 10);
    f.render (32);
    EXPECT_EQ (p.midiLearn.ccMap[22].load(), indexOf (p, "ambient"));
    EXPECT_EQ (p.midiLearn.ccMap[20].load(), master);

    // A capture without a valid target commits nothing.
    p.midiLearn.target.store (-1);
    p.midiLearn.armed.store (true);
    f.controller (30, 10);
    // The commit would happen in this second block, so the -1 below means the capture was dropped
    // and is not merely waiting.
    f.render (32);
    EXPECT_EQ (p.midiLearn.ccMap[30].load(), -1);
}

TEST (MidiHandling, ClearMidiLearnRemovesEveryMapping)
{
    VantorProcessor p;
    const int master = p.paramIds.indexOf ("master");
    p.midiLearn.ccMap[7].store (master);
    p.midiLearn.ccMap[11].store (master);
    p.midiLearn.ccMap[12].store (p.paramIds.indexOf ("width"));

    // An unknown id must not match anything, although its index of -1 equals the value stored in
    // empty entries.
    p.clearMidiLearn ("nothing_here");
    EXPECT_EQ (p.midiLearn.ccMap[7].load(), master);

    // Two controllers were stored for master, so clearing has to go through the whole map and not
    // stop at the first match.
    p.clearMidiLearn ("master");
    EXPECT_EQ (p.midiLearn.ccMap[7].load(), -1);
    EXPECT_EQ (p.midiLearn.ccMap[11].load(), -1);
    EXPECT_EQ (p.midiLearn.ccMap[12].load(), p.paramIds.indexOf ("width"));
}

TEST (MidiHandling, OtherMessagesAndChannelsAreHandledAlike)
{
    ProcessorFixture f;
    juce::MidiBuffer midi;
    // Channel 16 is the highest, and note 26 belongs to drone key 3.
    midi.addEvent (juce::MidiMessage::noteOn (16, 26, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 100), 1);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 2);
    // Aftertouch names note 60, but it must not start that note, which the empty held list below
    // confirms.
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 90), 3);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 4);
    juce::AudioBuffer<float> buffer (2, 32);
    // Calls processBlock directly so that the test still owns the MIDI buffer and can look at it
    // afterwards.
    f.processor.processBlock (buffer, midi);

    EXPECT_EQ (Access::midiDroneKey (f.processor, 3), 1);
    EXPECT_EQ (f.keys().held.size(), 0);
    EXPECT_TRUE (midi.isEmpty()) << "the block consumes its MIDI";
}

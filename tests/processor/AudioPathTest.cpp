/*
 * Drives a processor through whole audio blocks and checks what arrives on the far side: engine
 * controls and settings, meters, held notes and the samples themselves. Input goes in through raw
 * or normal parameter writes, MIDI, the touch queue and editorInput, then a render carries it
 * over, so almost every check follows a render or a prepare. Access reads processor state such as
 * smoothed values and the beat position, while f.engine() and f.keys() let a test read the engine
 * or plant a state in it. Several tests count exact steps, so block lengths and the number of
 * renders are part of the expected values.
 */
#include "ProcessorTestAccess.h"

#include "KeyboardScales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using vantor::test::allFinite;
using vantor::test::ProcessorFixture;
using vantor::test::setRawValue;
using Access = VantorProcessorTestAccess;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Returns the largest absolute sample of the channel over the whole buffer, so a result of exactly
// 0 means that every sample is zero.
float peak (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}

void holdDrones (VantorProcessor& p)
{
    // Key 3 is left out on purpose: DroneKeysSoundInStereoAndMono expects gate 1 to be on and gate
    // 3 to be off. Four held keys are also what the count of 8 in
    // MetersMirrorTheEngineAfterEveryBlock rests on.
    for (int d : { 1, 2, 4, 5 })
        p.editorInput.droneKeys[d].store (1);
}
} // namespace

// Pins the glide to a quarter of the remaining distance per sub-block of at most 32 samples,
// whatever the length of that sub-block. Changing the sub-block size or the 0.25 factor breaks the
// counts below.
TEST (AudioPath, ContinuousControlsGlideOncePerSubBlock)
{
    ProcessorFixture f;
    setRawValue (f.processor, "master", 0.0f);
    f.processor.prepareToPlay (48000.0, 512); // no glide after a prepare
    EXPECT_EQ (Access::smoothed (f.processor, Param::master), 0.0f);

    setRawValue (f.processor, "master", 1.0f);
    setRawValue (f.processor, "vcoa_oct", 7.0f);
    float expected = 0.0f;
    for (int k = 1; k <= 4; ++k)
    {
        f.render (32);
        // From 0 towards 1 this gives 0.25, 0.4375, 0.578125 and 0.68359375. The distance left
        // shrinks by 0.75 each time, hence the closed form 1 - 0.75^k checked after the loop.
        expected += (1.0f - expected) * 0.25f;
        EXPECT_FLOAT_EQ (Access::smoothed (f.processor, Param::master), expected) << k;
        EXPECT_FLOAT_EQ (f.engine().controls.params[Param::master], expected) << k;
        EXPECT_EQ (f.engine().controls.params[Param::vcoa_oct], 7.0f) << "stepped controls jump";
    }
    EXPECT_FLOAT_EQ (expected, 1.0f - std::pow (0.75f, 4.0f));

    // A 64-sample block with an event at 40 runs three sub-blocks, one without events two.
    setRawValue (f.processor, "master", 0.0f);
    f.processor.prepareToPlay (48000.0, 512);
    setRawValue (f.processor, "master", 1.0f);
    juce::MidiBuffer midi;
    // Sample 40 lies inside the second 32-sample stretch, so the block is cut into 32, 8 and 24
    // samples. The 8-sample piece takes a full glide step like the others, which gives 0.578125
    // after three steps.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 80, 0), 40);
    f.render (64, midi);
    EXPECT_FLOAT_EQ (Access::smoothed (f.processor, Param::master), 1.0f - std::pow (0.75f, 3.0f));
    // Two more steps of 32 samples make five in all: 1 - 0.75^5 is about 0.763.
    f.render (64);
    EXPECT_FLOAT_EQ (Access::smoothed (f.processor, Param::master), 1.0f - std::pow (0.75f, 5.0f));

    // The glide is still short of its target here, so reading exactly 1 shows that a prepare sets
    // the smoothed value straight to the parameter.
    f.processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (Access::smoothed (f.processor, Param::master), 1.0f);
}

// A recursive glide that once takes in NaN stays NaN, because each new value is computed from the
// last one. The bad value therefore has to be replaced before it reaches the smoothing state, not
// only on its way to the engine.
TEST (AudioPath, NonFiniteControlsRestartFromTheParameter)
{
    ProcessorFixture f;
    setRawValue (f.processor, "master", kNaN);
    setRawValue (f.processor, "fx_prog_l", kNaN);
    f.render (32);
    EXPECT_EQ (f.engine().controls.params[Param::master], 0.0f);
    EXPECT_EQ (f.engine().controls.params[Param::fx_prog_l], 0.0f);

    // One step from 0 towards 0.6 is 0.6 * 0.25 = 0.15. A glide state still holding NaN could not
    // produce this.
    setRawValue (f.processor, "master", 0.6f);
    f.render (32);
    EXPECT_FLOAT_EQ (f.engine().controls.params[Param::master], 0.15f); // glides on from 0

    setRawValue (f.processor, "joy_x", kNaN);
    f.render (32);
    EXPECT_EQ (f.engine().controls.joystickX, 0.0f);
}

// Covers the conversions between parameter units and engine units: decibels to gain, list
// positions to beats, and a list position to a sequence length. One 16-sample block is enough for
// all of them, since settings do not glide.
TEST (AudioPath, SettingsReachTheEngineOncePerBlock)
{
    ProcessorFixture f;
    auto& p = f.processor;
    p.setParameterById ("output", -24.0f);
    p.setParameterById ("ambient", 0.7f);
    p.setParameterById ("chromatic", 1.0f);
    p.setParameterById ("sync_lfob", 1.0f);
    p.setParameterById ("lfoa_beats", 5.0f);
    p.setParameterById ("lfob_beats", 0.0f);
    p.setParameterById ("pulser_div", 2.0f);
    p.setParameterById ("kb_seqlen", 14.0f);
    p.setParameterById ("kb_scale", 7.0f);
    p.setParameterById ("kb_root", 4.0f);
    p.setParameterById ("kb_bpm", 200.0f);
    p.setParameterById ("kb_hold", 1.0f);
    f.render (16);

    const auto& e = f.engine();
    // Decibels become linear gain by 10^(dB / 20): -24 dB gives 0.0630957, and the 6 dB set
    // further down gives 1.9952623.
    EXPECT_NEAR (e.settings.outputGain, 0.0630957f, 1.0e-6f);
    EXPECT_FLOAT_EQ (e.settings.ambient, 0.7f);
    EXPECT_TRUE (e.settings.chromatic);
    // Only sync_lfob was switched on, so this catches the two LFO sync flags being swapped or tied
    // together.
    EXPECT_FALSE (e.settings.syncLfoA);
    EXPECT_TRUE (e.settings.syncLfoB);
    // The beat parameters hold positions in a list, not beats: position 5 stands for 32 beats,
    // position 0 for a quarter of a beat, and position 2 of pulser_div for a third.
    EXPECT_EQ (e.settings.lfoABeats, 32.0f);
    EXPECT_EQ (e.settings.lfoBBeats, 0.25f);
    EXPECT_EQ (e.settings.pulserBeats, 1.0f / 3.0f);
    // The sequence length is the list position plus 2, so 14 becomes 16 steps. The other end, 0
    // becoming 2, is checked in EverySoundSettingReachesItsEngineField.
    EXPECT_EQ (e.keyboard.seqLength, 16);
    EXPECT_EQ (e.keyboard.scale, 7);
    EXPECT_EQ (e.keyboard.root, 4);
    EXPECT_EQ (e.keyboard.bpm, 200.0f);
    EXPECT_TRUE (e.keyboard.arpHold);

    p.setParameterById ("output", 6.0f);
    f.render (16);
    EXPECT_NEAR (e.settings.outputGain, 1.9952623f, 1.0e-6f);
}

TEST (AudioPath, BrokenSettingsReadAsTheirDefaults)
{
    ProcessorFixture f;
    for (const char* id : { "ambient", "output", "kb_bpm", "kb_mode", "kb_scale", "lfoa_beats", "quality" })
        setRawValue (f.processor, id, kNaN);
    // This value is finite, so a test for NaN or infinity alone would let it through. Converting
    // it to int without a range limit would be undefined behaviour in C++; the engine must end up
    // with octave 6.
    setRawValue (f.processor, "kb_octave", 1.0e30f);
    f.render (32);

    const auto& e = f.engine();
    EXPECT_FLOAT_EQ (e.settings.ambient, 0.18f);
    EXPECT_EQ (e.settings.outputGain, 1.0f);
    EXPECT_EQ (e.keyboard.bpm, 120.0f);
    EXPECT_EQ (e.keyboard.mode, 0);
    EXPECT_EQ (e.keyboard.octave, 6);
    EXPECT_EQ (e.settings.lfoABeats, 8.0f);
    EXPECT_EQ (e.oversampling, 2);
    EXPECT_TRUE (allFinite (f.buffer));
}

// The oversampling factor follows the quality position as a power of two: 0, 1 and 2 give 1, 2 and
// 4. A change is picked up by the next rendered block, without the host calling prepareToPlay.
TEST (AudioPath, QualityPreparesTheEngineAtTheNextBlock)
{
    struct Case
    {
        float quality;
        int factor;
    };
    // Fractions are cut off, not rounded: 1.99 counts as position 1 and gives 2, where rounding
    // would give 4. Likewise 2.9 gives 4 and -0.5 gives 1.
    const Case cases[] = { { 2.0f, 4 }, { 0.0f, 1 }, { 1.0f, 2 }, { 2.9f, 4 }, { -0.5f, 1 }, { 1.99f, 2 } };

    ProcessorFixture f;
    EXPECT_EQ (f.engine().oversampling, 2);
    // All cases share one processor, and each expected factor differs from the one before it (2,
    // then 4, 1, 2, 4, 1, 2), so a factor left over from the previous case fails.
    for (const auto& c : cases)
    {
        setRawValue (f.processor, "quality", c.quality);
        f.render (32);
        EXPECT_EQ (f.engine().oversampling, c.factor) << c.quality;
    }

    setRawValue (f.processor, "quality", 2.0f);
    // No block is rendered after this call, so prepareToPlay itself has to read the quality and
    // pass on the new sample rate.
    f.processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (f.engine().oversampling, 4);
    EXPECT_EQ (f.engine().sampleRate, 44100.0f);
}

TEST (AudioPath, DroneKeysSoundInStereoAndMono)
{
    // The two outputs are compared sample by sample, which works only while two processors given
    // the same input render the same audio. Anything random in the engine must therefore start
    // alike in each instance.
    ProcessorFixture stereo, mono;
    ASSERT_TRUE (mono.processor.setBusesLayout (
        { { juce::AudioChannelSet::disabled() }, { juce::AudioChannelSet::mono() } }));
    mono.processor.prepareToPlay (48000.0, 512);

    holdDrones (stereo.processor);
    holdDrones (mono.processor);

    for (int block = 0; block < 40; ++block)
    {
        stereo.render (256);
        mono.render (256); // a two-channel buffer: the second channel must come back silent
        ASSERT_TRUE (allFinite (stereo.buffer));
        ASSERT_TRUE (allFinite (mono.buffer));
        // The mono output is the average of the two stereo channels, not their sum and not the
        // left one alone: 0.4 and 0.2 become 0.3.
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (mono.buffer.getSample (0, i),
                             0.5f * stereo.buffer.getSample (0, i) + 0.5f * stereo.buffer.getSample (1, i));
        ASSERT_EQ (peak (mono.buffer, 1), 0.0f);
    }

    EXPECT_GT (peak (stereo.buffer, 0), 1.0e-3f);
    EXPECT_GT (peak (stereo.buffer, 1), 1.0e-3f);
    EXPECT_EQ (stereo.processor.meters.droneGate[1].load(), 1);
    EXPECT_EQ (stereo.processor.meters.droneGate[3].load(), 0);
    EXPECT_GT (stereo.processor.meters.voiceLevel[1].load(), 0.0f);
    EXPECT_GT (stereo.processor.meters.cpuLoad.load(), 0.0f);
}

// The processor is made directly instead of through the fixture, so that nothing prepares it. The
// block of 700 samples is longer than the 512 prepared elsewhere here and no multiple of 32, so
// the last sub-block is a short one.
TEST (AudioPath, ABlockBeforePrepareRendersSafely)
{
    VantorProcessor p;
    holdDrones (p);
    juce::AudioBuffer<float> buffer (2, 700);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
        loudest = std::max (loudest, buffer.getMagnitude (0, 0, 700));
    }
    EXPECT_GT (loudest, 0.0f);
    // 20 blocks of 700 samples are 14000 samples. At two beats per second, that is 120 bpm, and
    // 48000 samples per second this comes to about 0.5833 beats.
    EXPECT_NEAR (Access::beatPosition (p), 20 * 700 * 2.0 / 48000.0, 1.0e-9); // 48 kHz before any prepare
}

// Output that is not finite must never reach the host, and the state behind it must not live on,
// since a recursive filter would feed the NaN into every later block.
TEST (AudioPath, ANonFiniteBlockIsSilencedAndTheEngineStartsAfresh)
{
    ProcessorFixture f;
    holdDrones (f.processor);
    for (int block = 0; block < 10; ++block)
        f.render (128);
    ASSERT_GT (peak (f.buffer, 0), 0.0f);

    f.engine().outputDc[0].y1 = kNaN; // a state gone bad inside the engine
    f.render (128);
    // Only the filter state at index 0 was spoiled, yet both channels must be silent: the block is
    // dropped as a whole.
    EXPECT_EQ (peak (f.buffer, 0), 0.0f);
    EXPECT_EQ (peak (f.buffer, 1), 0.0f);
    // Checked before another render, so the engine has to be reset within the very block that went
    // bad.
    EXPECT_EQ (f.engine().outputDc[0].y1, 0.0f) << "the engine was prepared again";

    f.render (128);
    EXPECT_TRUE (allFinite (f.buffer));
}

// Looks at the scratch buffer that holds the input for the engine, not at the output. Samples that
// are not finite become 0 one by one, and their neighbours keep their exact values.
TEST (AudioPath, AudioInputIsCleanedAndHandedOver)
{
    ProcessorFixture f;
    auto& p = f.processor;
    ASSERT_TRUE (
        p.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } }));
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 8);
    const float left[8] = {
        0.1f, kNaN, 0.3f, std::numeric_limits<float>::infinity(), 0.5f, 0.6f, 0.7f, 0.8f
    };
    // The right channel is the left one negated, so swapped or duplicated channels show up as a
    // wrong sign.
    for (int i = 0; i < 8; ++i)
    {
        buffer.setSample (0, i, left[i]);
        buffer.setSample (1, i, -left[i]);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    const auto& in = Access::scratchIn (p);
    const float expectedLeft[8] = { 0.1f, 0.0f, 0.3f, 0.0f, 0.5f, 0.6f, 0.7f, 0.8f };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (in[(size_t) i], expectedLeft[i]) << i;
        // The right channel starts straight after the left at the length of this block, 8, and not
        // at the prepared 512. Where the expected value is -0.0f the comparison still holds,
        // because it equals 0.0f.
        EXPECT_EQ (in[(size_t) (8 + i)], -expectedLeft[i]) << i;
    }
    EXPECT_TRUE (allFinite (buffer));

    // A mono input feeds both sides.
    ASSERT_TRUE (
        p.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    p.prepareToPlay (48000.0, 512);
    buffer.clear();
    buffer.setSample (0, 2, 0.25f);
    p.processBlock (buffer, midi);
    EXPECT_EQ (Access::scratchIn (p)[2], 0.25f);
    EXPECT_EQ (Access::scratchIn (p)[8 + 2], 0.25f);
}

// A host may send blocks of zero samples. Such a call has to return before it consumes MIDI, moves
// the beat position or updates a meter, so the note stays in the buffer and its drone key is not
// pressed.
TEST (AudioPath, AnEmptyBlockTouchesNothing)
{
    ProcessorFixture f;
    f.render (32);
    const float load = f.processor.meters.cpuLoad.load();
    const double beat = Access::beatPosition (f.processor);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 0);
    juce::AudioBuffer<float> empty (2, 0);
    // Cleared by hand, so that a true value afterwards could come only from the empty block.
    f.processor.meters.midiActivity.store (false);
    f.processor.processBlock (empty, midi);

    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_FALSE (f.processor.meters.midiActivity.load());
    EXPECT_EQ (f.processor.meters.cpuLoad.load(), load);
    EXPECT_EQ (Access::beatPosition (f.processor), beat);
    EXPECT_EQ (Access::midiDroneKey (f.processor, 1), 0);
}

// The first bypassed block after normal processing releases everything played by MIDI; the ones
// that follow must not do so again. Rendering a normal block ends the bypass period and makes the
// next bypass release once more.
TEST (AudioPath, BypassReleasesOnceAndKeepsTheEngine)
{
    ProcessorFixture f;
    // Note 24 lands on drone key 1 and note 62 in the keyboard's held list, so both places that
    // hold MIDI notes have something to release.
    f.note (24, 100);
    f.note (62, 100);
    ASSERT_EQ (Access::midiDroneKey (f.processor, 1), 1);
    ASSERT_EQ (f.keys().held.size(), 1);
    f.processor.editorInput.droneKeys[2].store (1);
    const double beat = Access::beatPosition (f.processor);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // A sample that must be gone afterwards: bypass gives silence here and does not pass the
    // buffer through.
    buffer.setSample (0, 3, 0.9f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 25, (juce::uint8) 100), 0);
    f.processor.processBlockBypassed (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (Access::midiDroneKey (f.processor, 1), 0);
    EXPECT_EQ (Access::midiDroneKey (f.processor, 2), 0) << "bypassed MIDI is not played";
    EXPECT_EQ (f.keys().held.size(), 0);
    EXPECT_EQ (f.processor.editorInput.droneKeys[2].load(), 1) << "the panel's keys stay";
    EXPECT_EQ (Access::beatPosition (f.processor), beat);

    // Later bypassed blocks only clear; a note held during them survives until processing resumes.
    f.keys().noteOn (5, 1.0f, false);
    f.processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (f.keys().held.size(), 1);

    f.render (32);
    f.processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (f.keys().held.size(), 0) << "a new bypass period releases again";
}

// A plate number becomes a note through scale and root, and the note has to be remembered for as
// long as the plate is held, because both parameters may change before the release.
TEST (AudioPath, TouchPlatesPlayNotesOfTheScale)
{
    ProcessorFixture f;
    auto& p = f.processor;
    // Pentatonic major (five intervals) on D.
    const int pentatonic = 10;
    ASSERT_EQ (scaleTable()[pentatonic].intervals.size(), 5u);
    p.setParameterById ("kb_scale", (float) pentatonic);
    p.setParameterById ("kb_root", 2.0f);

    p.pushTouch (7, 0.8f);
    f.render (32);
    // Plate 7 on a five-note scale is one full octave plus degree 2, as 7 = 5 + 2. With the major
    // pentatonic steps 0, 2, 4, 7, 9 and root 2 the note is 4 + 12 + 2 = 18.
    const int expected = scaleTable()[pentatonic].intervals[2] + 12 + 2;
    ASSERT_EQ (f.keys().held.size(), 1);
    EXPECT_EQ (f.keys().held[0].note, expected);
    EXPECT_FLOAT_EQ (f.keys().held[0].pressure, 0.8f);
    EXPECT_TRUE (f.keys().held[0].rightHalf);
    EXPECT_EQ (p.meters.plateHeld[7].load(), 1);

    // A release after the scale changed ends the note that was started.
    p.setParameterById ("kb_scale", 0.0f);
    // A release worked out from the scale now selected could name another note and leave the first
    // one held.
    p.pushTouch (7, -1.0f);
    f.render (32);
    EXPECT_EQ (f.keys().held.size(), 0);
    EXPECT_EQ (p.meters.plateHeld[7].load(), 0);

    // NaN pressure is a release; a release without a press ends the computed note.
    p.pushTouch (3, 0.5f);
    // Comparing NaN with 0 is false either way, so a plain "less than zero" test would take this
    // for a press. Both events are handled in one block, in the order they were pushed.
    p.pushTouch (3, kNaN);
    f.render (32);
    EXPECT_EQ (f.keys().held.size(), 0);
    // The note is put into the keyboard directly, so plate 4 has no remembered note. Its release
    // has to fall back on plateNote with the current scale 0 and root 2.
    f.keys().noteOn (plateNote (0, 2, 4), 0.5f, false);
    p.pushTouch (4, -1.0f);
    f.render (32);
    EXPECT_EQ (f.keys().held.size(), 0);

    // Plates that do not exist are dropped.
    p.pushTouch (-3, 1.0f);
    p.pushTouch (500, 1.0f);
    f.render (32);
    EXPECT_EQ (f.keys().held.size(), 0);
}

// A full queue loses an event instead of growing or waiting: 64 pushes leave 63. One 32-sample
// block empties it completely, and after that it accepts events again.
TEST (AudioPath, TouchQueueHoldsSixtyThreeEvents)
{
    ProcessorFixture f;
    for (int i = 0; i < 64; ++i)
        f.processor.pushTouch (i % 12, 0.5f);
    EXPECT_EQ (Access::touchEventsWaiting (f.processor), 63);
    f.render (32);
    EXPECT_EQ (Access::touchEventsWaiting (f.processor), 0);
    f.processor.pushTouch (0, -1.0f);
    EXPECT_EQ (Access::touchEventsWaiting (f.processor), 1);
}

// Command 1 toggles recording, so sending it twice switches it on and off again. Taking a command
// sets the field back to 0, which keeps it from running again in the next block.
TEST (AudioPath, UiCommandAndPendingSequence)
{
    ProcessorFixture f;
    auto& p = f.processor;

    p.editorInput.command.store (1);
    f.render (32);
    EXPECT_TRUE (f.keys().seqRecord);
    EXPECT_EQ (p.meters.seqRecording.load(), 1);
    EXPECT_EQ (p.editorInput.command.load(), 0);

    p.editorInput.command.store (7); // not a command: taken and ignored
    f.render (32);
    EXPECT_TRUE (f.keys().seqRecord);
    p.editorInput.command.store (1);
    f.render (32);
    EXPECT_FALSE (f.keys().seqRecord);

    // The steps are written before keySeqPending, since storing the count is what offers them to
    // the audio side. In the other order a block could copy a half-written sequence. Once taken,
    // the count goes back to -1.
    for (int i = 0; i < 16; ++i)
        p.editorInput.keySeq[(size_t) i] = i < 3 ? 4 * i : -1;
    p.editorInput.keySeqPending.store (3);
    f.render (32);
    EXPECT_EQ (p.editorInput.keySeqPending.load(), -1);
    EXPECT_EQ (f.keys().seqCount, 3);
    EXPECT_EQ (f.keys().seqSteps[2], 8);
    EXPECT_EQ (p.meters.recordedSteps.load(), 3);
}

TEST (AudioPath, PanelInputsReachTheEngine)
{
    ProcessorFixture f;
    auto& p = f.processor;
    p.patchBay.jackSources[Jack::vcoa_fm].store (Jack::lfoa_out);
    p.editorInput.orbShade[2].store (0.4f);
    p.setPanelParameter (Param::joy_x, 1.0f);
    p.setPanelParameter (Param::joy_y, 0.25f);
    f.render (32);

    const auto& e = f.engine();
    EXPECT_EQ (e.controls.jackSources[Jack::vcoa_fm], Jack::lfoa_out);
    // An input with no cable reads -1 in the engine, while setCables marks it with 255 in the
    // patch bay, so the value is translated on the way.
    EXPECT_EQ (e.controls.jackSources[Jack::vcob_fm], -1);
    EXPECT_FLOAT_EQ (e.controls.orbShade[2], 0.4f);
    EXPECT_EQ (e.controls.joystickX, 1.0f);
    // The engine keeps this axis on another scale than the panel sends: 0.25 arrives as 0.5.
    EXPECT_EQ (e.controls.joystickY, 0.5f);
}

TEST (AudioPath, ClipFlagLatchesUntilTheEditorTakesIt)
{
    ProcessorFixture f;
    f.render (32);
    ASSERT_EQ (f.processor.meters.preClip.load(), 0);

    f.engine().meters.preClip = 1; // the preamp clipped during the block
    f.render (32);
    EXPECT_EQ (f.processor.meters.preClip.load(), 1);
    EXPECT_EQ (f.engine().meters.preClip, 0) << "the engine's flag is taken";

    f.render (32);
    // Reading and clearing in one atomic exchange matters: with a load and a separate store, a
    // clip reported between the two would be wiped unseen.
    EXPECT_EQ (f.processor.meters.preClip.exchange (0), 1) << "it stays set until the panel takes it";
    f.render (32);
    EXPECT_EQ (f.processor.meters.preClip.load(), 0);
}

TEST (AudioPath, MetersMirrorTheEngineAfterEveryBlock)
{
    ProcessorFixture f;
    auto& p = f.processor;
    holdDrones (p);
    for (int i = 0; i < 40; ++i)
        f.render (512);

    const auto& e = f.engine();
    int lit = 0;
    for (int d = 0; d < SynthEngine::kDroneSlots; ++d)
    {
        SCOPED_TRACE (d);
        EXPECT_EQ (p.meters.voiceLevel[d].load(), e.meters.voiceLevel[d]);
        EXPECT_EQ (p.meters.orbLight[d].load(), e.meters.orbLight[d]);
        EXPECT_EQ (p.meters.orbLed[d].load(), e.meters.orbLed[d]);
        EXPECT_EQ (p.meters.droneGate[d].load(), e.controls.droneGate[d]);
        // Each held drone adds one for its level and one for its gate, so the four keys from
        // holdDrones give at least 4 * 2 = 8. Without this count, the comparisons above would also
        // pass if everything stayed at 0.
        lit += p.meters.voiceLevel[d].load() > 0.0f;
        lit += p.meters.droneGate[d].load() != 0;
    }
    EXPECT_GE (lit, 8) << "four held drones sound and show their gates";
    EXPECT_EQ (p.meters.envALevel.load(), e.meters.envALevel);
    EXPECT_EQ (p.meters.envBLevel.load(), e.meters.envBLevel);
    EXPECT_EQ (p.meters.lfoALevel.load(), e.meters.lfoALevel);
    EXPECT_EQ (p.meters.lfoBLevel.load(), e.meters.lfoBLevel);
    EXPECT_NE (p.meters.lfoALevel.load(), 0.0f) << "the LFOs run";
    EXPECT_EQ (p.meters.followerLevel.load(), e.meters.followerLevel);
    EXPECT_EQ (p.meters.followerGate.load(), e.meters.followerGate);
    EXPECT_EQ (p.meters.seqStep.load(), e.meters.seqStep);

    // Sample-and-hold flashes latch like the clip flag, one per noise drone.
    f.engine().meters.shTrigger[3] = 1;
    f.render (32);
    EXPECT_EQ (f.engine().meters.shTrigger[3], 0);
    EXPECT_EQ (p.meters.shTrigger[3].exchange (0), 1);
    EXPECT_EQ (p.meters.shTrigger[6].load(), 0);
}

TEST (AudioPath, EverySoundSettingReachesItsEngineField)
{
    struct Case
    {
        const char* id;
        float value;
        // Tells whether the value has reached its engine field. The comparisons are exact, so
        // floats such as 0.8f must arrive unrounded.
        std::function<bool (const SynthEngine&)> arrived;
    };
    const Case cases[] = {
        { "drift", 0.8f, [] (const SynthEngine& e) { return e.settings.drift == 0.8f; } },
        { "mismatch", 0.1f, [] (const SynthEngine& e) { return e.settings.mismatch == 0.1f; } },
        { "bus_drive", 0.9f, [] (const SynthEngine& e) { return e.settings.busDrive == 0.9f; } },
        { "vintage", 0.6f, [] (const SynthEngine& e) { return e.settings.vintage == 0.6f; } },
        { "long_rel", 1.0f, [] (const SynthEngine& e) { return e.settings.longRelease; } },
        { "sync_lfoa", 1.0f, [] (const SynthEngine& e) { return e.settings.syncLfoA; } },
        { "sync_pulser", 1.0f, [] (const SynthEngine& e) { return e.settings.syncPulser; } },
        { "kb_clock", 1.0f, [] (const SynthEngine& e) { return e.settings.keysHostClock; } },
        { "kb_mode", 2.0f, [] (const SynthEngine& e) { return e.keyboard.mode == 2; } },
        { "kb_octave", 5.0f, [] (const SynthEngine& e) { return e.keyboard.octave == 5; } },
        { "kb_dir", 3.0f, [] (const SynthEngine& e) { return e.keyboard.arpDirection == 3; } },
        { "kb_div", 1.0f, [] (const SynthEngine& e) { return e.keyboard.clockDivision == 1; } },
        { "kb_porta", 0.4f, [] (const SynthEngine& e) { return e.keyboard.portamento == 0.4f; } },
        { "kb_legato", 1.0f, [] (const SynthEngine& e) { return e.keyboard.legato; } },
        { "kb_vib", 0.3f, [] (const SynthEngine& e) { return e.keyboard.vibratoDepth == 0.3f; } },
        { "kb_vibspd", 0.9f, [] (const SynthEngine& e) { return e.keyboard.vibratoSpeed == 0.9f; } },
        { "kb_press", 4.0f, [] (const SynthEngine& e) { return e.keyboard.pressureMode == 4; } },
        { "kb_rise", 0.7f, [] (const SynthEngine& e) { return e.keyboard.rise == 0.7f; } },
        { "kb_fall", 0.2f, [] (const SynthEngine& e) { return e.keyboard.fall == 0.2f; } },
        { "kb_seqlen", 0.0f, [] (const SynthEngine& e) { return e.keyboard.seqLength == 2; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // A new processor for each case keeps one setting from making another case pass.
        ProcessorFixture f;
        f.render (16);
        // Rules out a check that is true from the start and would pass even if the setting never
        // arrived. Being an ASSERT, a failure here ends the whole test, and the remaining cases do
        // not run.
        ASSERT_FALSE (c.arrived (f.engine())) << "the default already reads so";
        f.processor.setParameterById (c.id, c.value);
        f.render (16);
        EXPECT_TRUE (c.arrived (f.engine()));
    }
}

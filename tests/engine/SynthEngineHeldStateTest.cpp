// What the engine keeps from tick to tick, or writes only at the end of a piece, must still follow
// every change that matters.
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 32;

// The factor is the oversampling: the modules tick that many times per output sample, at
// oversampledRate.
std::unique_ptr<SynthEngine> engineAt (int factor)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (kRate, kBlock, factor);
    return engine;
}

// Throws the audio away, as these tests read the engine's own state. The beat position is left
// where the caller put it.
void renderBlocks (SynthEngine& engine, int blocks)
{
    std::vector<float> left (kBlock), right (kBlock);
    for (int b = 0; b < blocks; ++b)
        engine.render (left.data(), right.data(), nullptr, nullptr, kBlock);
}
} // namespace

TEST (SynthEngineHeldState, FilterFollowsThePanelWhileItsCvHoldsStill)
{
    auto engine = engineAt (2);
    // Lets the filter work out and keep its coefficients for the default panel. The next block has
    // the same CV but new knobs, so keeping the old result because the CV stood still would fail
    // here.
    renderBlocks (*engine, 1);

    engine->controls.params[Param::flt_freq_l] = 0.3f;
    engine->controls.params[Param::flt_res_l] = 0.7f;
    renderBlocks (*engine, 1);

    // The coefficients remember the inputs they were worked out from, which shows whether the new
    // knob values arrived: the cutoff for a CV of 0 V, and the resonance as it stands on the
    // panel.
    EXPECT_EQ (engine->filterL.coefficients.inputs[0],
               filterCutoff (0.3f, engine->controls.params[Param::flt_mod_l], 0.0f));
    EXPECT_EQ (engine->filterL.coefficients.inputs[1], 0.7f);
}

TEST (SynthEngineHeldState, VcoStepFollowsOctaveFmAndRate)
{
    struct Case
    {
        int32_t octave;
        float fmCv, fmAmount, rate;
    };
    // Each row changes one input of the step from the row before; with no FM amount the FM input
    // must not matter, and with one it must.
    const Case cases[] = {
        { 3, 0.0f, 0.0f, 96000.0f },  { 5, 0.0f, 0.0f, 96000.0f },  { 5, 2.0f, 0.0f, 96000.0f },
        { 5, 2.0f, 0.5f, 96000.0f },  { 5, -1.0f, 0.5f, 96000.0f }, { 5, -1.0f, 0.5f, 48000.0f },
        { 3, -1.0f, 0.5f, 48000.0f }, { 3, -1.0f, 0.0f, 48000.0f },
    };

    // This one lives through all the rows and may reuse its last step, while the fresh one has
    // nothing to reuse. Equal results mean that the held step was worked out again whenever an
    // input that matters had changed.
    Vco held;
    for (const auto& c : cases)
    {
        held.tick (c.octave, 0.5f, 0.25f, c.fmCv, c.fmAmount, Vco::saw, 0.5f, 0.0f, c.rate);
        Vco fresh;
        fresh.tick (c.octave, 0.5f, 0.25f, c.fmCv, c.fmAmount, Vco::saw, 0.5f, 0.0f, c.rate);
        EXPECT_EQ (held.inc, fresh.inc) << "octave " << c.octave << ", fm " << c.fmCv << " x " << c.fmAmount;
        // Part of the same held result as the step, so it must not lag behind when the step
        // changes.
        EXPECT_EQ (held.step.output.dt, fresh.step.output.dt);
    }
}

TEST (SynthEngineHeldState, FreeLfosMatchTheirOwnTicksAndASyncedOneKeepsItsPosition)
{
    for (const int factor : { 1, 2, 4 })
    {
        auto engine = engineAt (factor);
        engine->controls.params[Param::lfoa_wave] = 0.3f;
        engine->controls.params[Param::lfoa_speed] = 2.0f; // x10, so the phase wraps within the test
        // LFO A and the pulser stay free while LFO B follows the host, so both ways of running are
        // checked in one engine.
        engine->settings.syncLfoB = true;
        engine->controls.ppq = 3.7;
        constexpr int blocks = 40;
        renderBlocks (*engine, blocks);

        const float rate = engine->oversampledRate;
        // Reference copies, ticked once per oversampled tick: 40 x 32 x 2 = 2560 times at factor
        // 2. The comparisons are exact, so the engine may not gather ticks in a way that rounds
        // differently.
        Lfo lfoA, pulser;
        for (int t = 0; t < blocks * kBlock * factor; ++t)
        {
            lfoA.tick (engine->lfoA.rateStep.inputs[0], engine->controls.params[Param::lfoa_wave], rate);
            pulser.tick (engine->pulser.rateStep.inputs[0], 1.0f, rate);
        }
        EXPECT_EQ (engine->lfoA.phase, lfoA.phase) << "x" << factor;
        EXPECT_EQ (engine->lfoA.out, lfoA.out) << "x" << factor;
        EXPECT_EQ (engine->pulser.phase, pulser.phase) << "x" << factor;
        EXPECT_EQ (engine->pulser.out, pulser.out) << "x" << factor;

        // ppq stays put between renders here, so the last tick stood at the last sample of a block.
        const double beatsPerSample = engine->controls.bpm / 60.0 / static_cast<double> (engine->sampleRate);
        Lfo lfoB;
        // The last sample lies 31 samples after the block's start; at 120 bpm that would be 31 /
        // 24000, or about 0.0013 beats. The factor plays no part in the expected position.
        lfoB.sync (engine->controls.ppq + (kBlock - 1) * beatsPerSample, engine->settings.lfoBBeats,
                   engine->controls.params[Param::lfob_wave]);
        EXPECT_EQ (engine->lfoB.phase, lfoB.phase) << "x" << factor;
    }
}

TEST (SynthEngineHeldState, SyncAfterFreeTicksTakesThePositionAgain)
{
    Lfo lfo;
    lfo.sync (2.3, 1.0, 0.0f);
    const float synced = lfo.phase;

    lfo.tick (1000.0f, 0.0f, 48000.0f);
    ASSERT_NE (lfo.phase, synced);
    // Repeats the arguments of the first sync. The position looks unchanged, yet the phase has
    // moved in between, so sync must not skip its work just because its inputs are the same.
    lfo.sync (2.3, 1.0, 0.0f);
    EXPECT_EQ (lfo.phase, synced);
}

TEST (SynthEngineHeldState, OutputJacksHoldTheLastTickAfterAPiece)
{
    struct Case
    {
        const char* name;
        int from, to; // a cable, or -1
    };
    // A cable may need its source jack during the piece, while the other outputs matter just at
    // its end. The same values must stand in the jacks afterwards in all three cases.
    const Case cases[] = {
        { "no cables", -1, -1 },
        { "a cable from a drone envelope", Jack::d1_env, Jack::flt_cvl },
        { "a cable from LFO A", Jack::lfoa_out, Jack::vcoa_fm },
    };

    for (const auto& c : cases)
    {
        auto engine = engineAt (2);
        // The gates are numbered from 1 like the drones on the panel, so index 0 is not used here.
        for (int d = 1; d <= 6; ++d)
            engine->controls.droneGate[d] = 1;
        engine->controls.joystickX = 0.4f;
        if (c.from >= 0)
            engine->controls.jackSources[c.to] = static_cast<int8_t> (c.from);
        renderBlocks (*engine, 20);

        const float* jacks = engine->jackValues;
        EXPECT_EQ (jacks[Jack::lfoa_out], engine->lfoA.out) << c.name;
        EXPECT_EQ (jacks[Jack::lfob_out], engine->lfoB.out) << c.name;
        EXPECT_EQ (jacks[Jack::joy_xout],
                   (engine->controls.params[Param::joy_offx] - 0.5f) * 10.0f + 5.0f * 0.4f)
            << c.name;
        EXPECT_EQ (jacks[Jack::seq_cvout], engine->seqCv) << c.name;
        EXPECT_EQ (jacks[Jack::seq_gateout], engine->seqGateLevel) << c.name;
        EXPECT_EQ (jacks[Jack::ef_env], followerEnvVolts (engine->follower)) << c.name;
        EXPECT_EQ (jacks[Jack::ef_gate], followerGateVolts (engine->followerOn)) << c.name;
        EXPECT_EQ (jacks[Jack::kb_gater], engine->keyboard.gateRight) << c.name;
        EXPECT_EQ (jacks[Jack::kb_press], 8.0f * engine->keyboard.pressureOut) << c.name;
        // The panel numbers are spread over two arrays: drones 1 and 5 are drones[0] and
        // drones[3], while 3 and 6 are noiseVoices[0] and noiseVoices[1].
        EXPECT_EQ (jacks[Jack::d1_env], 10.0f * engine->drones[0].envOut) << c.name;
        EXPECT_EQ (jacks[Jack::d5_env], 10.0f * engine->drones[3].envOut) << c.name;
        EXPECT_EQ (jacks[Jack::d3_env], 10.0f * engine->noiseVoices[0].envOut) << c.name;
        EXPECT_EQ (jacks[Jack::d6_env], 10.0f * engine->noiseVoices[1].envOut) << c.name;
        // Without this, an engine whose envelopes never opened would pass the comparisons above
        // with zeros on both sides.
        EXPECT_GT (jacks[Jack::d1_env], 0.0f) << c.name;
    }
}

TEST (SynthEngineHeldState, ACableIntoADroneGateTakesOverFromTheKey)
{
    auto engine = engineAt (2);
    renderBlocks (*engine, 10);
    // The envelope must be at rest first, so that its later rise can come from the cable alone.
    ASSERT_EQ (engine->drones[0].envOut, 0.0f);

    // A steady 10 V from the joystick opens drone 1 with its key up.
    engine->controls.params[Param::joy_offx] = 1.0f;
    engine->controls.joystickX = 1.0f;
    engine->controls.jackSources[Jack::d1_gate] = static_cast<int8_t> (Jack::joy_xout);
    renderBlocks (*engine, 10);
    EXPECT_GT (engine->drones[0].envOut, 0.0f);
    // The cable opens just the drone it is plugged into; the next one still waits for its key.
    EXPECT_EQ (engine->drones[1].envOut, 0.0f);
}

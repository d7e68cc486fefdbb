/*
 * Checks the left and right effectors through the engine that owns them: which selection changes
 * clear a side's memory, what prepare derives from the sample rate and the mismatch, and how
 * strongly the wet signal adds to the output. The tests write the panel parameters directly and
 * then call render, which hands them on to effectorL and effectorR. A render of zero samples is
 * enough for a new selection to take effect, so resets can be seen without any audio running
 * through the delay.
 */
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Puts non-zero values where a reset leaves zeros, so that wasReset can tell a cleared side from
// an untouched one.
void mark (Effector& fx)
{
    std::fill (fx.delay.buffer.begin(), fx.delay.buffer.end(), 0.5f);
    fx.feedback = 0.25f;
}

// Needs the feedback and the whole delay buffer at zero; a single 0.5 left over from mark() reads
// as no reset.
bool wasReset (const Effector& fx)
{
    return fx.feedback == 0.0f &&
           std::all_of (fx.delay.buffer.begin(), fx.delay.buffer.end(), [] (float v) { return v == 0.0f; });
}
} // namespace

TEST (SynthEngineEffector, SelectionChangeResetsOnlyItsSide)
{
    struct Case
    {
        const char* name;
        std::function<void (SynthEngine&)> change;
        bool left, right;
    };
    // The selection is the parameter with its fraction cut off. 0.8 therefore still means
    // cartridge 0, the one already chosen, and must not clear anything, while 3.0 is a real
    // change.
    const Case cases[] = {
        { "left cartridge", [] (SynthEngine& e) { e.controls.params[Param::fx_cart_l] = 3.0f; }, true,
          false },
        { "left program", [] (SynthEngine& e) { e.controls.params[Param::fx_prog_l] = 1.0f; }, true, false },
        { "right cartridge", [] (SynthEngine& e) { e.controls.params[Param::fx_cart_r] = 12.0f; }, false,
          true },
        { "right program", [] (SynthEngine& e) { e.controls.params[Param::fx_prog_r] = 2.0f; }, false, true },
        { "both",
          [] (SynthEngine& e)
          { e.controls.params[Param::fx_cart_l] = e.controls.params[Param::fx_cart_r] = 5.0f; },
          true, true },
        { "a fraction of the same cartridge",
          [] (SynthEngine& e) { e.controls.params[Param::fx_cart_l] = 0.8f; }, false, false },
        { "the other effect controls",
          [] (SynthEngine& e)
          {
              // These may move while a sound is still in the delay, so they must leave the memory
              // of both sides alone.
              e.controls.params[Param::fx_x] = 0.9f;
              e.controls.params[Param::fx_blend] = 1.0f;
              e.settings.mismatch = 1.0f;
          },
          false, false },
    };

    for (const auto& c : cases)
    {
        auto engine = std::make_unique<SynthEngine>();
        float left = 0.0f, right = 0.0f;
        // Applies the default selection before the marks are set. The second render then differs
        // from it just by c.change, so a reset found afterwards comes from that change.
        engine->render (&left, &right, nullptr, nullptr, 0);
        EXPECT_EQ (engine->effectorL.programIndex(), 0);
        EXPECT_EQ (engine->effectorR.programIndex(), 6); // "Time", program 1

        mark (engine->effectorL);
        mark (engine->effectorR);
        c.change (*engine);
        engine->render (&left, &right, nullptr, nullptr, 0);

        EXPECT_EQ (wasReset (engine->effectorL), c.left) << c.name;
        EXPECT_EQ (wasReset (engine->effectorR), c.right) << c.name;
        EXPECT_EQ (engine->effectorL.cartridge,
                   static_cast<int32_t> (engine->controls.params[Param::fx_cart_l]));
        EXPECT_EQ (engine->effectorR.program,
                   static_cast<int32_t> (engine->controls.params[Param::fx_prog_r]));
        // With the default mismatch of 0.5 the right side's scale is 1.015; the row that sets
        // mismatch to 1.0 expects 1.03, picked up by render without a new prepare.
        EXPECT_FLOAT_EQ (engine->effectorR.xScale, 1.0f + 0.03f * engine->settings.mismatch) << c.name;
    }
}

TEST (SynthEngineEffector, PrepareSetsTheOutputLowPassAndKeepsTheMemory)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (48000.0, 512, 2);
    EXPECT_NEAR (engine->effectorL.outCoef, 0.84f, 0.005f);
    // The right side's lower corner frequency gives the smaller coefficient: about 0.831 against
    // 0.840 at 48 kHz.
    EXPECT_LT (engine->effectorR.outCoef, engine->effectorL.outCoef);

    // The coefficients are the floats nearest to their exact values, worked out in double precision
    // (2 pi x 14000 Hz on the left, 2 pi x 13600 Hz on the right).
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        engine->prepare (rate, 512, 2);
        EXPECT_EQ (engine->effectorL.outCoef, static_cast<float> (1.0 - std::exp (-87964.59 / rate)));
        EXPECT_EQ (engine->effectorR.outCoef, static_cast<float> (1.0 - std::exp (-85451.32 / rate)));
    }

    engine->prepare (48000.0, 512, 2);
    EXPECT_FLOAT_EQ (engine->effectorR.xScale, 1.015f); // mismatch 0.5

    // The block size and the oversampling factor change here but the sample rate does not, and the
    // long delay's buffer must stay at the same address.
    const float* memory = engine->effectorL.longDelay.buffer.data();
    engine->prepare (48000.0, 256, 4);
    EXPECT_EQ (engine->effectorL.longDelay.buffer.data(), memory);
}

TEST (SynthEngineEffector, WetSignalReachesTheOutput)
{
    // The external input through the square-sub program with no voices: the wet signal is Z times
    // the dry one (through the output low-pass), so with blend 1 the output is (0.5 + 1.1 Z) times
    // what it is with blend 0. The last row sets Z through its CV jack.
    struct Case
    {
        float z;
        float cvVolts;
        double ratio;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.5 }, { 0.5f, 0.0f, 1.05 }, { 1.0f, 0.0f, 1.6 }, { 0.0f, 10.0f, 1.6 }
    };

    // 9600 samples split into exactly 300 pieces of 32, so the loop in render never runs past the
    // end of the vectors.
    const int n = 9600;
    std::vector<float> in (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        in[static_cast<size_t> (i)] =
            0.4f * static_cast<float> (std::sin (2.0 * 3.14159265358979 * 440.0 * i / 48000.0));

    // Builds a new engine for each call, so two renders of one case differ just in their blend and
    // no delay or filter state leaks from one into the other.
    auto render = [&] (float blend, const Case& c)
    {
        auto engine = std::make_unique<SynthEngine>();
        engine->controls.params[Param::mix_vol4] = 0.6f;
        engine->controls.params[Param::master] = 0.5f;
        engine->controls.params[Param::fx_blend] = blend;
        engine->controls.params[Param::fx_cart_l] = engine->controls.params[Param::fx_cart_r] = 6.0f;
        engine->controls.params[Param::fx_prog_l] = engine->controls.params[Param::fx_prog_r] = 0.0f;
        engine->controls.params[Param::fx_x] = 0.0f;
        engine->controls.params[Param::fx_y] = 0.0f;
        engine->controls.params[Param::fx_z] = c.z;
        // For 10 V the offset becomes 0.5 + 10 / 20 = 1.0, and with the stick at 1.0 the output is
        // 5 + 5 = 10 V. That row must match the one with the Z knob at 1.0.
        if (c.cvVolts != 0.0f)
        {
            // The joystick's X output gives (offset - 0.5) x 10 + 5 x position volts.
            engine->controls.params[Param::joy_offx] = 0.5f + c.cvVolts / 20.0f;
            engine->controls.joystickX = 1.0f;
            engine->controls.jackSources[Jack::fx_cvz] = static_cast<int8_t> (Jack::joy_xout);
        }
        std::vector<float> left (static_cast<size_t> (n)), right (static_cast<size_t> (n));
        for (int pos = 0; pos < n; pos += 32)
            engine->render (left.data() + pos, right.data() + pos, in.data() + pos, nullptr, 32);
        return left;
    };

    auto rms = [] (const std::vector<float>& x)
    {
        double sum = 0.0;
        // Skips the first half, where the signal is still settling. The remaining 4800 samples
        // hold 44 whole periods of 440 Hz, so the mean is not skewed by a cut period.
        for (size_t i = x.size() / 2; i < x.size(); ++i)
            sum += static_cast<double> (x[i]) * x[i];
        return std::sqrt (sum / static_cast<double> (x.size() / 2));
    };

    for (const auto& c : cases)
    {
        const auto dryOnly = render (0.0f, c);
        const auto blended = render (1.0f, c);
        // Guards the ratio below: a nearly silent dry render would make the division meaningless.
        // The peak limit matters too, as clipping would flatten the louder render and pull its
        // ratio down.
        ASSERT_GT (rms (dryOnly), 0.02);
        ASSERT_LT (*std::max_element (blended.begin(), blended.end()), 0.85f) << "stays below the soft clip";
        EXPECT_NEAR (rms (blended) / rms (dryOnly), c.ratio, 0.02)
            << "z " << c.z << ", " << c.cvVolts << " V";
    }
}

/*
 * Drives the synth engine at three depths: single jack reads through jackIn, single steps through
 * tick, and whole blocks through render, mostly by way of renderSplit. A test builds its engine on
 * the heap, writes straight into controls and settings, and reads results back from public state
 * or the rendered samples. The order matters: tick works from what updateControls last took, so
 * tests that tick call that first, while render takes the controls itself. Many tests run two
 * engines that differ in one respect and demand bit-identical samples, so anything that depends on
 * how a render is divided shows up as a failure.
 */
#include "SynthEngine.h"

#include "AllocCounter.h"
#include "DspPrimitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kPi = 3.14159265358979323846;

// Gates 3 and 6 are left alone; the tests that want those two voices set them themselves. The gate
// array is indexed by drone number, so index 0 is not used here.
void holdClassicDrones (SynthEngine& engine)
{
    for (int d : { 1, 2, 4, 5 })
        engine.controls.droneGate[d] = 1;
}

// The array is indexed by the receiving jack, so an input has at most one cable and a second patch
// into it replaces the first, while one output may feed several inputs. Patching makes nothing
// flow at once; the new source is seen at the next read of that jack.
void patch (SynthEngine& engine, int from, int to)
{
    engine.controls.jackSources[to] = static_cast<int8_t> (from);
}

// Volume and pan ids alternate, hence the stride of 2: for c = 3 this writes mix_vol1 + 6. Since
// it zeroes every channel, a test that wants one channel open must set that volume afterwards.
void silenceMixer (SynthEngine& engine)
{
    for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
        engine.controls.params[Param::mix_vol1 + 2 * c] = 0.0f;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Renders total samples in the pieces the split function hands out, advancing the beat position the
// way the processor does. change, when given, runs before the render that starts at changeAt.
Stereo renderSplit (SynthEngine& engine, int total, const std::function<int (int)>& nextSize,
                    int changeAt = -1, const std::function<void (SynthEngine&)>& change = {})
{
    Stereo out{ std::vector<float> (static_cast<size_t> (total)),
                std::vector<float> (static_cast<size_t> (total)) };
    // Taken once, so each piece's beat position is computed from the same origin rather than
    // summed up piece by piece. Summing would round differently for different splits and break the
    // exact comparisons.
    const double start = engine.controls.ppq;
    // At 120 bpm and 48000 Hz this is 2 / 48000, about 0.0000417 beats per sample. It reads the
    // engine's rate, so prepare has to be called before renderSplit.
    const double beatsPerSample = engine.controls.bpm / 60.0 / engine.sampleRate;

    for (int pos = 0; pos < total;)
    {
        // Fires only when a piece begins exactly at changeAt, which the shortening below
        // guarantees for any position inside the render.
        if (pos == changeAt && change)
            change (engine);

        // Cuts the last piece to what is left. The split function must return at least 1, or pos
        // would stop advancing and the loop would not end.
        int n = std::min (nextSize (pos), total - pos);

        // A piece that would cross changeAt ends there instead. With changeAt 2048 and a requested
        // 4096 at position 0, n becomes 2048, so the change lands on the same sample for every
        // split.
        if (changeAt > pos && pos + n > changeAt)
            n = changeAt - pos;

        // The position belongs to the first sample of the piece, so it has to be written before
        // the render call.
        engine.controls.ppq = start + pos * beatsPerSample;
        engine.render (out.left.data() + pos, out.right.data() + pos, nullptr, nullptr, n);
        pos += n;
    }

    return out;
}

// A patch that exercises the sag, the orb, the cables and the output noise.
void busyPatch (SynthEngine& engine)
{
    holdClassicDrones (engine);
    engine.controls.params[Param::d1_volt] = 0.8f;
    engine.controls.params[Param::d2_mod1] = 1.0f;
    engine.controls.params[Param::d4_tune5] = 0.9f;
    engine.controls.params[Param::width] = 0.8f;
    // A vintage amount above zero is what turns the output noise on.
    engine.settings.vintage = 0.3f;
    engine.controls.joystickX = 0.4f;
    // The three cables cover both timings: the joystick's value is fresh when a drone reads it,
    // while drone envelopes are written after the voices have run and arrive one tick late.
    patch (engine, Jack::d1_env, Jack::d2_cvin);
    patch (engine, Jack::d5_env, Jack::d1_cvin);
    patch (engine, Jack::joy_xout, Jack::d4_cvin);
}

// Averages over x[from] to the end, which lets callers leave out the onset. The start must lie
// below x.size(), since the difference of the two is the divisor. The sum is kept in double so
// that long renders don't lose small squares.
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;

    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * x[i];

    return std::sqrt (sum / static_cast<double> (x.size() - from));
}
} // namespace

// No call to prepare is made here: the constructor alone must leave an engine that can render, at
// 48000 Hz, 2x and a 512-sample block.
TEST (SynthEngine, ConstructedPreparedAndSafeToRender)
{
    auto engine = std::make_unique<SynthEngine>();
    EXPECT_EQ (engine->sampleRate, 48000.0f);
    EXPECT_EQ (engine->oversampling, 2);
    EXPECT_EQ (engine->oversampledRate, 96000.0f);
    // The buffer holds the block plus 64 spare samples, times the factor: (512 + 64) * 2 = 1152.
    EXPECT_EQ (engine->overL.size(), (512u + 64u) * 2u);
    // One stage per halving of the rate, so 2x needs one.
    EXPECT_EQ (engine->decimatorL.numStages, 1);
    EXPECT_EQ (engine->controls.params[Param::master], 0.75f);
    EXPECT_EQ (engine->controls.params[Param::fx_cart_r], 2.0f);

    // -1 marks an input without a cable. Zero could not serve, as it is a valid jack index.
    for (int i = 0; i < kNumJacks; ++i)
        EXPECT_EQ (engine->controls.jackSources[i], -1);

    holdClassicDrones (*engine);
    const auto out = renderSplit (*engine, 4800, [] (int) { return 32; });

    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;

    // Finite samples could still be silence, so the second half must also carry signal.
    EXPECT_GT (rms (out.left, 2400), 1.0e-3);
}

// Each row feeds prepare one combination and checks the stored values, the buffer sizes and a
// short render, since a clamped value that is stored but not used for the buffers would only show
// while rendering.
TEST (SynthEngine, PrepareClampsItsArguments)
{
    struct Case
    {
        double rate;
        int block, factor;
        float expectedRate;
        int expectedFactor;
        size_t expectedBuffer;
    };
    // Rates that are zero, negative or not finite fall back to 48000, while other rates are
    // clamped to 1000 to 768000. The block is held to 0 to 65536 before 64 is added, so INT_MAX
    // cannot overflow the sum. The factor drops to the nearest power of two from 1 to 8: 3 gives
    // 2, 6 gives 4, 12 gives 8.
    const Case cases[] = {
        { 44100.0, 256, 2, 44100.0f, 2, (256 + 64) * 2 },
        { 0.0, 512, 2, 48000.0f, 2, (512 + 64) * 2 },
        { -44100.0, 512, 2, 48000.0f, 2, (512 + 64) * 2 },
        { std::nan (""), 512, 2, 48000.0f, 2, (512 + 64) * 2 },
        { std::numeric_limits<double>::infinity(), 512, 4, 48000.0f, 4, (512 + 64) * 4 },
        { 1.0e12, 512, 1, 768000.0f, 1, 512 + 64 },
        { 10.0, 512, 1, 1000.0f, 1, 512 + 64 },
        { 48000.0, -5, 2, 48000.0f, 2, 64 * 2 },
        { 48000.0, 0, 4, 48000.0f, 4, 64 * 4 },
        { 48000.0, INT_MAX, 4, 48000.0f, 4, (65536 + 64) * 4 },
        { 48000.0, 32, 0, 48000.0f, 1, 96 },
        { 48000.0, 32, -3, 48000.0f, 1, 96 },
        { 48000.0, 32, 3, 48000.0f, 2, 96 * 2 },
        { 48000.0, 32, 6, 48000.0f, 4, 96 * 4 },
        { 48000.0, 32, 8, 48000.0f, 8, 96 * 8 },
        { 48000.0, 32, 12, 48000.0f, 8, 96 * 8 },
        { 48000.0, 32, 64, 48000.0f, 8, 96 * 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, block " << c.block << ", factor " << c.factor);
        auto engine = std::make_unique<SynthEngine>();
        engine->prepare (c.rate, c.block, c.factor);
        EXPECT_EQ (engine->sampleRate, c.expectedRate);
        EXPECT_EQ (engine->oversampling, c.expectedFactor);
        EXPECT_EQ (engine->oversampledRate, c.expectedRate * static_cast<float> (c.expectedFactor));
        EXPECT_EQ (engine->overL.size(), c.expectedBuffer);
        EXPECT_EQ (engine->overR.size(), c.expectedBuffer);
        // Ties the decimator to the factor: with 8x there must be three stages, as 1 << 3 = 8, and
        // with 1x none.
        EXPECT_EQ (1 << engine->decimatorL.numStages, c.expectedFactor);

        // The one-pole coefficients must stay strictly between 0 and 1 even at the ends of the
        // rate range, 1000 and 768000 Hz, where rounding or a missing clamp would push them onto
        // or past a limit.
        for (const auto& dc : engine->voiceDc)
            EXPECT_TRUE (dc.coefficient > 0.0f && dc.coefficient < 1.0f);

        EXPECT_TRUE (engine->outputDc[0].coefficient > 0.0f && engine->outputDc[0].coefficient < 1.0f);
        EXPECT_TRUE (engine->drones[0].activityDecay > 0.0f && engine->drones[0].activityDecay < 1.0f);

        holdClassicDrones (*engine);
        const auto out = renderSplit (*engine, 256, [] (int) { return 32; });

        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    }
}

// A normal is what an input reads while no cable is in it. The rows call jackIn with no tick in
// between, so voltages written by hand into jackValues stay there until the read.
TEST (SynthEngine, JackNormals)
{
    struct Case
    {
        const char* what;
        std::function<void (SynthEngine&)> setup;
        int jack;
        // The external input sample handed to jackIn. Only the preamp input picks it up, at five
        // times its value (0.3 gives 1.5); the "no normal" row passes 1.0 to show that it doesn't
        // leak into other jacks.
        float monoIn;
        float expected;
    };
    // Gates read 10 V for a held key. The limit of 15 V belongs to cables alone, which is why a
    // normal of 20 V comes through whole.
    const Case cases[] = {
        { "drone 1 key", [] (SynthEngine& e) { e.controls.droneGate[1] = 1; }, Jack::d1_gate, 0.0f, 10.0f },
        { "no key", [] (SynthEngine&) {}, Jack::d1_gate, 0.0f, 0.0f },
        { "drone 3 key opens drone 3", [] (SynthEngine& e) { e.controls.droneGate[3] = 1; }, Jack::d3_gate,
          0.0f, 10.0f },
        { "drone 3 key leaves drone 4", [] (SynthEngine& e) { e.controls.droneGate[3] = 1; }, Jack::d4_gate,
          0.0f, 0.0f },
        { "drone 6 key", [] (SynthEngine& e) { e.controls.droneGate[6] = 1; }, Jack::d6_gate, 0.0f, 10.0f },
        { "preamp input", [] (SynthEngine&) {}, Jack::pre_in, 0.3f, 1.5f },
        { "VCO A pitch", [] (SynthEngine& e) { e.jackValues[Jack::kb_voct] = 2.25f; }, Jack::vcoa_voct, 0.0f,
          2.25f },
        { "VCO B pitch", [] (SynthEngine& e) { e.jackValues[Jack::kb_voct] = -1.0f; }, Jack::vcob_voct, 0.0f,
          -1.0f },
        { "VCO B FM", [] (SynthEngine& e) { e.jackValues[Jack::vcoa_out] = 4.0f; }, Jack::vcob_fm, 0.0f,
          4.0f },
        { "ENV A gate", [] (SynthEngine& e) { e.jackValues[Jack::kb_gatel] = 10.0f; }, Jack::ega_gate, 0.0f,
          10.0f },
        { "ENV B gate", [] (SynthEngine& e) { e.jackValues[Jack::kb_gatel] = 10.0f; }, Jack::egb_gate, 0.0f,
          10.0f },
        { "VCA A", [] (SynthEngine& e) { e.jackValues[Jack::ega_out] = 6.0f; }, Jack::ega_vca, 0.0f, 6.0f },
        { "VCA B", [] (SynthEngine& e) { e.jackValues[Jack::egb_out] = 7.0f; }, Jack::egb_vca, 0.0f, 7.0f },
        { "sequencer clock", [] (SynthEngine& e) { e.jackValues[Jack::seq_clkout] = -10.0f; },
          Jack::seq_clkin, 0.0f, -10.0f },
        { "an output normal is not clamped", [] (SynthEngine& e) { e.jackValues[Jack::kb_voct] = 20.0f; },
          Jack::vcoa_voct, 0.0f, 20.0f },
        { "no normal", [] (SynthEngine& e) { e.controls.droneGate[1] = 1; }, Jack::d1_cvin, 1.0f, 0.0f },
        { "a cable overrides the normal",
          [] (SynthEngine& e)
          {
              // The normal's source gets a different voltage from the cable's, so the result tells
              // which path was taken.
              e.jackValues[Jack::kb_voct] = 2.0f;
              e.jackValues[Jack::joy_xout] = -3.0f;
              patch (e, Jack::joy_xout, Jack::vcoa_voct);
          },
          Jack::vcoa_voct, 0.0f, -3.0f },
        { "right filter CV follows a patched left one",
          [] (SynthEngine& e)
          {
              // The right filter CV is normalled to the left input, not to an output jack. Reading
              // it therefore resolves the left jack first, cable included: flt_cvr to flt_cvl to
              // lfoa_out.
              e.jackValues[Jack::lfoa_out] = 7.0f;
              patch (e, Jack::lfoa_out, Jack::flt_cvl);
          },
          Jack::flt_cvr, 0.0f, 7.0f },
        { "right filter CV with the left one unpatched",
          [] (SynthEngine& e) { e.jackValues[Jack::lfoa_out] = 7.0f; }, Jack::flt_cvr, 0.0f, 0.0f },
        { "the limit applies through the left filter CV",
          [] (SynthEngine& e)
          {
              // 40 V comes out as 15 V, so the detour through the left jack must go through the
              // same limiting as a direct cable read.
              e.jackValues[Jack::lfoa_out] = 40.0f;
              patch (e, Jack::lfoa_out, Jack::flt_cvl);
          },
          Jack::flt_cvr, 0.0f, 15.0f },
        { "the guard applies through the left filter CV",
          [] (SynthEngine& e)
          {
              // Here the non-finite guard has to act on the detour too; without it the NaN would
              // reach the right filter even though no cable is plugged into it.
              e.jackValues[Jack::lfoa_out] = kNaN;
              patch (e, Jack::lfoa_out, Jack::flt_cvl);
          },
          Jack::flt_cvr, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto engine = std::make_unique<SynthEngine>();
        c.setup (*engine);
        EXPECT_EQ (engine->jackIn (c.jack, c.monoIn), c.expected) << c.what;
    }
}

// Finite voltages are clamped to +-15 V, but infinities and NaN become 0 V. The finiteness check
// therefore can't come after the clamp: infinity would by then have turned into 15 and passed,
// whereas 1e30 is meant to arrive as 15.
TEST (SynthEngine, CablesAreLimitedAndGuarded)
{
    struct Case
    {
        float sent, arrives;
    };
    const Case cases[] = {
        { 12.0f, 12.0f },   { 15.0f, 15.0f }, { 15.5f, 15.0f }, { 1.0e30f, 15.0f }, { -20.0f, -15.0f },
        { -0.25f, -0.25f }, { kInf, 0.0f },   { -kInf, 0.0f },  { kNaN, 0.0f },
    };
    auto engine = std::make_unique<SynthEngine>();
    patch (*engine, Jack::d3_modout, Jack::d1_cvin);

    for (auto c : cases)
    {
        engine->jackValues[Jack::d3_modout] = c.sent;
        EXPECT_EQ (engine->jackIn (Jack::d1_cvin, 0.0f), c.arrives) << c.sent;
    }
}

// jackIn uses both its argument and the stored source as table indices, so each needs its own
// range check. A bad source counts as unpatched and falls back to the normal; a bad jack number
// reads 0.
TEST (SynthEngine, JackReadsStayInsideTheTable)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->jackValues[Jack::kb_voct] = 1.75f;

    // The values take in the first index past the table, both ends of int8_t, and -2, which
    // catches a test for -1 alone where any negative source has to count as unpatched.
    for (int source : { kNumJacks, 100, 127, -2, -128 })
    {
        engine->controls.jackSources[Jack::vcoa_voct] = static_cast<int8_t> (source);
        engine->controls.jackSources[Jack::d1_cvin] = static_cast<int8_t> (source);
        // The bad source sits on the left filter CV while the right one is read below, so the
        // check is needed on the indirect path as well.
        engine->controls.jackSources[Jack::flt_cvl] = static_cast<int8_t> (source);
        EXPECT_EQ (engine->jackIn (Jack::vcoa_voct, 0.0f), 1.75f) << source << " reads as unpatched";
        EXPECT_EQ (engine->jackIn (Jack::d1_cvin, 0.0f), 0.0f) << source;
        EXPECT_EQ (engine->jackIn (Jack::flt_cvr, 0.0f), 0.0f) << source;
    }

    // The monoIn of 1.0 must not come back for an invalid jack. INT_MIN and INT_MAX catch index
    // arithmetic done before the range check.
    for (int jack : { -1, kNumJacks, 1000, INT_MIN, INT_MAX })
        EXPECT_EQ (engine->jackIn (jack, 1.0f), 0.0f) << jack;

    // A render with such sources stays well-defined.
    engine->controls.jackSources[Jack::d2_gate] = 99;
    holdClassicDrones (*engine);
    const auto out = renderSplit (*engine, 256, [] (int) { return 32; });
    EXPECT_TRUE (std::isfinite (out.left.back()));
}

// Drone 1 reads its cv input in step 8; its LED shows which voltage it saw.
TEST (SynthEngine, CableFromALaterModuleArrivesOneTickLate)
{
    struct Case
    {
        const char* what;
        int source;
        bool late;
    };
    const Case cases[] = {
        { "joystick runs before the drones", Jack::joy_xout, false },
        { "drone 5 runs after drone 1", Jack::d5_env, true },
        { "drone envelopes are written after all four voices", Jack::d1_env, true },
    };
    // Planted by hand as the value left over from an earlier tick. It gives an LED level of 4 *
    // 0.3333 - 0.2667 = 1.067 against 0.567 for the joystick's 2.5 V, both inside the clamp of 0
    // to 1.5, so the two can be told apart.
    const float previous = 4.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto engine = std::make_unique<SynthEngine>();
        // Opens the CV depth fully, so the LED follows the whole voltage on the cable.
        engine->controls.params[Param::d1_cv] = 1.0f;
        engine->controls.params[Param::joy_offx] = 0.5f;
        engine->controls.joystickX = 0.5f; // joy_xout: 2.5 V
        // tick does not take the panel itself, so without this call the depth and offset set above
        // would not be in effect.
        engine->updateControls();
        patch (*engine, c.source, Jack::d1_cvin);
        engine->jackValues[c.source] = previous;

        float l = 0.0f, r = 0.0f;
        engine->tick (0.0f, 0.0, &l, &r);
        const float current = engine->jackValues[c.source];
        // If the tick left the source at its old value, fresh and late reads would look alike and
        // the check below would prove nothing.
        ASSERT_NE (current, previous);

        const float seen = c.late ? previous : current;
        const float expectedLed = clampValue (seen * 0.33333334f - 0.26666668f, 0.0f, 1.5f);
        EXPECT_NEAR (engine->drones[0].ledLight, expectedLed, 1.0e-6f);

        // For a late source, the value written during the first tick must turn up in the second.
        if (c.late)
        {
            engine->tick (0.0f, 0.0, &l, &r);
            EXPECT_NEAR (engine->drones[0].ledLight,
                         clampValue (current * 0.33333334f - 0.26666668f, 0.0f, 1.5f), 1.0e-6f)
                << "the next tick sees it";
        }
    }
}

// Checks the derived gains right after updateControls, with no audio involved.
TEST (SynthEngine, MixerGainsAndPanLaw)
{
    struct Case
    {
        float pan, volume;
        float left, right, gain;
    };
    // The pan law is constant power: left is cos (pan * pi / 2) and right is sin of the same
    // angle, so 0.25 gives cos 22.5 degrees = 0.9239 and 0.3827. The gain is 1.4 times the squared
    // volume: 0.6 gives 0.36 * 1.4 = 0.504.
    const Case cases[] = {
        { 0.5f, 0.6f, 0.70710678f, 0.70710678f, 0.504f },
        { 0.0f, 1.0f, 1.0f, 0.0f, 1.4f },
        { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f },
        { 0.25f, 0.5f, 0.92387953f, 0.38268343f, 0.35f },
    };
    auto engine = std::make_unique<SynthEngine>();

    // The four rows repeat across the channels, so neighbours hold different settings and a wrong
    // stride or channel index shows up.
    for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
    {
        const auto& row = cases[c % 4];
        engine->controls.params[Param::mix_pan1 + 2 * c] = row.pan;
        engine->controls.params[Param::mix_vol1 + 2 * c] = row.volume;
    }

    engine->updateControls();

    for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
    {
        const auto& row = cases[c % 4];
        EXPECT_NEAR (engine->panLeft[c], row.left, 1.0e-7f) << "channel " << c + 1;
        EXPECT_NEAR (engine->panRight[c], row.right, 1.0e-7f) << "channel " << c + 1;
        EXPECT_NEAR (engine->channelGain[c], row.gain, 1.0e-6f) << "channel " << c + 1;
    }
}

// The external input (channel 4) has no DC blocker, and the low-pass filters pass a steady level
// unchanged once they have settled, so a held input shows the mixer's law directly.
TEST (SynthEngine, MixerDriveAndWidth)
{
    struct Case
    {
        float input, pan, volume, width, busDrive;
    };
    // The rows cover the centre and both hard pans, mono and full width, a negative input, a level
    // deep in saturation, and zero drive.
    const Case cases[] = {
        { 0.1f, 0.5f, 0.6f, 0.5f, 0.35f },  { 0.1f, 0.0f, 0.6f, 0.5f, 0.35f },
        { 0.1f, 1.0f, 0.6f, 0.5f, 0.35f },  { 0.2f, 0.2f, 0.8f, 0.0f, 0.35f },
        { 0.2f, 0.2f, 0.8f, 1.0f, 0.35f },  { -0.7f, 0.3f, 1.0f, 0.7f, 1.0f },
        { 10.0f, 0.0f, 1.0f, 0.5f, 0.35f }, { 0.5f, 0.9f, 0.9f, 0.5f, 0.0f },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "in " << c.input << ", pan " << c.pan << ", width " << c.width);
        auto engine = std::make_unique<SynthEngine>();
        // Must come before the channel 4 volume is set, as it zeroes that one too. The drones are
        // held with their channels shut, so any leak from them into the bus would spoil the
        // expected level.
        silenceMixer (*engine);
        holdClassicDrones (*engine);
        engine->controls.params[Param::mix_pan4] = c.pan;
        engine->controls.params[Param::mix_vol4] = c.volume;
        engine->controls.params[Param::width] = c.width;
        engine->settings.busDrive = c.busDrive;
        engine->updateControls();

        float left = 0.0f, right = 0.0f;
        // Gives the low-pass filters time to settle on the constant input; only the final tick's
        // output is compared.
        for (int i = 0; i < 2000; ++i)
            engine->tick (c.input, 0.0, &left, &right);

        // Recomputes the mixer from its formula. For the first row the gain is 0.504 and d is
        // 1.275, so each side gets 1.2 * tanh (1.275 * 0.1 * 0.504 * 0.7071) / 1.275, about
        // 0.0427.
        const double gain = c.volume * c.volume * 1.4;
        const double theta = c.pan * kPi / 2.0;
        // The drive never falls to zero: busDrive 0 still gives 0.4, so the division by d below is
        // defined. Dividing by d also keeps the gain for small signals at 1.2 whatever the drive.
        const double d = 0.4 + 2.5 * c.busDrive;
        const double busL = 1.2 * std::tanh (d * c.input * gain * std::cos (theta)) / d;
        const double busR = 1.2 * std::tanh (d * c.input * gain * std::sin (theta)) / d;
        const double mid = (busL + busR) * 0.5;
        // Only half the difference would restore the bus, so the width stands in for that half: at
        // 0.5, mid + side is busL and mid - side is busR. Width 0 gives mono and 1 doubles the
        // side signal.
        const double side = (busL - busR) * c.width;
        EXPECT_NEAR (left, mid + side, 2.0e-4);
        EXPECT_NEAR (right, mid - side, 2.0e-4);

        if (c.width == 0.5f)
        {
            EXPECT_NEAR (left, busL, 2.0e-4) << "the default width passes the bus unchanged";
            EXPECT_NEAR (right, busR, 2.0e-4);
        }
    }

    // Beyond the clamp the bus sits at 1.2 x fastTanh (4.97) / d.
    auto engine = std::make_unique<SynthEngine>();
    silenceMixer (*engine);
    engine->controls.params[Param::mix_pan4] = 0.0f;
    engine->controls.params[Param::mix_vol4] = 1.0f;
    engine->updateControls();
    float left = 0.0f, right = 0.0f;
    // Dividing by 1.4 cancels the channel gain at full volume, so the bus receives 10 and the
    // saturation 10 * 1.275 = 12.75, far beyond the clamp. The result is close to 1.2 / 1.275 =
    // 0.94118.
    for (int i = 0; i < 2000; ++i)
        engine->tick (10.0f / 1.4f, 0.0, &left, &right);
    EXPECT_NEAR (left, 0.94118f, 1.0e-5f);
    // Exactly zero, not merely small: panned hard left the right bus is 0, and at the default
    // width mid and side are equal and cancel.
    EXPECT_EQ (right, 0.0f);
}

// Runs the same patch at each supported factor, so a rate-dependent mistake in one of them can't
// hide behind the default of 2x.
TEST (SynthEngine, HeldDronesSoundAtEveryFactor)
{
    for (int factor : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << factor << "x");
        auto engine = std::make_unique<SynthEngine>();
        engine->prepare (48000.0, 512, factor);
        engine->controls.droneGate[1] = 1;
        engine->controls.droneGate[4] = 1;
        const auto out = renderSplit (*engine, 24000, [] (int) { return 32; });

        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
            ASSERT_LE (std::abs (out.left[i]), 1.0f);
            ASSERT_LE (std::abs (out.right[i]), 1.0f);
        }

        // The first 12000 samples are left out, so the level is judged once the voices have
        // opened.
        EXPECT_GT (rms (out.left, 12000), 0.01);
        EXPECT_GT (rms (out.right, 12000), 0.01);

        // Meters and envelope jacks follow the held voices only.
        EXPECT_GT (engine->meters.voiceLevel[1], 0.5f);
        EXPECT_GT (engine->meters.voiceLevel[4], 0.5f);
        // An exact zero is expected: a voice that was not gated must not show even a trace of
        // envelope.
        EXPECT_EQ (engine->meters.voiceLevel[2], 0.0f);
        EXPECT_EQ (engine->meters.voiceLevel[5], 0.0f);
        // Jack and meter must carry the same envelope value, scaled to 10 V, hence the exact
        // comparison.
        EXPECT_EQ (engine->jackValues[Jack::d4_env], 10.0f * engine->meters.voiceLevel[4]);
        EXPECT_GT (engine->meters.orbLight[1], 0.0f);
        EXPECT_EQ (engine->meters.orbLight[0], 0.0f);
    }
}

// The control update runs once per render call and is idempotent while the controls hold still, so any
// split of a block renders the same samples, as long as control changes fall on boundaries that every
// split shares (the processor changes controls only between renders).
TEST (SynthEngine, SubBlockSplitsRenderIdentically)
{
    const int total = 4096;
    const int changeAt = 2048;
    // Touches three kinds of control at once: a tuning, a mixer pan and a gate that closes.
    const auto change = [] (SynthEngine& e)
    {
        e.controls.params[Param::d2_tune1] = 0.9f;
        e.controls.params[Param::mix_pan1] = 0.1f;
        e.controls.droneGate[5] = 0;
    };

    // The fixed start keeps the run repeatable. The lambda holds seed by reference, so the
    // sequence carries on from one factor to the next and each gets different piece sizes.
    uint32_t seed = 7;
    // The result lies between 1 and 32: a remainder of 0 gives 1 and 31 gives 32. The added 1
    // keeps renderSplit moving.
    const auto randomUpTo32 = [&seed] (int)
    {
        seed = xorshift32 (seed);
        return 1 + static_cast<int> (seed % 32u);
    };

    // The first entry serves as the reference for the others. The request for 4096 is cut at
    // changeAt to 2048, which is still four times the prepared block of 512.
    const std::function<int (int)> splits[] = {
        [] (int) { return 32; },   [] (int) { return 1; }, randomUpTo32,
        [] (int) { return 512; }, // one render per prepared block
        [] (int) { return 4096; }, // longer than the prepared block: rendered in pieces
    };

    for (int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE (testing::Message() << factor << "x");
        Stereo reference;

        for (size_t s = 0; s < std::size (splits); ++s)
        {
            auto engine = std::make_unique<SynthEngine>();
            engine->prepare (48000.0, 512, factor);
            busyPatch (*engine);
            const auto out = renderSplit (*engine, total, splits[s], changeAt, change);

            // The reference must be audible, otherwise two silent renders would count as a match.
            if (s == 0)
            {
                reference = out;
                EXPECT_GT (rms (out.left, 0), 1.0e-3);
                continue;
            }

            for (int i = 0; i < total; ++i)
            {
                ASSERT_EQ (out.left[static_cast<size_t> (i)], reference.left[static_cast<size_t> (i)])
                    << "split " << s << ", sample " << i;
                ASSERT_EQ (out.right[static_cast<size_t> (i)], reference.right[static_cast<size_t> (i)])
                    << "split " << s << ", sample " << i;
            }
        }
    }
}

// The output jacks that no normal reads are written right after their module when a cable leaves
// them, and otherwise only at the end of a piece. Patched into the filter's CV, each must give the same
// sound whether every tick ends a piece or pieces run 32 ticks: a jack the cable misses would hand the
// filter the previous piece's value. Every output jack is taken, and each must carry something in the
// patch, so a new one that the tick forgets to write fails here.
TEST (SynthEngine, CabledOutputsMoveOnEveryTickOfAPiece)
{
    // Built from the jack table rather than listed by hand, so an output added there joins the
    // test by itself.
    std::vector<int> sources;
    for (int jack = 0; jack < kNumJacks; ++jack)
        if (kJacks[jack].isOutput != 0)
            sources.push_back (jack);

    for (int source : sources)
    {
        SCOPED_TRACE (testing::Message() << "from jack " << kJacks[source].id);
        Stereo out[2];
        // Set once the source jack has shown a nonzero voltage in either run. A jack that stays at
        // 0 V would make both renders agree without testing anything.
        bool carried = false;

        for (int s = 0; s < 2; ++s)
        {
            auto engine = std::make_unique<SynthEngine>();
            // At factor 1 a one-sample piece is exactly one tick, which the comparison of the two
            // runs relies on.
            engine->prepare (48000.0, 512, 1);
            holdClassicDrones (*engine);
            // Adds the two noise voices, so that their output jacks carry something as well.
            engine->controls.droneGate[3] = engine->controls.droneGate[6] = 1;
            engine->controls.params[Param::lfoa_rate] = engine->controls.params[Param::lfob_rate] = 0.9f;
            engine->controls.joystickX = 0.3f;
            engine->controls.joystickY = -0.6f;
            engine->keyboard.noteOn (12, 0.75f, true);       // the keyboard's jacks and both envelopes' gates
            patch (*engine, Jack::vcoa_out, Jack::pre_in);   // the follower hears VCO A
            patch (*engine, Jack::lfob_out, Jack::d3_shclk); // the sample-and-holds clock
            patch (*engine, Jack::lfob_out, Jack::d6_shclk);
            // One cable is enough for both filters, as the right CV input follows the left one
            // while it is unpatched.
            patch (*engine, source, Jack::flt_cvl);
            out[s] = renderSplit (*engine, 12000,
                                  [&, s] (int)
                                  {
                                      // The split function runs just before each render, so it
                                      // sees what the previous piece left on the jack.
                                      carried = carried || engine->jackValues[source] != 0.0f;
                                      return s == 0 ? 1 : 32;
                                  });
        }

        EXPECT_TRUE (carried);
        EXPECT_GT (rms (out[0].left, 0), 1.0e-3);
        // Finds the first sample where the runs differ; reaching the end of the first buffer means
        // they are equal throughout.
        const auto split = std::mismatch (out[0].left.begin(), out[0].left.end(), out[1].left.begin());
        EXPECT_TRUE (split.first == out[0].left.end())
            << "the pieces part at sample " << (split.first - out[0].left.begin());
    }
}

// Prepared for the largest block at 4x, one render reaches well past what the decimator's work buffer
// holds in one go; it must run in pieces and give what shorter renders give.
TEST (SynthEngine, LongRenderRunsInPieces)
{
    // Longer than even the largest prepared block of 65536, so the first engine has to divide the
    // render for its own buffers too.
    const int total = 70000;
    const auto prepared = []
    {
        auto engine = std::make_unique<SynthEngine>();
        engine->prepare (48000.0, 1 << 16, 4);
        holdClassicDrones (*engine);
        return engine;
    };

    auto whole = prepared();
    auto pieces = prepared();
    const auto a = renderSplit (*whole, total, [] (int) { return total; });
    // Gives 17 renders of 4096 and a last one of 368, each within the prepared block.
    const auto b = renderSplit (*pieces, total, [] (int) { return 4096; });

    ASSERT_EQ (a.left, b.left);
    ASSERT_EQ (a.right, b.right);
    EXPECT_GT (rms (a.left, total / 2), 0.01);
}

// An audio callback must not wait on the heap, so every buffer render needs has to exist once
// prepare has returned.
TEST (SynthEngine, RenderAllocatesNothing)
{
    for (int factor : { 1, 2, 4 })
    {
        auto engine = std::make_unique<SynthEngine>();
        engine->prepare (48000.0, 64, factor);
        busyPatch (*engine);
        // Allocated before the counting scope opens, as are the engine and its buffers, so that
        // only render calls fall inside it.
        std::vector<float> left (4096), right (4096), in (4096, 0.1f);

        vantor::test::AllocationScope scope;

        // Short blocks first, then a full prepared block with two inputs, a render of 4096 that
        // must be split to fit the 64-sample block, and an empty one. Growing a buffer to fit the
        // long render would be counted here.
        for (int block = 0; block < 50; ++block)
            engine->render (left.data(), right.data(), in.data(), nullptr, 32);

        engine->render (left.data(), right.data(), in.data(), in.data(), 64);
        engine->render (left.data(), right.data(), nullptr, nullptr, 4096); // beyond the prepared block
        engine->render (left.data(), right.data(), nullptr, nullptr, 0);

        EXPECT_EQ (scope.count(), 0u) << factor << "x";
    }
}

// Hosts may ask for no samples and still expect parameter changes to land. The two output
// variables hold marker values to show that nothing is written to them.
TEST (SynthEngine, RenderOfZeroSamplesStillTakesTheControls)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->controls.params[Param::d1_tune1] = 1.0f;
    engine->controls.params[Param::mix_vol2] = 1.0f;
    float left = 123.0f, right = 456.0f;
    engine->render (&left, &right, nullptr, nullptr, 0);

    // Index 0 is drone 1, whose first oscillator reaches 98 Hz with its tune knob fully up.
    EXPECT_NEAR (engine->drones[0].baseFreq[0], 98.0f, 0.01f);
    EXPECT_NEAR (engine->channelGain[1], 1.4f, 1.0e-6f);
    EXPECT_EQ (left, 123.0f);
    EXPECT_EQ (right, 456.0f);
}

// The voices skip taking their controls while nothing they follow moved; each of these moves must still
// reach them, exactly as a fresh engine given the final controls has them.
TEST (SynthEngine, VoicesFollowEveryControlChangeBetweenRenders)
{
    struct Change
    {
        const char* name;
        std::function<void (SynthEngine&)> apply;
    };
    // Each entry moves one thing the voices depend on, whether a knob, a switch, a setting or the
    // sample rate. Anything new that feeds the voices' control update needs a row here, or a
    // skipped update could go unnoticed. Mute ids lie 2 apart, so d2_mute1 + 4 is the third
    // oscillator's.
    const Change changes[] = {
        { "drone tune", [] (SynthEngine& e) { e.controls.params[Param::d4_tune3] = 0.9f; } },
        { "drone release", [] (SynthEngine& e) { e.controls.params[Param::d1_rls] = 0.1f; } },
        { "mute button", [] (SynthEngine& e) { e.controls.params[Param::d2_mute1 + 4] = 1.0f; } },
        { "noise pitch", [] (SynthEngine& e) { e.controls.params[Param::d6_pitch] = 0.8f; } },
        { "noise hi switch", [] (SynthEngine& e) { e.controls.params[Param::d3_hi] = 1.0f; } },
        { "drift", [] (SynthEngine& e) { e.settings.drift = 0.7f; } },
        { "chromatic", [] (SynthEngine& e) { e.settings.chromatic = true; } },
        { "long release", [] (SynthEngine& e) { e.settings.longRelease = true; } },
        { "NaN knob", [] (SynthEngine& e) { e.controls.params[Param::d5_att] = kNaN; } },
        { "new rate", [] (SynthEngine& e) { e.prepare (96000.0, 512, 2); } },
    };

    for (const auto& change : changes)
    {
        auto engine = std::make_unique<SynthEngine>();
        std::vector<float> left (64), right (64);
        // The first render takes the initial controls and the second finds them unchanged, which
        // puts the engine in the state where the voices skip their update before the change
        // arrives.
        engine->render (left.data(), right.data(), nullptr, nullptr, 64);
        engine->render (left.data(), right.data(), nullptr, nullptr, 64);
        change.apply (*engine);
        // Zero samples take the controls without advancing any audio state, so both engines can be
        // compared on their derived values alone.
        engine->render (left.data(), right.data(), nullptr, nullptr, 0);

        auto fresh = std::make_unique<SynthEngine>();
        // The change is made before this engine's first render, so its values are computed from
        // the final controls with nothing carried over.
        change.apply (*fresh);
        fresh->render (left.data(), right.data(), nullptr, nullptr, 0);

        for (int k = 0; k < SynthEngine::kNumClassicDrones; ++k)
        {
            const auto& a = engine->drones[k];
            const auto& b = fresh->drones[k];
            for (int i = 0; i < DroneVoice::kNumOscillators; ++i)
            {
                EXPECT_EQ (a.baseFreq[i], b.baseFreq[i]) << change.name << ", drone " << k;
                EXPECT_EQ (a.mute[i], b.mute[i]) << change.name << ", drone " << k;
            }
            EXPECT_EQ (a.drift, b.drift) << change.name;
            EXPECT_EQ (a.releaseCoef, b.releaseCoef) << change.name << ", drone " << k;
            // NaN never compares equal to itself, so the NaN knob needs this branch: both engines
            // must then hold NaN.
            if (std::isnan (b.attackCoef))
                EXPECT_TRUE (std::isnan (a.attackCoef)) << change.name << ", drone " << k;
            else
                EXPECT_EQ (a.attackCoef, b.attackCoef) << change.name << ", drone " << k;
        }
        for (int v = 0; v < 2; ++v)
        {
            EXPECT_EQ (engine->noiseVoices[v].toneFreq, fresh->noiseVoices[v].toneFreq) << change.name;
            EXPECT_EQ (engine->noiseVoices[v].releaseCoef, fresh->noiseVoices[v].releaseCoef) << change.name;
        }
    }
}

// The drones' vector lanes keep their controls from render to render while the panel holds still; a
// control moved between renders must still reach the sound. Muting every oscillator silences the drones.
TEST (SynthEngine, DroneControlsMovedBetweenRendersReachTheSound)
{
    auto engine = std::make_unique<SynthEngine>();
    holdClassicDrones (*engine);
    engine->controls.params[Param::fx_blend] = 0.0f; // the dry signal alone
    const auto before = renderSplit (*engine, 24000, [] (int) { return 32; });
    EXPECT_GT (rms (before.left, 12000), 1.0e-2);

    // The gates stay held, so the silence expected below can only come from the mutes.
    for (int mute1 : { Param::d1_mute1, Param::d2_mute1, Param::d4_mute1, Param::d5_mute1 })
        for (int i = 0; i < DroneVoice::kNumOscillators; ++i)
            engine->controls.params[mute1 + 2 * i] = 1.0f;

    // Two seconds at 48000 Hz, of which only the last half second is measured, leaving the tail of
    // the earlier sound time to die away.
    const auto after = renderSplit (*engine, 96000, [] (int) { return 32; });
    EXPECT_LT (rms (after.left, 72000), 1.0e-4);
}

// A lone left channel is used as it is and two channels are averaged. Equal channels must
// therefore match the left-only render exactly, as (s + s) / 2 = s.
TEST (SynthEngine, InputChannelsFormTheMonoInput)
{
    const int n = 2048;
    std::vector<float> sine (static_cast<size_t> (n)), zeros (static_cast<size_t> (n), 0.0f);

    for (int i = 0; i < n; ++i)
        sine[static_cast<size_t> (i)] =
            0.5f * static_cast<float> (std::sin (2.0 * kPi * 440.0 * i / 48000.0));

    const auto renderWith = [&] (const float* inL, const float* inR)
    {
        auto engine = std::make_unique<SynthEngine>();
        engine->controls.params[Param::mix_vol4] = 0.8f;
        Stereo out{ std::vector<float> (static_cast<size_t> (n)),
                    std::vector<float> (static_cast<size_t> (n)) };

        // 2048 is 64 blocks of 32, so no short last block arises and the fixed size stays within
        // the buffers.
        for (int pos = 0; pos < n; pos += 32)
            engine->render (out.left.data() + pos, out.right.data() + pos,
                            inL != nullptr ? inL + pos : nullptr, inR != nullptr ? inR + pos : nullptr, 32);

        return out;
    };

    const auto leftOnly = renderWith (sine.data(), nullptr);
    const auto both = renderWith (sine.data(), sine.data());
    const auto none = renderWith (nullptr, nullptr);
    const auto silent = renderWith (zeros.data(), zeros.data());
    // A silent right channel halves the mono input. The limit below is 0.6 rather than 0.5 because
    // the saturation in the path keeps the output from scaling exactly with the input.
    const auto halfSine = renderWith (sine.data(), zeros.data());

    EXPECT_EQ (leftOnly.left, both.left) << "a single left channel passes unchanged";
    EXPECT_EQ (leftOnly.right, both.right);
    EXPECT_EQ (none.left, silent.left);
    EXPECT_GT (rms (leftOnly.left, n / 2), 0.05);
    // No drift, offset or noise may remain: with nothing feeding the mixer, each sample is exactly
    // zero.
    EXPECT_EQ (none.left, std::vector<float> (static_cast<size_t> (n), 0.0f)) << "no drone held, no input";
    EXPECT_LT (rms (halfSine.left, n / 2), 0.6 * rms (both.left, n / 2));
}

// A NaN that reaches the mixer is not hidden by the bus saturation: it comes out of the render, where
// the processor's guard for non-finite output catches it.
TEST (SynthEngine, NaNAtTheMixerReachesTheOutput)
{
    for (int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE (testing::Message() << factor << "x");
        auto engine = std::make_unique<SynthEngine>();
        engine->prepare (48000.0, 512, factor);
        holdClassicDrones (*engine);
        // Opens the external input's channel, the route by which the NaN enters the mixer.
        engine->controls.params[Param::mix_vol4] = 0.8f;
        std::vector<float> input (64, 0.1f), left (64), right (64);
        // A first block with the same level but no NaN comes out finite, which ties the failure
        // below to the one bad sample.
        engine->render (left.data(), right.data(), input.data(), nullptr, 64);

        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;

        input[10] = kNaN;
        engine->render (left.data(), right.data(), input.data(), nullptr, 64);
        const auto finite = [] (const std::vector<float>& x)
        { return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); }); };
        // One non-finite sample is enough to make this false, so the test does not require the NaN
        // to spread through the block.
        EXPECT_FALSE (finite (left));
        EXPECT_FALSE (finite (right));
    }
}

// With the mixer shut, whatever comes out is the added noise. The generator's state is checked
// along with the level, so noise that is drawn but then scaled to zero would also be noticed.
TEST (SynthEngine, VintageNoiseOnlyWhenAsked)
{
    const int n = 4800;

    for (float vintage : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (vintage);
        auto engine = std::make_unique<SynthEngine>();
        silenceMixer (*engine);
        engine->settings.vintage = vintage;
        const auto out = renderSplit (*engine, n, [] (int) { return 32; });

        uint32_t expectedState = 5;

        // The generator starts from 5 and steps twice per output sample, 9600 times here. At
        // vintage 0 the loop doesn't run, so the state must still be 5.
        for (int i = 0; vintage > 0.0f && i < 2 * n; ++i)
            expectedState = xorshift32 (expectedState);

        EXPECT_EQ (engine->noiseState, expectedState);

        // Uniform noise of at most 0.004 x vintage x masterGain, scaled by masterGain again; the DC
        // blocker can at most double a step.
        const float masterGain = 0.75f * 0.75f * 1.6f;
        // The master knob's 0.75 gives a gain of 0.5625 * 1.6 = 0.9, so at full vintage the bound
        // is 2 * 0.004 * 0.81 = 0.00648. At vintage 0 it is 0.
        const float bound = 2.0f * 0.004f * vintage * masterGain * masterGain;
        float peak = 0.0f;

        for (float x : out.left)
            peak = std::max (peak, std::abs (x));

        EXPECT_LE (peak, bound);

        // A lower limit of a quarter of the bound, 0.00162, shows that the noise is present at
        // about the expected size and not merely below the maximum.
        if (vintage > 0.0f)
            EXPECT_GT (peak, 0.25f * bound);
        else
            EXPECT_EQ (peak, 0.0f);
    }
}

TEST (SynthEngine, OutputGainAndSoftClip)
{
    // A loud bus through the output gain reaches the soft clip and never passes 1.
    auto engine = std::make_unique<SynthEngine>();
    holdClassicDrones (*engine);
    engine->controls.params[Param::master] = 1.0f;
    engine->settings.outputGain = 4.0f;
    const auto loud = renderSplit (*engine, 9600, [] (int) { return 32; });
    float peak = 0.0f;

    for (float x : loud.left)
        peak = std::max (peak, std::abs (x));

    // The peak has to come near 1 to prove that the soft clip was reached; the strict upper limit
    // then shows that it holds.
    EXPECT_GT (peak, 0.85f);
    EXPECT_LT (peak, 1.0f);

    // Drones and master stay up, yet the next render must be zero from its first sample, so the
    // output gain has to take effect without a ramp.
    engine->settings.outputGain = 0.0f;
    const auto muted = renderSplit (*engine, 256, [] (int) { return 32; });
    EXPECT_EQ (muted.left, std::vector<float> (256, 0.0f));
}

// A render with no cable at all reads every input straight from its normal; one with cables checks each
// jack. Cables that carry exactly what the normals would (voltages well inside +-15 V) must leave every
// sample and meter as they were, at every factor and with the voices that read them sounding.
TEST (SynthEngine, CablesThatRepeatTheNormalsChangeNothing)
{
    // Turns on what the repeated normals feed: mixer channels 5 and 6, FM depth on VCO B, a
    // looping envelope A and a held note. With any of these closed, a wrong value on its cable
    // could pass unheard.
    const auto setUp = [] (SynthEngine& e)
    {
        for (int d = 1; d <= 6; ++d)
            e.controls.droneGate[d] = 1;
        e.controls.params[Param::mix_vol5] = 0.5f;
        e.controls.params[Param::mix_vol6] = 0.5f;
        e.controls.params[Param::vcob_fm] = 0.4f;
        e.controls.params[Param::ega_loop] = 1.0f;
        e.keyboard.noteOn (4, 0.7f, false);
    };

    for (int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE (testing::Message() << factor << "x");
        auto plain = std::make_unique<SynthEngine>();
        auto cabled = std::make_unique<SynthEngine>();

        for (auto* e : { plain.get(), cabled.get() })
        {
            e->prepare (48000.0, 512, factor);
            setUp (*e);
        }

        // Each cable joins an input to the very output its normal reads. Only the path taken
        // differs, from the direct read to the checked and limited one.
        patch (*cabled, Jack::kb_voct, Jack::vcoa_voct);
        patch (*cabled, Jack::kb_voct, Jack::vcob_voct);
        patch (*cabled, Jack::vcoa_out, Jack::vcob_fm);
        patch (*cabled, Jack::kb_gatel, Jack::ega_gate);
        patch (*cabled, Jack::egb_out, Jack::egb_vca);

        const auto a = renderSplit (*plain, 9600, [] (int) { return 32; });
        const auto b = renderSplit (*cabled, 9600, [] (int) { return 32; });
        EXPECT_GT (rms (a.left, 4800), 1.0e-3);

        for (size_t i = 0; i < a.left.size(); ++i)
        {
            ASSERT_EQ (a.left[i], b.left[i]) << i;
            ASSERT_EQ (a.right[i], b.right[i]) << i;
        }

        // The meters are compared as well, since they could drift apart in a voice or envelope
        // that the mix barely reveals.
        for (int d = 0; d < SynthEngine::kDroneSlots; ++d)
            EXPECT_EQ (plain->meters.voiceLevel[d], cabled->meters.voiceLevel[d]) << d;
        EXPECT_EQ (plain->meters.envALevel, cabled->meters.envALevel);
        EXPECT_EQ (plain->meters.seqStep, cabled->meters.seqStep);
    }
}

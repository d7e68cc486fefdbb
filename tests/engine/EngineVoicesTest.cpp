/*
 * Runs a whole engine and reads the noise voices and the touch keyboard at its jacks, meters and
 * audio output. Each test starts from an engine with every mixer channel at zero, sets parameters,
 * gates or cables in the controls, and then renders, since the jack values are read after the
 * engine has run. Jack and meter checks need no sound, so most tests leave the mixer closed.
 * Voltages are compared directly, such as 1 V per octave for pitch and 10 V for an open gate.
 */
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The noise voices and the touch keyboard inside the engine: their normals, cables and meters.
namespace
{
constexpr int kRate = 48000;
constexpr int kBlock = 32;

// Volume parameters sit two apart, so channel c, counted from 0, is at mix_vol1 + 2 * c. With all
// of them at zero, whatever a test hears comes through the channel it opened itself.
std::unique_ptr<SynthEngine> quietEngine()
{
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (kRate, kBlock, 2);
    for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
        engine->controls.params[Param::mix_vol1 + 2 * c] = 0.0f;
    return engine;
}

// The cable is stored at its destination, so an input has one source and a second cable to it
// replaces the first, while one output can feed many inputs.
void patch (SynthEngine& engine, int from, int to)
{
    engine.controls.jackSources[to] = static_cast<int8_t> (from);
}

// Renders `samples` in sub-blocks; returns the RMS of the left output over the last half.
double render (SynthEngine& engine, int samples)
{
    std::vector<float> left (kBlock), right (kBlock);
    double sum = 0.0;
    int counted = 0;
    // Goes in whole blocks, so a length that is not a multiple of 32 is rounded up.
    for (int pos = 0; pos < samples; pos += kBlock)
    {
        engine.render (left.data(), right.data(), nullptr, nullptr, kBlock);
        // The first half is left out so that the start of a sound does not lower the result. For
        // 24000 samples, counting begins at 12000.
        if (pos >= samples / 2)
            for (float x : left)
            {
                sum += static_cast<double> (x) * x;
                ++counted;
            }
    }
    // A call for a single block has its only position, 0, before the halfway point of 16, so
    // nothing is counted and the result is 0. Such calls serve only to move the engine on.
    return counted > 0 ? std::sqrt (sum / counted) : 0.0;
}
} // namespace

TEST (EngineVoices, EachNoiseVoiceReachesItsOwnMixerChannel)
{
    struct Case
    {
        int key;     // drone key held, 0 for none
        int channel; // mixer channel turned up, 1..10
        bool sounds;
    };
    // Key 3 belongs to channel 3 and key 6 to channel 10. The crossed rows show that neither leaks
    // into the other's channel, and the rows with key 0 that an open channel is silent without a
    // gate.
    const Case cases[] = { { 3, 3, true },  { 6, 10, true }, { 3, 10, false },
                           { 6, 3, false }, { 0, 3, false }, { 0, 10, false } };

    for (const auto& c : cases)
    {
        auto engine = quietEngine();
        // Channels count from 1 here, so channel 10 is found at mix_vol1 + 18.
        engine->controls.params[Param::mix_vol1 + 2 * (c.channel - 1)] = 0.8f;
        if (c.key != 0)
            engine->controls.droneGate[c.key] = 1;

        const double rms = render (*engine, kRate / 2);
        if (c.sounds)
        {
            EXPECT_GT (rms, 0.05) << "key " << c.key << " channel " << c.channel;
            // Half a second with the gate held must bring the voice almost to its full level of 1.
            EXPECT_GT (engine->meters.voiceLevel[c.key], 0.99f);
        }
        else
        {
            EXPECT_LT (rms, 1.0e-6) << "key " << c.key << " channel " << c.channel;
        }
        // Checked in the silent rows too: with key 3 held and channel 10 open nothing is heard,
        // yet the meter of voice 3 must still show it playing.
        EXPECT_EQ (engine->meters.voiceLevel[3] > 0.0f, c.key == 3);
        EXPECT_EQ (engine->meters.voiceLevel[6] > 0.0f, c.key == 6);
        // The envelope jack carries the metered level scaled to 10 V, and the two must agree
        // exactly.
        EXPECT_EQ (engine->jackValues[Jack::d3_env], 10.0f * engine->meters.voiceLevel[3]);
        EXPECT_EQ (engine->jackValues[Jack::d6_env], 10.0f * engine->meters.voiceLevel[6]);
    }
}

TEST (EngineVoices, NoiseVoiceJacksNormalsAndCables)
{
    struct Case
    {
        const char* what;
        // Changes a fresh engine before it renders; the check then sees the state left after a
        // quarter of a second.
        std::function<void (SynthEngine&)> setup;
        std::function<void (const SynthEngine&)> check;
    };
    const Case cases[] = {
        { "the S&H inputs carry five times each voice's own noise", [] (SynthEngine&) {},
          [] (const SynthEngine& e)
          {
              // Index 0 of noiseVoices belongs to key 3 and index 1 to key 6.
              EXPECT_EQ (e.jackIn (Jack::d3_shin, 0.0f), 5.0f * e.noiseVoices[0].noiseSample);
              EXPECT_EQ (e.jackIn (Jack::d6_shin, 0.0f), 5.0f * e.noiseVoices[1].noiseSample);
              EXPECT_NE (e.noiseVoices[0].noiseSample, e.noiseVoices[1].noiseSample);
              EXPECT_EQ (e.meters.shTrigger[3] + e.meters.shTrigger[6], 0) << "no clock, no sample";
              EXPECT_EQ (e.jackValues[Jack::d3_shout], 0.0f);
          } },
        { "modulator clocking the S&H samples the noise",
          [] (SynthEngine& e)
          {
              e.controls.params[Param::d3_x10] = 1.0f;
              patch (e, Jack::d3_modout, Jack::d3_shclk);
          },
          [] (const SynthEngine& e)
          {
              EXPECT_EQ (e.meters.shTrigger[3], 1);
              EXPECT_EQ (e.meters.shTrigger[6], 0);
              const float held = e.jackValues[Jack::d3_shout];
              EXPECT_NE (held, 0.0f);
              // The input carries five times the noise, so a held sample has to stay within 5 V
              // either way.
              EXPECT_LE (std::abs (held), 5.0f);
          } },
        { "a cable replaces the noise at the S&H input",
          [] (SynthEngine& e)
          {
              e.controls.joystickX = 0.6f; // joy_xout at 3 V
              patch (e, Jack::joy_xout, Jack::d6_shin);
              // Voice 6 is clocked by the modulator of voice 3, so this cable crosses from one
              // voice to the other.
              patch (e, Jack::d3_modout, Jack::d6_shclk);
          },
          [] (const SynthEngine& e)
          {
              EXPECT_EQ (e.meters.shTrigger[6], 1);
              // The joystick voltage is steady, so the held value is 3 V whichever clock edge took
              // the sample.
              EXPECT_FLOAT_EQ (e.jackValues[Jack::d6_shout], 3.0f);
          } },
        { "a cable at the gate overrides the drone key",
          [] (SynthEngine& e)
          {
              e.controls.droneGate[3] = 1;
              e.controls.droneGate[6] = 1;
              // Both drone keys are down, but only voice 3 has a cable. Voice 6 shows that the key
              // alone would have opened the gate.
              patch (e, Jack::joy_yout, Jack::d3_gate); // 0 V
          },
          [] (const SynthEngine& e)
          {
              EXPECT_EQ (e.meters.voiceLevel[3], 0.0f);
              EXPECT_GT (e.meters.voiceLevel[6], 0.99f);
          } },
        { "the modulator output is a 0 or 12 V square",
          [] (SynthEngine& e) { e.controls.params[Param::d6_rate] = 1.0f; },
          [] (const SynthEngine& e)
          {
              const float v = e.jackValues[Jack::d6_modout];
              EXPECT_TRUE (v == 0.0f || v == 12.0f) << v;
              // The jack must pass on the voice's own output at full voltage, without scaling.
              EXPECT_EQ (v, e.noiseVoices[1].modOut);
          } },
    };

    for (const auto& c : cases)
    {
        // A new engine for each row, so that cables and held samples do not carry over to the
        // next.
        auto engine = quietEngine();
        c.setup (*engine);
        render (*engine, kRate / 4);
        SCOPED_TRACE (c.what);
        c.check (*engine);
    }
}

TEST (EngineVoices, KeyboardJacksCarryWhatItPlays)
{
    auto engine = quietEngine();
    // Note 12 is one octave above note 0, which gives 1 V at the pitch jack. The pressure of 0.75
    // is expected as 6 V.
    engine->keyboard.noteOn (12, 0.75f, true);
    render (*engine, kRate * 2);

    EXPECT_FLOAT_EQ (engine->jackValues[Jack::kb_voct], 1.0f);
    EXPECT_EQ (engine->jackValues[Jack::kb_gatel], 10.0f);
    EXPECT_EQ (engine->jackValues[Jack::kb_gater], 10.0f);
    EXPECT_NEAR (engine->jackValues[Jack::kb_press], 6.0f, 0.01f);

    // Through the normals into both VCOs and both envelope gates.
    EXPECT_FLOAT_EQ (engine->jackIn (Jack::vcoa_voct, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (engine->jackIn (Jack::vcob_voct, 0.0f), 1.0f);
    EXPECT_EQ (engine->jackIn (Jack::ega_gate, 0.0f), 10.0f);
    EXPECT_EQ (engine->jackIn (Jack::egb_gate, 0.0f), 10.0f);

    // A cable into one VCO replaces the keyboard there only.
    engine->controls.joystickX = -0.4f; // joy_xout at -2 V
    // Only the input of the first VCO is patched, so the second still has to follow the keyboard
    // at 1 V.
    patch (*engine, Jack::joy_xout, Jack::vcoa_voct);
    render (*engine, kBlock);
    EXPECT_FLOAT_EQ (engine->jackIn (Jack::vcoa_voct, 0.0f), -2.0f);
    EXPECT_FLOAT_EQ (engine->jackIn (Jack::vcob_voct, 0.0f), 1.0f);

    engine->keyboard.noteOff (12);
    // One block of 32 samples must be enough for both gates to fall.
    render (*engine, kBlock);
    EXPECT_EQ (engine->jackValues[Jack::kb_gatel], 0.0f);
    EXPECT_EQ (engine->jackValues[Jack::kb_gater], 0.0f);
    EXPECT_FLOAT_EQ (engine->jackValues[Jack::kb_voct], 1.0f) << "the pitch stays";
}

TEST (EngineVoices, KeyboardStepsOnTheEnginesClocks)
{
    struct Case
    {
        const char* what;
        std::function<void (SynthEngine&)> setup;
        // Expected pitch changes over the 48000 single-sample renders below.
        int steps; // in one second
    };
    const Case cases[] = {
        { "host beat position, quarter notes at 120 BPM",
          [] (SynthEngine& e)
          {
              e.settings.keysHostClock = true;
              e.keyboard.clockDivision = 0;
          },
          2 },
        { "noise modulator patched into the clock jack (30 Hz)",
          [] (SynthEngine& e)
          {
              e.controls.params[Param::d3_rate] = 1.0f;
              // The modulator runs at 30 Hz with its rate at 1, and one step per cycle makes 30 in
              // the second.
              patch (e, Jack::d3_modout, Jack::kb_clkin);
          },
          30 },
    };

    for (const auto& c : cases)
    {
        auto engine = quietEngine();
        engine->keyboard.mode = TouchKeyboard::arpeggiatorMode;
        // Two notes an octave apart, so that a step from one to the other moves the pitch by 1 V.
        // With a single note held, steps would not show at the jack.
        engine->keyboard.noteOn (0, 1.0f, false);
        engine->keyboard.noteOn (12, 1.0f, false);
        engine->controls.ppq = 0.25;
        c.setup (*engine);

        // One output sample per render, so every step shows at the pitch jack.
        float left = 0.0f, right = 0.0f;
        float last = engine->jackValues[Jack::kb_voct];
        int changes = 0;
        for (int i = 0; i < kRate; ++i)
        {
            // Two beats per second is 120 BPM. The position runs from 0.25 to just under 2.25 and
            // passes beats 1 and 2, which gives the two expected steps; starting between beats
            // keeps a step off the very first sample.
            engine->controls.ppq = 0.25 + i * (2.0 / kRate);
            engine->render (&left, &right, nullptr, nullptr, 1);
            const float v = engine->jackValues[Jack::kb_voct];
            changes += v != last ? 1 : 0;
            last = v;
        }
        // One step either way is allowed, as the second need not begin or end in line with the
        // clock.
        EXPECT_NEAR (changes, c.steps, 1) << c.what;
    }
}

/*
 * Drives a five-oscillator drone voice and holds its pitch, envelope, light response and supply
 * sag against fixed numbers or a plain scalar model. Settings are written into the voice's fields,
 * update() turns them into frequencies and coefficients, and each tick then advances phases,
 * light, activity and envelope. Four voices can also be ticked together in SIMD lanes, and those
 * results must equal the scalar ones bit for bit. Because state lives in the voice between ticks,
 * compared voices must start alike and receive the same inputs in the same order.
 */
#include "DroneVoice.h"

#include "DspPrimitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
// The per-tick inputs in the order tick() takes them. The zero defaults let a test write only the
// leading ones, as in { 10.0f } for an open gate in the dark.
struct Inputs
{
    float gate = 0.0f;
    float cv = 0.0f;
    float ambient = 0.0f;
    float shade = 0.0f;
};

// update() comes last because the derived values depend on the fields set before it. A caller that
// changes tune, attack, release or similar afterwards has to call it again.
DroneVoice makeVoice (float rate, float volt = 0.0f, float drift = 0.0f)
{
    DroneVoice voice;
    voice.prepare (rate, 112);
    voice.volt = volt;
    voice.drift = drift;
    voice.update();
    return voice;
}

// Runs the voice and returns each oscillator's mean frequency over the run, from its phase travel.
std::array<double, DroneVoice::kNumOscillators> measureFrequencies (DroneVoice& voice, int ticks,
                                                                    const Inputs& in)
{
    // Accumulated in double, since the sum can run over hundreds of thousands of small steps.
    std::array<double, DroneVoice::kNumOscillators> travel{};
    std::array<float, DroneVoice::kNumOscillators> last{};

    for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
        last[static_cast<size_t> (k)] = voice.phase[k];

    for (int t = 0; t < ticks; ++t)
    {
        voice.tick (in.gate, in.cv, in.ambient, in.shade);

        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
        {
            const auto i = static_cast<size_t> (k);
            double step = voice.phase[k] - last[i];
            // Phase runs from 0 to 1 and wraps, so a negative difference means one wrap: 0.98 to
            // 0.03 gives -0.95, counted as 0.05. This holds only while an oscillator moves less
            // than a full cycle per tick.
            travel[i] += step < 0.0 ? step + 1.0 : step;
            last[i] = voice.phase[k];
        }
    }

    // Travel is in cycles, and ticks / sampleRate is the run's length in seconds, so this yields
    // Hz. Counting travel instead of wraps keeps low notes accurate even when the run ends in mid
    // cycle.
    for (auto& f : travel)
        f *= voice.sampleRate / ticks;

    return travel;
}

// The voice written the plain way: one oscillator at a time, the drift counter stepped per oscillator.
struct ReferenceDrone
{
    // Running state of the model, kept apart from the voice under test. Volt, drift, cvAmount,
    // MOD, mutes and hold are not copied but read from the voice on every tick.
    float phase[5] = {}, driftValue[5] = {}, driftTarget[5] = {}, baseFreq[5] = {};
    float light = 0.0f, ledLight = 0.0f, activity = 0.0f, activityDecay = 0.0f, rate = 0.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    uint32_t driftCounter = 0, rng = 0;
    ArEnvelope env;

    // Call this after the voice's update() and before its first tick, because base frequencies and
    // envelope coefficients are taken over as they stand. ledLight can be left out, since tick()
    // computes it before using it.
    void copyFrom (const DroneVoice& v)
    {
        for (int k = 0; k < 5; ++k)
        {
            phase[k] = v.phase[k];
            driftValue[k] = v.driftValue[k];
            driftTarget[k] = v.driftTarget[k];
            baseFreq[k] = v.baseFreq[k];
        }

        light = v.light;
        activity = v.activity;
        activityDecay = v.activityDecay;
        rate = v.sampleRate;
        attackCoef = v.attackCoef;
        releaseCoef = v.releaseCoef;
        driftCounter = v.driftCounter;
        rng = v.rng;
        env = v.env;
    }

    float tick (const DroneVoice& controls, float gateIn, float cvIn, float ambient, float shade)
    {
        // The offset keeps the LED dark for small inputs: at cvAmount 1 it starts to glow at a cv
        // of 0.8, and 15 would give about 4.73 and is held at 1.5.
        ledLight = clampValue (cvIn * 0.33333334f * controls.cvAmount - 0.26666668f, 0.0f, 1.5f);
        const float target = (1.0f - shade) * ambient + ledLight;
        // One-pole smoothing that rises about 28 times faster than it falls. The steps are given
        // for 48 kHz and scaled by rate, so 96 kHz uses half of each.
        light = light + (target - light) * (target > light ? 0.0045f : 0.00016f) * (48000.0f / rate);
        // Equals 1 + 0.65 * light^0.8, written with a base-2 logarithm and exponential. The small
        // floor keeps log2 finite when there is no light at all.
        const float modFactor = 1.0f + 0.65f * fastExp2 (0.8f * std::log2 (std::max (light, 0.000001f)));

        const float volt = controls.volt;
        // Uses the activity left by the previous tick, as this tick's discharges are not known
        // yet. Up to a volt of 0.5 the max() is zero and the load has no influence.
        const float r = 14.0f - 4.4f * volt - std::max (volt - 0.5f, 0.0f) * 5.2f * activity;
        // The test for r > 9 matters under heavy load. Below 1.5 both differences are negative and
        // their quotient exceeds 1: r = -0.8 gives about 4.26, which the clamp would turn into
        // 0.9, the fast end. The fixed 0.02 keeps a collapsed supply slow. A NaN also fails the
        // comparison and ends here.
        const float v = r > 9.0f ? clampValue ((r - 9.0f) / (r - 1.5f), 0.02f, 0.9f) : 0.02f;
        const float l = std::log (v);
        // Pitch scale relative to v = 0.4, whose logarithm is -0.9162907. Volt 0 gives r = 14 and
        // v = 5 / 12.5 = 0.4, so s is 1 and the oscillators run at their base frequency.
        const float s = -0.9162907f / l;
        const float n = 1.0f / (1.0f - v);

        float sum = 0.0f;
        int discharges = 0;

        for (int k = 0; k < 5; ++k)
        {
            // Counts oscillators, not ticks, so it moves by five per tick. As 5 and 512 share no
            // factor, each oscillator meets its own slot once in 512 ticks.
            ++driftCounter;

            if ((driftCounter & 511u) == 97u * static_cast<uint32_t> (k))
            {
                // All oscillators draw from one generator, so the order of draws decides who gets
                // which value. The scale maps the signed 32-bit range to about plus or minus
                // 0.006, or 0.6 percent of pitch at full drift.
                rng = xorshift32 (rng);
                driftTarget[k] =
                    static_cast<float> (static_cast<int32_t> (rng)) * 2.7939677e-12f * controls.drift;
            }

            driftValue[k] += (driftTarget[k] - driftValue[k]) * 0.00002f;
            float f = (driftValue[k] + 1.0f) * s * baseFreq[k];

            if (controls.mod[k])
                f *= modFactor;

            const float inc = clampValue (f / rate, 0.0f, 0.45f);
            const float p = phase[k];
            // The factor 1.442695 is 1 / ln 2, so w is v raised to the phase: 1 at the start of a
            // cycle and v at its end.
            const float w = fastExp2 (p * l * 1.442695f);
            const float b = polyBlep (p, inc);
            phase[k] = p + inc;

            if (phase[k] >= 1.0f)
            {
                // Subtracting 1 keeps the fraction beyond the wrap, so pitch does not drift. One
                // subtraction is enough because inc is at most 0.45.
                phase[k] -= 1.0f;
                ++discharges;
            }

            if (!controls.mute[k])
                sum += n * 2.0f * (1.0f - w) - 1.0f - b;
        }

        activity = (static_cast<float> (discharges) * 0.35f + activity) * activityDecay;
        // The envelope steps even under hold, though hold replaces it in the output. The gate must
        // be strictly above 1 to open it.
        const float envOut = env.step (gateIn > 1.0f || controls.hold, attackCoef, releaseCoef);
        return sum * 0.3f * (controls.hold ? 1.0f : envOut);
    }
};

void run (DroneVoice& voice, int ticks, const Inputs& in)
{
    for (int t = 0; t < ticks; ++t)
        voice.tick (in.gate, in.cv, in.ambient, in.shade);
}
} // namespace

// Four differently set voices, ticked together and on either lane width, against the plain form: the
// sag (VOLT above 0.5), drift draws, MOD with a moving LED, mutes and a gate that opens and closes
// (on one voice for long enough to come to rest at both ends).
TEST (DroneVoice, MatchesThePlainForm)
{
    for (bool wide : { false, true })
    {
        SCOPED_TRACE (wide ? "eight lanes" : "four lanes");
        DroneVoice voices[4];
        ReferenceDrone references[4];

        for (int v = 0; v < 4; ++v)
        {
            auto& voice = voices[v];
            voice.prepare (96000.0f, static_cast<uint32_t> (112 + 101 * v));
            // Can only switch wide lanes off, never force them on where the voice did not enable
            // them. Without them both passes run on four lanes.
            voice.wideLanes = wide && voice.wideLanes;
            // Gives 0.2, 0.45, 0.7 and 0.95, so two voices stay out of the sag region and two are
            // in it.
            voice.volt = 0.2f + 0.25f * static_cast<float> (v);
            voice.drift = 1.0f;
            voice.cvAmount = 0.8f;
            voice.chromatic = v == 2;
            voice.attack = v == 1 ? 0.0f : voice.attack;
            voice.release = v == 1 ? 0.0f : voice.release;

            for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
            {
                voice.tune[k] = 0.1f + 0.2f * static_cast<float> ((k + v) % 5);
                voice.mod[k] = (k + v) % 2 == 0;
                voice.mute[k] = k == v;
            }

            voice.update();
            // Copied after update(), so the model starts from the same derived values and the same
            // generator state.
            references[v].copyFrom (voice);
        }

        for (int t = 0; t < 60000; ++t)
        {
            float gates[4], cvs[4], shades[4], out[4];

            for (int v = 0; v < 4; ++v)
            {
                // Each voice switches its gate at its own interval, 2000, 2700, 3400 and 4100
                // ticks, so lanes in attack sit beside lanes in release and a mix-up between them
                // shows.
                gates[v] = (t / (2000 + 700 * v)) % 2 == 0 ? 10.0f : 0.0f;
                cvs[v] = 6.0f * static_cast<float> ((t / (300 + 50 * v)) % 3);
                shades[v] = 0.25f * static_cast<float> (v);
            }

            DroneVoice::tickVoices (voices, 4, gates, cvs, 0.18f, shades, out);

            for (int v = 0; v < 4; ++v)
            {
                const float expected = references[v].tick (voices[v], gates[v], cvs[v], 0.18f, shades[v]);
                // Exact equality is intended. A tolerance would hide a different order of
                // operations, whose small errors would then build up in phase and activity.
                ASSERT_EQ (out[v], expected) << "voice " << v << ", tick " << t;
                ASSERT_EQ (voices[v].envOut, references[v].env.value);
                ASSERT_EQ (voices[v].light, references[v].light);
                ASSERT_EQ (voices[v].ledLight, references[v].ledLight);
                ASSERT_EQ (voices[v].activity, references[v].activity);
            }
        }
    }
}

// The four voices check their light and supply side by side in lanes; each lane must move exactly when
// that voice's own check would, NaNs and signed zeros included.
TEST (DroneVoice, LaneChecksMoveAsEachVoicesOwn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rows are successive inputs and columns are lanes. Repeated rows test the unmoved case, and
    // the others step between 0 and -0 and into, within and out of NaN.
    alignas (16) const float steps[][4] = {
        { 0.0f, 0.0f, 0.0f, 0.0f },   { 0.0f, -0.0f, 1.0f, nan },   { 0.0f, -0.0f, 1.0f, nan },
        { 0.5f, 0.0f, 1.0f, 1.0f },   { nan, nan, 2.0f, 1.0f },     { nan, 0.0f, 2.0f, 1.0f },
        { 0.25f, 0.0f, -2.0f, 1.0f }, { 0.25f, 0.0f, -2.0f, 1.0f },
    };
    LaneMemo<bool, 4> lanes;
    Memo<bool> own[4];

    for (const auto& step : steps)
    {
        // Bit v of the result belongs to lane v, and it is compared with the scalar memo that has
        // seen the same column.
        const int moved = lanes.moved (lanes::Lane<4>::load (step));
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ (((moved >> v) & 1) != 0, own[v].refresh ([] (float) { return true; }, step[v]))
                << "lane " << v << " at " << (&step - steps);
    }
}

TEST (DroneVoice, BaseFrequenciesFollowTune)
{
    // Hz at tune 0, 0.5 and 1 for each oscillator.
    const float expected[DroneVoice::kNumOscillators][3] = {
        { 16.35f, 28.02f, 98.00f },     { 61.74f, 93.90f, 196.00f },     { 146.83f, 226.36f, 493.88f },
        { 329.63f, 501.35f, 1046.50f }, { 783.99f, 1175.65f, 2349.30f },
    };
    const float tunes[3] = { 0.0f, 0.5f, 1.0f };

    for (int j = 0; j < 3; ++j)
    {
        DroneVoice voice;

        for (auto& t : voice.tune)
            t = tunes[j];

        voice.update();

        // The table is rounded to two decimals, which alone can be off by 0.005, so the tolerance
        // sits just above that.
        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
            EXPECT_NEAR (voice.baseFreq[k], expected[k][j], 0.006f)
                << "oscillator " << k + 1 << ", tune " << tunes[j];
    }
}

TEST (DroneVoice, ChromaticSnapsToTheNearestSemitone)
{
    DroneVoice plain, snapped;
    snapped.chromatic = true;

    // 0.0625 is exact in binary, so the sum reaches 1.0 without error and the loop covers both
    // ends of the range in 17 steps.
    for (float t = 0.0f; t <= 1.0f; t += 0.0625f)
    {
        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
            plain.tune[k] = snapped.tune[k] = t;

        plain.update();
        snapped.update();

        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
        {
            const double semitones = 12.0 * std::log2 (snapped.baseFreq[k] / 440.0);
            EXPECT_NEAR (semitones, std::round (semitones), 1.0e-4) << k << " at " << t;
            // Being on a semitone is not enough: the snapped pitch must also lie within half a
            // semitone of the plain one, otherwise it chose the wrong neighbour.
            EXPECT_LE (std::abs (semitones - 12.0 * std::log2 (plain.baseFreq[k] / 440.0)), 0.5 + 1.0e-4);
        }
    }

    // Tune 0.5 is 28.02 Hz on the first oscillator, about a third of a semitone above the A at
    // 27.5 Hz, so it must snap down.
    snapped.tune[0] = 0.5f;
    snapped.update();
    EXPECT_NEAR (snapped.baseFreq[0], 27.5f, 1.0e-4f);
}

TEST (DroneVoice, OscillatorsRunAtBaseFrequencyScaledByTheOrb)
{
    struct Case
    {
        float rate;
        float ambient;
        float shade;
        bool modOnFirstThree;
        double modFactor; // expected on the MOD oscillators
    };
    // With cv at 0 the LED is dark and the light settles at (1 - shade) * ambient. The last row
    // gives 0.5 * 0.5 = 0.25 and a factor of about 1.21.
    const Case cases[] = {
        { 48000.0f, 0.0f, 0.0f, true, 1.0 }, // no light: MOD changes nothing
        { 96000.0f, 0.0f, 0.0f, false, 1.0 },
        { 96000.0f, 0.18f, 0.0f, true, 1.0 + 0.65 * std::pow (0.18, 0.8) },
        { 192000.0f, 0.18f, 0.0f, true, 1.0 + 0.65 * std::pow (0.18, 0.8) },
        { 96000.0f, 0.5f, 0.5f, true, 1.0 + 0.65 * std::pow (0.25, 0.8) },
    };

    for (const auto& c : cases)
    {
        // Volt and drift stay at 0, which makes the supply's pitch scale 1 and leaves MOD as the
        // only thing that can move the pitch.
        DroneVoice voice = makeVoice (c.rate);

        for (int k = 0; k < 3; ++k)
            voice.mod[k] = c.modOnFirstThree;

        voice.update();

        const Inputs in{ 0.0f, 0.0f, c.ambient, c.shade };
        run (voice, static_cast<int> (c.rate * 0.5f), in); // the light settles (fast rise)
        const auto measured = measureFrequencies (voice, static_cast<int> (c.rate * 2.0f), in);

        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
        {
            const double factor = voice.mod[k] ? c.modFactor : 1.0;
            EXPECT_NEAR (measured[static_cast<size_t> (k)] / voice.baseFreq[k], factor, 2.0e-3)
                << "oscillator " << k << " at " << c.rate << " Hz, ambient " << c.ambient;
        }
    }
}

TEST (DroneVoice, GateThresholdHoldAndRelease)
{
    struct Case
    {
        float gate;
        bool opens;
    };
    // The threshold is exclusive: exactly 1.0 stays closed and 1.01 opens.
    const Case cases[] = {
        { 0.0f, false }, { 1.0f, false }, { 1.01f, true }, { 10.0f, true }, { -10.0f, false }
    };

    for (auto c : cases)
    {
        DroneVoice voice = makeVoice (96000.0f);
        run (voice, 100, { c.gate });
        EXPECT_EQ (voice.envOut > 0.0f, c.opens) << c.gate;
    }

    // A voice that was only constructed and prepared already sounds.
    DroneVoice fresh;
    fresh.prepare (96000.0f, 112);
    fresh.hold = true;
    float peak = 0.0f;

    for (int t = 0; t < 1000; ++t)
        peak = std::max (peak, std::abs (fresh.tick (0.0f, 0.0f, 0.0f, 0.0f)));

    EXPECT_GT (peak, 0.1f);

    // Hold: full level from the first tick while the envelope still climbs.
    DroneVoice held = makeVoice (96000.0f);
    DroneVoice gated = makeVoice (96000.0f);
    held.hold = true;
    const float heldOut = held.tick (0.0f, 0.0f, 0.0f, 0.0f);
    const float gatedOut = gated.tick (10.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_GT (held.envOut, 0.0f);
    EXPECT_LT (held.envOut, 0.1f);
    // Both voices start alike and take the same first envelope step, so scaling the held sample by
    // its envelope must give the gated sample.
    EXPECT_NEAR (heldOut * held.envOut, gatedOut, 1.0e-6f) << "hold skips the envelope on the sound only";

    // Release ends at exactly 0; a new gate attacks from where the level is.
    DroneVoice voice = makeVoice (96000.0f);
    voice.release = 0.0f;
    voice.update();
    run (voice, 96000, { 10.0f });
    EXPECT_EQ (voice.envOut, 1.0f);
    // 2000 ticks are about 21 ms, short enough that the level has not yet reached 0 and the next
    // gate catches the release under way.
    run (voice, 2000, { 0.0f });
    const float partly = voice.envOut;
    EXPECT_GT (partly, 0.0f);
    voice.tick (10.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_GT (voice.envOut, partly);
    run (voice, 96000, { 0.0f });
    EXPECT_EQ (voice.envOut, 0.0f);
}

TEST (DroneVoice, EnvelopeTimes)
{
    struct Case
    {
        float attack, release;
        bool longRelease;
        double attackSeconds, releaseSeconds;
    };
    // The times are time constants, not the full length of the ramp. Attack moves geometrically
    // between 1 ms and 5 s, so its middle setting is sqrt(0.001 * 5), about 71 ms.
    const Case cases[] = {
        { 0.0f, 1.0f, false, 0.001, 3.2 },
        { 1.0f, 1.0f, true, 5.0, 12.0 },
        { 0.5f, 0.0f, false, std::sqrt (0.005), 0.4 * 0.005 },
    };
    const double rate = 96000.0;

    for (auto c : cases)
    {
        DroneVoice voice = makeVoice (static_cast<float> (rate));
        voice.attack = c.attack;
        voice.release = c.release;
        voice.longRelease = c.longRelease ? 1.0f : 0.0f;
        voice.update();
        // The tolerance is relative because the coefficients are tiny: 5 s at 96 kHz gives about
        // 2.1e-6.
        EXPECT_NEAR (voice.attackCoef, 1.0 - std::exp (-1.0 / (c.attackSeconds * rate)),
                     1.0e-3 * voice.attackCoef);
        EXPECT_NEAR (voice.releaseCoef, 1.0 - std::exp (-1.0 / (c.releaseSeconds * rate)),
                     1.0e-3 * voice.releaseCoef);
    }
}

TEST (DroneVoice, AllMutedIsSilentWhileTheOscillatorsRun)
{
    DroneVoice voice = makeVoice (96000.0f, 0.8f, 0.3f);

    for (auto& m : voice.mute)
        m = true;

    // With hold on, a closed envelope cannot be what silences the output, so the zeros must come
    // from the mutes.
    voice.hold = true;
    voice.update();
    const float before = voice.phase[4];

    for (int t = 0; t < 1000; ++t)
        ASSERT_EQ (voice.tick (0.0f, 0.0f, 0.18f, 0.0f), 0.0f);

    EXPECT_NE (voice.phase[4], before);
    EXPECT_GT (voice.activity, 0.0f) << "the sag keeps running";
}

// A heavily loaded supply (high tunes, bright orb, MOD on) with VOLT thrown up must slow the oscillators
// down, never throw them to the fast end of the curve and keep them there.
TEST (DroneVoice, SupplySagNeverRacesWhenVoltJumps)
{
    struct Case
    {
        float to;
        bool smoothed; // moves like a panel knob: a quarter of the way per 32-sample sub-block
    };
    const Case cases[] = {
        { 1.0f, false }, { 1.0f, true }, { 0.8f, false }, { 0.8f, true }, { 0.6f, false }
    };
    const float rate = 96000.0f;
    const int subBlock = 64; // 32 output samples at 2x
    // The cv of 15 drives the LED to its limit of 1.5, which with full ambient light takes the
    // light towards 2.5 and speeds the MOD oscillators up about 2.35 times.
    const Inputs bright{ 0.0f, 15.0f, 1.0f, 0.0f };

    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "VOLT to " << c.to << (c.smoothed ? " smoothed" : " at once"));
        DroneVoice voice = makeVoice (rate, 0.15f, 0.3f);
        voice.hold = true;
        voice.cvAmount = 1.0f;

        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
        {
            voice.tune[k] = 1.0f;
            voice.mod[k] = true;
        }

        voice.update();
        run (voice, static_cast<int> (rate * 0.2f), bright);
        // At volt 1 the model's r is 9.6 - 2.6 * activity, which falls below 1.5 once activity
        // passes about 3.12. Without a load near this size the jump would never reach the region
        // the test is about.
        ASSERT_GT (voice.activity, 3.0f) << "the scenario loads the supply";

        // The fastest an oscillator may run: no sag (pitch scale 1), full orb, full drift.
        const float modFactor = 1.0f + 0.65f * std::pow (voice.light, 0.8f);

        for (int block = 0; block < 100; ++block)
        {
            // The smoothed path goes 0.15, 0.3625, 0.52 and so on towards 1, so the sag sets in
            // gradually; the other path crosses into it in one step.
            voice.volt = c.smoothed ? voice.volt + (c.to - voice.volt) * 0.25f : c.to;
            voice.update();
            run (voice, subBlock, bright);
        }

        float sample = 0.0f;

        for (int t = 0; t < static_cast<int> (rate * 0.3f); ++t)
        {
            sample = voice.tick (bright.gate, bright.cv, bright.ambient, bright.shade);
            ASSERT_TRUE (std::isfinite (sample));
        }

        const auto measured = measureFrequencies (voice, static_cast<int> (rate * 0.2f), bright);

        // The limit allows for the largest drift of 0.6 percent plus a little for measuring error.
        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
            EXPECT_LE (measured[static_cast<size_t> (k)], voice.baseFreq[k] * modFactor * 1.007) << k;

        // Back below the sag region the oscillators run at their unloaded pitch again.
        voice.volt = 0.15f;
        voice.update();
        run (voice, static_cast<int> (rate * 0.05f), bright);
        const auto recovered = measureFrequencies (voice, static_cast<int> (rate * 0.2f), bright);
        // Repeats the supply formula for volt 0.15 without a load term: v is about 0.367 and the
        // pitch scale about 0.913. Activity needs no time to die down, since it has no effect
        // below 0.5.
        const double v = (14.0 - 4.4 * 0.15 - 9.0) / (14.0 - 4.4 * 0.15 - 1.5);
        const double unloaded = std::log (0.4) / std::log (v);

        for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
            EXPECT_NEAR (recovered[static_cast<size_t> (k)] / (voice.baseFreq[k] * modFactor), unloaded, 0.01)
                << k;
    }
}

TEST (DroneVoice, NonFiniteControlsStayDefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DroneVoice voice = makeVoice (96000.0f);
    voice.chromatic = true;
    voice.tune[0] = nan;
    voice.tune[1] = std::numeric_limits<float>::infinity();
    voice.attack = nan;
    voice.release = nan;
    voice.volt = nan;
    // Hold lets the oscillator sum through at full level, so a closed envelope cannot mask a bad
    // sample.
    voice.hold = true;
    voice.update();

    for (float f : voice.baseFreq)
        EXPECT_TRUE (std::isfinite (f));

    EXPECT_TRUE (std::isfinite (voice.attackCoef));
    EXPECT_TRUE (std::isfinite (voice.releaseCoef));

    for (int t = 0; t < 1000; ++t)
        ASSERT_TRUE (std::isfinite (voice.tick (0.0f, 0.0f, 0.18f, 0.0f)));
}

// The engine loads four voices' per-tick state into lanes once per piece and stores it back after many
// ticks; that must give what ticking them one call at a time gives, through sag, MOD, drift draws and
// moving gates.
TEST (DroneVoice, LanesHeldThroughAPieceMatchTickingEachTime)
{
    DroneVoice held[4], each[4];

    for (int v = 0; v < 4; ++v)
    {
        auto& voice = held[v];
        voice.prepare (96000.0f, static_cast<uint32_t> (212 + 101 * v));
        voice.volt = 0.3f + 0.2f * static_cast<float> (v);
        voice.drift = 1.0f;
        voice.cvAmount = 0.9f;
        voice.mod[v % DroneVoice::kNumOscillators] = true;
        voice.hold = v == 3;
        voice.update();
        // Copied after update() and before any tick, so both sets start from identical state.
        each[v] = voice;
    }

    DroneVoice::Lanes lanes;
    DroneVoice::loadLanes (held, lanes);

    for (int t = 0; t < 30000; ++t)
    {
        float gates[4], cvs[4], shades[4], out[4], env[4], expected[4];

        for (int v = 0; v < 4; ++v)
        {
            gates[v] = (t / (1500 + 400 * v)) % 2 == 0 ? 10.0f : 0.0f;
            cvs[v] = 4.0f * static_cast<float> ((t / (250 + 30 * v)) % 3);
            shades[v] = 0.2f * static_cast<float> (v);
        }

        // The envelope levels come back through env because the voices' own fields are only
        // brought up to date by storeLanes.
        DroneVoice::tickLanes (held, lanes, gates, cvs, 0.3f, shades, out, env);
        DroneVoice::tickVoices (each, gates, cvs, 0.3f, shades, expected);

        for (int v = 0; v < 4; ++v)
        {
            ASSERT_EQ (out[v], expected[v]) << "voice " << v << ", tick " << t;
            ASSERT_EQ (env[v], each[v].envOut) << "voice " << v << ", tick " << t;
        }

        if (t % 64 == 63) // a piece ends
        {
            // Store before reading any field of held, then load again for the next piece.
            // Comparing at this point and carrying on shows that a round trip through the voices
            // loses nothing.
            DroneVoice::storeLanes (held, lanes);
            for (int v = 0; v < 4; ++v)
            {
                ASSERT_EQ (held[v].light, each[v].light);
                ASSERT_EQ (held[v].activity, each[v].activity);
                ASSERT_EQ (held[v].ledLight, each[v].ledLight);
                for (int k = 0; k < DroneVoice::kNumOscillators; ++k)
                    ASSERT_EQ (held[v].phase[k], each[v].phase[k]);
            }
            DroneVoice::loadLanes (held, lanes);
        }
    }
}

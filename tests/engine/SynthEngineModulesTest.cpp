// The VCOs, envelopes, modulation sources and filters heard through the whole engine.
#include "SynthEngine.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
constexpr int kSubBlock = 32;

// Only what a test turns up is heard, and no effect colours it.
std::unique_ptr<SynthEngine> quietEngine (int factor = 2)
{
    auto engine = std::make_unique<SynthEngine>();
    // Prepares at 48 kHz with the given oversampling. At the default of 2 the modules run at 96
    // kHz, a rate the filter test relies on.
    engine->prepare (kRate, kSubBlock, factor);
    // The volume parameters sit two apart, hence the step of 2. With every channel down, a test
    // hears just the channels it raises again.
    for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
        engine->controls.params[Param::mix_vol1 + 2 * c] = 0.0f;
    engine->controls.params[Param::fx_blend] = 0.0f;
    return engine;
}

// The table is indexed by the input and stores the output, so an input takes one cable at a time
// while an output can feed several inputs. A value of -1 means no cable.
void patch (SynthEngine& engine, int from, int to)
{
    engine.controls.jackSources[to] = static_cast<int8_t> (from);
}

// A steady 10 V from the joystick output, for gates.
void joystickAtTenVolts (SynthEngine& engine)
{
    // Offset and stick both add 5 V: (1.0 - 0.5) x 10 + 5 x 1.0 = 10 V.
    engine.controls.params[Param::joy_offx] = 1.0f;
    engine.controls.joystickX = 1.0f;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Renders in sub-blocks, advancing the beat position as the processor does.
Stereo render (SynthEngine& engine, double seconds)
{
    const int total = static_cast<int> (seconds * kRate);
    Stereo out{ std::vector<float> (static_cast<size_t> (total)),
                std::vector<float> (static_cast<size_t> (total)) };
    // A tempo of 0 makes this 0, which is how tests hold the host still for a whole render.
    const double beatsPerSample = engine.controls.bpm / 60.0 / kRate;
    for (int pos = 0; pos < total; pos += kSubBlock)
    {
        // The last piece may be shorter than a sub-block, so the render stays inside the vectors
        // for a length that 32 does not divide.
        const int n = std::min (kSubBlock, total - pos);
        engine.render (out.left.data() + pos, out.right.data() + pos, nullptr, nullptr, n);
        // Moved on after the render, because ppq is the position of the piece's first sample.
        engine.controls.ppq += n * beatsPerSample;
    }
    return out;
}

// Frequency from the rising zero crossings of the second half, interpolated between samples.
double frequencyOf (const std::vector<float>& x)
{
    // Counts one crossing per period, which holds for a plain tone; the tests that measure pitch
    // therefore select the sine. The first half is skipped so that envelopes and filters have
    // settled.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = x.size() / 2 + 1; i < x.size(); ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
        {
            // Finds where a straight line between the two samples meets zero. With -1 before and 3
            // after, the crossing lies 1 / 4 of a sample past the earlier one.
            const double at = double (i - 1) + x[i - 1] / double (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // N crossings span N - 1 periods. With fewer than two there is no period to measure and the
    // result is 0, which also avoids dividing by zero.
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

// Hann-windowed amplitude of one frequency in the second half of the signal.
double toneLevel (const std::vector<float>& x, double hz)
{
    const size_t from = x.size() / 2, n = x.size() - from;
    std::complex<double> sum;
    for (size_t i = 0; i < n; ++i)
    {
        // Fades both ends of the stretch, so that neighbouring harmonics leak little into the
        // measured one even when it does not fit a whole number of periods.
        const double window = 0.5 - 0.5 * std::cos (2.0 * kPi * double (i) / double (n));
        sum += window * double (x[from + i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / kRate);
    }
    // A tone of amplitude A sums to about A x n / 4: one half is lost to the correlation and
    // another to the mean of the window. The factor 4 / n gives A back.
    return std::abs (sum) * 4.0 / double (n);
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (size_t i = x.size() / 2; i < x.size(); ++i)
        sum += double (x[i]) * x[i];
    return std::sqrt (sum / double (x.size() - x.size() / 2));
}

// Magnitude of the filter's small-signal low-pass response (bilinear, prewarped) at hz.
double lowPassGain (double cutoff, double resonance, double hz, double rate)
{
    // The damping falls from 2.0 at no resonance to 0.03 at full resonance, so it never reaches
    // zero and the response stays finite.
    const double k = 2.0 - 1.97 * resonance;
    // Scaled so that s is exactly j at the cutoff. There s * s + 1 cancels and the gain is 1 / k,
    // for example 0.5 with no resonance.
    const std::complex<double> s (0.0, std::tan (kPi * hz / rate) / std::tan (kPi * cutoff / rate));
    return std::abs (1.0 / (s * s + k * s + 1.0));
}
} // namespace

TEST (SynthEngineModules, VcosReachTheOutputThroughTheirNormals)
{
    // The ints are parameter indices, so one loop can turn the knobs of either VCO. Each step of
    // octaveIndex doubles the pitch: 3 gives 65.41 Hz, 4 gives 130.81 Hz. The rows also vary the
    // factor, as oversampling must not change the pitch.
    struct Case
    {
        const char* name;
        int volume, hold, octave, wave, tune;
        float octaveIndex;
        double hz;
        int factor;
    };
    const Case cases[] = {
        { "VCO A at 8'", Param::mix_vol5, Param::ega_hold, Param::vcoa_oct, Param::vcoa_wave,
          Param::vcoa_tune, 4.0f, 130.81, 2 },
        { "VCO A at 2' (4x)", Param::mix_vol5, Param::ega_hold, Param::vcoa_oct, Param::vcoa_wave,
          Param::vcoa_tune, 6.0f, 523.25, 4 },
        { "VCO B at 4'", Param::mix_vol6, Param::egb_hold, Param::vcob_oct, Param::vcob_wave,
          Param::vcob_tune, 5.0f, 261.63, 2 },
        { "VCO B at 16' (1x)", Param::mix_vol6, Param::egb_hold, Param::vcob_oct, Param::vcob_wave,
          Param::vcob_tune, 3.0f, 65.41, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = quietEngine (c.factor);
        engine->controls.params[c.volume] = 0.5f;
        engine->controls.params[c.octave] = c.octaveIndex;
        engine->controls.params[c.wave] = 0.0f; // sine
        // The volume is already up here, so silence means that the VCA is shut and not that the
        // channel is down. The same engine then goes on with hold switched on.
        const auto closed = render (*engine, 0.5);
        EXPECT_LT (rms (closed.left), 1.0e-4) << "no gate, no hold: the VCA stays shut";

        engine->controls.params[c.hold] = 1.0f;
        const auto open = render (*engine, 0.5);
        EXPECT_GT (rms (open.left), 0.02);
        EXPECT_GT (rms (open.right), 0.02);
        EXPECT_NEAR (frequencyOf (open.left), c.hz, c.hz * 2.0e-3);

        // The tune knob moves the pitch half an octave.
        engine->controls.params[c.tune] = 1.0f;
        // From 130.81 Hz the full turn leads to about 185 Hz.
        EXPECT_NEAR (frequencyOf (render (*engine, 0.5).left), c.hz * std::sqrt (2.0), c.hz * 3.0e-3);
    }
}

TEST (SynthEngineModules, KeyboardNotePlaysBothVcos)
{
    struct Case
    {
        const char* name;
        int volume, octave, wave;
        double baseHz;
        // A pointer to the meter field, so the shared loop reads the envelope that belongs to the
        // VCO of the case.
        float EngineMeters::*envelopeLevel;
    };
    const Case cases[] = {
        { "VCO A", Param::mix_vol5, Param::vcoa_oct, Param::vcoa_wave, 130.81, &EngineMeters::envALevel },
        { "VCO B at 16'", Param::mix_vol6, Param::vcob_oct, Param::vcob_wave, 65.41,
          &EngineMeters::envBLevel },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = quietEngine();
        engine->controls.params[c.volume] = 0.5f;
        engine->controls.params[c.wave] = 0.0f;
        // Base pitches below 100 Hz belong to the 16' row and select octave index 3; the other row
        // uses index 4.
        engine->controls.params[c.octave] = c.baseHz < 100.0 ? 3.0f : 4.0f;
        engine->keyboard.noteOn (9, 0.8f, false);

        const auto held = render (*engine, 0.8);
        const double voct = engine->jackValues[Jack::kb_voct];
        EXPECT_NE (voct, 0.0) << "the note moves the keyboard's pitch";
        // One volt is one octave, so the expected pitch is the base times 2 to the power of the
        // voltage; 0.5 V would raise it by a factor of 1.41. The voltage is taken from the jack,
        // which keeps the test independent of the keyboard's own tuning.
        EXPECT_NEAR (frequencyOf (held.left), c.baseHz * std::pow (2.0, voct), c.baseHz * 3.0e-3);
        EXPECT_GT (engine->meters.*c.envelopeLevel, 0.5f)
            << "the keyboard's gate opens the envelope and its VCA";
        EXPECT_GT (rms (held.left), 0.02);

        engine->keyboard.noteOff (9);
        // Long enough for the release to finish, as the level must be exactly 0 afterwards. The
        // silence is then measured on a new render that holds no part of the tail.
        render (*engine, 5.0);
        EXPECT_EQ (engine->meters.*c.envelopeLevel, 0.0f);
        EXPECT_LT (rms (render (*engine, 0.2).left), 1.0e-4);
    }
}

TEST (SynthEngineModules, EnvelopeGateOpensTheVca)
{
    // A cable into ENV A's gate overrides the keyboard's gate normal.
    auto engine = quietEngine();
    engine->controls.params[Param::mix_vol5] = 0.5f;
    engine->controls.params[Param::vcoa_wave] = 0.0f;
    joystickAtTenVolts (*engine);
    patch (*engine, Jack::joy_xout, Jack::ega_gate);

    const auto held = render (*engine, 1.0);
    EXPECT_NEAR (engine->meters.envALevel, engine->controls.params[Param::ega_s], 1.0e-3)
        << "decayed to the sustain level";
    // The envelope's jack gives 8 V at full level, not the 10 V that the LFO and gate outputs of
    // the sequencer reach.
    EXPECT_NEAR (engine->jackValues[Jack::ega_out], 8.0f * engine->meters.envALevel, 1.0e-6f);
    EXPECT_EQ (engine->meters.envBLevel, 0.0f) << "ENV B still follows the keyboard, which is silent";
    const double sustained = rms (held.left);
    EXPECT_GT (sustained, 0.01);

    // Unpatched again, the gate falls and the release runs out to silence.
    engine->controls.jackSources[Jack::ega_gate] = -1;
    // The envelope has to end at exactly 0 and not just come close to it, so the release gets
    // ample time.
    render (*engine, 4.0);
    EXPECT_EQ (engine->meters.envALevel, 0.0f);
    EXPECT_LT (rms (render (*engine, 0.2).left), 1.0e-4);
}

TEST (SynthEngineModules, FilterCutoffLawIsHeard)
{
    // A saw's 10th harmonic against its fundamental, at several cutoffs, compared with the filter's
    // small-signal response; the level is kept low so the bus drive stays nearly linear.
    const double f0 = 130.81;
    // These give cutoffs of about 159, 448, 1262 and 5024 Hz. The harmonic at 1308 Hz therefore
    // lies far above, a little above and well below the cutoff.
    const float knobs[] = { 0.3f, 0.45f, 0.6f, 0.8f };
    for (float knob : knobs)
    {
        auto engine = quietEngine();
        engine->controls.params[Param::mix_vol5] = 0.3f;
        engine->controls.params[Param::ega_hold] = 1.0f;
        engine->controls.params[Param::flt_freq_l] = knob;
        const auto out = render (*engine, 1.0);

        const double cutoff = 20.0 * std::pow (1000.0, double (knob));
        const double resonance = engine->controls.params[Param::flt_res_l];
        // A saw's 10th harmonic has a tenth of the fundamental's amplitude, hence 0.1. The
        // response is taken at 96000 Hz because the filter runs at the oversampled rate, 48000 x
        // 2, and the bilinear warping depends on it.
        const double expected = 0.1 * lowPassGain (cutoff, resonance, 10.0 * f0, 96000.0) /
                                lowPassGain (cutoff, resonance, f0, 96000.0);
        // Comparing against the fundamental of the same render cancels the volume, the VCA and
        // other plain gains, which leaves the saw's spectrum and the filter. The tolerance below
        // is in decibels.
        const double measured = toneLevel (out.left, 10.0 * f0) / toneLevel (out.left, f0);
        EXPECT_NEAR (20.0 * std::log10 (measured / expected), 0.0, 0.25) << "cutoff " << cutoff << " Hz";
    }
}

TEST (SynthEngineModules, CablesOverrideNormals)
{
    // The step sequencer's CV (1 V on every step) replaces the keyboard pitch: an octave up.
    {
        // Each knob at 0.2 gives 0.2 x 5 V = 1 V, so the pitch holds steady while the sequencer
        // steps on. The pulser needs no stopping.
        auto engine = quietEngine();
        engine->controls.params[Param::mix_vol5] = 0.5f;
        engine->controls.params[Param::ega_hold] = 1.0f;
        engine->controls.params[Param::vcoa_wave] = 0.0f;
        for (int s = 0; s < 5; ++s)
            engine->controls.params[Param::seq_step1 + s] = 0.2f;
        patch (*engine, Jack::seq_cvout, Jack::vcoa_voct);
        EXPECT_NEAR (frequencyOf (render (*engine, 0.5).left), 2.0 * 130.81, 0.5);
    }

    // LFO A into FILTER L's CV also reaches FILTER R through its normal. The LFO is synced and the
    // host stands still, so its square sits at 10 V or 0 V for the whole render.
    struct Case
    {
        const char* name;
        bool patched;
        double ppq; // start of a 4-beat cycle: high; past its middle: low
        float expectedCv;
    };
    const Case cases[] = { { "LFO high", true, 0.0, 10.0f },
                           { "LFO low", true, 3.0, 0.0f },
                           { "unpatched", false, 0.0, 0.0f } };
    double harmonic[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        const auto& c = cases[i];
        auto engine = quietEngine();
        engine->controls.params[Param::mix_vol5] = 0.3f;
        engine->controls.params[Param::ega_hold] = 1.0f;
        engine->controls.params[Param::flt_freq_l] = 0.3f;
        engine->controls.params[Param::flt_freq_r] = 0.3f;
        engine->settings.syncLfoA = true;
        engine->controls.bpm = 0.0;
        engine->controls.ppq = c.ppq;
        if (c.patched)
            patch (*engine, Jack::lfoa_out, Jack::flt_cvl);
        const auto out = render (*engine, 0.5);
        EXPECT_EQ (engine->jackIn (Jack::flt_cvl, 0.0f), c.expectedCv) << c.name;
        // No cable goes into this jack, so the 10 V here can have come just through the normal
        // from FILTER L.
        EXPECT_EQ (engine->jackIn (Jack::flt_cvr, 0.0f), c.expectedCv) << c.name;
        // Taken from the right output, the side without a cable of its own. At 159 Hz the cutoff
        // lies far below this 1308 Hz harmonic, so opening the filter makes a large difference.
        harmonic[i] = toneLevel (out.right, 10.0 * 130.81);
    }
    // 10 V at half an octave per volt lifts the cutoff from 159 Hz by five octaves.
    EXPECT_GT (harmonic[0], 20.0 * harmonic[1]);
    // An LFO that sits at 0 V must sound like no cable at all.
    EXPECT_NEAR (harmonic[1], harmonic[2], harmonic[2] * 0.01);
}

TEST (SynthEngineModules, VcoBSyncsOnlyWhilePatched)
{
    for (bool patched : { true, false })
    {
        SCOPED_TRACE (patched ? "patched" : "unpatched");
        auto engine = quietEngine (1);
        // Octave and tuning keep VCO B off a simple ratio to VCO A. The resets then fall at
        // changing phases and seldom coincide with B's own wrap.
        engine->controls.params[Param::vcob_oct] = 5.0f;
        engine->controls.params[Param::vcob_tune] = 0.77f;
        if (patched)
            patch (*engine, Jack::vcoa_out, Jack::vcob_sync);

        int resets = 0, rising = 0;
        // Read before the first tick, so a crossing on that tick is judged like the later ones.
        float previousA = engine->jackValues[Jack::vcoa_out];
        for (int i = 0; i < 48000; ++i)
        {
            const float before = engine->vcoB.phase;
            float l = 0.0f, r = 0.0f;
            engine->tick (0.0f, 0.0, &l, &r);
            const float a = engine->jackValues[Jack::vcoa_out];
            // VCO B reads this tick's VCO A through the cable.
            const bool crossed = previousA <= 0.0f && a > 0.0f;
            rising += crossed;
            // The phase VCO B would reach by running freely. The step is read after the tick, so
            // it is the one the tick used, and the same addition and wrap allow an exact
            // comparison.
            float expected = before + engine->vcoB.inc;
            if (expected >= 1.0f)
                expected -= 1.0f;
            if (engine->vcoB.phase != expected)
            {
                ++resets;
                EXPECT_TRUE (crossed) << "reset without a rising crossing at tick " << i;
                // A reset sets the phase to zero before the step is added, so the tick ends one
                // step into the cycle.
                EXPECT_EQ (engine->vcoB.phase, engine->vcoB.inc);
            }
            previousA = a;
        }
        // At 130.81 Hz one second holds about 130 crossings. The check makes sure that the
        // unpatched run had plenty of chances to reset and took none.
        EXPECT_GT (rising, 120);
        // A crossing that lands where B's own wrap would take it to the same phase cannot be told apart.
        EXPECT_NEAR (resets, patched ? rising : 0, patched ? 2 : 0);
    }
}

TEST (SynthEngineModules, MetersFollowTheModules)
{
    auto engine = quietEngine();
    joystickAtTenVolts (*engine);
    patch (*engine, Jack::joy_xout, Jack::ega_gate);
    engine->controls.params[Param::lfoa_rate] = 1.0f;
    engine->controls.params[Param::lfoa_speed] = 2.0f; // 50 Hz
    engine->controls.params[Param::lfoa_wave] = 0.0f;
    engine->controls.params[Param::seq_gate2] = 0.0f;

    // Each starts at the opposite end of the range, so the readings alone decide both. At 50 Hz a
    // cycle lasts 960 samples, which gives 30 readings per cycle.
    float lowest = 1.0f, highest = 0.0f;
    bool sawSteps[5] = {};
    bool sawGate = false, sawGateOffWhileClockHigh = false;
    for (int block = 0; block < 48000 * 3 / kSubBlock; ++block)
    {
        float l[kSubBlock], r[kSubBlock];
        engine->render (l, r, nullptr, nullptr, kSubBlock);
        lowest = std::fmin (lowest, engine->meters.lfoALevel);
        highest = std::fmax (highest, engine->meters.lfoALevel);
        // Must stop the test on failure, because the step is used as an index into sawSteps just
        // below.
        ASSERT_GE (engine->meters.seqStep, 0);
        ASSERT_LT (engine->meters.seqStep, 5);
        sawSteps[engine->meters.seqStep] = true;
        ASSERT_TRUE (engine->meters.seqGate == 0.0f || engine->meters.seqGate == 10.0f);
        sawGate |= engine->meters.seqGate == 10.0f;
        // The gate is 0 on every step while the clock is low, so the clock must be high for this
        // to say something about step 2's button.
        sawGateOffWhileClockHigh |= engine->meters.seqStep == 1 &&
                                    engine->jackValues[Jack::seq_clkout] > 0.0f &&
                                    engine->meters.seqGate == 0.0f;
        ASSERT_EQ (engine->meters.seqGate, engine->jackValues[Jack::seq_gateout]);
    }
    EXPECT_LT (lowest, 0.05f);
    EXPECT_GT (highest, 0.95f);
    // The meter runs from 0 to 1 over the jack's 0 to 10 V.
    EXPECT_EQ (engine->meters.lfoALevel, engine->jackValues[Jack::lfoa_out] / 10.0f);
    EXPECT_NEAR (engine->meters.envALevel, engine->controls.params[Param::ega_s], 1.0e-3);
    // The pulser (about 2.4 Hz) went round all five steps in three seconds.
    for (bool seen : sawSteps)
        EXPECT_TRUE (seen);
    EXPECT_TRUE (sawGate);
    EXPECT_TRUE (sawGateOffWhileClockHigh) << "step 2's gate button is off";

    // The follower and the preamp clip light, from the audio input through the pre_in normal.
    struct Case
    {
        float input, gain;
        bool gate, clip;
    };
    const Case cases[] = { { 0.0f, 0.3f, false, false },
                           { 0.01f, 0.3f, false, false }, // 0.04 at the preamp: below the gate
                           { 0.05f, 0.3f, true, false },  // 0.2
                           { 0.5f, 0.3f, true, true } };  // 2.0
    for (const auto& c : cases)
    {
        auto e = quietEngine();
        e->controls.params[Param::pre_gain] = c.gain;
        std::vector<float> in (kSubBlock, c.input), l (kSubBlock), r (kSubBlock);
        for (int block = 0; block < 48000 / kSubBlock; ++block)
        {
            // The light is put out before each render, so the value checked after the loop comes
            // from the last block alone and not from the follower's start.
            e->meters.preClip = 0;
            e->render (l.data(), r.data(), in.data(), in.data(), kSubBlock);
        }
        // The level at the preamp. A gain knob of 0.3 multiplies by 10 to the power of 0.6, about
        // 3.98, so an input of 0.05 gives about 0.2.
        const float x = c.input * 5.0f * 0.2f * std::pow (10.0f, 2.0f * c.gain);
        EXPECT_NEAR (e->meters.followerLevel, x, x * 1.0e-3f + 1.0e-6f) << c.input;
        EXPECT_EQ (e->meters.followerGate, c.gate ? 1 : 0) << c.input;
        EXPECT_EQ (e->meters.preClip, c.clip ? 1 : 0) << c.input;
        EXPECT_EQ (e->jackValues[Jack::ef_gate], c.gate ? 8.0f : 0.0f) << c.input;
        // The jack gives 10 V per unit of level and stops at 10 V: the loudest case has a level
        // near 2.0 and would otherwise reach 20 V.
        EXPECT_NEAR (e->jackValues[Jack::ef_env], std::fmin (10.0f * x, 10.0f), 1.0e-2f) << c.input;
    }
}

TEST (SynthEngineModules, SyncedSourcesFollowTheHostAndSurviveABadPosition)
{
    auto engine = quietEngine();
    engine->settings.syncLfoA = engine->settings.syncLfoB = engine->settings.syncPulser = true;
    engine->settings.lfoABeats = 4.0f;
    engine->settings.lfoBBeats = 1.0f;
    engine->settings.pulserBeats = 0.25f;
    engine->controls.params[Param::lfoa_wave] = engine->controls.params[Param::lfob_wave] = 0.0f;
    engine->controls.params[Param::mix_vol5] = 0.5f;
    engine->controls.params[Param::ega_hold] = 1.0f;
    engine->controls.bpm = 0.0;

    // The phase is the fraction of ppq / beats: 6 / 4 = 1.5 puts LFO A at 0.5, 6 / 1 puts LFO B at
    // 0, and 6 / 0.25 = 24 puts the pulser at the start of its cycle.
    engine->controls.ppq = 6.0; // LFO A half-way (10 V), LFO B at the start of a beat (0 V), pulser high
    render (*engine, 0.01);
    EXPECT_NEAR (engine->jackValues[Jack::lfoa_out], 10.0f, 1.0e-4f);
    EXPECT_NEAR (engine->jackValues[Jack::lfob_out], 0.0f, 1.0e-4f);
    EXPECT_EQ (engine->jackValues[Jack::seq_clkout], 10.0f);

    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double ppq : bad)
    {
        engine->controls.ppq = ppq;
        // Kept for comparison, since a position that is not finite must leave each synced source
        // exactly where it stood.
        const float phaseA = engine->lfoA.phase, phaseB = engine->lfoB.phase, phaseP = engine->pulser.phase;
        const auto out = render (*engine, 0.01);
        engine->controls.ppq = ppq; // render() advanced it; keep it broken for the checks below
        EXPECT_EQ (engine->lfoA.phase, phaseA) << ppq;
        EXPECT_EQ (engine->lfoB.phase, phaseB) << ppq;
        EXPECT_EQ (engine->pulser.phase, phaseP) << ppq;
        // A bad value in one source could spread through cables and normals, so every jack is
        // checked and not just those of the LFOs.
        for (float v : engine->jackValues)
            ASSERT_TRUE (std::isfinite (v)) << ppq;
        for (float v : out.left)
            ASSERT_TRUE (std::isfinite (v)) << ppq;
    }

    // Switching sync off lets them run on freely from where they were.
    engine->settings.syncLfoA = false;
    engine->controls.ppq = 0.0;
    const float before = engine->lfoA.phase;
    render (*engine, 0.1);
    // The tempo is still 0 here, so a phase that moves is running on the LFO's own rate.
    EXPECT_NE (engine->lfoA.phase, before);
}

TEST (SynthEngineModules, BusyPatchRendersWithoutAllocating)
{
    for (int factor : { 1, 2, 4 })
    {
        auto engine = quietEngine (factor);
        for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
            engine->controls.params[Param::mix_vol1 + 2 * c] = 0.5f;
        for (int d = 1; d <= 6; ++d)
            engine->controls.droneGate[d] = 1;
        // A looping envelope, FM, full resonance and distortion run together with a synced LFO, so
        // that many of the engine's paths are active in the counted blocks.
        engine->controls.params[Param::ega_loop] = 1.0f;
        engine->controls.params[Param::vcob_fm] = 0.7f;
        engine->controls.params[Param::flt_res_l] = 1.0f;
        engine->controls.params[Param::flt_bp_r] = 1.0f;
        engine->controls.params[Param::flt_dist] = 0.6f;
        engine->settings.syncLfoB = true;
        // The cables mix slow sources with an audio-rate one, and also feed sequencer and follower
        // outputs back into pitch, filter and gate inputs.
        patch (*engine, Jack::lfoa_out, Jack::flt_cvl);
        patch (*engine, Jack::lfob_out, Jack::vcoa_shape);
        patch (*engine, Jack::vcoa_out, Jack::vcob_sync);
        patch (*engine, Jack::seq_cvout, Jack::vcob_voct);
        patch (*engine, Jack::ef_env, Jack::flt_cvr);
        patch (*engine, Jack::seq_gateout, Jack::egb_gate);

        std::vector<float> in (kSubBlock), l (kSubBlock), r (kSubBlock);
        for (int i = 0; i < kSubBlock; ++i)
            in[static_cast<size_t> (i)] = 0.3f * std::sin (0.05f * float (i));
        // Rendered once before counting starts, so set-up work on the first call is not charged to
        // the steady state. The buffers are created earlier for the same reason.
        engine->render (l.data(), r.data(), in.data(), nullptr, kSubBlock);

        vantor::test::AllocationScope scope;
        double energy = 0.0;
        for (int block = 0; block < 3000; ++block)
        {
            // Moves the host by hand, 30 beats over the 3000 blocks, so the synced LFO keeps
            // running during the count.
            engine->controls.ppq += 0.01;
            engine->render (l.data(), r.data(), in.data(), nullptr, kSubBlock);
            for (int i = 0; i < kSubBlock; ++i)
            {
                ASSERT_TRUE (std::isfinite (l[size_t (i)]) && std::isfinite (r[size_t (i)]));
                energy += double (l[size_t (i)]) * l[size_t (i)];
            }
        }
        EXPECT_EQ (scope.count(), 0u) << factor << "x";
        // Shows that the patch really sounded; a silent engine could avoid allocations without
        // doing the work.
        EXPECT_GT (energy, 1.0) << factor << "x";
    }

    // prepare clears the filter states.
    auto engine = quietEngine();
    engine->controls.params[Param::mix_vol5] = 0.5f;
    engine->controls.params[Param::ega_hold] = 1.0f;
    render (*engine, 0.1);
    // The state must be non-zero first, or the checks after prepare would prove nothing. The
    // second prepare repeats the same rate, block size and factor, so the clearing may not depend
    // on a changed setting.
    ASSERT_NE (engine->filterL.s1, 0.0f);
    engine->prepare (kRate, kSubBlock, 2);
    EXPECT_EQ (engine->filterL.s1, 0.0f);
    EXPECT_EQ (engine->filterR.s2, 0.0f);
}

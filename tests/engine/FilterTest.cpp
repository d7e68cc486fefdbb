/*
 * Checks a resonant two-pole filter, the law that turns panel knobs and CV into its settings, and
 * the drive stage behind it. Two references written out in double, a sample-by-sample linear
 * filter and a closed-form magnitude, judge the single filter on quiet signals, where it behaves
 * almost linearly. Loud, clamped and non-finite inputs are then tested for bounds, equivalence and
 * recovery. The already tested single filter and drive finally serve as the reference for the
 * two-channel versions, which must match them exactly, state included. Filters carry state from
 * tick to tick, so compared instances start alike and get the same inputs in the same order.
 */
#include "Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The textbook linear trapezoidal state-variable filter, in double with an exact tan.
struct LinearSvf
{
    // The two integrator states. They start at zero like those of a new Filter, so both can be run
    // side by side from the first sample.
    double s1 = 0, s2 = 0;
    double tick (double in, double cutoff, double resonance, bool bandpass, double rate)
    {
        // The cutoff is held to 15 Hz .. 0.42 x rate before the tangent, which would run off to
        // infinity at half the rate. At 44100 Hz the upper limit is 18522 Hz, so the 18000 Hz case
        // below still passes unchanged.
        const double g = std::tan (kPi * std::min (0.42 * rate, std::max (cutoff, 15.0)) / rate);
        // Damping falls from 2.0 at resonance 0 to 0.03 at resonance 1. It stays above zero, so
        // this linear reference always decays.
        const double k = 2.0 - 1.97 * resonance;
        // Solves the loop without a unit delay: putting bp = g x hp + s1 and lp = g x bp + s2 into
        // hp = in - k x bp - lp leaves hp as the only unknown.
        const double hp = (in - (g + k) * s1 - s2) / (1.0 + g * (g + k));
        const double v1 = g * hp, bp = v1 + s1;
        // The trapezoidal update adds twice the increment: bp is already s1 + v1, so this stores
        // s1 + 2 x v1. It must come after bp has read the old s1.
        s1 = bp + v1;
        const double v2 = g * bp, lp = v2 + s2;
        s2 = lp + v2;
        return bandpass ? (k + 1.0) * 0.6 * bp : lp;
    }
};

// Magnitude of the bilinear-transformed response at hz.
double expectedGain (double cutoff, double hz, double resonance, bool bandpass, double rate)
{
    const double k = 2.0 - 1.97 * resonance;
    // The frequency relative to the cutoff, both warped by the same tangent. At hz = cutoff this
    // is exactly j, so s x s + 1 cancels and the low-pass gain is 1/k. The cutoff is not clamped
    // here, so callers must keep it within the filter's limits.
    const std::complex<double> s (0.0, std::tan (kPi * hz / rate) / std::tan (kPi * cutoff / rate));
    const auto h = (bandpass ? s * (k + 1.0) * 0.6 : std::complex<double> (1.0)) / (s * s + k * s + 1.0);
    return std::abs (h);
}

// Steady-state peak of the filter's answer to a sine of the given amplitude.
double measuredGain (double cutoff, double hz, double resonance, bool bandpass, double rate, float amplitude)
{
    Filter f;
    // Half a second lets the start-up ringing die away before the peak is taken. Even at k = 0.03
    // and 1000 Hz it decays by about 94 nepers a second, leaving roughly e^-47. The quarter second
    // after that holds 25 cycles at 100 Hz.
    const int settle = int (rate * 0.5), measure = int (rate * 0.25);
    double peak = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = amplitude * float (std::sin (2.0 * kPi * hz * i / rate));
        const float y = f.tick (x, float (cutoff), float (resonance), bandpass, float (rate));
        if (i >= settle)
            peak = std::max (peak, double (std::fabs (y)));
    }
    // Peak over amplitude is a gain only while the filter acts linearly, so the amplitude passed
    // in has to be small.
    return peak / amplitude;
}
} // namespace

// The law under test is 20 Hz x 1000^freq x 2^(mod x cv). It is not limited to the audio range:
// the last case asks for about 5.2 MHz, and the clamping is left to the filter.
TEST (Filter, CutoffLaw)
{
    struct Case
    {
        float freq, mod, cv;
        double expectedHz;
    };
    // Four cases in a row share freq 0.5 and differ only in amount and CV, so a result kept for an
    // unchanged knob alone would be caught.
    const Case cases[] = {
        { 0.85f, 0.5f, 0.0f, 20.0 * std::pow (1000.0, 0.85) }, // about 7096 Hz
        { 0.0f, 0.5f, 0.0f, 20.0 },
        { 1.0f, 0.5f, 0.0f, 20000.0 },
        { 0.5f, 0.0f, 0.0f, 20.0 * std::sqrt (1000.0) },
        { 0.5f, 0.5f, 2.0f, 40.0 * std::sqrt (1000.0) }, // +2 V at half amount: one octave up
        { 0.5f, 1.0f, -3.0f, 2.5 * std::sqrt (1000.0) },
        { 0.5f, 0.0f, 15.0f, 20.0 * std::sqrt (1000.0) }, // no amount, no movement
        { 0.3f, 1.0f, 15.0f, 20.0 * std::pow (1000.0, 0.3) * std::pow (2.0, 15.0) },
    };
    // One set of controls through all cases: what it keeps between ticks must follow every change.
    FilterPairControls controls;
    FilterPanel panel;
    for (const auto& c : cases)
    {
        // The tolerance is relative because the expected values run from 20 Hz to several MHz.
        EXPECT_NEAR (filterCutoff (c.freq, c.mod, c.cv), c.expectedHz, c.expectedHz * 2.0e-6)
            << c.freq << " " << c.mod << " " << c.cv;
        panel.freqL = panel.freqR = c.freq;
        panel.modL = panel.modR = c.mod;
        const auto s = controls (panel, 0.0f, c.cv, c.cv);
        // Exact equality: the settings built from the panel must be the very floats the direct
        // call gives, not merely close ones.
        EXPECT_EQ (s.cutoffL, filterCutoff (c.freq, c.mod, c.cv));
        EXPECT_EQ (s.cutoffR, s.cutoffL);
    }
}

TEST (Filter, CutoffIsClampedInsideTheFilter)
{
    struct Case
    {
        float cutoff, equivalent, rate;
    };
    // Each cutoff is paired with the limit it should land on: 15 Hz below, 0.42 x rate above, for
    // example 0.42 x 48000 = 20160 Hz.
    const Case cases[] = {
        { 0.0f, 15.0f, 48000.0f },        { 3.0f, 15.0f, 48000.0f },      { -500.0f, 15.0f, 96000.0f },
        { 30000.0f, 18522.0f, 44100.0f }, { 1.0e9f, 20160.0f, 48000.0f }, { 1.0e9f, 80640.0f, 192000.0f },
    };
    for (const auto& c : cases)
    {
        Filter a, b;
        for (int i = 0; i < 2000; ++i)
        {
            // A sine plus a square that flips every 50 samples keeps the states moving, so a small
            // difference in coefficients shows up within the 2000 samples.
            const float x = 0.3f * float (std::sin (i * 0.37)) + ((i / 50) % 2 ? 0.2f : -0.2f);
            ASSERT_EQ (a.tick (x, c.cutoff, 0.4f, false, c.rate),
                       b.tick (x, c.equivalent, 0.4f, false, c.rate))
                << c.cutoff << " at " << c.rate;
        }
    }
}

TEST (Filter, SmallSignalsMatchTheLinearFilter)
{
    struct Case
    {
        float cutoff, resonance;
        bool bandpass;
        float rate;
    };
    const Case cases[] = { { 1000.0f, 0.0f, false, 48000.0f },  { 7096.0f, 0.15f, false, 96000.0f },
                           { 200.0f, 0.9f, false, 48000.0f },   { 3000.0f, 0.5f, true, 96000.0f },
                           { 18000.0f, 0.2f, false, 44100.0f }, { 40.0f, 1.0f, true, 192000.0f } };
    for (const auto& c : cases)
    {
        Filter f;
        LinearSvf ref;
        // The xorshift generator needs a nonzero seed, since zero would only ever produce zero.
        std::uint32_t noise = 1;
        double errorSum = 0.0, refSum = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The top 24 bits fit a float exactly. Scaled by 2^-24 they give 0 up to just under 1,
            // so x stays within about +-0.001, small enough for the filter's nonlinearity to
            // hardly matter.
            const float x = 0.002f * (float (noise >> 8) * 5.9604645e-8f - 0.5f);
            const double expected = ref.tick (x, c.cutoff, c.resonance, c.bandpass, c.rate);
            const double got = f.tick (x, c.cutoff, c.resonance, c.bandpass, c.rate);
            errorSum += (got - expected) * (got - expected);
            refSum += expected * expected;
        }
        // The RMS error is taken relative to the reference's own RMS. Cases with little output are
        // judged as strictly as loud ones, and zero crossings do no harm.
        EXPECT_LT (std::sqrt (errorSum / refSum), 1.0e-3)
            << c.cutoff << " res " << c.resonance << " bp " << c.bandpass;
    }
}

TEST (Filter, ResponseAroundTheCutoff)
{
    struct Case
    {
        double cutoff, hz, resonance;
        bool bandpass;
    };
    const double rate = 96000.0;
    const Case cases[] = {
        { 1000.0, 100.0, 0.0, false },   // pass band
        { 1000.0, 1000.0, 0.0, false },  // 1/k = 0.5 at the cutoff
        { 1000.0, 10000.0, 0.0, false }, // two poles: about -40 dB a decade above
        { 1000.0, 1000.0, 0.8, false },  // resonant peak
        { 1000.0, 1000.0, 0.0, true },   // band-pass peak: 1.8 x bp, bp = 1/k there
        { 1000.0, 1000.0, 1.0, true },   // 0.618 x bp at full resonance
        { 1000.0, 100.0, 0.0, true },
    };
    for (const auto& c : cases)
    {
        const double expected = expectedGain (c.cutoff, c.hz, c.resonance, c.bandpass, rate);
        // An amplitude of 0.001 keeps even the strongest peak here, a gain of about 20.6, near
        // 0.02 at the output.
        EXPECT_NEAR (measuredGain (c.cutoff, c.hz, c.resonance, c.bandpass, rate, 0.001f), expected,
                     expected * 0.02)
            << c.cutoff << " " << c.hz << " res " << c.resonance << " bp " << c.bandpass;
    }
    // Sanity of the reference itself at the two labelled points.
    EXPECT_NEAR (expectedGain (1000.0, 1000.0, 0.0, false, rate), 0.5, 1.0e-9);
    // At resonance 1, k is 0.03, so the band-pass peak is 0.6 x 1.03 / 0.03 = 20.6.
    EXPECT_NEAR (expectedGain (1000.0, 1000.0, 1.0, true, rate), 0.6 * 1.03 / 0.03, 1.0e-6);
}

TEST (Filter, LoudAndSelfOscillatingSignalsStayBounded)
{
    for (bool bandpass : { false, true })
    {
        Filter f;
        float peak = 0.0f;
        for (int i = 0; i < 96000 * 2; ++i)
        {
            // Ten samples at 50 give the filter a hard kick. The loud sine that follows, about 764
            // Hz, keeps driving it at full resonance for the rest of the two seconds.
            const float x = i < 10 ? 50.0f : 20.0f * float (std::sin (i * 0.05));
            peak = std::fmax (peak, std::fabs (f.tick (x, 300.0f, 1.0f, bandpass, 96000.0f)));
        }
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_LT (peak, 200.0f) << bandpass;
        // The lower bound rejects a filter that stays within limits merely by falling silent.
        EXPECT_GT (peak, 1.0f) << bandpass;
    }
}

TEST (Filter, NonFiniteStateRestartsFromZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float input, s1, s2;
    };
    const Case cases[] = { { "NaN input", nan, 0.1f, 0.2f },
                           { "infinite integrator", 0.5f, inf, 0.2f },
                           { "NaN integrator", 0.5f, 0.1f, nan },
                           { "both integrators broken", nan, -inf, inf } };
    for (const auto& c : cases)
    {
        Filter f;
        f.s1 = c.s1;
        f.s2 = c.s2;
        // One tick must be enough to clear both states, including the one that was still finite.
        f.tick (c.input, 1000.0f, 0.3f, false, 48000.0f);
        EXPECT_EQ (f.s1, 0.0f) << c.name;
        EXPECT_EQ (f.s2, 0.0f) << c.name;

        // It carries on exactly like a fresh filter.
        Filter fresh;
        // Equal outputs from here on show that nothing besides the two states carries over from
        // the broken tick.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (f.tick (0.25f, 1000.0f, 0.3f, false, 48000.0f),
                       fresh.tick (0.25f, 1000.0f, 0.3f, false, 48000.0f))
                << c.name;
    }

    // An infinite input alone saturates the integrators but leaves them finite: no restart.
    Filter loud;
    loud.tick (inf, 1000.0f, 0.3f, false, 48000.0f);
    EXPECT_TRUE (std::isfinite (loud.s1) && std::isfinite (loud.s2));
    // Zero is finite too, so only this check tells a saturated state from a restarted one.
    EXPECT_NE (loud.s1, 0.0f);
}

TEST (Filter, PairSettingsLinkAndMismatch)
{
    FilterPanel panel;
    panel.freqL = 0.4f;
    panel.resL = 0.3f;
    panel.modL = 0.25f;
    panel.freqR = 0.7f;
    panel.resR = 0.9f;
    panel.modR = 1.0f;
    panel.bandpassL = true;
    panel.bandpassR = false;

    struct Case
    {
        bool link;
        float mismatch;
        double cutoffR, resonanceR;
        bool bandpassR;
    };
    // Both sides move up one octave by different routes: left 0.25 x 4 V, right 1.0 x 1 V. If
    // linking also took over the left's amount, the right would rise by only 2^0.25, about 1.19,
    // and fail.
    const double freqR = 20.0 * std::pow (1000.0, 0.7) * 2.0, linked = 20.0 * std::pow (1000.0, 0.4) * 2.0;
    // Mismatch m scales the right cutoff by 1 + 0.03 m and the right resonance by 1 - 0.04 m. The
    // left side must not move at all.
    const Case cases[] = {
        { false, 0.0f, freqR, 0.9, false },
        { false, 0.5f, freqR * 1.015, 0.9 * 0.98, false },
        { false, 1.0f, freqR * 1.03, 0.9 * 0.96, false },
        { true, 0.0f, linked, 0.3, true }, // the left's knobs, the right's own CV amount
        { true, 0.5f, linked * 1.015, 0.3 * 0.98, true },
    };
    FilterPairControls controls;
    for (const auto& c : cases)
    {
        panel.link = c.link;
        const auto s = controls (panel, c.mismatch, 4.0f, 1.0f);
        EXPECT_NEAR (s.cutoffL, 20.0 * std::pow (1000.0, 0.4) * 2.0, 1.0e-3);
        EXPECT_FLOAT_EQ (s.resonanceL, 0.3f);
        EXPECT_TRUE (s.bandpassL);
        EXPECT_NEAR (s.cutoffR, c.cutoffR, c.cutoffR * 2.0e-6) << c.link << " " << c.mismatch;
        EXPECT_NEAR (s.resonanceR, c.resonanceR, 1.0e-6) << c.link << " " << c.mismatch;
        EXPECT_EQ (s.bandpassR, c.bandpassR);
    }

    // Mismatch 0 with equal knobs: two identical filters.
    panel.link = true;
    // The amounts still differ: 0.25 x 2 V is half an octave on the left, 1.0 x 1 V a whole one on
    // the right. Linked knobs alone therefore don't make the cutoffs equal.
    const auto s = controls (panel, 0.0f, 2.0f, 1.0f);
    panel.modR = panel.modL;
    const auto same = controls (panel, 0.0f, 2.0f, 2.0f);
    EXPECT_EQ (same.cutoffL, same.cutoffR);
    EXPECT_EQ (same.resonanceL, same.resonanceR);
    EXPECT_NE (s.cutoffL, s.cutoffR);
}

TEST (Filter, Drive)
{
    struct Case
    {
        float x, amount, gain, expected;
    };
    // The expected values blend dry and shaped signal by amount. At gain 1 the input is multiplied
    // by 25, so 0.02 becomes 0.5. The negative half gets a further 1.25, giving 0.625, and because
    // 0.72 x 1.25 = 0.9 both halves have the same slope at zero.
    const Case cases[] = {
        { 0.37f, 0.0f, 1.0f, 0.37f }, // no distortion passes unchanged whatever the gain
        { -2.0f, 0.0f, 0.0f, -2.0f },
        { 50.0f, 1.0f, 0.3f, 0.9f },    // positive half saturates at 0.9 ...
        { -50.0f, 1.0f, 0.3f, -0.72f }, // ... the negative half at 0.72
        { 0.001f, 1.0f, 0.0f, 0.9f * std::tanh (0.001f) },
        { 0.02f, 1.0f, 1.0f, 0.9f * std::tanh (0.5f) },
        { -0.02f, 1.0f, 1.0f, -0.72f * std::tanh (0.625f) },
        { 0.5f, 0.5f, 0.0f, 0.5f * 0.5f + 0.5f * 0.9f * std::tanh (0.5f) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (drive (c.x, c.amount, c.gain), c.expected, 2.0e-4f)
            << c.x << " " << c.amount << " " << c.gain;
}

TEST (Filter, PairMatchesTwoSingleFilters)
{
    // The pair runs both filters and the drive at once; it must give what two separate filters and
    // drives give, sample for sample, through moving cutoffs, both modes, loud input, the drive on
    // and off, and a non-finite restart.
    Filter pairL, pairR, soloL, soloR;
    std::uint32_t noise = 7;
    for (int i = 0; i < 20000; ++i)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const float white = float (noise >> 8) * 5.9604645e-8f - 0.5f;
        float inL = (i < 10000 ? 0.3f : 30.0f) * white;
        // Taken from inL before the NaN goes in, so the right channel stays finite and must come
        // through the left's restart undisturbed. The offset keeps it from being a plain scaled
        // copy.
        const float inR = -0.7f * inL + 0.01f;
        if (i == 15000)
            inL = std::numeric_limits<float>::quiet_NaN();

        FilterPairSettings s;
        s.cutoffL = 200.0f + 8000.0f * float (i % 700) / 700.0f;
        s.cutoffR = i % 3 == 0 ? 15000.0f : 90.0f;
        s.resonanceL = float (i % 11) / 10.0f;
        s.resonanceR = 0.95f;
        // Switching every 1000 and 1500 samples takes the pair through all four combinations of
        // modes.
        s.bandpassL = (i / 1000) % 2 == 0;
        s.bandpassR = (i / 1500) % 2 == 1;

        const float amount = (i / 700) % 3 == 0 ? 0.0f : 0.8f;
        const float gain = float (i % 5) / 4.0f;

        float outL = 0.0f, outR = 0.0f;
        tickFilterPair (pairL, pairR, inL, inR, s, 96000.0f, amount, gain, outL, outR);
        const float expectedL =
            drive (soloL.tick (inL, s.cutoffL, s.resonanceL, s.bandpassL, 96000.0f), amount, gain);
        const float expectedR =
            drive (soloR.tick (inR, s.cutoffR, s.resonanceR, s.bandpassR, 96000.0f), amount, gain);

        // NaN never equals itself, so a NaN result needs its own check.
        if (std::isnan (expectedL))
            ASSERT_TRUE (std::isnan (outL)) << i;
        else
            ASSERT_EQ (outL, expectedL) << i;
        ASSERT_EQ (outR, expectedR) << i;
        // States are compared on every sample, so a divergence is caught where it starts, even if
        // the outputs still agree.
        ASSERT_EQ (pairL.s1, soloL.s1) << i;
        ASSERT_EQ (pairL.s2, soloL.s2) << i;
        ASSERT_EQ (pairR.s1, soloR.s1) << i;
        ASSERT_EQ (pairR.s2, soloR.s2) << i;
    }
}

// The engine keeps the pair's states and coefficients in lanes through a piece and hands them back to
// the filters between pieces. Held that way through moving and NaN settings, a change of rate and a
// non-finite restart, the pair must still give what two separate filters and drives give.
TEST (Filter, LanesHeldAcrossTicksMatchTwoSingleFilters)
{
    Filter pairL, pairR, soloL, soloR;
    FilterPairLanes lanes;
    lanes.load (pairL, pairR);
    std::uint32_t noise = 11;

    for (int i = 0; i < 12000; ++i)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const float white = float (noise >> 8) * 5.9604645e-8f - 0.5f;
        const float inL = i == 9000 ? std::numeric_limits<float>::infinity() : 2.0f * white;
        const float inR = 0.5f * white;
        // Sample 6000 falls 48 ticks into a 64-tick piece, so the new rate must take effect while
        // the lanes are held, without a fresh load.
        const float rate = i < 6000 ? 96000.0f : 192000.0f;

        FilterPairSettings s;
        // The left cutoff is NaN for the last 500 of every 2000 ticks and otherwise steps by 100
        // Hz every 64. The test doesn't fix what a NaN setting means, only that both versions
        // treat it alike.
        s.cutoffL =
            (i / 500) % 4 == 3 ? std::numeric_limits<float>::quiet_NaN() : 100.0f * float (1 + (i / 64) % 90);
        s.cutoffR = 3000.0f;
        s.resonanceL = 0.8f;
        s.resonanceR = (i / 2000) % 2 == 0 ? 0.2f : std::numeric_limits<float>::quiet_NaN();
        s.bandpassL = (i / 300) % 2 == 0;
        s.bandpassR = (i / 700) % 2 == 0;
        const float amount = (i / 1100) % 2 == 0 ? 0.5f : 0.0f;

        float outL = 0.0f, outR = 0.0f;
        tickFilterLanes (lanes, pairL, pairR, inL, inR, s, rate, amount, 0.4f, outL, outR);
        const float expectedL =
            drive (soloL.tick (inL, s.cutoffL, s.resonanceL, s.bandpassL, rate), amount, 0.4f);
        const float expectedR =
            drive (soloR.tick (inR, s.cutoffR, s.resonanceR, s.bandpassR, rate), amount, 0.4f);

        if (std::isnan (expectedL))
            ASSERT_TRUE (std::isnan (outL)) << i;
        else
            ASSERT_EQ (outL, expectedL) << i;
        // Unlike in the previous test, the right side can get NaN settings too, so its output
        // needs the same check.
        if (std::isnan (expectedR))
            ASSERT_TRUE (std::isnan (outR)) << i;
        else
            ASSERT_EQ (outR, expectedR) << i;

        if (i % 64 == 63) // a piece ends: the filters take their states back, the next piece loads them
        {
            // The states are compared only here, after the store; in between, the outputs alone
            // are checked. ASSERT_EQ fails on NaN, so the states must be real numbers at the end
            // of each piece even while a setting is NaN.
            lanes.store (pairL, pairR);
            ASSERT_EQ (pairL.s1, soloL.s1) << i;
            ASSERT_EQ (pairL.s2, soloL.s2) << i;
            ASSERT_EQ (pairR.s1, soloR.s1) << i;
            ASSERT_EQ (pairR.s2, soloR.s2) << i;
            lanes.load (pairL, pairR);
        }
    }
}

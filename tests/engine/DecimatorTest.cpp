/*
 * Feeds known signals through the polyphonic-free building block that brings oversampled audio
 * down to the output rate, and compares what comes out with theory or with a second run. Tones are
 * measured by correlation, so pass band and alias rejection become decibel limits. Pseudo-random
 * input is used where two ways of running the filter must agree sample for sample. Each decimator
 * gets its factor first and is then handed factor times as many input samples as it writes. It
 * carries filter history between calls, so compared instances must have seen the same input from
 * the start.
 */
#include "Decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Written out because M_PI is not part of standard C++.
constexpr double kPi = 3.14159265358979323846;

// Runs a sine at the oversampled rate through a decimator and returns the amplitude of what comes out
// at the output rate (the tone itself, or the alias it folds to), relative to the input's.
double toneGain (int factor, double frequency, double outputRate)
{
    Decimator decimator;
    decimator.setFactor (factor);

    // The first 256 outputs are left out of the measurement, since the filters start from empty
    // history and their start-up transient would smear the result.
    const int settle = 256;
    // At 48 kHz this is 80 ms, so a tone at a multiple of 12.5 Hz fits a whole number of times:
    // 1000 Hz makes 80 periods. A broken period would leak into the sums and spoil readings near
    // -80 dB.
    const int measured = 3840; // whole periods of every tone used below
    const int outSamples = settle + measured;
    const double inputRate = outputRate * factor;
    std::vector<float> in (static_cast<size_t> (outSamples * factor));
    std::vector<float> out (static_cast<size_t> (outSamples), 0.0f);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (std::sin (2.0 * kPi * frequency * static_cast<double> (i) / inputRate));

    decimator.process (in.data(), out.data(), outSamples);

    // Distance to the nearest multiple of the output rate, which is where sampling puts the tone.
    // With 48000, 30000 rounds to one multiple and gives 18000; 80000 rounds to two and gives
    // 16000; 1000 stays 1000.
    const double folded = std::abs (frequency - outputRate * std::round (frequency / outputRate));
    double re = 0.0, im = 0.0;

    // Correlates with both cosine and sine, so the unknown phase shift from the filter's delay
    // does not change the result.
    for (int i = 0; i < measured; ++i)
    {
        const double w = 2.0 * kPi * folded * i / outputRate;
        re += out[static_cast<size_t> (settle + i)] * std::cos (w);
        im += out[static_cast<size_t> (settle + i)] * std::sin (w);
    }

    // A sine of amplitude A summed over N samples this way has magnitude A * N / 2, hence the
    // factor 2 / N. The input has amplitude 1, so the result is already the gain.
    return 2.0 * std::hypot (re, im) / measured;
}

double decibels (double gain)
{
    // The floor keeps log10 away from zero and turns perfect silence into -240 dB, which still
    // lies above the -300 dB lower limit used for stopped tones.
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}
} // namespace

TEST (Decimator, StagesFollowTheFactor)
{
    struct Case
    {
        int factor;
        std::vector<int> taps;
    };
    // Factors 0 and 1 need no stage, 3 is handled like 2, and 16 stops at the three stages of 8.
    // The 95-tap stage comes last, with 31-tap stages before it.
    const Case cases[] = {
        { 0, {} },
        { 1, {} },
        { 2, { 95 } },
        { 3, { 95 } },
        { 4, { 31, 95 } },
        { 8, { 31, 31, 95 } },
        { 16, { 31, 31, 95 } },
    };

    for (const auto& c : cases)
    {
        Decimator decimator;
        decimator.setFactor (c.factor);
        SCOPED_TRACE (c.factor);
        // Must be fatal: the loop below indexes the expected taps by stage number and would read
        // past their end if there were more stages than listed.
        ASSERT_EQ (decimator.numStages, static_cast<int> (c.taps.size()));

        for (int s = 0; s < decimator.numStages; ++s)
        {
            const auto& stage = decimator.stages[s];
            ASSERT_EQ (stage.numTaps, c.taps[static_cast<size_t> (s)]);
            ASSERT_EQ (stage.taps.size(), static_cast<size_t> (stage.numTaps));
            EXPECT_EQ (stage.history.size(), 2u * static_cast<size_t> (stage.numTaps));
        }
    }
}

TEST (Decimator, HalfBandTapsAreSymmetricWithZerosAtEvenDistances)
{
    // The even count 30 covers the rounding up to an odd length, since 30 | 1 is 31. A symmetric
    // filter with a single centre tap needs an odd length.
    for (int taps : { 31, 95, 30 })
    {
        DecimatorStage stage;
        designHalfBand (stage, taps, taps == 95 ? 9.0 : 7.0);
        const int n = stage.numTaps;
        const int half = n / 2;
        SCOPED_TRACE (taps);
        EXPECT_EQ (n, taps | 1);
        // The centre tap is exactly one half, and the taps at odd distances supply the other half
        // of the sum checked below.
        EXPECT_EQ (stage.taps[static_cast<size_t> (half)], 0.5f);

        double sum = 0.0;

        for (int m = 1; m <= half; ++m)
        {
            const float right = stage.taps[static_cast<size_t> (half + m)];
            EXPECT_FLOAT_EQ (right, stage.taps[static_cast<size_t> (half - m)]) << m;

            if (m % 2 == 0)
            {
                EXPECT_NEAR (right, 0.0f, 1.0e-9f) << m;
            }
            else
            {
                EXPECT_NE (right, 0.0f) << m;
            }
        }

        for (float t : stage.taps)
            sum += t;

        EXPECT_NEAR (sum, 1.0, 1.0e-3);
    }
}

TEST (Decimator, BesselSeries)
{
    // The tolerance is relative, because the function grows quickly with x and a fixed one would
    // be far stricter at 9 than at 0.
    for (double x : { 0.0, 0.5, 1.0, 3.0, 7.0, 9.0 })
        EXPECT_NEAR (besselI0 (x), std::cyl_bessel_i (0.0, x), 1.0e-9 * std::cyl_bessel_i (0.0, x)) << x;
}

TEST (Decimator, FactorOneAddsTheInput)
{
    Decimator decimator;
    decimator.setFactor (1);
    const float in[4] = { 0.5f, -1.0f, 2.0f, 0.25f };
    // Starts at 1 rather than 0 so that overwriting the output would show. The values are exact in
    // binary, so equality holds without a tolerance: 1 + 0.25 is 1.25.
    float out[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    decimator.process (in, out, 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[i], 1.0f + in[i]);
}

TEST (Decimator, DcSettlesAtTheSumOfTheTaps)
{
    // For a constant input each stage multiplies by the sum of its taps, so the expected level is
    // the product over the stages. The sums are only near 1, which is why they are taken from the
    // real taps.
    for (int factor : { 2, 4, 8 })
    {
        Decimator decimator;
        decimator.setFactor (factor);
        double gain = 1.0;

        for (int s = 0; s < decimator.numStages; ++s)
        {
            double sum = 0.0;

            for (float t : decimator.stages[s].taps)
                sum += t;

            gain *= sum;
        }

        const int n = 128;
        std::vector<float> in (static_cast<size_t> (n * factor), 1.0f);
        std::vector<float> out (static_cast<size_t> (n), 0.0f);
        decimator.process (in.data(), out.data(), n);
        // Only the last sample is read, because by then the constant has filled every stage's
        // history.
        EXPECT_NEAR (out[static_cast<size_t> (n - 1)], gain, 1.0e-6) << factor;
    }
}

TEST (Decimator, PassesTheAudioBandAndStopsWhatWouldAlias)
{
    struct Case
    {
        int factor;
        double frequency; // at the oversampled rate; the output rate is 48 kHz
        double minDb, maxDb;
    };
    // Different stages do the work in different rows. At 4x, 80 kHz already folds to 16 kHz when
    // 192 kHz becomes 96 kHz, so only the first, 31-tap stage can stop it. 30 kHz survives until
    // the last halving and tests the 95-tap stage.
    const Case cases[] = {
        { 2, 1000.0, -0.01, 0.01 },    { 2, 18000.0, -0.01, 0.01 }, // pass band
        { 4, 1000.0, -0.01, 0.01 },    { 4, 18000.0, -0.01, 0.01 },    { 2, 30000.0, -300.0, -80.0 },
        { 2, 40000.0, -300.0, -80.0 }, // would fold to 18 and 8 kHz
        { 4, 30000.0, -300.0, -80.0 }, { 4, 60000.0, -300.0, -75.0 },  { 4, 80000.0, -300.0, -75.0 },
        { 8, 1000.0, -0.01, 0.01 },    { 8, 18000.0, -0.01, 0.01 },    { 8, 30000.0, -300.0, -80.0 },
        { 8, 80000.0, -300.0, -75.0 }, { 8, 150000.0, -300.0, -75.0 }, { 8, 180000.0, -300.0, -75.0 },
    };

    for (const auto& c : cases)
    {
        const double db = decibels (toneGain (c.factor, c.frequency, 48000.0));
        EXPECT_GE (db, c.minDb) << c.factor << "x, " << c.frequency << " Hz";
        EXPECT_LE (db, c.maxDb) << c.factor << "x, " << c.frequency << " Hz";
    }
}

// 4x with 40000 output samples needs more intermediate room than half the work buffer holds; the
// eight-lane and four-lane dot products must give the same samples.
TEST (Decimator, LongRequestsMatchShortOnesWithoutOverrun)
{
    const int n = 40000;
    const int factor = 4;
    std::vector<float> in (static_cast<size_t> (n * factor));

    uint32_t x = 1;

    for (auto& v : in)
    {
        // A fixed linear congruential sequence gives the same noise in every run. The upper 24
        // bits fit a float exactly, and dividing by 2^24 puts the samples from -0.5 up to just
        // below 0.5.
        x = x * 1664525u + 1013904223u;
        v = static_cast<float> (x >> 8) / 16777216.0f - 0.5f;
    }

    Decimator whole, pieces;
    whole.setFactor (factor);
    pieces.setFactor (factor);
    pieces.wideLanes = false; // where the processor has eight lanes, the two forms must agree
    std::vector<float> a (static_cast<size_t> (n), 0.0f), b (static_cast<size_t> (n), 0.0f);

    whole.process (in.data(), a.data(), n);

    // Input advances by factor samples for each output sample. The history left by one 32-sample
    // call has to continue seamlessly into the next for the outputs to match.
    for (int done = 0; done < n; done += 32)
        pieces.process (in.data() + done * factor, b.data() + done, std::min (32, n - done));

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (a[static_cast<size_t> (i)], b[static_cast<size_t> (i)]) << i;
}

// The engine decimates both channels in one pass; each channel must come out as a decimator of its own
// would give it, also after the two fell out of step (then they run one after the other).
TEST (Decimator, PairMatchesTwoSingleChannels)
{
    for (int factor : { 1, 2, 4, 8 })
    {
        for (bool outOfStep : { false, true })
        {
            SCOPED_TRACE (testing::Message() << factor << "x" << (outOfStep ? ", out of step" : ""));
            const int n = 3000;
            std::vector<float> inL (static_cast<size_t> (n * factor)), inR (inL.size());
            uint32_t x = 5;

            for (size_t i = 0; i < inL.size(); ++i)
            {
                x = x * 1664525u + 1013904223u;
                inL[i] = static_cast<float> (x >> 8) / 16777216.0f - 0.5f;
                // The right channel carries a slow sine instead of noise, so swapped or mixed
                // channels cannot pass unnoticed.
                inR[i] = 0.25f * std::sin (0.01f * static_cast<float> (i));
            }

            Decimator pairL, pairR, soloL, soloR;
            for (Decimator* d : { &pairL, &pairR, &soloL, &soloR })
                d->setFactor (factor);

            std::vector<float> a (static_cast<size_t> (n), 0.0f), b (a), c (a), d (a);

            if (outOfStep)
            {
                // One extra sample on the right side only.
                float scratch[2] = {};
                const std::vector<float> extra (static_cast<size_t> (factor), 0.3f);
                // Both right-hand decimators take the same extra block, so they stay comparable
                // with each other while pairR no longer lines up with pairL.
                pairR.process (extra.data(), scratch, 1);
                soloR.process (extra.data(), scratch + 1, 1);
            }

            // 37 does not divide 3000, so the run ends with a short block of 3 after 81 full ones,
            // and block edges fall at uneven places.
            for (int done = 0; done < n; done += 37)
            {
                const int count = std::min (37, n - done);
                const size_t at = static_cast<size_t> (done * factor);
                Decimator::processPair (pairL, pairR, inL.data() + at, inR.data() + at, a.data() + done,
                                        b.data() + done, count);
                soloL.process (inL.data() + at, c.data() + done, count);
                soloR.process (inR.data() + at, d.data() + done, count);
            }

            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (a[static_cast<size_t> (i)], c[static_cast<size_t> (i)]) << i;
                ASSERT_EQ (b[static_cast<size_t> (i)], d[static_cast<size_t> (i)]) << i;
            }
        }
    }
}

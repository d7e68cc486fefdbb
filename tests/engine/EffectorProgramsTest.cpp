/*
 * Plays test signals through the numbered effect programs and checks what can be measured from
 * outside: echo times, pitch, gain, hold lengths and silence. Most tests build an effector for a
 * program index, run a whole signal through it with three fixed knobs and examine the output.
 * Others step it sample by sample, because they need internal fields such as the segment position
 * or the hold counter after each call. An effector carries its delay memory and oscillators along,
 * so each case starts with a new one.
 */
#include "EffectorTestSignals.h"

#include "DspPrimitives.h"
#include "Effector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace effector_test;

namespace
{
constexpr float rate = 48000.0f;

std::vector<float> constant (int n, float value)
{
    return std::vector<float> (static_cast<size_t> (n), value);
}

// The first signal is taken by value and extended, so the caller's vector stays as it was.
std::vector<float> joined (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (EffectorPrograms, EchoesArriveAtTheirDelayTimes)
{
    struct Case
    {
        int index;
        Knobs knobs;
        double seconds;
    };
    // Knob y sets most of these times. The last row gives 18.75 samples: interpolation puts three
    // quarters of the impulse on sample 19, which is also what rounding gives.
    const Case cases[] = {
        { 1, { 0, 0, 0 }, 0.04 },        { 1, { 0, 1, 0 }, 0.94 },          { 2, { 0, 0, 0 }, 0.02 },
        { 2, { 0, 1, 0 }, 0.72 },        { 3, { 0, 0, 0.5f }, 0.03 },       { 3, { 0, 1, 0.5f }, 0.98 },
        { 5, { 0, 0.5f, 0.5f }, 0.505 }, { 6, { 0, 0, 0 }, 0.02 },          { 6, { 0, 1, 0 }, 1.02 },
        { 7, { 0, 0, 0 }, 0.03 },        { 7, { 0, 1, 0 }, 0.83 },          { 8, { 0, 0.3f, 0 }, 0.24 },
        { 22, { 0, 0, 0 }, 0.015 },      { 22, { 0, 1, 0.5f }, 0.915 },     { 23, { 0, 1, 0 }, 0.025 },
        { 23, { 0, 0, 0 }, 0.00625 },    { 23, { 0, 1, 1 }, 0.025 / 64.0 },
    };

    // 1.1 s leaves room for the longest echo in the table, 1.02 s.
    const auto in = impulse (static_cast<int> (rate * 1.1f));
    for (const auto& c : cases)
    {
        auto fx = makeProgram (rate, c.index);
        const auto out = run (fx, in, c.knobs);
        // The search starts at sample 1, so the direct impulse at sample 0 cannot be taken for the
        // echo.
        EXPECT_EQ (loudestSample (out, 1, out.size()), static_cast<size_t> (std::lround (c.seconds * rate)))
            << "program " << c.index << " y " << c.knobs.y;
    }

    // The vibrato (5 ms) and the chorus (12 ms) write before they read, so their echo comes one
    // sample sooner.
    for (auto [index, seconds] : { std::pair<int, double>{ 10, 0.005 }, std::pair<int, double>{ 11, 0.012 } })
    {
        auto fx = makeProgram (rate, index);
        const auto out = run (fx, in, { 0.0f, 0.5f, 0.0f });
        // For the vibrato 0.005 x 48000 = 240, so the peak is expected at sample 239.
        EXPECT_EQ (loudestSample (out, 1, out.size()), static_cast<size_t> (std::lround (seconds * rate)) - 1)
            << "program " << index;
    }
}

TEST (EffectorPrograms, PitchedRepeatsClimbAnOctave)
{
    // A 220 Hz burst: the first repeat comes back unshifted, the second an octave up (plus the
    // shifter's half-window latency).
    struct Case
    {
        int index;
        Knobs knobs;
        double delaySeconds;
    };
    // The delays are far longer than the 0.3 s burst, so the first and second repeats do not
    // overlap.
    const Case cases[] = { { 1, { 1, 0.7f, 0 }, 0.67 },
                           { 3, { 1, 0.7f, 1 }, 0.695 },
                           { 22, { 1, 0.7f, 1 }, 0.645 } };

    const auto in = joined (sine (static_cast<int> (rate * 0.3f), 220.0, rate, 0.5f),
                            constant (static_cast<int> (rate * 1.7f), 0.0f));
    for (const auto& c : cases)
    {
        auto fx = makeProgram (rate, c.index);
        const auto out = run (fx, in, c.knobs);
        auto stretch = [&] (double start)
        {
            // Looks at 0.07 to 0.25 s into a repeat, away from the edges of the burst, where its
            // onset and end would smear the spectrum.
            return std::pair<size_t, size_t> (static_cast<size_t> ((start + 0.07) * rate),
                                              static_cast<size_t> ((start + 0.25) * rate));
        };
        const auto [firstBegin, firstEnd] = stretch (c.delaySeconds);
        // The second repeat has been through the delay twice and the shifter once, which adds 22.5
        // ms, half of its 45 ms window. For program 1 it starts at 2 x 0.67 + 0.0225 = 1.3625 s.
        const auto [secondBegin, secondEnd] = stretch (2.0 * c.delaySeconds + 0.0225);

        EXPECT_GT (bandPower (out, firstBegin, firstEnd, 220.0, 22.0, rate),
                   10.0 * bandPower (out, firstBegin, firstEnd, 440.0, 44.0, rate))
            << "first repeat of program " << c.index;
        EXPECT_GT (bandPower (out, secondBegin, secondEnd, 440.0, 44.0, rate),
                   10.0 * bandPower (out, secondBegin, secondEnd, 220.0, 22.0, rate))
            << "second repeat of program " << c.index;
    }
}

TEST (EffectorPrograms, BellColouringTouchesOnlyTheFeedback)
{
    // With the repeats unshifted, the bell pitch delay matches the plain one until the first
    // repeat has gone round the feedback path.
    const auto in = joined (noise (480, 0.5f), constant (9000, 0.0f));
    const Knobs knobs{ 0.6f, 0.0f, 0.5f }; // 30 ms
    auto plain = makeProgram (rate, 3);
    auto bell = makeProgram (rate, 5);
    const auto plainOut = run (plain, in, knobs);
    const auto bellOut = run (bell, in, knobs);

    // 30 ms are 1440 samples, so the first repeat starts at 1440 and the second at 2880, the
    // earliest point where the feedback path can be heard.
    const size_t secondRepeat = 2 * 1440;
    for (size_t i = 0; i < secondRepeat; ++i)
        ASSERT_EQ (plainOut[i], bellOut[i]) << i;
    // Makes sure the first repeat is audible; otherwise the equality above could hold between two
    // silent outputs.
    EXPECT_GT (rms (plainOut, 1440, 1920), 0.1);
    EXPECT_NE (std::vector<float> (plainOut.begin() + secondRepeat, plainOut.end()),
               std::vector<float> (bellOut.begin() + secondRepeat, bellOut.end()));
}

TEST (EffectorPrograms, ReverseDelayReadsEachSegmentBackwards)
{
    // On a ramp, the sample heard divided by the half-sine window is the input from 2 x position + 1
    // samples ago: the read point runs backwards through each 80 ms segment, and every segment
    // starts and ends in silence.
    auto fx = makeProgram (rate, 4);
    // The ramp gives each sample its own value, so dividing an output by the step tells which
    // input it came from. It ends near 0.3.
    const float step = 1.0e-5f;
    const float segment = 0.08f * rate;
    int segmentStarts = 0;
    for (int t = 0; t < 30000; ++t)
    {
        const float out = fx.process (static_cast<float> (t) * step, 0.0f, 0.0f, 0.5f);
        // The position is read after the call, so it belongs to the sample just returned.
        const float window = std::sin (fx.position * 3.14159265f / segment);
        if (fx.position == 0.0f)
        {
            ++segmentStarts;
            ASSERT_EQ (out, 0.0f) << t;
        }
        else if (window > 0.05f && t > 2 * segment)
        {
            // When t and the position both grow by one, the source index falls by one: that is the
            // backward motion. The guards skip small windows, where the division would magnify
            // rounding, and the first 7680 samples, where the source could lie before the start of
            // the ramp.
            const float source = static_cast<float> (t) - 2.0f * fx.position - 1.0f;
            ASSERT_NEAR (out / window, source * step, 2.0e-6f) << t;
        }
    }
    // A segment has 3840 samples, and 30000 samples hold seven complete ones.
    EXPECT_EQ (segmentStarts, 7);
}

TEST (EffectorPrograms, DirectPathsPassTheInput)
{
    struct Case
    {
        int index;
        Knobs knobs;
        float gain;
    };
    // The square sub and octaver with no voices give the direct level; the harmonizer at its centre
    // with no voice mix gives the input itself.
    const Case cases[] = { { 18, { 0, 0, 0.7f }, 0.7f },
                           { 19, { 0, 0, 0.7f }, 0.7f },
                           { 20, { 0.5f, 0.5f, 0 }, 1.0f } };
    const auto in = noise (4800, 0.5f);
    for (const auto& c : cases)
    {
        auto fx = makeProgram (rate, c.index);
        const auto out = run (fx, in, c.knobs);
        // Noise differs from sample to sample, so this also fails if the direct path is late by a
        // single sample.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR (out[i], in[i] * c.gain, 1.0e-7f) << "program " << c.index << " sample " << i;
    }
}

TEST (EffectorPrograms, TremoloAtFullDepthSwingsFromSilenceToUnity)
{
    auto fx = makeProgram (rate, 9);
    // A constant input of 1 turns the output into the gain curve itself. The 2.5 s must contain
    // both its lowest and its highest point.
    const auto out = run (fx, constant (static_cast<int> (rate * 2.5f), 1.0f), { 1.0f, 0.0f, 0.0f });
    EXPECT_LT (*std::min_element (out.begin(), out.end()), 1.0e-3f);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.999f);
}

TEST (EffectorPrograms, FiltersPlaceTheirCutoffsAndNotches)
{
    struct Case
    {
        int index;
        Knobs knobs;
        double probeHz;
        double minGain, maxGain;
    };
    // The expected frequencies follow from the knobs: 60 x 200^0.5 = 848.528 Hz, and the extremes
    // are 60 and 12000 Hz. For program 13, x = 1 puts the high-pass at 8000 Hz, well above the
    // 1000 Hz probe, and y = 0 puts the low-pass at 200 Hz, well below 2000 Hz.
    const Case cases[] = {
        // Double notch: 60 x 200^A and 60 x 200^Y.
        { 14, { 0.5f, 0.9f, 0.0f }, 848.528, 0.0, 0.03 },
        { 14, { 0.5f, 0.9f, 0.0f }, 60.0 * std::pow (200.0, 0.9), 0.0, 0.03 },
        { 14, { 0.5f, 0.9f, 0.0f }, 100.0, 0.8, 1.05 },
        { 14, { 0.0f, 1.0f, 0.5f }, 60.0, 0.0, 0.03 },
        { 14, { 0.0f, 1.0f, 0.5f }, 12000.0, 0.0, 0.03 },
        { 14, { 0.0f, 1.0f, 0.5f }, 1000.0, 0.9, 1.1 },
        // High-pass 20 x 400^A into low-pass 200 x 100^Y: wide open is nearly transparent.
        { 13, { 0.0f, 1.0f, 0.0f }, 1000.0, 0.95, 1.05 },
        { 13, { 0.0f, 1.0f, 0.0f }, 15000.0, 0.85, 1.1 },
        { 13, { 1.0f, 1.0f, 0.0f }, 1000.0, 0.0, 0.05 },
        { 13, { 0.0f, 0.0f, 0.0f }, 2000.0, 0.0, 0.05 },
    };

    const int n = static_cast<int> (rate);
    for (const auto& c : cases)
    {
        auto fx = makeProgram (rate, c.index);
        const auto in = sine (n, c.probeHz, rate, 0.5f);
        const auto out = run (fx, in, c.knobs);
        // Measures only the second half second, after the filters have settled, and relative to
        // the input, so that the amplitude of the probe drops out.
        const double gain = toneLevel (out, n / 2, in.size(), c.probeHz, rate) /
                            toneLevel (in, n / 2, in.size(), c.probeHz, rate);
        EXPECT_GE (gain, c.minGain) << "program " << c.index << " at " << c.probeHz << " Hz";
        EXPECT_LE (gain, c.maxGain) << "program " << c.index << " at " << c.probeHz << " Hz";
    }
}

TEST (EffectorPrograms, DigitalHoldLengthsAndLevels)
{
    struct Case
    {
        float sampleRate;
        int index;
        Knobs knobs;
        int hold;
    };
    // The hold is the sample rate over the reduced rate, cut to a whole number: 44100 / 400 =
    // 110.25 gives 110 and 48000 / 3098.4 = 15.49 gives 15. In program 32 a loud input scales the
    // rate by 0.55, so 48000 / 13200 = 3.64 gives 3 and 48000 / 220 = 218.2 gives 218.
    const Case cases[] = {
        { 48000.0f, 31, { 0.0f, 0.0f, 0.0f }, 2 },   // 24 kHz
        { 48000.0f, 31, { 1.0f, 0.0f, 0.0f }, 120 }, // 400 Hz
        { 44100.0f, 31, { 1.0f, 0.0f, 0.0f }, 110 }, { 96000.0f, 31, { 0.0f, 0.0f, 0.0f }, 4 },
        { 48000.0f, 30, { 0.5f, 0.5f, 0.5f }, 15 }, // 400 x 60^0.5 Hz
        { 48000.0f, 32, { 0.0f, 0.5f, 0.0f }, 3 },  // the loud input lowers the rate to 0.55 x 24 kHz
        { 48000.0f, 32, { 1.0f, 0.5f, 0.0f }, 218 },
    };

    for (const auto& c : cases)
    {
        auto fx = makeProgram (c.sampleRate, c.index);
        const auto in = noise (20000, 0.8f);
        // -1 means that no capture has been seen yet, so there is no distance to measure.
        int lastCapture = -1;
        for (int t = 0; t < static_cast<int> (in.size()); ++t)
        {
            fx.process (in[static_cast<size_t> (t)], c.knobs.x, c.knobs.y, c.knobs.z);
            // Held samples are multiples of 1/24 from -1 to 1, which makes 2 x 24 + 1 = 49 levels.
            const float level = fx.heldSample * 24.0f;
            ASSERT_LE (std::fabs (level - std::round (level)), 1.0e-4f) << "49 levels";
            ASSERT_LE (std::fabs (level), 24.0f);
            // A hold count of zero after the call marks the sample on which a new value was
            // captured.
            if (fx.holdCount == 0)
            {
                // The first 2000 samples are not judged, which gives the level that steers program
                // 32 time to settle.
                if (lastCapture >= 0 && t > 2000)
                {
                    ASSERT_EQ (t - lastCapture, c.hold) << "program " << c.index << " at " << c.sampleRate;
                }
                lastCapture = t;
            }
        }
    }
}

TEST (EffectorPrograms, OneShotReverseDelayOpensForOneSegmentPerTrigger)
{
    struct Case
    {
        int index;
        float a, z, peak;
        int segment; // 0: never triggers
    };
    // The peaks sit close to the thresholds: with z = 1 a peak of 0.6 opens the window and 0.5
    // does not, and with z = 0 a peak of 0.019 stays just under 0.02.
    const Case cases[] = {
        { 36, 0.0f, 0.0f, 1.0f, 14400 },                                 // 0.3 s
        { 37, 0.0f, 0.0f, 1.0f, 2400 },                                  // 0.05 s
        { 37, 0.5f, 0.0f, 1.0f, 12000 }, { 37, 0.0f, 1.0f, 0.6f, 2400 }, // threshold 0.52
        { 37, 0.0f, 1.0f, 0.5f, 0 },     { 36, 0.0f, 0.0f, 0.019f, 0 },  // threshold 0.02
    };

    const int trigger = 40000;
    for (const auto& c : cases)
    {
        auto fx = makeProgram (rate, c.index);
        // The background of 0.01 is below both thresholds but not zero, so a non-zero output marks
        // an open window. The lead-in of 40000 samples is longer than twice the longest segment,
        // 28800, and the 30000 samples after the trigger show whether the window closes again.
        auto in = constant (trigger + 30000, 0.01f);
        in[trigger] = c.peak;
        const auto out = run (fx, in, { c.a, 0.0f, c.z });

        std::vector<size_t> open;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0.0f)
                open.push_back (i);

        if (c.segment == 0)
        {
            EXPECT_TRUE (open.empty()) << "program " << c.index << " peak " << c.peak;
            continue;
        }
        ASSERT_FALSE (open.empty()) << "program " << c.index << " peak " << c.peak;
        EXPECT_EQ (open.front(), static_cast<size_t> (trigger));
        // The window opens on the trigger sample itself. For 2400 samples the last non-zero output
        // is at 42398, as the half-sine is back at zero on the next one.
        EXPECT_EQ (open.back(), static_cast<size_t> (trigger + c.segment - 2));
        EXPECT_GE (open.size(), static_cast<size_t> (c.segment - 2)); // the window's zero may fall inside
    }
}

TEST (EffectorPrograms, GatedSourcesFallSilentWithTheirInput)
{
    // The bass synthesisers, the generators and the reverse delays make nothing from silence, and
    // the level followers close the synthesisers again once the input stops.
    const int indices[] = { 27, 28, 29, 33, 34, 35, 36, 37, 38 };
    const auto silence = constant (static_cast<int> (rate * 3.0f), 0.0f);
    const auto loud = noise (static_cast<int> (rate), 0.5f);
    for (int index : indices)
    {
        // Exact zero is required here: a program that has never had input must not leak its
        // oscillator or noise source.
        auto fresh = makeProgram (rate, index);
        for (float out : run (fresh, silence, { 0.6f, 0.6f, 0.6f }))
            ASSERT_EQ (out, 0.0f) << "program " << index;

        // The reverse delays take only the silence check; the level checks below are meant for the
        // sources that follow their input.
        if (index >= 36)
            continue;
        // A new effector keeps the silent run above from influencing this one.
        auto played = makeProgram (rate, index);
        const auto out = run (played, joined (loud, silence), { 0.6f, 0.6f, 0.6f });
        EXPECT_GT (rms (out, 0, loud.size()), 0.01) << "program " << index;
        // The last half second is measured, so the followers have 2.5 s of silence in which to
        // close.
        EXPECT_LT (rms (out, out.size() - 24000, out.size()), 1.0e-6) << "program " << index;
    }
}

TEST (EffectorPrograms, SampleAndHoldRingGlidesToItsCarrier)
{
    // With no random range the carrier settles at 50 x 2^(2A) Hz.
    for (float a : { 0.0f, 0.5f, 1.0f })
    {
        auto fx = makeProgram (rate, 26);
        // The output is not needed: the run only gives the glide two seconds of input to reach its
        // target.
        run (fx, noise (static_cast<int> (rate * 2.0f), 0.5f), { a, 0.7f, 0.0f });
        // The targets are 50, 100 and 200 Hz for the three knob settings.
        EXPECT_NEAR (fx.glide, 50.0f * fastExp2 (2.0f * a), 0.05f) << a;
    }
}

TEST (EffectorPrograms, VoiceGeneratorSwitchesToHighPassAboveTheMiddle)
{
    const auto in = noise (9600, 0.5f);
    // Builds a new effector for each call, so two outputs can differ only through z.
    auto output = [&] (float z)
    {
        auto fx = makeProgram (rate, 35);
        return run (fx, in, { 0.5f, 0.5f, z });
    };
    // Up to and including the middle z has no effect, so whole outputs must match exactly; 0.51 is
    // just far enough to switch.
    EXPECT_EQ (output (0.5f), output (0.0f));
    EXPECT_NE (output (0.51f), output (0.5f));
}

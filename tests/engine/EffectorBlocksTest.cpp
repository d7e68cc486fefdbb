/*
 * Checks the delay line, pitch shifter, reverb and state variable filter one at a time, outside
 * any effect program. Counting ramps and impulses make a delay readable from the output, while
 * tones and noise show level and pitch. The blocks keep their state between calls, so a test
 * builds new objects for each measurement and sizes or prepares them before use. Several tests
 * also read public fields such as write positions and lengths, and so depend on those as well as
 * on the audio.
 */
#include "EffectorTestSignals.h"

#include "DelayLine.h"
#include "PitchShifter.h"
#include "Reverb.h"
#include "StateVariableFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using namespace effector_test;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST (DelayLine, ReadsInterpolateAndClampTheDelay)
{
    // Sample k holds the value k, so a read d samples back after 40 writes gives 40 - d; the
    // 16-sample line wraps twice on the way.
    DelayLine line;
    line.resize (16);
    constexpr int written = 40;
    for (int k = 1; k <= written; ++k)
        line.write (static_cast<float> (k));

    struct Case
    {
        // The requested delay and the delay the line should use after clamping.
        float delay;
        float samplesBack;
    };
    // On this 16-sample line the usable range is 1 to 14. Smaller values and NaN land on 1, larger
    // ones on 14.
    const Case cases[] = {
        { 1.0f, 1.0f },       { 2.25f, 2.25f }, { 7.5f, 7.5f },  { 13.9f, 13.9f }, { 14.0f, 14.0f },
        { 0.5f, 1.0f },       { 0.0f, 1.0f },   { -3.0f, 1.0f }, { 15.0f, 14.0f }, { 1.0e6f, 14.0f },
        { notANumber, 1.0f }, { inf, 14.0f },   { -inf, 1.0f },
    };
    // Delay 1 is the newest sample, hence written + 1. A delay of 2.25 lies between 39 and 38 and
    // gives 0.75 x 39 + 0.25 x 38 = 38.75.
    for (const auto& c : cases)
        EXPECT_NEAR (line.read (c.delay), static_cast<float> (written + 1) - c.samplesBack, 1.0e-4f)
            << "delay " << c.delay;
}

TEST (DelayLine, ReadBeforeWriteGivesThePreviousSample)
{
    DelayLine line;
    line.resize (32);
    line.write (0.25f);
    // Delay 1 counts from the last write: code that reads before it writes hears the previous
    // sample, code that writes first hears the current one.
    EXPECT_EQ (line.read (1.0f), 0.25f);
    line.write (-0.5f);
    EXPECT_EQ (line.read (1.0f), -0.5f);
    EXPECT_EQ (line.read (2.0f), 0.25f);
}

TEST (DelayLine, UnsizedLineIsSilentAndIgnoresWrites)
{
    DelayLine line;
    line.write (1.0f);
    EXPECT_EQ (line.read (1.0f), 0.0f);
    EXPECT_EQ (line.read (notANumber), 0.0f);
    // The write position must stay at 0, as there is no storage for it to move through.
    EXPECT_EQ (line.writeIndex, 0);
}

TEST (DelayLine, ResizingToTheSameLengthKeepsTheMemoryAndSilencesIt)
{
    DelayLine line;
    line.resize (3);
    // Very short requests are raised to 16 samples.
    EXPECT_EQ (line.size(), 16);

    line.resize (100);
    // The writes move the position off zero and fill samples, so the second resize has something
    // to reset.
    for (int k = 0; k < 37; ++k)
        line.write (1.0f);
    const float* memory = line.buffer.data();

    line.resize (100);
    // An unchanged data pointer shows that the second resize reused the storage.
    EXPECT_EQ (line.buffer.data(), memory);
    EXPECT_EQ (line.writeIndex, 0);
    for (float v : line.buffer)
        ASSERT_EQ (v, 0.0f);
}

TEST (DelayLine, SteadyReadFollowsEveryChangeOfDelayAndSize)
{
    // The kept split must give what a plain read gives, whatever the delay does and when the line is
    // resized under it.
    DelayLine line;
    line.resize (64);
    // The memo outlives the resize below on purpose, so a split made for the old size has to be
    // noticed and redone.
    DelayLine::SteadyRead memo;
    // The last read before the resize and the first after it share a delay that only the larger
    // line can hold.
    const float delays[] = { 40.0f, 40.0f,      10.5f,      10.5f,  10.5f, 3.25f,
                             3.25f, notANumber, notANumber, 1.0e6f, 0.0f };
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int k = 0; k < 100; ++k)
        {
            line.write (static_cast<float> (k % 37) - 18.0f);
            const float delay = delays[k % std::size (delays)];
            ASSERT_EQ (line.read (delay, memo), line.read (delay)) << "pass " << pass << ", sample " << k;
        }
        // With 11 delays, sample 99 uses entry 0 again, so 40 is the last delay before this resize
        // and the first after it, when it no longer fits.
        line.resize (24);
    }
}

TEST (PitchShifter, UnshiftedLatencyIsHalfAWindowPlusThreeSamples)
{
    // A fresh shifter stands at phase 0: one tap sits 4 samples back with weight 0, the other half
    // a window (45 ms) further with weight 1. The taps read after the write, so a delay of d
    // returns the sample written d - 1 samples ago.
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        PitchShifter shifter;
        shifter.prepare (rate);
        EXPECT_FLOAT_EQ (shifter.window, rate * 0.045f);

        // 50 ms is longer than the 45 ms window, so the whole response falls inside the run.
        const auto in = impulse (static_cast<int> (rate * 0.05f));
        // The latency is measured as the centre of gravity of the response, because it can be
        // fractional: at 44.1 kHz it is 992.25 + 3 = 995.25 samples, and the impulse is split over
        // two outputs.
        double sum = 0.0, weighted = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float out = shifter.process (in[i], 1.0f);
            sum += out;
            weighted += out * static_cast<double> (i);
        }
        EXPECT_NEAR (sum, 1.0, 1.0e-6) << rate;
        EXPECT_NEAR (weighted / sum, rate * 0.045 * 0.5 + 3.0, 1.0e-3) << rate;
    }
}

TEST (PitchShifter, ShiftsBySeveralRatios)
{
    constexpr double rate = 48000.0;
    constexpr double tone = 330.0;
    for (float ratio : { 0.5f, 0.75f, 1.5f, 2.0f })
    {
        PitchShifter shifter;
        shifter.prepare (static_cast<float> (rate));
        const auto in = sine (static_cast<int> (rate), tone, rate, 0.5f);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = shifter.process (in[i], ratio);

        // The first 0.2 s are left out so that the start-up of the taps does not count.
        const size_t begin = 9600, end = out.size();
        // The power is summed over a band that scales with its centre, since crossfading between
        // taps spreads the tone into sidebands.
        const double shifted = bandPower (out, begin, end, tone * ratio, 0.1 * tone * ratio, rate);
        const double original = bandPower (out, begin, end, tone, 0.1 * tone, rate);
        EXPECT_GT (shifted, 0.01) << ratio;
        EXPECT_GT (shifted, 100.0 * original) << ratio;
    }
}

TEST (Reverb, LineLengthsAt48kHz)
{
    Reverb reverb;
    reverb.prepare (48000.0f);
    // The first three entries are the diffusers, the last four the network lines. Each size
    // exceeds its nominal length, leaving room for interpolation and, on the network lines, for
    // the wobble.
    const int expectedSizes[Reverb::numLines] = { 146, 382, 281, 5544, 5755, 5312, 5069 };
    const float nominal[Reverb::numLines] = { 142.0f, 379.0f, 277.0f, 3425.4f, 3557.4f, 3280.2f, 3128.4f };
    for (int i = 0; i < Reverb::numLines; ++i)
    {
        EXPECT_EQ (reverb.lines[i].size(), expectedSizes[i]) << "line " << i;
        EXPECT_NEAR (reverb.length[i], nominal[i], 0.01f) << "line " << i;
    }
}

TEST (Reverb, DampingStaysInsideItsOwnStates)
{
    // The four damping states belong to the network lines; running must not touch the lengths
    // or anything else stored after them.
    Reverb reverb;
    reverb.prepare (48000.0f);
    // The lengths are copied before the run, so a damping write that strays past its array shows
    // up as a changed length.
    float lengths[Reverb::numLines];
    std::copy (std::begin (reverb.length), std::end (reverb.length), lengths);
    const float rate = reverb.sampleRate;

    for (float x : noise (20000, 0.8f))
        reverb.process (x, 1.0f, 1.0f, 0.0f);

    for (int i = 0; i < Reverb::numLines; ++i)
        EXPECT_EQ (reverb.length[i], lengths[i]) << "line " << i;
    EXPECT_EQ (reverb.sampleRate, rate);
    for (float d : reverb.damp)
    {
        EXPECT_TRUE (std::isfinite (d));
        // A state still at zero would mean that the loop never reached it, and the checks above
        // would prove little.
        EXPECT_NE (d, 0.0f);
    }
}

TEST (Reverb, NetworkArrivalFollowsSize)
{
    // The diffusers pass an impulse at once; the shortest network line (3128.4 samples) sets the
    // first arrival, stretched by 0.45 + 0.55 x size.
    struct Case
    {
        float size;
        size_t firstArrival;
    };
    // At size 0 the delay is 0.45 x 3128.4 = 1407.78 samples. Interpolation spreads it over
    // samples 1407 and 1408, so the first non-zero output is the whole part. The wobble moves only
    // the first network line, not this shortest one.
    for (auto c : { Case{ 0.0f, 1407 }, Case{ 0.5f, 2268 }, Case{ 1.0f, 3128 } })
    {
        Reverb reverb;
        reverb.prepare (48000.0f);
        size_t first = 0;
        for (size_t i = 0; i < 6000 && first == 0; ++i)
            if (reverb.process (i == 0 ? 1.0f : 0.0f, c.size, 0.5f, 0.5f) != 0.0f)
                first = i;
        EXPECT_EQ (first, c.firstArrival) << "size " << c.size;
    }
}

TEST (Reverb, DecayLengthensTheTailAndClearSilencesIt)
{
    // Prepares the reverb, excites it with 0.1 s of noise, and returns the energy between 1.5 and
    // 2 s of the following silence. The reverb is left ringing for the caller.
    auto tailLevel = [] (float decay, Reverb& reverb)
    {
        reverb.prepare (48000.0f);
        for (float x : noise (4800, 0.5f))
            reverb.process (x, 0.8f, decay, 0.3f);
        double sum = 0.0;
        for (int i = 0; i < 96000; ++i)
        {
            const float out = reverb.process (0.0f, 0.8f, decay, 0.3f);
            if (i >= 72000)
                sum += static_cast<double> (out) * out;
        }
        return sum;
    };

    Reverb shortTail, longTail;
    const double shortLevel = tailLevel (0.0f, shortTail);
    const double longLevel = tailLevel (1.0f, longTail);
    EXPECT_GT (longLevel, 1.0e-6);
    EXPECT_GT (longLevel, 1000.0 * shortLevel);

    // Clearing must drop the sound but keep the modulation phase and the write positions.
    const float phase = longTail.lfoPhase;
    const int32_t position = longTail.lines[4].writeIndex;
    longTail.clear();
    EXPECT_EQ (longTail.lfoPhase, phase);
    EXPECT_EQ (longTail.lines[4].writeIndex, position);
    for (float d : longTail.damp)
        EXPECT_EQ (d, 0.0f);
    // 20000 samples exceed the longest line, 5755, so a sample left behind in a line would have
    // time to come out.
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ (longTail.process (0.0f, 0.8f, 1.0f, 0.3f), 0.0f);
}

TEST (Reverb, SizeChangesWhileRunningMatchPlainReads)
{
    // The reverb keeps its network taps split between samples; a model that splits every read anew
    // must give the same samples while the size moves, jumps and is not a number.
    Reverb reverb, model;
    reverb.prepare (48000.0f);
    model.prepare (48000.0f);

    // One sample of the reverb, written out with plain reads. The comparison is exact, so the
    // order of the float operations matters here: regrouping a sum could change the last bit and
    // fail the test.
    const auto modelStep = [&model] (float in, float size, float decay, float damping)
    {
        float x = in;
        for (int i = 0; i < Reverb::numDiffusers; ++i)
        {
            // Each diffuser is an all-pass: the 0.6 fed back into the line and the 0.6 subtracted
            // at the output cancel in the magnitude response.
            const float r = model.lines[i].read (model.length[i]);
            const float v = r * 0.6f + x;
            model.lines[i].write (v);
            x = r - 0.6f * v;
        }
        // The oscillator runs at 0.7 Hz and advances before it is used.
        float phase = model.lfoPhase + 0.7f / model.sampleRate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        model.lfoPhase = phase;
        const float wobble = std::sin (6.28318530717959f * phase) * 6.0f;

        const float stretch = size * 0.55f + 0.45f;
        float r[Reverb::numNetworkLines];
        // All four taps are read before any line is written, because the mix below needs every one
        // of them from the same moment.
        for (int i = 0; i < Reverb::numNetworkLines; ++i)
            r[i] = model.lines[Reverb::numDiffusers + i].read (
                (i == 0 ? wobble : 0.0f) + stretch * model.length[Reverb::numDiffusers + i]);
        const float feedback = std::clamp (decay, 0.0f, 1.0f) * 0.44f + 0.55f;
        // Subtracting half the sum from each tap keeps the energy: taps 1, 0, 0, 0 become 0.5,
        // -0.5, -0.5, -0.5. The loop gain then comes from the feedback factor alone, between 0.55
        // and 0.99.
        const float mix = (r[0] + r[1] + r[2] + r[3]) * 0.5f;
        const float coefficient = 0.85f - damping * 0.8f;
        for (int i = 0; i < Reverb::numNetworkLines; ++i)
        {
            model.damp[i] += ((r[i] - mix) * feedback - model.damp[i]) * coefficient;
            model.lines[Reverb::numDiffusers + i].write (model.damp[i] + x);
        }
        return (r[0] - r[1] + r[2] - r[3]) * 0.5f;
    };

    const auto input = noise (30000, 0.5f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // The schedule holds 0.3, sweeps to 0.9, jumps to 1, turns into NaN for 100 samples,
        // returns to 1 and drops to 0, so kept splits meet steady, moving and invalid delays.
        float size = 0.3f;
        if (i >= 8000)
            size = 0.3f + 0.6f * static_cast<float> (i - 8000) / 8000.0f; // sweeps up
        if (i >= 16000)
            size = 1.0f;
        if (i >= 20000 && i < 20100)
            size = notANumber;
        if (i >= 24000)
            size = 0.0f;
        ASSERT_EQ (reverb.process (input[i], size, 0.7f, 0.4f), modelStep (input[i], size, 0.7f, 0.4f))
            << "sample " << i;
    }
}

TEST (StateVariableFilter, ResonatesAtItsCutoffAndClampsItsControls)
{
    constexpr float rate = 48000.0f;
    // Low-pass gain at the cutoff is q: checks the tangent approximation across the range.
    for (float cutoff : { 200.0f, 2000.0f, 12000.0f })
        for (float q : { 0.7f, 3.0f })
        {
            SvfState state;
            const auto in = sine (24000, cutoff, rate, 0.1f);
            std::vector<float> low (in.size());
            float band, high;
            for (size_t i = 0; i < in.size(); ++i)
                low[i] = svfProcess (state, in[i], cutoff, q, rate, band, high);
            // Only the second half is measured, once the filter has settled. Dividing by the level
            // of the input cancels the amplitude of the test tone.
            EXPECT_NEAR (toneLevel (low, 12000, 24000, cutoff, rate) /
                             toneLevel (in, 12000, 24000, cutoff, rate),
                         q, 0.02 * q)
                << cutoff << " Hz, q " << q;
        }

    struct Clamp
    {
        float cutoff, q, sameCutoff, sameQ;
    };
    // 21600 Hz is 0.45 x 48000, the upper limit of the cutoff; the lower limits are 10 Hz and a q
    // of 0.3.
    for (auto c : { Clamp{ 30000.0f, 1.0f, 21600.0f, 1.0f }, Clamp{ 2.0f, 1.0f, 10.0f, 1.0f },
                    Clamp{ 1000.0f, 0.1f, 1000.0f, 0.3f } })
    {
        // Both filters start from the same empty state and get the same noise, so equal outputs on
        // every sample show that the clamped controls really are the same.
        SvfState a, b;
        float bandA, highA, bandB, highB;
        for (float x : noise (2000, 0.5f))
        {
            const float lowA = svfProcess (a, x, c.cutoff, c.q, rate, bandA, highA);
            const float lowB = svfProcess (b, x, c.sameCutoff, c.sameQ, rate, bandB, highB);
            ASSERT_EQ (lowA, lowB) << c.cutoff << " Hz, q " << c.q;
            ASSERT_EQ (bandA, bandB);
            ASSERT_EQ (highA, highB);
        }
    }
}

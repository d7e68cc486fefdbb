/*
 * Checks how an effector picks, resets and runs its programs, often by comparing it sample for
 * sample with a second effector set straight to the expected program. The usual path is prepare(),
 * then select(), then process() once per sample; the comparisons set outCoef to 1 on both sides so
 * the output low-pass plays no part. The reset tests first fill the state with non-zero values,
 * because a fresh effector could not show whether anything was cleared. The last tests run every
 * program and look for finite samples, a bounded level and no allocation.
 */
#include "EffectorTestSignals.h"

#include "AllocCounter.h"
#include "Effector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace effector_test;

namespace
{
// Gives every field a distinct non-zero value and fills all memory, so a reset shows what it
// clears and what it keeps.
void dirty (Effector& fx)
{
    // std::fill changes values but not sizes, so the effector must be prepared first or there is
    // nothing to fill. These five lines also get write index 7; the reverb lines below get sample
    // values alone.
    for (DelayLine* line : { &fx.delay, &fx.shortDelay, &fx.longDelay, &fx.shifterA.line, &fx.shifterB.line })
    {
        std::fill (line->buffer.begin(), line->buffer.end(), 0.5f);
        line->writeIndex = 7;
    }
    for (auto& line : fx.reverb.lines)
        std::fill (line.buffer.begin(), line.buffer.end(), 0.5f);
    for (auto& d : fx.reverb.damp)
        d = 0.25f;
    fx.reverb.lfoPhase = 0.3f;
    fx.shifterA.phase = 0.2f;
    fx.shifterB.phase = 0.6f;
    fx.svf1 = { 0.1f, 0.2f };
    fx.svf2 = { 0.3f, 0.4f };
    for (auto& s : fx.phaserState)
        s = 0.5f;
    for (auto& s : fx.allpassState)
        s = 0.5f;

    // Steps of 0.01 give the twelve fields values from about 0.11 to 0.22, so two of them mixed up
    // would show as well as one cleared.
    float value = 0.11f;
    for (float Effector::*field :
         { &Effector::feedback, &Effector::glide, &Effector::follower1, &Effector::follower2,
           &Effector::randomValue, &Effector::phaseC, &Effector::oscPhase, &Effector::sinePhaseB,
           &Effector::position, &Effector::sinePhaseA, &Effector::heldSample, &Effector::outState })
    {
        fx.*field = value;
        value += 0.01f;
    }
    fx.gateCount = 5;
    fx.holdCount = 6;
    fx.rng = 12345u;
}

// An empty buffer also counts as all zero, so the answer means something only after prepare() has
// given the line its memory.
bool allZero (const DelayLine& line)
{
    return std::all_of (line.buffer.begin(), line.buffer.end(), [] (float v) { return v == 0.0f; });
}
} // namespace

TEST (Effector, SelectResetsOnlyWhenTheTruncatedSelectionChanges)
{
    struct Case
    {
        float cartridge, program;
        // The expected return value of select(), and also whether the memory must be found cleared
        // afterwards.
        bool resets;
    };
    // Runs in order from cartridge 0, program 0.
    const Case steps[] = {
        { 0.9f, 0.4f, false }, { 0.0f, 1.0f, true },  { 0.2f, 1.99f, false }, { 2.9f, 1.0f, true },
        { 2.0f, 1.5f, false }, { 2.0f, 2.0f, true },  { 12.0f, 2.0f, true },  { 12.7f, 2.3f, false },
        { -0.5f, 0.7f, true }, { 0.0f, 0.0f, false },
    };

    Effector fx;
    fx.prepare (48000.0f, 1.0f);
    EXPECT_TRUE (fx.select (0.0f, 0.0f)) << "the first selection always resets";

    for (const auto& step : steps)
    {
        // Refilled before every step: after a reset the memory is already zero, and a following
        // step that should keep it could not be told from one that clears it.
        dirty (fx);
        EXPECT_EQ (fx.select (step.cartridge, step.program), step.resets)
            << step.cartridge << "/" << step.program;
        // The stored selection is the value cut towards zero: 12.7 is kept as 12, and -0.5 as 0,
        // which is why the final 0/0 step counts as no change.
        EXPECT_EQ (fx.cartridge, static_cast<int32_t> (step.cartridge));
        EXPECT_EQ (fx.program, static_cast<int32_t> (step.program));
        // One delay line and one scalar stand in for the whole reset here;
        // ResetClearsProgramMemoryAndKeepsTheRest goes through the state in detail.
        EXPECT_EQ (allZero (fx.delay), step.resets);
        EXPECT_EQ (fx.feedback == 0.0f, step.resets);
    }
}

// process() runs the program the last select() chose, however the switch values got there: each row
// selects in turn (nothing runs between), then must sound like a fresh effector on the final selection.
TEST (Effector, ProcessRunsTheLastSelection)
{
    struct Case
    {
        // The selections made before any sample is processed, as cartridge and program pairs; the
        // two values below are what must be heard.
        std::vector<std::pair<float, float>> selects;
        float cartridge, program;
    };
    // Converting NaN to an integer is undefined in C++, so select() has to settle it in some other
    // way. The row that uses it expects cartridge 0, program 0, and not the 5/1 chosen before.
    const float nan = std::nanf ("");
    const Case cases[] = {
        { {}, 12.0f, 0.0f }, // never selected: the last cartridge's first program
        { { { 3.0f, 1.0f }, { 7.0f, 2.0f } }, 7.0f, 2.0f },
        { { { 7.0f, 2.0f }, { 7.9f, 2.6f } }, 7.0f, 2.0f }, // new values, the same selection
        { { { 7.0f, 2.0f }, { 3.0f, 1.0f }, { 7.0f, 2.0f } }, 7.0f, 2.0f },
        { { { 5.0f, 1.0f }, { nan, nan } }, 0.0f, 0.0f },
        { { { 8.0f, 0.0f }, { 8.0f, 5.0f } }, 8.0f, 2.0f }, // a program past 2 runs the cartridge's last
        { { { 40.0f, 1.0f } }, 12.0f, 1.0f },
    };
    const auto in = noise (2400, 0.5f);
    const Knobs knobs{ 0.6f, 0.4f, 0.7f };

    for (const auto& c : cases)
    {
        Effector fx;
        fx.prepare (48000.0f, 1.0f);
        // makeEffector() opens the low-pass in the same way, so both sides must have it at 1 to
        // match.
        fx.outCoef = 1.0f;
        for (const auto& [cartridge, program] : c.selects)
            fx.select (cartridge, program);

        auto expected = makeEffector (48000.0f, c.cartridge, c.program);
        // The vectors are compared exactly, without a tolerance: state left over from an earlier
        // selection would make the samples differ. A NaN in the output fails too, since NaN never
        // equals itself.
        EXPECT_EQ (run (fx, in, knobs), run (expected, in, knobs)) << c.cartridge << "/" << c.program;
    }
}

TEST (Effector, ResetClearsProgramMemoryAndKeepsTheRest)
{
    Effector fx;
    fx.prepare (48000.0f, 1.0f);
    fx.select (0.0f, 0.0f);
    dirty (fx);
    // Taken after dirty(), so it holds the non-zero values that the kept fields must still have
    // after the reset.
    const Effector before = fx;

    // Moving from 0/0 to 0/1 changes only the program, which is enough for a reset. If none took
    // place, the checks below would mean nothing, so the test stops here.
    ASSERT_TRUE (fx.select (0.0f, 1.0f));

    for (const DelayLine* line : { &fx.delay, &fx.shortDelay, &fx.longDelay })
    {
        EXPECT_TRUE (allZero (*line));
        // The samples are cleared but the write position stays, so writing goes on from index 7
        // and not from 0.
        EXPECT_EQ (line->writeIndex, 7);
    }
    for (const auto& line : fx.reverb.lines)
        EXPECT_TRUE (allZero (line));
    for (float d : fx.reverb.damp)
        EXPECT_EQ (d, 0.0f);
    EXPECT_EQ (fx.reverb.lfoPhase, before.reverb.lfoPhase);
    for (float s : fx.phaserState)
        EXPECT_EQ (s, 0.0f);
    // dirty() set the four states to 0.1, 0.2, 0.3 and 0.4, all positive, so values left behind
    // cannot cancel out in the sum.
    EXPECT_EQ (fx.svf1.s1 + fx.svf1.s2 + fx.svf2.s1 + fx.svf2.s2, 0.0f);

    struct Field
    {
        const char* name;
        float Effector::*member;
        // True if the reset must bring the field to zero, false if it must leave the value in the
        // snapshot.
        bool cleared;
    };
    const Field fields[] = {
        { "feedback", &Effector::feedback, true },      { "glide", &Effector::glide, true },
        { "follower1", &Effector::follower1, true },    { "randomValue", &Effector::randomValue, true },
        { "phaseC", &Effector::phaseC, true },          { "oscPhase", &Effector::oscPhase, true },
        { "sinePhaseB", &Effector::sinePhaseB, true },  { "position", &Effector::position, true },
        { "heldSample", &Effector::heldSample, true },  { "follower2", &Effector::follower2, false },
        { "sinePhaseA", &Effector::sinePhaseA, false }, { "outState", &Effector::outState, false },
        { "outCoef", &Effector::outCoef, false },       { "xScale", &Effector::xScale, false },
        { "sampleRate", &Effector::sampleRate, false },
    };
    for (const auto& f : fields)
        EXPECT_EQ (fx.*(f.member), f.cleared ? 0.0f : before.*(f.member)) << f.name;

    EXPECT_EQ (fx.gateCount, 0);
    EXPECT_EQ (fx.holdCount, 0);
    // The random generator carries on from its dirty value of 12345 and does not restart with each
    // program.
    EXPECT_EQ (fx.rng, before.rng);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (fx.allpassState[i], before.allpassState[i]);

    // The shifters keep their last 200 ms and their phases.
    EXPECT_EQ (fx.shifterA.line.buffer, before.shifterA.line.buffer);
    EXPECT_EQ (fx.shifterB.line.buffer, before.shifterB.line.buffer);
    EXPECT_EQ (fx.shifterA.phase, before.shifterA.phase);
    EXPECT_EQ (fx.shifterB.phase, before.shifterB.phase);
}

TEST (Effector, OutOfRangeSelectionsStayWithinTheirCartridge)
{
    struct Case
    {
        float cartridge, program;
        // Counted across all cartridges, three programs to each: cartridge 4, program 2 is 4 * 3 +
        // 2 = 14.
        int index; // the program that must run
    };
    // The program is clamped to 0..2, so 0/7 gives 2 and 1/-1 gives 3. A cartridge outside 0..12
    // becomes 12 on either side, so -1/1 gives 12 * 3 + 1 = 37. Fractions are cut first: 2.9/2.9
    // is 2/2, index 8.
    const Case cases[] = {
        { 0, 3, 2 },   { 0, 7, 2 },   { 1, -1, 3 },  { 4, 5, 14 },  { 11, 3, 35 },
        { 12, 1, 37 }, { 13, 0, 36 }, { 40, 2, 38 }, { -1, 1, 37 }, { 2.9f, 2.9f, 8 },
    };
    const auto in = noise (9600, 0.5f);
    const Knobs knobs{ 0.7f, 0.4f, 0.6f };

    for (const auto& c : cases)
    {
        auto fx = makeEffector (48000.0f, c.cartridge, c.program);
        EXPECT_EQ (fx.programIndex(), c.index) << c.cartridge << "/" << c.program;

        // The index alone could be right while another program runs, so the sound is compared with
        // that of the program selected directly.
        auto reference = makeProgram (48000.0f, c.index);
        EXPECT_EQ (run (fx, in, knobs), run (reference, in, knobs)) << c.cartridge << "/" << c.program;
    }

    // Program 3 of the first cartridge is not the first program of the second.
    auto third = makeEffector (48000.0f, 0, 3);
    // Index 3 is split into cartridge 1, program 0. Adding 0 * 3 + 3 without clamping the program
    // would land on this same index.
    auto neighbour = makeProgram (48000.0f, 3);
    EXPECT_NE (run (third, in, knobs), run (neighbour, in, knobs));
}

TEST (Effector, RightSideMismatchScalesXOnly)
{
    // xScale 1.03 on the right: X acts as 1.03 X, clamped to 1.
    const auto in = noise (4800, 0.5f);
    // 0.97 * 1.03 is 0.9991, just under the clamp, while 1.0 * 1.03 is over it and must act as 1.
    for (float x : { 0.0f, 0.2f, 0.5f, 0.97f, 1.0f })
    {
        auto right = makeProgram (48000.0f, 9);
        right.xScale = 1.03f;
        auto left = makeProgram (48000.0f, 9);
        const float scaled = std::fmin (x * 1.03f, 1.0f);
        EXPECT_EQ (run (right, in, { x, 0.3f, 0.4f }), run (left, in, { scaled, 0.3f, 0.4f })) << x;
    }
}

TEST (Effector, OutputLowPassSmoothsTheProgram)
{
    // The harmonizer at its centre with no voice mix passes its input, so the step response shows
    // the output low-pass alone.
    const float coefficient = 1.0f - std::exp (-2.0f * 3.14159265f * 14000.0f / 48000.0f);
    EXPECT_NEAR (coefficient, 0.84f, 0.005f);

    // The low-pass is not opened here, because it is the thing measured; its coefficient is set by
    // hand on the next line.
    auto fx = makeProgram (48000.0f, 20, false);
    fx.outCoef = coefficient;
    double expected = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        // Each sample covers 84 % of the distance left to 1, so the output goes 0.84, 0.974, 0.996
        // and so on.
        expected += (1.0 - expected) * coefficient;
        EXPECT_NEAR (fx.process (1.0f, 0.5f, 0.5f, 0.0f), expected, 1.0e-6) << i;
    }
}

TEST (Effector, RunsSafelyBeforeItIsPrepared)
{
    // Built but never prepared: no memory to read, every program still gives finite samples.
    const auto in = noise (512, 0.8f);
    for (int index = 0; index < Effector::numPrograms; ++index)
    {
        Effector fx;
        // Three programs to a cartridge: index 14 becomes cartridge 4, program 2.
        fx.select (static_cast<float> (index / 3), static_cast<float> (index % 3));
        for (float out : run (fx, in, { 0.8f, 0.8f, 0.8f }))
            ASSERT_TRUE (std::isfinite (out)) << index;
    }
}

TEST (Effector, ProcessAndPreparingAgainAllocateNothing)
{
    auto fx = std::make_unique<Effector>();
    fx->prepare (48000.0f, 1.0f);
    const auto in = noise (4800, 0.5f);
    // Remembered so that the end of the test can show that preparing again kept the same block of
    // memory.
    const float* memory = fx->longDelay.buffer.data();

    // Opened after the first prepare() and after the noise is built, so the allocations those need
    // are not counted.
    vantor::test::AllocationScope scope;
    float sum = 0.0f;
    for (int index = 0; index < Effector::numPrograms; ++index)
    {
        fx->select (static_cast<float> (index / 3), static_cast<float> (index % 3));
        for (float x : in)
            sum += fx->process (x, 0.6f, 0.6f, 0.6f);
    }
    // The rate is unchanged and only the second argument differs, so the buffers already have the
    // size they need.
    fx->prepare (48000.0f, 1.015f);
    EXPECT_EQ (scope.count(), 0u);
    EXPECT_EQ (fx->longDelay.buffer.data(), memory);
    EXPECT_TRUE (std::isfinite (sum));
}

// Every program, on noise and on a sine, at three rates, left and right, with the knobs at their
// ends and in the middle: the output stays finite and bounded, and the middle setting is audible
// (long enough for the slowest reverse delay to play back a whole segment).
class EffectorAllPrograms : public ::testing::TestWithParam<int>
{
};

TEST_P (EffectorAllPrograms, StaysFiniteAndBounded)
{
    const int index = GetParam();
    struct Setting
    {
        Knobs knobs;
        float seconds;
        bool audible;
    };
    const Setting settings[] = { { { 0.5f, 0.5f, 0.5f }, 2.5f, true },
                                 { { 1.0f, 1.0f, 1.0f }, 1.0f, false },
                                 { { 0.0f, 0.0f, 0.0f }, 1.0f, false } };

    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const auto& setting : settings)
        {
            // At 44100 Hz the 2.5 s setting is 110250 samples and the 1 s settings are 44100.
            const int n = static_cast<int> (rate * setting.seconds);
            for (const auto& signal : { noise (n, 0.5f), sine (n, 220.0, rate, 0.5f) })
                for (bool right : { false, true })
                {
                    Effector fx;
                    fx.prepare (rate, right ? 1.03f : 1.0f);
                    fx.outCoef = 1.0f - std::exp (-2.0f * 3.14159265f * 14000.0f / rate);
                    fx.select (static_cast<float> (index / 3), static_cast<float> (index % 3));
                    Knobs k = setting.knobs;
                    // With the knob at its end this passes 1.01, so process() also has to cope
                    // with a Y slightly above 1.
                    if (right)
                        k.y *= 1.01f;

                    const auto out = run (fx, signal, k);
                    float peak = 0.0f;
                    for (float v : out)
                    {
                        ASSERT_TRUE (std::isfinite (v)) << "rate " << rate << " x " << k.x;
                        peak = std::fmax (peak, std::fabs (v));
                    }
                    // The input peaks at about 0.5, so this leaves room for a gain of 16 and
                    // catches feedback that runs away.
                    EXPECT_LT (peak, 8.0f) << "rate " << rate << " x " << k.x << (right ? " right" : " left");
                    if (setting.audible)
                    {
                        // Only the second half is measured, the last 1.25 s, so that a program
                        // which starts late has had time to sound.
                        EXPECT_GT (rms (out, out.size() / 2, out.size()), 1.0e-3) << "rate " << rate;
                    }
                }
        }
}

// Without this the parameterised test would not run at all. Range leaves out its end value, and
// each case is named after its index, such as Program14, so that one program can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P (Effector, EffectorAllPrograms, ::testing::Range (0, Effector::numPrograms),
                          [] (const ::testing::TestParamInfo<int>& param)
                          { return "Program" + std::to_string (param.param); });

/*
 * Checks the path of tempo and beat position in three stages. readPlayHead turns a play head into
 * a HostTransport, resolveTransport combines that with the processor's own position, and the
 * processor carries the resulting next position from block to block. The table covers the choice
 * between host and own values, the last test the carrying over between blocks. The blocks of that
 * last test depend on each other, since each starts at the beat where the one before ended unless
 * a playing host supplies a position.
 */
#include "Transport.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case
{
    const char* name;
    HostTransport host;
    double ownPosition;
    int numSamples;
    double sampleRate;
    // Expected results: the tempo in use, the beat at the block's first sample and the beat just
    // after its last one.
    double bpm, ppqStart, next;
};

// A play head that reports whatever the test sets.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};
} // namespace

TEST (Transport, ResolvesTempoAndPosition)
{
    // The next position is ppqStart + samples / sampleRate * bpm / 60. With 960 samples at 48000
    // Hz and 90 BPM that is 0.02 s * 1.5 = 0.03 beats, so 16.0 becomes 16.03. A tempo that is
    // unusable falls back to 120, an unusable host position to the processor's own, and the two
    // fall back independently.
    const Case cases[] = {
        { "no play head", {}, 3.0, 480, 48000.0, 120.0, 3.0, 3.02 },
        { "stopped host runs at its tempo", { 90.0, 16.0, false }, 1.0, 960, 48000.0, 90.0, 1.0, 1.03 },
        { "playing host sets the position", { 90.0, 16.0, true }, 1.0, 960, 48000.0, 90.0, 16.0, 16.03 },
        { "playing without a position runs on",
          { 100.0, std::nullopt, true },
          5.0,
          4800,
          48000.0,
          100.0,
          5.0,
          5.1666666666666667 },
        { "playing without a tempo", { std::nullopt, 8.0, true }, 0.0, 24000, 48000.0, 120.0, 8.0, 9.0 },
        { "negative pre-roll is a position", { 120.0, -2.0, true }, 0.0, 24000, 48000.0, 120.0, -2.0, -1.0 },
        { "NaN tempo", { kNaN, 4.0, true }, 0.0, 480, 48000.0, 120.0, 4.0, 4.02 },
        { "infinite tempo", { kInf, 4.0, true }, 0.0, 480, 48000.0, 120.0, 4.0, 4.02 },
        { "zero tempo", { 0.0, 4.0, true }, 0.0, 480, 48000.0, 120.0, 4.0, 4.02 },
        { "negative tempo", { -90.0, 4.0, true }, 0.0, 480, 48000.0, 120.0, 4.0, 4.02 },
        { "absurd tempo", { 1.0e12, 4.0, true }, 0.0, 480, 48000.0, 120.0, 4.0, 4.02 },
        { "NaN position", { 120.0, kNaN, true }, 7.0, 480, 48000.0, 120.0, 7.0, 7.02 },
        { "infinite position", { 120.0, -kInf, true }, 7.0, 480, 48000.0, 120.0, 7.0, 7.02 },
        { "absurd position", { 120.0, 1.0e300, true }, 7.0, 480, 48000.0, 120.0, 7.0, 7.02 },
        { "position past the limit",
          { 120.0, kMaxBeatPosition * 2.0, true },
          7.0,
          480,
          48000.0,
          120.0,
          7.0,
          7.02 },
        { "own position wraps whole cycles", {}, kBeatWrap + 0.5, 480, 48000.0, 120.0, 0.5, 0.52 },
        { "broken own position restarts", {}, kNaN, 480, 48000.0, 120.0, 0.0, 0.02 },
        { "no sample rate does not advance", {}, 2.0, 480, 0.0, 120.0, 2.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        const auto t = resolveTransport (c.host, c.ownPosition, c.numSamples, c.sampleRate);
        // Tempo and start must come through exactly, whereas the end of the block is computed and
        // so gets a small tolerance.
        EXPECT_EQ (t.bpm, c.bpm) << c.name;
        EXPECT_EQ (t.ppqStart, c.ppqStart) << c.name;
        EXPECT_NEAR (t.nextBeatPosition, c.next, 1.0e-12) << c.name;
        // The row with a sample rate of 0 is the critical one here: a plain division would yield
        // infinity.
        EXPECT_TRUE (std::isfinite (t.beatsPerSample)) << c.name;
    }
}

TEST (Transport, ReadsThePlayHead)
{
    // A null pointer is legal input and reads as a host that is not playing.
    EXPECT_FALSE (readPlayHead (nullptr).playing);

    FakePlayHead head;
    // The position is still an empty Optional here, so this is a play head that exists but reports
    // nothing.
    auto none = readPlayHead (&head);
    EXPECT_FALSE (none.bpm.has_value());
    EXPECT_FALSE (none.ppq.has_value());

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (135.0);
    info.setPpqPosition (12.5);
    info.setIsPlaying (true);
    head.position = info;
    const auto host = readPlayHead (&head);
    EXPECT_EQ (host.bpm, 135.0);
    EXPECT_EQ (host.ppq, 12.5);
    EXPECT_TRUE (host.playing);

    // Missing fields have to stay empty instead of turning into 0, because beat 0 is a valid
    // position the processor would jump to.
    juce::AudioPlayHead::PositionInfo playingOnly;
    playingOnly.setIsPlaying (true);
    head.position = playingOnly;
    const auto bare = readPlayHead (&head);
    EXPECT_TRUE (bare.playing);
    EXPECT_FALSE (bare.ppq.has_value());
}

TEST (Transport, ProcessorFollowsTheHostAndRunsOnWithoutIt)
{
    vantor::test::ProcessorFixture f;
    FakePlayHead head;
    f.processor.setPlayHead (&head);

    // Nothing reported: 120 BPM from the processor's own position.
    f.render (480);
    EXPECT_NEAR (VantorProcessorTestAccess::beatPosition (f.processor), 0.02, 1.0e-12);
    EXPECT_EQ (f.engine().controls.bpm, 120.0);

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (90.0);
    info.setPpqPosition (16.0);
    info.setIsPlaying (true);
    // The assignment copies info, so later edits to it reach the play head at the next assignment.
    head.position = info;
    f.render (960);
    EXPECT_NEAR (VantorProcessorTestAccess::beatPosition (f.processor), 16.03, 1.0e-12);
    EXPECT_EQ (f.engine().controls.bpm, 90.0);
    // The last sub-block of 960 samples starts at sample 928.
    EXPECT_NEAR (f.engine().controls.ppq, 16.0 + 928 * 90.0 / 60.0 / 48000.0, 1.0e-12);

    // Stopped: the next block starts where the last one ended, at the host's tempo.
    info.setIsPlaying (false);
    // One beat per second now: 480 samples are 0.01 s, which takes 16.03 to 16.04.
    info.setBpm (60.0);
    head.position = info;
    f.render (480);
    EXPECT_NEAR (VantorProcessorTestAccess::beatPosition (f.processor), 16.04, 1.0e-12);

    // Playing with garbage: treated as no position, the beat keeps running.
    info.setIsPlaying (true);
    // The NaN tempo falls back to 120 BPM, so 480 samples add 0.02 beats to 16.04.
    info.setBpm (kNaN);
    info.setPpqPosition (kInf);
    head.position = info;
    f.render (480);
    EXPECT_NEAR (VantorProcessorTestAccess::beatPosition (f.processor), 16.06, 1.0e-12);
    EXPECT_EQ (f.engine().controls.bpm, 120.0);

    // The play head is declared after the fixture and so is destroyed first. Detaching it keeps
    // the processor from holding a pointer to a dead object.
    f.processor.setPlayHead (nullptr);
}

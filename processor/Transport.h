#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// What the host said about its transport for one block.
struct HostTransport
{
    std::optional<double> bpm;
    std::optional<double> ppq;
    bool playing = false;
};

// Tempo and beat positions for one block.
struct BlockTiming
{
    double bpm = 120.0;
    double ppqStart = 0.0; // beat position of the block's first sample
    double beatsPerSample = 0.0;
    double nextBeatPosition = 0.0; // the processor's own position after the block
};

// Beat positions further out than this (about 97 days at 120 BPM) are taken as garbage: the engine's
// clocks turn positions into step numbers, which must stay far from the integer limits.
constexpr double kMaxBeatPosition = 16777216.0;

// The free-running position wraps by this many beats, a whole number of cycles of every synced
// source (1/8 to 32 beats, triplets included), so wrapping never moves a phase.
constexpr double kBeatWrap = 1048576.0;

// Asks the play head, when there is one, for tempo, position and whether it plays.
HostTransport readPlayHead (juce::AudioPlayHead* playHead);

// Tempo and positions for a block of numSamples. A missing, non-finite or absurd tempo counts as
// none (120 BPM); a missing, non-finite or absurd position counts as none. While the host does not
// play, or plays without a usable position, the block continues from ownBeatPosition.
BlockTiming resolveTransport (const HostTransport& host, double ownBeatPosition, int numSamples,
                              double sampleRate) noexcept;

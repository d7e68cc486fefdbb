/*
 * Turns what the host reports into a tempo and beat range for one block. readPlayHead copies the
 * reported fields unchecked and resolveTransport replaces unusable ones. No state is kept here, so
 * the beat runs on only if the caller passes nextBeatPosition back as ownBeatPosition.
 */
#include "Transport.h"

#include <cmath>

namespace
{
constexpr double kDefaultBpm = 120.0;
constexpr double kMinBpm = 1.0;
constexpr double kMaxBpm = 1000.0;

bool usableTempo (const std::optional<double>& bpm) noexcept
{
    return bpm.has_value() && std::isfinite (*bpm) && *bpm >= kMinBpm && *bpm <= kMaxBpm;
}

bool usablePosition (const std::optional<double>& ppq) noexcept
{
    // The limit is on the magnitude, so negative positions pass.
    return ppq.has_value() && std::isfinite (*ppq) && std::abs (*ppq) <= kMaxBeatPosition;
}
} // namespace

HostTransport readPlayHead (juce::AudioPlayHead* playHead)
{
    HostTransport host;
    if (playHead == nullptr)
        return host;

    if (const auto position = playHead->getPosition())
    {
        if (const auto bpm = position->getBpm())
            host.bpm = *bpm;
        if (const auto ppq = position->getPpqPosition())
            host.ppq = *ppq;
        host.playing = position->getIsPlaying();
    }
    return host;
}

BlockTiming resolveTransport (const HostTransport& host, double ownBeatPosition, int numSamples,
                              double sampleRate) noexcept
{
    BlockTiming timing;
    timing.bpm = usableTempo (host.bpm) ? *host.bpm : kDefaultBpm;

    // Only the block's own position wraps, 1048577.5 becoming 1.5; a host position is used as
    // given.
    if (host.playing && usablePosition (host.ppq))
        timing.ppqStart = *host.ppq;
    else if (std::isfinite (ownBeatPosition) && std::abs (ownBeatPosition) <= kMaxBeatPosition)
        timing.ppqStart =
            ownBeatPosition >= kBeatWrap ? std::fmod (ownBeatPosition, kBeatWrap) : ownBeatPosition;
    else
        timing.ppqStart = 0.0;

    // An unusable rate gives 0, so the position stands still; 120 BPM at 48000 Hz gives 1/24000
    // beat per sample.
    timing.beatsPerSample =
        sampleRate > 0.0 && std::isfinite (sampleRate) ? timing.bpm / 60.0 / sampleRate : 0.0;
    timing.nextBeatPosition = timing.ppqStart + numSamples * timing.beatsPerSample;
    return timing;
}

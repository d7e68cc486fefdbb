#pragma once

#include "DelayLine.h"

// Plate-like reverb: three series allpass diffusers feeding a four-line feedback delay network
// with a Householder mix, a one-pole damping filter in each feedback path and a slow wobble on
// the first network line.
class Reverb
{
public:
    static constexpr int numDiffusers = 3;
    static constexpr int numLines = 7;
    static constexpr int numNetworkLines = numLines - numDiffusers;

    DelayLine lines[numLines];        // 0-2 diffusers, 3-6 the network
    float damp[numNetworkLines] = {}; // damping states of lines 3-6
    float length[numLines] = {};      // nominal lengths in samples
    float sampleRate = 48000.0f;
    float lfoPhase = 0.0f;

    // The fixed reads split once: the diffusers by prepare, the network again whenever size changes.
    // The lines and lengths change only through prepare, which splits them anew.
    bool prepared = false;
    float tappedSize = 0.0f;     // the size the network taps were split for
    float stretchedFirst = 0.0f; // stretch x length of line 3, which the wobble then moves
    int32_t lineSize[numLines] = {};
    DelayLine::Tap taps[numLines];

    // Sizes every line for the rate; the damping states and the wobble phase carry on.
    void prepare (float newSampleRate);

    // Silences the memory and the damping states; positions, lengths and the wobble phase stay.
    void clear() noexcept;

    // size, decay and damping nominally 0..1.
    float process (float in, float size, float decay, float damping) noexcept;

private:
    void splitNetwork (float size) noexcept;
    float processUnprepared (float in, float size, float decay, float damping) noexcept;
};

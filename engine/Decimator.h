#pragma once

#include <vector>

// One half-band FIR stage followed by dropping every second sample.
struct DecimatorStage
{
    std::vector<float> taps;
    std::vector<float> history; // doubled ring: the newest numTaps values are always contiguous
    int numTaps = 1;
    int pos = 0;
};

// Brings one oversampled channel back to the output rate through a cascade of half-band stages.
class Decimator
{
public:
    static constexpr int kMaxStages = 3;
    static constexpr int kWorkSize = 65536; // two halves, one per intermediate stage

    // Chooses the stages for a factor of 1, 2, 4 or 8 and clears the histories; allocates.
    void setFactor (int factor);

    // Reads n << numStages samples from in and adds n samples to out.
    void process (const float* in, float* out, int n) noexcept;

    // left.process (inL, outL, n) and right.process (inR, outR, n), with the two channels' dot products
    // taken side by side when both decimators stand at the same stages and positions.
    static void processPair (Decimator& left, Decimator& right, const float* inL, const float* inR,
                             float* outL, float* outR, int n) noexcept;

    DecimatorStage stages[kMaxStages];
    int numStages = 0;
    std::vector<float> work;

    // Eight-lane (AVX2) dot products where the processor has them; the sums are the same.
    bool wideLanes = false;

private:
    void processChunk (const float* in, float* out, int n) noexcept;
    static bool inStep (const Decimator& left, const Decimator& right) noexcept;
    static void processChunkPair (Decimator& left, Decimator& right, const float* inL, const float* inR,
                                  float* outL, float* outR, int n) noexcept;
};

// Kaiser-windowed half-band low-pass with its cut-off at a quarter of the stage's input rate.
void designHalfBand (DecimatorStage& stage, int taps, double beta);

// Modified Bessel function of the first kind, order 0, by 40 terms of its series.
double besselI0 (double x);

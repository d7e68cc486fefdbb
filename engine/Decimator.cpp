/*
 * Halves the rate of oversampled audio one to three times through half-band FIR stages and adds
 * the result to the caller's output. setFactor() designs the stages and sizes the work buffer;
 * process() and processPair() then cut a block into chunks whose intermediate results fit that
 * buffer and run every stage over each chunk. Each stage keeps its history and ring position
 * between calls, so consecutive blocks join without a seam. processPair() runs two channels on one
 * set of taps and one position while their stages agree, and otherwise processes them separately.
 */
#include "Decimator.h"

#include "Lane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The FIR sums of n taps against K histories. The products gather in eight lanes, eight taps at a time
// (on AVX2 in one register, elsewhere in two of four), four more taps go into the first four lanes, the
// two halves are added and their lanes summed as (0 + 1) + (2 + 3); the last taps follow one by one.
// Every build forms the sums in this order, so every build gives the same samples.
template <int K>
VANTOR_ALWAYS_INLINE void firSums (const float* taps, const float* const (&x)[K], int n,
                                   float (&sums)[K]) noexcept
{
    using lanes::Lane;
    Lane<8> acc[K];
    for (auto& a : acc)
        a = Lane<8> (0.0f);

    // For 95 taps the eight-lane loop covers 0 to 87, the four-lane step 88 to 91 and the single
    // steps 92 to 94.
    int t = 0;

#pragma GCC unroll 16
    for (; t + 8 <= n; t += 8)
    {
        const auto tv = Lane<8>::loadUnaligned (taps + t);
        for (int k = 0; k < K; ++k)
            acc[k] = acc[k] + tv * Lane<8>::loadUnaligned (x[k] + t);
    }

    Lane<4> low[K];
    for (int k = 0; k < K; ++k)
        low[k] = lanes::lowHalf (acc[k]);

    // Fewer than eight taps remain here, so one step of four is enough.
    if (t + 4 <= n)
    {
        const auto tv = Lane<4>::loadUnaligned (taps + t);
        for (int k = 0; k < K; ++k)
            low[k] = low[k] + tv * Lane<4>::loadUnaligned (x[k] + t);
        t += 4;
    }

    for (int k = 0; k < K; ++k)
    {
        const Lane<4> l = low[k] + lanes::highHalf (acc[k]);
        sums[k] = (l.lane (0) + l.lane (1)) + (l.lane (2) + l.lane (3));
    }

#pragma GCC unroll 8
    for (; t < n; ++t)
        for (int k = 0; k < K; ++k)
            sums[k] += taps[t] * x[k][t];
}

// Goes through firSums() like the pair path, so a channel gets the same samples either way.
float dot (const float* taps, const float* x, int n) noexcept
{
    float sum[1];
    firSums<1> (taps, { x }, n, sum);
    return sum[0];
}

// Kept inline so that a fixed length unrolls, and so that runPairStageWide builds it for AVX2.
VANTOR_ALWAYS_INLINE void dotPair (const float* taps, const float* x, const float* y, int n, float& sumX,
                                   float& sumY) noexcept
{
    float sums[2];
    firSums<2> (taps, { x, y }, n, sums);
    sumX = sums[0];
    sumY = sums[1];
}

#if VANTOR_SIMD_AVX2
// The same sums built for AVX2.
VANTOR_TARGET_AVX2 float dotWide (const float* taps, const float* x, int n) noexcept
{
    float sum[1];
    firSums<1> (taps, { x }, n, sum);
    return sum[0];
}
#endif

// One stage of processChunkPair(): each output sample takes two input samples into both histories
// and the dot products between them. N > 0 builds the tap count in, so that the dot products unroll.
struct PairStage
{
    const float* taps;
    float* historyL;
    float* historyR;
    int numTaps;
    int pos;
    const float* srcL;
    const float* srcR;
    float* dstL;
    float* dstR;
    int len;
    bool last;
};

// The position walks backwards, so the newest sample sits at pos and older ones follow. Each value
// is stored twice, numTaps apart, which lets a dot product read numTaps values from pos without
// wrapping. With 31 taps and pos 0, the next sample goes to 30 and 61, and the read covers 30 to
// 60.
VANTOR_ALWAYS_INLINE void pushPair (PairStage& s, int numTaps, float l, float r) noexcept
{
    s.pos = (s.pos == 0 ? numTaps : s.pos) - 1;
    s.historyL[s.pos] = l;
    s.historyL[s.pos + numTaps] = l;
    s.historyR[s.pos] = r;
    s.historyR[s.pos + numTaps] = r;
}

// The last stage adds to the caller's output, while earlier stages overwrite, because the work
// buffer still holds the previous chunk.
VANTOR_ALWAYS_INLINE void putPair (PairStage& s, int j, float accL, float accR) noexcept
{
    if (s.last)
    {
        s.dstL[j] += accL;
        s.dstR[j] += accR;
    }
    else
    {
        s.dstL[j] = accL;
        s.dstR[j] = accR;
    }
}

template <int N>
VANTOR_ALWAYS_INLINE void runPairStageBody (PairStage& s) noexcept
{
    const int numTaps = N > 0 ? N : s.numTaps;

    for (int j = 0; j < s.len; ++j)
    {
        pushPair (s, numTaps, s.srcL[2 * j], s.srcR[2 * j]);
        float accL, accR;
        dotPair (s.taps, s.historyL + s.pos, s.historyR + s.pos, numTaps, accL, accR);
        // The second sample of a pair yields no output of its own, but later dot products need it
        // in the history.
        pushPair (s, numTaps, s.srcL[2 * j + 1], s.srcR[2 * j + 1]);
        putPair (s, j, accL, accR);
    }
}

template <int N>
void runPairStage (PairStage& s) noexcept
{
    runPairStageBody<N> (s);
}

// The two stage lengths of setFactor() built in.
void runPairStageAnyLength (PairStage& s) noexcept
{
    switch (s.numTaps)
    {
        case 95: runPairStage<95> (s); break;
        case 31: runPairStage<31> (s); break;
        default: runPairStage<0> (s); break;
    }
}

#if VANTOR_SIMD_AVX2
// runPairStage() with the eight-lane dot products.
template <int N>
VANTOR_TARGET_AVX2 void runPairStageWide (PairStage& s) noexcept
{
    runPairStageBody<N> (s);
}

void runPairStageWideAnyLength (PairStage& s) noexcept
{
    switch (s.numTaps)
    {
        case 95: runPairStageWide<95> (s); break;
        case 31: runPairStageWide<31> (s); break;
        default: runPairStageWide<0> (s); break;
    }
}
#endif
} // namespace

double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1; k <= 39; ++k)
    {
        // Each term is the one before times (x / 2k) squared, which avoids separate powers and
        // factorials. For x = 2 the terms run 1, 1, 0.25, 0.0278.
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
    }

    return sum;
}

void designHalfBand (DecimatorStage& stage, int taps, double beta)
{
    // Forces an odd count of at least 1, so the filter has a centre tap: 30 becomes 31 and 0
    // becomes 1.
    const int n = std::max (taps, 1) | 1;
    const int half = n / 2;
    const double norm = besselI0 (beta);

    stage.taps.assign (static_cast<size_t> (n), 0.0f);

    for (int m = -half; m <= half; ++m)
    {
        // At m = 0 the quotient would be 0 / 0, so its limit 0.5 is used. Other even m give
        // practically zero, while m = 1 gives 0.318 and m = 3 gives -0.106.
        const double sinc = m == 0 ? 0.5 : std::sin (m * kPi / 2.0) / (m * kPi);
        // A single tap has half = 0, and the test avoids dividing by it.
        const double ratio = half > 0 ? static_cast<double> (m) / half : 0.0;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / norm;
        stage.taps[static_cast<size_t> (m + half)] = static_cast<float> (sinc * window);
    }

    stage.history.assign (2 * static_cast<size_t> (n), 0.0f);
    stage.numTaps = n;
    stage.pos = 0;
}

void Decimator::setFactor (int factor)
{
    // Other factors round down to a supported one, so 5 runs as 4; anything below 2 has no stages
    // and passes straight through.
    numStages = factor >= 8 ? 3 : (factor >= 4 ? 2 : (factor >= 2 ? 1 : 0));

    // The last stage runs at twice the output rate and sets the final pass band.
    for (int s = 0; s < numStages; ++s)
    {
        const bool last = numStages - s == 1;
        designHalfBand (stages[s], last ? 95 : 31, last ? 9.0 : 7.0);
    }

    work.assign (kWorkSize, 0.0f);

#if VANTOR_SIMD_AVX2
    // The AVX2 functions may run only where this test succeeds, as other processors cannot execute
    // their instructions.
    wideLanes = __builtin_cpu_supports ("avx2") != 0;
#endif
}

void Decimator::process (const float* in, float* out, int n) noexcept
{
    if (numStages == 0)
    {
        for (int i = 0; i < n; ++i)
            out[i] += in[i];

        return;
    }

    // The first stage's output must fit in half of the work buffer.
    const int maxChunk = (kWorkSize / 2) >> (numStages - 1);

    // With three stages a chunk is 32768 >> 2 = 8192 output samples: 65536 go in and the first
    // stage writes 32768, exactly half the buffer.
    for (int done = 0; done < n;)
    {
        const int count = std::min (n - done, maxChunk);
        processChunk (in + (static_cast<size_t> (done) << numStages), out + done, count);
        done += count;
    }
}

void Decimator::processChunk (const float* in, float* out, int n) noexcept
{
    int len = n << numStages;
    const float* src = in;

    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[s];
        const bool last = s == numStages - 1;
        // Intermediate stages alternate between the halves, so stage 1 reads the lower half while
        // it fills the upper.
        float* dst = last ? out : work.data() + (s % 2) * (kWorkSize / 2);
        const float* taps = stage.taps.data();
        float* history = stage.history.data();
        const int numTaps = stage.numTaps;
        int pos = stage.pos;
        // len is now this stage's output count: 100 samples at factor 8 start from 800 and go
        // through 400, 200 and 100.
        len /= 2;

        const auto push = [&] (float x)
        {
            pos = (pos == 0 ? numTaps : pos) - 1;
            history[pos] = x;
            history[pos + numTaps] = x;
        };

        for (int j = 0; j < len; ++j)
        {
            push (src[2 * j]);
#if VANTOR_SIMD_AVX2
            const float acc =
                wideLanes ? dotWide (taps, history + pos, numTaps) : dot (taps, history + pos, numTaps);
#else
            const float acc = dot (taps, history + pos, numTaps);
#endif
            push (src[2 * j + 1]);

            if (last)
                dst[j] += acc;
            else
                dst[j] = acc;
        }

        // Without this the next chunk would overwrite the wrong history entries.
        stage.pos = pos;
        src = dst;
    }
}

// The pair path uses the left channel's taps, position and lane choice for both, so all of them
// must match. Sizes are compared before memcmp, which keeps it inside both arrays.
bool Decimator::inStep (const Decimator& left, const Decimator& right) noexcept
{
    if (left.numStages != right.numStages || left.wideLanes != right.wideLanes)
        return false;

    for (int s = 0; s < left.numStages; ++s)
    {
        const auto& a = left.stages[s];
        const auto& b = right.stages[s];

        if (a.numTaps != b.numTaps || a.pos != b.pos || a.taps.size() != b.taps.size() ||
            std::memcmp (a.taps.data(), b.taps.data(), a.taps.size() * sizeof (float)) != 0)
            return false;
    }

    return true;
}

void Decimator::processPair (Decimator& left, Decimator& right, const float* inL, const float* inR,
                             float* outL, float* outR, int n) noexcept
{
    // Channels that differ, even in their number of stages, each take their own path here.
    if (left.numStages == 0 || !inStep (left, right))
    {
        left.process (inL, outL, n);
        right.process (inR, outR, n);
        return;
    }

    const int maxChunk = (kWorkSize / 2) >> (left.numStages - 1);

    for (int done = 0; done < n;)
    {
        const int count = std::min (n - done, maxChunk);
        const size_t at = static_cast<size_t> (done) << left.numStages;
        processChunkPair (left, right, inL + at, inR + at, outL + done, outR + done, count);
        done += count;
    }
}

void Decimator::processChunkPair (Decimator& left, Decimator& right, const float* inL, const float* inR,
                                  float* outL, float* outR, int n) noexcept
{
    int len = n << left.numStages;
    const float* srcL = inL;
    const float* srcR = inR;

    for (int s = 0; s < left.numStages; ++s)
    {
        auto& stageL = left.stages[s];
        auto& stageR = right.stages[s];
        const bool last = s == left.numStages - 1;
        const size_t half = (s % 2) * (kWorkSize / 2);
        float* dstL = last ? outL : left.work.data() + half;
        float* dstR = last ? outR : right.work.data() + half;
        len /= 2;

        // Only the histories, sources and destinations are per channel; taps and position come
        // from the left.
        PairStage stage{ stageL.taps.data(),
                         stageL.history.data(),
                         stageR.history.data(),
                         stageL.numTaps,
                         stageL.pos,
                         srcL,
                         srcR,
                         dstL,
                         dstR,
                         len,
                         last };
#if VANTOR_SIMD_AVX2
        if (left.wideLanes)
            runPairStageWideAnyLength (stage);
        else
            runPairStageAnyLength (stage);
#else
        runPairStageAnyLength (stage);
#endif

        // Both rings advanced together, so storing one position in both keeps the channels in step
        // for the next call.
        stageL.pos = stage.pos;
        stageR.pos = stage.pos;
        srcL = dstL;
        srcR = dstR;
    }
}

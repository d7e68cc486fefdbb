#include "Decimator.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTOR_DECIMATOR_SSE2 1
#endif

#if VANTOR_DECIMATOR_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VANTOR_DECIMATOR_AVX2 1
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Partial sums let the products run in parallel; the order of the sum is free.
float dot (const float* taps, const float* x, int n) noexcept
{
    int t = 0;
    float sum = 0.0f;

#if VANTOR_DECIMATOR_SSE2
    __m128 a0 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps();

    for (; t + 8 <= n; t += 8)
    {
        a0 = _mm_add_ps (a0, _mm_mul_ps (_mm_loadu_ps (taps + t), _mm_loadu_ps (x + t)));
        a1 = _mm_add_ps (a1, _mm_mul_ps (_mm_loadu_ps (taps + t + 4), _mm_loadu_ps (x + t + 4)));
    }

    if (t + 4 <= n)
    {
        a0 = _mm_add_ps (a0, _mm_mul_ps (_mm_loadu_ps (taps + t), _mm_loadu_ps (x + t)));
        t += 4;
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_add_ps (a0, a1));
    sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;

    for (; t + 4 <= n; t += 4)
    {
        a0 += taps[t] * x[t];
        a1 += taps[t + 1] * x[t + 1];
        a2 += taps[t + 2] * x[t + 2];
        a3 += taps[t + 3] * x[t + 3];
    }

    sum = (a0 + a1) + (a2 + a3);
#endif

    for (; t < n; ++t)
        sum += taps[t] * x[t];

    return sum;
}

#if VANTOR_DECIMATOR_AVX2
// The same sum as the four-lane form: lanes 0-3 and 4-7 of the one accumulator are its two.
__attribute__ ((target ("avx2"))) float dotWide (const float* taps, const float* x, int n) noexcept
{
    int t = 0;
    __m256 acc = _mm256_setzero_ps();

    for (; t + 8 <= n; t += 8)
        acc = _mm256_add_ps (acc, _mm256_mul_ps (_mm256_loadu_ps (taps + t), _mm256_loadu_ps (x + t)));

    __m128 a0 = _mm256_castps256_ps128 (acc);
    const __m128 a1 = _mm256_extractf128_ps (acc, 1);

    if (t + 4 <= n)
    {
        a0 = _mm_add_ps (a0, _mm_mul_ps (_mm_loadu_ps (taps + t), _mm_loadu_ps (x + t)));
        t += 4;
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_add_ps (a0, a1));
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);

    for (; t < n; ++t)
        sum += taps[t] * x[t];

    return sum;
}
#endif
} // namespace

double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1; k <= 39; ++k)
    {
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
    }

    return sum;
}

void designHalfBand (DecimatorStage& stage, int taps, double beta)
{
    const int n = std::max (taps, 1) | 1;
    const int half = n / 2;
    const double norm = besselI0 (beta);

    stage.taps.assign (static_cast<size_t> (n), 0.0f);

    for (int m = -half; m <= half; ++m)
    {
        const double sinc = m == 0 ? 0.5 : std::sin (m * kPi / 2.0) / (m * kPi);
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
    numStages = factor >= 8 ? 3 : (factor >= 4 ? 2 : (factor >= 2 ? 1 : 0));

    // The last stage runs at twice the output rate and sets the final pass band.
    for (int s = 0; s < numStages; ++s)
    {
        const bool last = numStages - s == 1;
        designHalfBand (stages[s], last ? 95 : 31, last ? 9.0 : 7.0);
    }

    work.assign (kWorkSize, 0.0f);

#if VANTOR_DECIMATOR_AVX2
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
        float* dst = last ? out : work.data() + (s % 2) * (kWorkSize / 2);
        const float* taps = stage.taps.data();
        float* history = stage.history.data();
        const int numTaps = stage.numTaps;
        int pos = stage.pos;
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
#if VANTOR_DECIMATOR_AVX2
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

        stage.pos = pos;
        src = dst;
    }
}

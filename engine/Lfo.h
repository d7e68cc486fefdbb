#pragma once

#include "DspPrimitives.h"
#include "SwitchPosition.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Lane.h"

// LFO A, LFO B and the pulser: a triangle that cross-fades into a square, 0..10 V, either free
// running or derived from the host's beat position.
struct Lfo
{
    float phase = 0.0f; // 0 <= phase < 1
    float out = 0.0f;   // last output, volts

    // The phase step of the last rate, which rarely changes.
    float lastHz = std::numeric_limits<float>::quiet_NaN();
    float lastRate = 0.0f;
    float inc = 0.0f;

    // Advances by hz / rate and returns the output in volts.
    float tick (float hz, float wave, float rate) noexcept
    {
        setRate (hz, rate);
        return step (waveAmount (wave));
    }

    // tick() split for a run of ticks at one rate and wave: setRate() once, then step() with
    // waveAmount (wave) on each tick.
    void setRate (float hz, float rate) noexcept
    {
        if (!(hz == lastHz && rate == lastRate))
        {
            lastHz = hz;
            lastRate = rate;
            inc = hz / rate;
        }
    }

    static float waveAmount (float wave) noexcept { return clampValue (wave, 0.0f, 1.0f); }

    float step (float amount) noexcept
    {
        phase += inc;
        if (phase >= 1.0f)
            phase -= wholePart (phase);

        return shape (amount);
    }

    // Sets the phase from the beat position (one cycle per `beats` quarter notes) and returns the
    // output. A position that is not finite leaves the phase where it was.
    float sync (double ppq, double beats, float wave) noexcept
    {
        // The oversampled ticks of one output sample share its position: when the position, the
        // beat length and the phase are the very ones of the last sync, the phase would come out
        // the same again.
        if (!(sameBits (ppq, syncedPpq) && sameBits (beats, syncedBeats) && sameBits (phase, syncedPhase)))
        {
            // Checked on x: a huge but finite position over a tiny beat length overflows as well.
            const double x = ppq / (beats > 0.001 ? beats : 0.001);
            if (std::isfinite (x))
            {
                phase = static_cast<float> (x - wholePart (x));
                // A fraction just below 1 can round up to 1.0f in float.
                if (phase >= 1.0f)
                    phase = 0.0f;
            }
            syncedPpq = ppq;
            syncedBeats = beats;
            syncedPhase = phase;
        }
        return shape (waveAmount (wave));
    }

private:
    // The arguments and result of the last sync().
    double syncedPpq = std::numeric_limits<double>::quiet_NaN();
    double syncedBeats = 0.0;
    float syncedPhase = 0.0f;

    template <typename T>
    static bool sameBits (T a, T b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (T)) == 0;
    }

    float shape (float amount) noexcept
    {
        const float tri = phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
        const float sq = phase < 0.5f ? 1.0f : 0.0f;
        out = (tri + amount * (sq - tri)) * 10.0f;
        return out;
    }

public:
    // floor() without a library call. Values this large are whole already.
    template <typename T>
    static T wholePart (T x) noexcept
    {
        if (!(std::fabs (x) < T (1.0e15)))
            return x;
        auto whole = static_cast<T> (static_cast<int64_t> (x));
        return whole > x ? whole - T (1) : whole;
    }
};

#if VANTOR_SIMD_SSE2
// Three LFOs side by side in lanes 0 to 2, each lane doing Lfo::step: the phases, steps and wave
// amounts of the free-running ones stay in lanes while the engine ticks; the Lfo objects hold them in
// between. A lane marked as following the host stands still and leaves its Lfo alone.
struct LfoLanes
{
    __m128 phase, inc, amount, out;
    bool free[3] = {};

    void load (const Lfo& a, const Lfo& b, const Lfo& c, const bool (&isFree)[3],
               const float (&amounts)[3]) noexcept
    {
        const Lfo* lfos[3] = { &a, &b, &c };
        alignas (16) float lanes[4][4] = {};
        for (int i = 0; i < 3; ++i)
        {
            free[i] = isFree[i];
            lanes[0][i] = lfos[i]->phase;
            lanes[1][i] = isFree[i] ? lfos[i]->inc : 0.0f;
            lanes[2][i] = amounts[i];
            lanes[3][i] = lfos[i]->out;
        }
        phase = _mm_load_ps (lanes[0]);
        inc = _mm_load_ps (lanes[1]);
        amount = _mm_load_ps (lanes[2]);
        out = _mm_load_ps (lanes[3]);
    }

    void store (Lfo& a, Lfo& b, Lfo& c) const noexcept
    {
        Lfo* lfos[3] = { &a, &b, &c };
        alignas (16) float phases[4], outs[4];
        _mm_store_ps (phases, phase);
        _mm_store_ps (outs, out);
        for (int i = 0; i < 3; ++i)
        {
            if (free[i])
            {
                lfos[i]->phase = phases[i];
                lfos[i]->out = outs[i];
            }
        }
    }

    // Advances the three and leaves their outputs in out.
    VANTOR_ALWAYS_INLINE void step() noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 two = _mm_set1_ps (2.0f);
        __m128 p = _mm_add_ps (phase, inc);
        if (_mm_movemask_ps (_mm_cmpge_ps (p, one)) != 0)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, p);
            for (float& x : lanes)
                if (x >= 1.0f)
                    x -= Lfo::wholePart (x);
            p = _mm_load_ps (lanes);
        }
        phase = p;

        const __m128 low = _mm_cmplt_ps (p, _mm_set1_ps (0.5f));
        const __m128 twice = _mm_mul_ps (two, p);
        const __m128 tri = _mm_or_ps (_mm_and_ps (low, twice), _mm_andnot_ps (low, _mm_sub_ps (two, twice)));
        const __m128 sq = _mm_and_ps (low, one);
        out = _mm_mul_ps (_mm_add_ps (tri, _mm_mul_ps (amount, _mm_sub_ps (sq, tri))), _mm_set1_ps (10.0f));
    }

    float lane (int index) const noexcept
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, out);
        return lanes[index];
    }
};
#endif

// Rate multiplier of the "/6|x1|x10" speed switch.
inline float lfoSpeedFactor (float speedSwitch) noexcept
{
    switch (switchPosition (speedSwitch))
    {
        case 0: return 1.0f / 6.0f;
        case 2: return 10.0f;
        default: return 1.0f;
    }
}

// Free rates in Hz behind the rate knobs (the LFOs before their speed switch).
inline float lfoARateHz (float knob) noexcept
{
    return expRange (knob, 0.02f, 5.0f);
}
inline float lfoBRateHz (float knob) noexcept
{
    return expRange (knob, 0.2f, 40.0f);
}
inline float pulserRateHz (float knob) noexcept
{
    return expRange (knob, 0.3f, 30.0f);
}

// The pulser's clock jack: +10 V for the first half of each cycle, -10 V for the second.
inline float pulserClockVolts (float pulserOut) noexcept
{
    return pulserOut > 5.0f ? 10.0f : -10.0f;
}

#pragma once

#include "ControlMemo.h"
#include "DspPrimitives.h"
#include "Lane.h"
#include "SwitchPosition.h"

#include <cmath>
#include <cstdint>
#include <limits>

// The wave at a phase (0 <= phase < 1): a triangle that cross-fades into a square as amount goes
// from 0 to 1, 0..10 V. Free, synced and lane LFOs all take it from here.
template <int W>
VANTOR_ALWAYS_INLINE lanes::Lane<W> lfoWave (lanes::Lane<W> phase, lanes::Lane<W> amount) noexcept
{
    const auto low = phase < 0.5f;
    const auto twice = lanes::Lane<W> (2.0f) * phase;
    const auto triangle = select (low, twice, 2.0f - twice);
    const auto square = keep (low, 1.0f);
    return (triangle + amount * (square - triangle)) * 10.0f;
}

// The wave amount at which lfoWave is a plain square (the pulser runs there, free or synced).
constexpr float kLfoSquareWave = 1.0f;

// LFO A, LFO B and the pulser: a triangle that cross-fades into a square, 0..10 V, either free
// running or derived from the host's beat position.
struct Lfo
{
    float phase = 0.0f; // 0 <= phase < 1
    float out = 0.0f;   // last output, volts

    // The phase step, kept for the rate in Hz and the tick rate it follows (they rarely change).
    Memo<float, 2> rateStep;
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
        inc = rateStep ([] (float h, float r) { return h / r; }, hz, rate);
    }

    static float waveAmount (float wave) noexcept { return clampValue (wave, 0.0f, 1.0f); }

    float step (float amount) noexcept
    {
        phase = wrap (phase + inc);
        return shape (amount);
    }

    // Sets the phase from the beat position (one cycle per `beats` quarter notes) and returns the
    // output. A position that is not finite leaves the phase where it was.
    float sync (double ppq, double beats, float wave) noexcept
    {
        // The oversampled ticks of one output sample share its position: when the position, the
        // beat length and the phase are the very ones of the last sync, the phase would come out
        // the same again.
        if (!synced.holds (ppq, beats, phase))
        {
            phase = phaseAt (ppq, beats, phase);
            // The next tick of this sample brings the phase this sync left.
            synced.remember (phase, ppq, beats, phase);
        }
        return shape (waveAmount (wave));
    }

private:
    // The phase for a beat position; a position that is not finite leaves the phase where it was.
    static float phaseAt (double ppq, double beats, float phase) noexcept
    {
        // Checked on x: a huge but finite position over a tiny beat length overflows as well.
        const double x = ppq / (beats > 0.001 ? beats : 0.001);
        if (!std::isfinite (x))
            return phase;
        const auto p = static_cast<float> (x - wholePart (x));
        // A fraction just below 1 can round up to 1.0f in float.
        return p >= 1.0f ? 0.0f : p;
    }

    // The last sync's position, beat length and the phase it left, compared bit for bit (a NaN
    // position repeats, -0 and +0 differ). It starts as a sync at a NaN position.
    static Memo<float, 3, BitKey> firstSync() noexcept
    {
        Memo<float, 3, BitKey> m;
        m.remember (0.0f, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0f);
        return m;
    }
    Memo<float, 3, BitKey> synced = firstSync();

    float shape (float amount) noexcept
    {
        out = lfoWave<1> (phase, amount).v;
        return out;
    }

public:
    // A phase that stepped past 1 brought back into 0..1.
    static float wrap (float p) noexcept { return p >= 1.0f ? p - wholePart (p) : p; }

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

// Three LFOs side by side in lanes 0 to 2, each lane doing Lfo::step: the phases, steps and wave
// amounts of the free-running ones stay in lanes while the engine ticks; the Lfo objects hold them in
// between. A lane marked as following the host stands still and leaves its Lfo alone.
struct LfoLanes
{
    lanes::Lane<4> phase, inc, amount, out;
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
        phase = lanes::Lane<4>::load (lanes[0]);
        inc = lanes::Lane<4>::load (lanes[1]);
        amount = lanes::Lane<4>::load (lanes[2]);
        out = lanes::Lane<4>::load (lanes[3]);
    }

    void store (Lfo& a, Lfo& b, Lfo& c) const noexcept
    {
        Lfo* lfos[3] = { &a, &b, &c };
        for (int i = 0; i < 3; ++i)
        {
            if (free[i])
            {
                lfos[i]->phase = phase.lane (i);
                lfos[i]->out = out.lane (i);
            }
        }
    }

    // Advances the three and leaves their outputs in out.
    VANTOR_ALWAYS_INLINE void step() noexcept
    {
        lanes::Lane<4> p = phase + inc;
        if (any (p >= 1.0f))
            p = lanes::eachLane (p, [] (float x) noexcept { return Lfo::wrap (x); });
        phase = p;
        out = lfoWave (p, amount);
    }

    float lane (int index) const noexcept { return out.lane (index); }
};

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

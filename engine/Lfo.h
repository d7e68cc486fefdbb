#pragma once

#include "DspPrimitives.h"
#include "SwitchPosition.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

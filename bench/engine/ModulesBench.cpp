// Cost of each module of the patch per oversampled tick, as the engine drives it.
#include "ControlMemo.h"
#include "DspPrimitives.h"
#include "Envelope.h"
#include "Filter.h"
#include "Follower.h"
#include "Lfo.h"
#include "StepSequencer.h"
#include "Vco.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One iteration of each benchmark runs this many ticks, about 10.7 ms of signal at kRate.
constexpr int kTicks = 1024;
constexpr float kRate = 96000.0f;

// Turns the total time into time per tick. The rate alone would be ticks per second; inverting it
// gives seconds per tick, so 10.24 microseconds per iteration of 1024 ticks reads as 10 ns. Call
// it after the timed loop, when the iteration count is final.
void reportPerTick (benchmark::State& state)
{
    state.counters["per_tick"] = benchmark::Counter (
        double (state.iterations()) * kTicks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void vco (benchmark::State& state)
{
    Vco a, b;
    const auto wave = static_cast<int32_t> (state.range (0));
    for (auto _ : state)
    {
        for (int i = 0; i < kTicks; ++i)
        {
            // A's scaled output is an input of B, so the two ticks form a chain: B cannot start
            // until A's result is there, and A's work cannot be discarded as unused.
            const float outA = 5.0f * a.tick (4, 0.5f, 0.25f, 0.0f, 0.0f, wave, 0.5f, 0.0f, kRate);
            benchmark::DoNotOptimize (b.tick (4, 0.6f, 0.25f, outA, 0.2f, wave, 0.3f, 0.0f, kRate));
        }
    }
    reportPerTick (state);
    state.SetLabel ("VCO A + B");
}
BENCHMARK (vco)->Arg (Vco::sine)->Arg (Vco::saw)->Arg (Vco::square)->Arg (Vco::sineToTri);

void envelopes (benchmark::State& state)
{
    Envelope a, b;
    bool gate = false;
    for (auto _ : state)
    {
        // The gate flips once per block, not per tick, so each envelope gets 1024 ticks with the
        // gate high and then 1024 with it low. The timing therefore averages over both halves. The
        // two envelopes differ only in their second argument.
        gate = !gate;
        for (int i = 0; i < kTicks; ++i)
        {
            benchmark::DoNotOptimize (a.tick (gate, false, 0.05f, 0.4f, 0.6f, 0.4f, kRate));
            benchmark::DoNotOptimize (b.tick (gate, true, 0.05f, 0.4f, 0.6f, 0.4f, kRate));
        }
    }
    reportPerTick (state);
    state.SetLabel ("ENV A + B");
}
BENCHMARK (envelopes);

void filtersAndDrive (benchmark::State& state)
{
    // With a moving cutoff CV (an LFO patched in) nothing can be kept from one tick to the next.
    const bool movingCv = state.range (0) != 0;
    Filter l, r;
    FilterPanel panel;
    FilterPairControls controls;
    float x = 0.1f, cv = 0.0f;
    FilterPairLanes lanes; // as the engine runs them: held in lanes through a block
    for (auto _ : state)
    {
        // The filter state moves into the lanes once per block and back after the last tick, so
        // the cost of both transfers is spread over 1024 ticks. Without the store, the next load
        // would start again from the old state.
        lanes.load (l, r);
        for (int i = 0; i < kTicks; ++i)
        {
            // The input flips between 0.1 and -0.1 on each tick, and the right filter gets the
            // opposite sign of the left.
            x = -x;
            if (movingCv)
                cv += 1.0e-5f;
            // In the steady case the arguments are the same on every tick, so results kept in
            // controls can be reused; the moving case adds 1e-5 per tick, about 0.01 over a block.
            const auto s = controls (panel, 0.5f, cv, cv);
            float outL = 0.0f, outR = 0.0f;
            tickFilterLanes (lanes, l, r, x, -x, s, kRate, 0.3f, 0.3f, outL, outR);
            benchmark::DoNotOptimize (outL);
            benchmark::DoNotOptimize (outR);
        }
        lanes.store (l, r);
    }
    reportPerTick (state);
    state.SetLabel (movingCv ? "FILTER L + R, laws, drive; moving CV"
                             : "FILTER L + R, laws, drive; steady CV");
}
BENCHMARK (filtersAndDrive)->Arg (0)->Arg (1);

void lfosAndPulser (benchmark::State& state)
{
    const bool synced = state.range (0) != 0;
    Lfo a, b, pulser;
    ControlMemo rateA, rateB, ratePulser;
    double ppq = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < kTicks; ++i)
        {
            // At 96000 ticks per second this step is 0.96 beats per second, or 57.6 BPM. The
            // position carries on across iterations, so the synced oscillators see no jump at a
            // block boundary.
            ppq += 1.0e-5;
            if (synced)
            {
                benchmark::DoNotOptimize (a.sync (ppq, 4.0, 1.0f));
                benchmark::DoNotOptimize (b.sync (ppq, 1.0, 1.0f));
                benchmark::DoNotOptimize (pulserClockVolts (pulser.sync (ppq, 0.25, 1.0f)));
            }
            else
            {
                // Each oscillator has its own memo, given a control value and the law that turns
                // it into hertz. The control values are constant here, so this is the cost with
                // the knobs at rest.
                benchmark::DoNotOptimize (
                    a.tick (rateA (0.35f, lfoARateHz) * lfoSpeedFactor (1.0f), 1.0f, kRate));
                benchmark::DoNotOptimize (
                    b.tick (rateB (0.55f, lfoBRateHz) * lfoSpeedFactor (1.0f), 1.0f, kRate));
                benchmark::DoNotOptimize (
                    pulserClockVolts (pulser.tick (ratePulser (0.45f, pulserRateHz), 1.0f, kRate)));
            }
        }
    }
    reportPerTick (state);
    state.SetLabel (synced ? "LFO A + B + pulser, host-synced" : "LFO A + B + pulser, free");
}
BENCHMARK (lfosAndPulser)->Arg (0)->Arg (1);

void stepSequencer (benchmark::State& state)
{
    int32_t position = 0;
    bool clockHigh = false;
    float cv = 0.0f, gateLevel = 0.0f;
    const float steps[5] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    const float gates[5] = { 1, 0, 1, 0, 1 };
    for (auto _ : state)
    {
        for (int i = 0; i < kTicks; ++i)
        {
            // Bit 6 of the counter makes a square clock: 64 ticks at -10, then 64 at +10. That
            // gives eight rising edges per block, at ticks 64, 192 and so on up to 960, so most
            // ticks measure the sequencer waiting between edges.
            tickStepSequencer ({ position, clockHigh, cv, gateLevel }, (i & 64) ? 10.0f : -10.0f, 5, steps,
                               gates);
            benchmark::DoNotOptimize (cv);
        }
    }
    reportPerTick (state);
    state.SetLabel ("5-step sequencer");
}
BENCHMARK (stepSequencer);

void preampAndFollower (benchmark::State& state)
{
    float follower = 0.0f;
    bool on = false;
    FollowerControls controls;
    for (auto _ : state)
    {
        for (int i = 0; i < kTicks; ++i)
        {
            // The controls are updated on every tick although their values stay the same, so the
            // figure includes the update with settled knobs.
            controls.update (0.3f, 0.2f, 0.4f, kRate);
            // Bit 5 makes a square wave of 64 ticks per cycle, 1500 Hz at kRate. The follower
            // level and its on state persist across blocks.
            const float x = preampOutput ((i & 32) ? 0.5f : -0.5f, controls);
            tickFollower (follower, on, x, controls);
            benchmark::DoNotOptimize (follower);
        }
    }
    reportPerTick (state);
    state.SetLabel ("preamp + envelope follower");
}
BENCHMARK (preampAndFollower);
} // namespace

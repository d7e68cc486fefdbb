#include "Decimator.h"
#include "DroneVoice.h"
#include "NoiseVoice.h"
#include "TouchKeyboard.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// 48 kHz at 4x: the heaviest tick rate the instrument runs.
constexpr float kTickRate = 192000.0f;
constexpr int kTicksPerBlock = 32 * 4;

void reportRate (benchmark::State& state, int64_t ticks)
{
    state.SetItemsProcessed (ticks);
    // Nanoseconds per tick, and how many times faster than real time one module runs at 4x 48 kHz.
    state.counters["ns_per_tick"] = benchmark::Counter (
        static_cast<double> (ticks) * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime_4x48k"] =
        benchmark::Counter (static_cast<double> (ticks) / kTickRate, benchmark::Counter::kIsRate);
}

void noiseVoiceTick (benchmark::State& state)
{
    NoiseVoice v;
    v.prepare (kTickRate, 13107);
    v.fm = true;
    v.am = state.range (0) != 0;
    v.noise = 0.5f;
    int64_t ticks = 0;
    float clock = 0.0f;
    for (auto _ : state)
    {
        v.update();
        float sum = 0.0f;
        for (int i = 0; i < kTicksPerBlock; ++i)
        {
            clock = (i & 31) < 16 ? 5.0f : 0.0f;
            sum += v.tick (10.0f, 0.5f, 5.0f * v.noiseSample, clock);
        }
        benchmark::DoNotOptimize (sum);
        ticks += kTicksPerBlock;
    }
    reportRate (state, ticks);
}
BENCHMARK (noiseVoiceTick)->Arg (0)->Arg (1);

// Drones 3 and 6 side by side in lanes, as the engine runs them; the counters are per tick of both.
// Argument 1 opens their gates (the tone is worked out), 0 leaves them closed.
void noiseVoicesInLanes (benchmark::State& state)
{
    NoiseVoice voices[2];
    voices[0].prepare (kTickRate, 13107);
    voices[1].prepare (kTickRate, 26214);
    voices[1].am = true;
    for (auto& v : voices)
    {
        v.noise = 0.3f;
        v.update();
    }
    const float gate = state.range (0) != 0 ? 10.0f : 0.0f;
    const float gates[4] = { gate, gate, gate, gate };
    const float cvs[4] = {};
    const float shIn[4] = { 1.0f, -1.0f, 1.0f, -1.0f };
    NoiseVoice::Lanes lanes;
    NoiseVoice::LaneOutputs outputs;
    int64_t ticks = 0;
    for (auto _ : state)
    {
        NoiseVoice::loadLanes (voices, lanes);
        float sum = 0.0f;
        for (int i = 0; i < kTicksPerBlock; ++i)
        {
            const float clock = (i & 31) < 16 ? 5.0f : 0.0f;
            const float clocks[4] = { clock, clock, clock, clock };
            NoiseVoice::tickLanes (voices, lanes, gates, cvs, shIn, clocks, outputs);
            sum += outputs.out[0] + outputs.out[1];
        }
        NoiseVoice::storeLanes (voices, lanes, outputs);
        benchmark::DoNotOptimize (sum);
        ticks += kTicksPerBlock;
    }
    reportRate (state, ticks);
    state.SetLabel ("drones 3 and 6");
}
BENCHMARK (noiseVoicesInLanes)->Arg (0)->Arg (1);

void touchKeyboardTick (benchmark::State& state)
{
    TouchKeyboard kb;
    kb.mode = static_cast<int32_t> (state.range (0));
    kb.vibratoDepth = 0.5f;
    kb.portamento = 0.3f;
    kb.pressureMode = TouchKeyboard::pressureLoop;
    for (int n : { 0, 4, 7, 11 })
        kb.noteOn (n, 0.7f, n > 5);
    kb.setRecording (true);
    for (int n : { 0, 3, 7, 10, 12 })
        kb.noteOn (n, 0.7f, false);
    kb.setRecording (false);

    int64_t ticks = 0;
    double ppq = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < kTicksPerBlock; ++i)
        {
            kb.tick (0.0f, 0.0f, ppq, false, 120.0f, kTickRate);
            ppq += 1.0e-5;
        }
        benchmark::DoNotOptimize (kb.vOct);
        ticks += kTicksPerBlock;
    }
    reportRate (state, ticks);
}
BENCHMARK (touchKeyboardTick)
    ->Arg (TouchKeyboard::keyboardMode)
    ->Arg (TouchKeyboard::arpeggiatorMode)
    ->Arg (TouchKeyboard::sequencerMode);

// The four classic drones of the engine, held, ticked together as the engine ticks them. Argument 0:
// drone 1 sags with VOLT at 0.7; argument 1: all four at full VOLT, loaded below 9 V.
void droneVoices (benchmark::State& state)
{
    const bool allSag = state.range (0) != 0;
    DroneVoice voices[4];
    for (int k = 0; k < 4; ++k)
    {
        voices[k].prepare (kTickRate, static_cast<uint32_t> (11 + 101 * (k + 1)));
        voices[k].volt = allSag ? 1.0f : (k == 0 ? 0.7f : 0.15f);
        voices[k].mod[0] = k == 1;
        voices[k].update();
    }
    const float gates[4] = { 10.0f, 10.0f, 10.0f, 10.0f };
    const float cvs[4] = { 0.0f, 2.0f, 0.0f, 0.0f };
    const float shade[4] = {};
    DroneVoice::Lanes lanes;
    int64_t ticks = 0;
    for (auto _ : state)
    {
        // As the engine runs them: the per-tick state held in lanes through a block.
        DroneVoice::loadLanes (voices, lanes);
        float sum = 0.0f;
        for (int i = 0; i < kTicksPerBlock; ++i)
        {
            float out[4], env[4];
            DroneVoice::tickLanes (voices, lanes, gates, cvs, 0.18f, shade, out, env);
            sum += out[0] + out[1] + out[2] + out[3];
        }
        DroneVoice::storeLanes (voices, lanes);
        benchmark::DoNotOptimize (sum);
        ticks += kTicksPerBlock;
    }
    reportRate (state, ticks);
    state.SetLabel (allSag ? "drones 1, 2, 4 and 5, full VOLT" : "drones 1, 2, 4 and 5");
}
BENCHMARK (droneVoices)->Arg (0)->Arg (1);

// One channel of the decimator; the counters are per oversampled input sample.
void decimator (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    Decimator d;
    d.setFactor (factor);
    constexpr int outputs = 32;
    std::vector<float> in (static_cast<size_t> (outputs * factor)), out (outputs);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i & 8) != 0 ? 0.5f : -0.5f;
    int64_t ticks = 0;
    for (auto _ : state)
    {
        d.process (in.data(), out.data(), outputs);
        benchmark::DoNotOptimize (out.data());
        ticks += outputs * factor;
    }
    reportRate (state, ticks);
}
BENCHMARK (decimator)->ArgName ("factor")->Arg (2)->Arg (4);
} // namespace

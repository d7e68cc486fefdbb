#include "SynthEngine.h"

#include "DspPrimitives.h"
#include "Lane.h"
#include "LaneMath.h"
#include "StepSequencer.h"
#include "SwitchPosition.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// Where each classic drone's controls and jacks are.
struct DroneWiring
{
    int tune1, volt, att, rls, cv, mute1, hold;
};

constexpr DroneWiring kDroneWiring[SynthEngine::kNumClassicDrones] = {
    { Param::d1_tune1, Param::d1_volt, Param::d1_att, Param::d1_rls, Param::d1_cv, Param::d1_mute1,
      Param::d1_hold },
    { Param::d2_tune1, Param::d2_volt, Param::d2_att, Param::d2_rls, Param::d2_cv, Param::d2_mute1,
      Param::d2_hold },
    { Param::d4_tune1, Param::d4_volt, Param::d4_att, Param::d4_rls, Param::d4_cv, Param::d4_mute1,
      Param::d4_hold },
    { Param::d5_tune1, Param::d5_volt, Param::d5_att, Param::d5_rls, Param::d5_cv, Param::d5_mute1,
      Param::d5_hold },
};

// The five tune rows follow each other; mute and mod buttons alternate.
static_assert (Param::d1_tune5 == Param::d1_tune1 + 4);
static_assert (Param::d1_mod1 == Param::d1_mute1 + 1 && Param::d1_mute2 == Param::d1_mute1 + 2);
static_assert (Param::d1_mod5 == Param::d1_mute1 + 9);
constexpr int kButtonStride = 2;

// Each mixer channel has a pan row followed by its volume row.
static_assert (Param::mix_vol1 == Param::mix_pan1 + 1 && Param::mix_pan10 == Param::mix_pan1 + 18);
constexpr int kMixerRowStride = 2;

constexpr double kVoiceDcOmega = 37.699112;  // 2 pi x 6 Hz
constexpr double kOutputDcOmega = 25.132742; // 2 pi x 4 Hz
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;
constexpr int kMaxBlockSize = 65536;
constexpr int kBufferMargin = 64;
constexpr float kVintageScale = 1.8626452e-12f; // 0.004 / 2^31

constexpr uint64_t jackBits (std::initializer_list<int> jacks) noexcept
{
    uint64_t bits = 0;
    for (const int j : jacks)
        bits |= uint64_t{ 1 } << j;
    return bits;
}

// The voice inputs that are read from a cable or else hold still through a render.
constexpr uint64_t kDroneInputJacks =
    jackBits ({ Jack::d1_gate, Jack::d2_gate, Jack::d4_gate, Jack::d5_gate, Jack::d1_cvin, Jack::d2_cvin,
                Jack::d4_cvin, Jack::d5_cvin });
constexpr uint64_t kNoiseInputJacks =
    jackBits ({ Jack::d3_gate, Jack::d6_gate, Jack::d3_fmin, Jack::d6_fmin, Jack::d3_shclk, Jack::d6_shclk });

constexpr bool readByANormal (int jack) noexcept
{
    for (const int normal : kJackNormals)
        if (normal == jack)
            return true;
    return false;
}

constexpr uint64_t kDroneEnvJacks = jackBits ({ Jack::d1_env, Jack::d2_env, Jack::d4_env, Jack::d5_env });
constexpr uint64_t kNoiseOutputJacks = jackBits (
    { Jack::d3_modout, Jack::d3_env, Jack::d3_shout, Jack::d6_modout, Jack::d6_env, Jack::d6_shout });

bool isOn (float switchValue) noexcept
{
    return switchValue > 0.5f;
}

// The output stage's levels: master is squared and reaches 1.6 at full turn; the wet signal comes in at
// 1.1 x blend while the dry one falls to half at full blend, so a full blend is mostly wet.
constexpr float kMasterGain = 1.6f;
constexpr float kWetGain = 1.1f;
constexpr float kDryCut = 0.5f;
// 10 V on an effector CV jack spans a knob's range.
constexpr float kFxCvScale = 0.1f;
// The two effectors are not quite twins: the right one's X reads up to 3 % higher with the mismatch
// setting, and its Y always 1 % higher, so the sides of one program differ a little.
constexpr float kFxXMismatch = 0.03f;
constexpr float kFxYRight = 1.01f;
// What the VCAs and preamp give the mixer: the VCOs at 0.9 of their swing, the preamp held to +-1.5
// so a hot input cannot drive the bus alone.
constexpr float kVcoMixLevel = 0.9f;
constexpr float kPreampMixLimit = 1.5f;
// A mixer volume is squared and reaches 1.4 at full turn; pan turns a quarter circle (pi / 2).
constexpr float kChannelGain = 1.4f;
constexpr float kPanAngle = 1.5707963f;
// The bus drive control sets the bus saturation's drive d from 0.4 to 2.9.
constexpr float kBusDriveBase = 0.4f;
constexpr float kBusDriveRange = 2.5f;

// The two noise voices' output jacks from the last tick.
VANTOR_ALWAYS_INLINE void writeNoiseJacks (float (&jackValues)[kNumJacks],
                                           const NoiseVoice::LaneOutputs& noise) noexcept
{
    jackValues[Jack::d3_modout] = noise.modOut[0];
    jackValues[Jack::d3_env] = 10.0f * noise.envOut[0];
    jackValues[Jack::d3_shout] = noise.held[0];
    jackValues[Jack::d6_modout] = noise.modOut[1];
    jackValues[Jack::d6_env] = 10.0f * noise.envOut[1];
    jackValues[Jack::d6_shout] = noise.held[1];
}
} // namespace

SynthEngine::SynthEngine()
{
    for (int i = 0; i < kNumPanelParams; ++i)
        controls.params[i] = kPanelParams[i].defaultValue;

    for (auto& source : controls.jackSources)
        source = -1;

    prepare (48000.0, 512, 2);
}

void SynthEngine::prepare (double newSampleRate, int blockSize, int factor)
{
    if (!(std::isfinite (newSampleRate) && newSampleRate > 0.0))
        newSampleRate = 48000.0;

    newSampleRate = clampValue (newSampleRate, kMinSampleRate, kMaxSampleRate);
    blockSize = clampValue (blockSize, 0, kMaxBlockSize);
    // The decimator's cascades are the powers of two up to 8; any other factor takes the next lower.
    oversampling = factor >= 8 ? 8 : (factor >= 4 ? 4 : (factor >= 2 ? 2 : 1));
    sampleRate = static_cast<float> (newSampleRate);
    oversampledRate = static_cast<float> (oversampling * newSampleRate);

    for (int k = 0; k < kNumClassicDrones; ++k)
        drones[k].prepare (oversampledRate, static_cast<uint32_t> (11 + 101 * (k + 1)));

    noiseVoices[0].prepare (oversampledRate, 13107); // drone 3
    noiseVoices[1].prepare (oversampledRate, 26214); // drone 6

    decimatorL.setFactor (oversampling);
    decimatorR.setFactor (oversampling);

    const auto bufferSize =
        static_cast<size_t> (blockSize + kBufferMargin) * static_cast<size_t> (oversampling);
    overL.assign (bufferSize, 0.0f);
    overR.assign (bufferSize, 0.0f);

    // The output low-pass sits near 14 kHz, a little lower on the right (2 pi x 14000 and 13600 Hz).
    effectorL.prepare (sampleRate, 1.0f);
    effectorR.prepare (sampleRate, 1.0f + kFxXMismatch * settings.mismatch);
    // Worked out in double and rounded once, like every coefficient exponential.
    effectorL.outCoef =
        static_cast<float> (1.0 - std::exp (-87964.59 / static_cast<double> (effectorL.sampleRate)));
    effectorR.outCoef =
        static_cast<float> (1.0 - std::exp (-85451.32 / static_cast<double> (effectorR.sampleRate)));

    filterL.reset();
    filterR.reset();

    for (auto& dc : voiceDc)
        dc.prepare (kVoiceDcOmega, oversampledRate);

    for (auto& dc : outputDc)
        dc.prepare (kOutputDcOmega, sampleRate);

    std::fill (std::begin (jackValues), std::end (jackValues), 0.0f);
    voiceControls.reset(); // the voices' laws follow the new rate
    droneLaneControls = false;
}

void SynthEngine::render (float* outL, float* outR, const float* inL, const float* inR,
                          int numSamples) noexcept
{
    effectorR.xScale = 1.0f + kFxXMismatch * settings.mismatch;

    updateControls();
    prepareTicks();

    effectorL.select (controls.params[Param::fx_cart_l], controls.params[Param::fx_prog_l]);
    effectorR.select (controls.params[Param::fx_cart_r], controls.params[Param::fx_prog_r]);

    const double beatsPerSample = controls.bpm / 60.0 / static_cast<double> (sampleRate);
    const int capacity = static_cast<int> (overL.size() / static_cast<size_t> (oversampling));

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, capacity);
        renderPiece (outL + done, outR + done, inL != nullptr ? inL + done : nullptr,
                     inR != nullptr ? inR + done : nullptr, n, controls.ppq + done * beatsPerSample,
                     beatsPerSample);
        done += n;
    }
}

void SynthEngine::renderPiece (float* outL, float* outR, const float* inL, const float* inR, int n,
                               double firstBeat, double beatsPerSample) noexcept
{
    float* oL = overL.data();
    float* oR = overR.data();
    loadVoiceLanes();

    if (patchedJacks != 0)
        runTicks<true> (inL, inR, n, firstBeat, beatsPerSample);
    else
        runTicks<false> (inL, inR, n, firstBeat, beatsPerSample);

    storeVoiceLanes();
    updateMeters();

    std::fill (outL, outL + n, 0.0f);
    std::fill (outR, outR + n, 0.0f);
    Decimator::processPair (decimatorL, decimatorR, oL, oR, outL, outR, n);

    outputStage (outL, outR, n);
}

VANTOR_HOT_PATH void SynthEngine::outputStage (float* outL, float* outR, int n) noexcept
{
    const float master = controls.params[Param::master];
    const float masterGain = master * master * kMasterGain;
    const float blend = controls.params[Param::fx_blend];
    const float dry = 1.0f - kDryCut * blend;

    const float fxX = clampValue (controls.params[Param::fx_x] + kFxCvScale * fxCv[0], 0.0f, 1.0f);
    const float fxY = clampValue (controls.params[Param::fx_y] + kFxCvScale * fxCv[1], 0.0f, 1.0f);
    const float fxZ = clampValue (controls.params[Param::fx_z] + kFxCvScale * fxCv[2], 0.0f, 1.0f);
    const float fxYRight = kFxYRight * fxY;

    // The effectors first, their wet signals into the oversampling buffers the decimators are done with;
    // then the mix, DC blockers, gain and soft clip with left and right side by side in lanes 0 and 1.
    float* wetL = overL.data();
    float* wetR = overR.data();

    for (int i = 0; i < n; ++i)
    {
        wetL[i] = effectorL.process (outL[i], fxX, fxY, fxZ);
        wetR[i] = effectorR.process (outR[i], fxX, fxYRight, fxZ);
    }

    using Pair = lanes::Lane<4>; // left, right, and two lanes that stay 0
    const Pair wetGain (kWetGain * blend);
    const Pair dryGain (dry);
    const Pair coefficient = lanes::lanesOf (outputDc[0].coefficient, outputDc[1].coefficient, 0.0f, 0.0f);
    const Pair gainA (masterGain);
    const Pair gainB (settings.outputGain);
    Pair x1 = lanes::lanesOf (outputDc[0].x1, outputDc[1].x1, 0.0f, 0.0f);
    Pair y1 = lanes::lanesOf (outputDc[0].y1, outputDc[1].y1, 0.0f, 0.0f);

    const bool vintageNoise = settings.vintage > 0.0f;

    for (int i = 0; i < n; ++i)
    {
        Pair x = wetGain * lanes::lanesOf (wetL[i], wetR[i], 0.0f, 0.0f) +
                 dryGain * lanes::lanesOf (outL[i], outR[i], 0.0f, 0.0f);

        if (vintageNoise)
        {
            noiseState = xorshift32 (noiseState);
            const float noiseL =
                static_cast<float> (asSigned (noiseState)) * settings.vintage * masterGain * kVintageScale;
            noiseState = xorshift32 (noiseState);
            const float noiseR =
                static_cast<float> (asSigned (noiseState)) * settings.vintage * masterGain * kVintageScale;
            x = x + lanes::lanesOf (noiseL, noiseR, 0.0f, 0.0f);
        }

        const Pair out = lanes::softClip (lanes::dcBlock (x, x1, y1, coefficient) * gainA * gainB);
        outL[i] = out.lane (0);
        outR[i] = out.lane (1);
    }

    outputDc[0].x1 = x1.lane (0);
    outputDc[1].x1 = x1.lane (1);
    outputDc[0].y1 = y1.lane (0);
    outputDc[1].y1 = y1.lane (1);
}

void SynthEngine::tick (float monoIn, double beatPosition, float* outL, float* outR) noexcept
{
    prepareTicks();
    loadVoiceLanes();
    tickOnce (monoIn, beatPosition, outL, outR);
    storeVoiceLanes();
    updateMeters();
}

void SynthEngine::loadVoiceLanes() noexcept
{
    DroneVoice::loadLanes (drones, droneLanes, !droneLaneControls);
    droneLaneControls = true;
    NoiseVoice::loadLanes (noiseVoices, noiseLanes);
    lfoLanes.load (lfoA, lfoB, pulser, { !settings.syncLfoA, !settings.syncLfoB, !settings.syncPulser },
                   { tickControls.lfoAWave, tickControls.lfoBWave, kLfoSquareWave });
    mixerLanes.load (voiceDc);
    filterLanes.load (filterL, filterR);
}

void SynthEngine::storeVoiceLanes() noexcept
{
    DroneVoice::storeLanes (drones, droneLanes);
    NoiseVoice::storeLanes (noiseVoices, noiseLanes, noiseOutputs);
    lfoLanes.store (lfoA, lfoB, pulser);
    mixerLanes.store (voiceDc);
    filterLanes.store (filterL, filterR);
}

void SynthEngine::prepareTicks() noexcept
{
    auto& c = tickControls;

    static_assert (kNumJacks <= 64);
    // isJack on every source at once; the padding past the last jack reads as unpatched.
    alignas (16) int8_t sources[64];
    std::fill (std::begin (sources), std::end (sources), int8_t{ -1 });
    std::copy (std::begin (controls.jackSources), std::end (controls.jackSources), sources);
    patchedJacks = lanes::bytesBetween (sources, -1, kNumJacks);
    cableSources = 0;
#if defined(__GNUC__)
    // One step per cable rather than per jack.
    for (uint64_t rest = patchedJacks; rest != 0; rest &= rest - 1)
        cableSources |= uint64_t{ 1 } << controls.jackSources[__builtin_ctzll (rest)];
#else
    for (uint64_t rest = patchedJacks, j = 0; rest != 0; rest >>= 1, ++j)
        if ((rest & 1u) != 0)
            cableSources |= uint64_t{ 1 } << controls.jackSources[j];
#endif

    if (!settings.syncLfoA)
    {
        c.lfoAHz = lfoARate (controls.params[Param::lfoa_rate], lfoARateHz) *
                   lfoSpeedFactor (controls.params[Param::lfoa_speed]);
        lfoA.setRate (c.lfoAHz, oversampledRate);
    }
    if (!settings.syncLfoB)
    {
        c.lfoBHz = lfoBRate (controls.params[Param::lfob_rate], lfoBRateHz) *
                   lfoSpeedFactor (controls.params[Param::lfob_speed]);
        lfoB.setRate (c.lfoBHz, oversampledRate);
    }
    if (!settings.syncPulser)
    {
        c.pulserHz = pulserRate (controls.params[Param::seq_pulser], pulserRateHz);
        pulser.setRate (c.pulserHz, oversampledRate);
    }
    c.lfoAWave = Lfo::waveAmount (controls.params[Param::lfoa_wave]);
    c.lfoBWave = Lfo::waveAmount (controls.params[Param::lfob_wave]);

    c.joyX = (controls.params[Param::joy_offx] - 0.5f) * 10.0f + 5.0f * controls.joystickX;
    c.joyY = (controls.params[Param::joy_offy] - 0.5f) * 10.0f + 5.0f * controls.joystickY;
    c.seqRows.set (switchPosition (controls.params[Param::seq_stages]) + 3,
                   &controls.params[Param::seq_step1], &controls.params[Param::seq_gate1]);

    followerControls.update (controls.params[Param::pre_gain], controls.params[Param::ef_att],
                             controls.params[Param::ef_rls], oversampledRate);
    keyboard.prepareTicks (settings.keysHostClock, static_cast<float> (controls.bpm), oversampledRate);

    c.vcoAOctave = switchPosition (controls.params[Param::vcoa_oct]);
    c.vcoAWave = switchPosition (controls.params[Param::vcoa_wave]);
    c.vcoBOctave = switchPosition (controls.params[Param::vcob_oct]);
    c.vcoBWave = switchPosition (controls.params[Param::vcob_wave]);
    vcoA.prepareTicks (c.vcoAOctave, oversampledRate);
    vcoB.prepareTicks (c.vcoBOctave, oversampledRate);

    envA.setTimes (controls.params[Param::ega_a], controls.params[Param::ega_d],
                   controls.params[Param::ega_r], oversampledRate);
    envB.setTimes (controls.params[Param::egb_a], controls.params[Param::egb_d],
                   controls.params[Param::egb_r], oversampledRate);
    c.envALoop = isOn (controls.params[Param::ega_loop]);
    c.envBLoop = isOn (controls.params[Param::egb_loop]);
    c.vcaAHold = isOn (controls.params[Param::ega_hold]);
    c.vcaBHold = isOn (controls.params[Param::egb_hold]);

    c.filterPanel =
        FilterPanel{ controls.params[Param::flt_freq_l],      controls.params[Param::flt_res_l],
                     controls.params[Param::flt_mod_l],       controls.params[Param::flt_freq_r],
                     controls.params[Param::flt_res_r],       controls.params[Param::flt_mod_r],
                     isOn (controls.params[Param::flt_bp_l]), isOn (controls.params[Param::flt_bp_r]),
                     isOn (controls.params[Param::flt_link]) };
    c.busGain = kBusDriveBase + kBusDriveRange * settings.busDrive;
    filterSettings.reset();

    unpatched.droneGates[0] = input<false> (Jack::d1_gate, 0.0f);
    unpatched.droneGates[1] = input<false> (Jack::d2_gate, 0.0f);
    unpatched.droneGates[2] = input<false> (Jack::d4_gate, 0.0f);
    unpatched.droneGates[3] = input<false> (Jack::d5_gate, 0.0f);
    unpatched.noiseGates[0] = unpatched.noiseGates[2] = input<false> (Jack::d3_gate, 0.0f);
    unpatched.noiseGates[1] = unpatched.noiseGates[3] = input<false> (Jack::d6_gate, 0.0f);

    for (int channel = 0; channel < kNumMixerChannels; ++channel)
    {
        panLanes[channel][0] = panLeft[channel];
        panLanes[channel][1] = panRight[channel];
    }

    mixerLanes.setGains (channelGain);
    mixerLanes.setBus (c.busGain, controls.params[Param::width]);
}

void SynthEngine::tickOnce (float monoIn, double beatPosition, float* outL, float* outR) noexcept
{
    tickPrepared<true> (monoIn, beatPosition, outL, outR, true);
}

// The whole piece in one function, so the ticks share one entry and one exit.
template <bool Cables>
void SynthEngine::runTicks (const float* inL, const float* inR, int n, double firstBeat,
                            double beatsPerSample) noexcept
{
    const int factor = oversampling;
    float* oL = overL.data();
    float* oR = overR.data();

    for (int i = 0; i < n; ++i)
    {
        const float l = inL != nullptr ? inL[i] : 0.0f;
        const float r = inR != nullptr ? inR[i] : l;
        const float monoIn = (l + r) * 0.5f;
        const double beat = firstBeat + i * beatsPerSample;

        for (int k = 0; k < factor; ++k)
        {
            const int at = i * factor + k;
            const bool last = i == n - 1 && k == factor - 1;
            tickPrepared<Cables> (monoIn, beat, oL + at, oR + at, last);
        }
    }
}

#define VANTOR_UNREAD(group, jacks, ...)                                                                     \
    SynthEngine::UnreadJackGroup                                                                             \
    {                                                                                                        \
        group, jacks,                                                                                        \
            [] (SynthEngine& e, const UnreadOutputs& out) noexcept                                           \
        {                                                                                                    \
            (void) out;                                                                                      \
            __VA_ARGS__;                                                                                     \
        }                                                                                                    \
    }

constexpr SynthEngine::UnreadJackGroup SynthEngine::kUnreadJacks[numUnreadGroups] = {
    VANTOR_UNREAD (unreadLfoA, jackBits ({ Jack::lfoa_out }), e.jackValues[Jack::lfoa_out] = out.lfoA),
    VANTOR_UNREAD (unreadLfoB, jackBits ({ Jack::lfob_out }), e.jackValues[Jack::lfob_out] = out.lfoB),
    VANTOR_UNREAD (unreadJoystick, jackBits ({ Jack::joy_xout, Jack::joy_yout }),
                   e.jackValues[Jack::joy_xout] = e.tickControls.joyX;
                   e.jackValues[Jack::joy_yout] = e.tickControls.joyY),
    VANTOR_UNREAD (unreadSequencer, jackBits ({ Jack::seq_cvout, Jack::seq_gateout }),
                   e.jackValues[Jack::seq_cvout] = e.seqCv;
                   e.jackValues[Jack::seq_gateout] = e.seqGateLevel),
    VANTOR_UNREAD (unreadFollower, jackBits ({ Jack::ef_env, Jack::ef_gate }),
                   e.jackValues[Jack::ef_env] = followerEnvVolts (e.follower);
                   e.jackValues[Jack::ef_gate] = followerGateVolts (e.followerOn)),
    VANTOR_UNREAD (unreadKeyboard, jackBits ({ Jack::kb_gater, Jack::kb_press }),
                   e.jackValues[Jack::kb_gater] = e.keyboard.gateRight;
                   e.jackValues[Jack::kb_press] = 8.0f * e.keyboard.pressureOut),
    VANTOR_UNREAD (unreadDroneEnvs, kDroneEnvJacks, e.jackValues[Jack::d1_env] = 10.0f * out.droneEnv[0];
                   e.jackValues[Jack::d2_env] = 10.0f * out.droneEnv[1];
                   e.jackValues[Jack::d4_env] = 10.0f * out.droneEnv[2];
                   e.jackValues[Jack::d5_env] = 10.0f * out.droneEnv[3]),
    VANTOR_UNREAD (unreadNoise, kNoiseOutputJacks, writeNoiseJacks (e.jackValues, *out.noise)),
};

#undef VANTOR_UNREAD

// writeIfCabled finds a group's row by its UnreadGroup, and no jack belongs to two groups. Without
// cables the rows' jacks are written only at the end of a piece, so no normal may read them.
constexpr bool unreadTableInOrder() noexcept
{
    uint64_t seen = 0;
    for (int i = 0; i < SynthEngine::numUnreadGroups; ++i)
    {
        const auto& row = SynthEngine::kUnreadJacks[i];
        if (row.group != i || (row.jacks & seen) != 0)
            return false;
        seen |= row.jacks;
    }
    for (int jack = 0; jack < kNumJacks; ++jack)
        if (((seen >> jack) & 1u) != 0 && readByANormal (jack))
            return false;
    return true;
}
static_assert (unreadTableInOrder(),
               "kUnreadJacks rows follow enum UnreadGroup and hold jacks no normal reads");

SynthEngine::FilterSettings SynthEngine::filterTickSettings (float cvL, float cvR) noexcept
{
    return FilterSettings (filterControls (tickControls.filterPanel, settings.mismatch, cvL, cvR));
}

template <bool Cables>
void SynthEngine::tickPrepared (float monoIn, double beatPosition, float* outL, float* outR,
                                bool readFxCv) noexcept
{
    const auto& c = tickControls;

    // 1. LFO A and B, free or following the host position.
    // Jacks that no normal reads are only looked at by a cable or after the piece: unless a cable
    // leaves them, they are written on the last tick of a piece (at the end of the tick).
    lfoLanes.step();
    const float lfoAOut =
        settings.syncLfoA ? lfoA.sync (beatPosition, settings.lfoABeats, controls.params[Param::lfoa_wave])
                          : lfoLanes.lane (0);
    const float lfoBOut =
        settings.syncLfoB ? lfoB.sync (beatPosition, settings.lfoBBeats, controls.params[Param::lfob_wave])
                          : lfoLanes.lane (1);
    const float pulse = settings.syncPulser ? pulser.sync (beatPosition, settings.pulserBeats, kLfoSquareWave)
                                            : lfoLanes.lane (2);
    UnreadOutputs unread;
    unread.lfoA = lfoAOut;
    unread.lfoB = lfoBOut;
    writeIfCabled<Cables> (unreadLfoA, unread);
    writeIfCabled<Cables> (unreadLfoB, unread);

    // 2. Joystick.
    writeIfCabled<Cables> (unreadJoystick, unread);

    // 3. Pulser.
    jackValues[Jack::seq_clkout] = pulserClockVolts (pulse);

    // 4. 5-step sequencer, clocked through seq_clkin (normalled to the pulser of this tick).
    tickStepSequencer ({ seqPosition, seqClockHigh, seqCv, seqGateLevel },
                       input<Cables> (Jack::seq_clkin, monoIn), c.seqRows);
    writeIfCabled<Cables> (unreadSequencer, unread);

    // 5. Preamp and envelope follower.
    preampSignal = preampOutput (input<Cables> (Jack::pre_in, monoIn), followerControls);
    tickFollower (follower, followerOn, preampSignal, followerControls);
    writeIfCabled<Cables> (unreadFollower, unread);

    if (std::abs (preampSignal) > 1.0f)
        meters.preClip = 1;

    // 6. Touch keyboard.
    keyboard.tickPrepared (input<Cables> (Jack::kb_clkin, monoIn), input<Cables> (Jack::kb_reset, monoIn),
                           beatPosition);
    jackValues[Jack::kb_voct] = keyboard.vOct;
    jackValues[Jack::kb_gatel] = keyboard.gateLeft;
    writeIfCabled<Cables> (unreadKeyboard, unread);

    // 7. Effector CVs: the output stage takes them from the last tick of a piece.
    if (readFxCv)
    {
        fxCv[0] = input<Cables> (Jack::fx_cvx, monoIn);
        fxCv[1] = input<Cables> (Jack::fx_cvy, monoIn);
        fxCv[2] = input<Cables> (Jack::fx_cvz, monoIn);
    }

    // 8. Drone voices. No drone writes a jack before all four have run, so their inputs are read first.
    // Unpatched, the gates follow the drone keys and the CVs read 0 V for the whole render.
    alignas (16) float patchedGates[kNumClassicDrones];
    alignas (16) float patchedCvs[kNumClassicDrones];
    const bool plainDrones = !Cables || (patchedJacks & kDroneInputJacks) == 0;
    if (!plainDrones)
    {
        patchedGates[0] = input<Cables> (Jack::d1_gate, monoIn);
        patchedGates[1] = input<Cables> (Jack::d2_gate, monoIn);
        patchedGates[2] = input<Cables> (Jack::d4_gate, monoIn);
        patchedGates[3] = input<Cables> (Jack::d5_gate, monoIn);
        patchedCvs[0] = input<Cables> (Jack::d1_cvin, monoIn);
        patchedCvs[1] = input<Cables> (Jack::d2_cvin, monoIn);
        patchedCvs[2] = input<Cables> (Jack::d4_cvin, monoIn);
        patchedCvs[3] = input<Cables> (Jack::d5_cvin, monoIn);
    }
    const auto& gates = plainDrones ? unpatched.droneGates : patchedGates;
    const auto& cvs = plainDrones ? unpatched.zero : patchedCvs;
    float droneOut[kNumClassicDrones];
    float droneEnv[kNumClassicDrones];
    DroneVoice::tickLanes (drones, droneLanes, gates, cvs, settings.ambient, controls.orbShade, droneOut,
                           droneEnv);

    unread.droneEnv = droneEnv;
    writeIfCabled<Cables> (unreadDroneEnvs, unread);

    // 9. Noise voices, drone 3 then drone 6; their jacks are written after both have run.
    // Lanes 2 and 3 repeat the two voices. Unpatched, only the S&H inputs move from tick to tick.
    const float noiseSh = input<Cables> (Jack::d3_shin, monoIn);
    const float noiseSh6 = input<Cables> (Jack::d6_shin, monoIn);
    alignas (16) float noiseShs[4];
    noiseShs[0] = noiseShs[2] = noiseSh;
    noiseShs[1] = noiseShs[3] = noiseSh6;
    alignas (16) float patchedNoise[3][4];
    const bool plainNoise = !Cables || (patchedJacks & kNoiseInputJacks) == 0;
    if (!plainNoise)
    {
        const auto both = [&] (float (&lanes)[4], int jack3, int jack6)
        {
            lanes[0] = lanes[2] = input<Cables> (jack3, monoIn);
            lanes[1] = lanes[3] = input<Cables> (jack6, monoIn);
        };
        both (patchedNoise[0], Jack::d3_gate, Jack::d6_gate);
        both (patchedNoise[1], Jack::d3_fmin, Jack::d6_fmin);
        both (patchedNoise[2], Jack::d3_shclk, Jack::d6_shclk);
    }
    const auto& noiseGates = plainNoise ? unpatched.noiseGates : patchedNoise[0];
    const auto& noiseCvs = plainNoise ? unpatched.zero : patchedNoise[1];
    const auto& noiseClocks = plainNoise ? unpatched.zero : patchedNoise[2];
    auto& noise = noiseOutputs;
    NoiseVoice::tickLanes (noiseVoices, noiseLanes, noiseGates, noiseCvs, noiseShs, noiseClocks, noise);
    unread.noise = &noise;
    writeIfCabled<Cables> (unreadNoise, unread);

    if ((noise.sampled & 1) != 0)
        meters.shTrigger[3] = 1;
    if ((noise.sampled & 2) != 0)
        meters.shTrigger[6] = 1;

    // 10. VCO A. The shape knob attenuates the shape input; PW sets the position. Every wave that
    // reads the position holds it inside 0..1 itself.
    const float pwA = input<Cables> (Jack::vcoa_shape, monoIn) * controls.params[Param::vcoa_shape] * 0.1f +
                      controls.params[Param::vcoa_pw];
    const float vcoASample =
        vcoA.tickPrepared (c.vcoAOctave, controls.params[Param::vcoa_tune],
                           input<Cables> (Jack::vcoa_voct, monoIn), input<Cables> (Jack::vcoa_fm, monoIn),
                           controls.params[Param::vcoa_fm], c.vcoAWave, pwA, 0.0f, oversampledRate);
    jackValues[Jack::vcoa_out] = 5.0f * vcoASample;

    // 11. VCO B; an unpatched sync jack never resets it.
    const float syncB = input<Cables> (Jack::vcob_sync, monoIn); // its normal is none
    const float pwB = input<Cables> (Jack::vcob_shape, monoIn) * controls.params[Param::vcob_shape] * 0.1f +
                      controls.params[Param::vcob_pw];
    const float vcoBSample =
        vcoB.tickPrepared (c.vcoBOctave, controls.params[Param::vcob_tune],
                           input<Cables> (Jack::vcob_voct, monoIn), input<Cables> (Jack::vcob_fm, monoIn),
                           controls.params[Param::vcob_fm], c.vcoBWave, pwB, syncB, oversampledRate);

    // 12. ENV A then ENV B.
    envA.step (input<Cables> (Jack::ega_gate, monoIn) > 1.0f, c.envALoop, controls.params[Param::ega_s]);
    jackValues[Jack::ega_out] = 8.0f * envA.level;
    envB.step (input<Cables> (Jack::egb_gate, monoIn) > 1.0f, c.envBLoop, controls.params[Param::egb_s]);
    jackValues[Jack::egb_out] = 8.0f * envB.level;

    // 13. VCAs: with nothing patched each follows its own envelope.
    const float gainA =
        c.vcaAHold ? 1.0f : clampValue (0.125f * input<Cables> (Jack::ega_vca, monoIn), 0.0f, 1.2f);
    const float gainB =
        c.vcaBHold ? 1.0f : clampValue (0.125f * input<Cables> (Jack::egb_vca, monoIn), 0.0f, 1.2f);

    // 14. Mixer.
    FilterInput filterIn;
    mix (droneOut, noise.out, monoIn, kVcoMixLevel * vcoASample * gainA, kVcoMixLevel * vcoBSample * gainB,
         clampValue (preampSignal, -kPreampMixLimit, kPreampMixLimit), filterIn);

    // 15. FILTER L takes mid + side and FILTER R mid - side; both then pass the drive.
    // The panel holds still through a render, so the settings only move with the two CVs; the same
    // CVs would find every memo in filterControls unchanged.
    const float filterCvL = input<Cables> (Jack::flt_cvl, monoIn);
    const float filterCvR = input<Cables> (Jack::flt_cvr, monoIn);
    const auto& filterNow =
        filterSettings ([this] (float cvL, float cvR) noexcept { return filterTickSettings (cvL, cvR); },
                        filterCvL, filterCvR);
    tickFilterLanes (filterLanes, filterL, filterR, filterIn, filterNow.pair, filterNow.laneSettings,
                     oversampledRate, controls.params[Param::flt_dist], controls.params[Param::flt_gain],
                     *outL, *outR);

    if (readFxCv)
    {
        VANTOR_UNROLL
        for (const auto& group : kUnreadJacks)
            group.write (*this, unread);
    }
}

// Meters that show where the last tick left the modules.
void SynthEngine::updateMeters() noexcept
{
    const auto droneMeters = [this] (int number, const DroneVoice& voice)
    {
        meters.voiceLevel[number] = voice.envOut;
        meters.orbLight[number] = voice.light;
        meters.orbLed[number] = voice.ledLight;
    };

    droneMeters (1, drones[0]);
    droneMeters (2, drones[1]);
    droneMeters (4, drones[2]);
    droneMeters (5, drones[3]);

    meters.voiceLevel[3] = noiseVoices[0].envOut;
    meters.voiceLevel[6] = noiseVoices[1].envOut;
    meters.envALevel = jackValues[Jack::ega_out] / 8.0f;
    meters.envBLevel = jackValues[Jack::egb_out] / 8.0f;
    meters.lfoALevel = jackValues[Jack::lfoa_out] / 10.0f;
    meters.lfoBLevel = jackValues[Jack::lfob_out] / 10.0f;
    meters.followerLevel = follower;
    meters.followerGate = followerOn ? 1 : 0;
    meters.seqStep = seqPosition;
    meters.seqGate = seqGateLevel;
}

void SynthEngine::mix (const float (&droneOut)[kNumClassicDrones], const float (&noiseOut)[4], float in,
                       float vcaA, float vcaB, float preamp, FilterInput& filterIn) noexcept
{
    using Lanes = lanes::Lane<4>;
    using lanes::broadcast;

    // The six voice DC blockers run side by side: channels 1, 2, 8, 9 (the drones) in one lane set, the
    // noise voices in lanes 0 and 1 of another. Each lane passes its blocker, then takes its channel gain.
    auto& m = mixerLanes;
    Lanes droneX1 = Lanes::load (m.droneX1);
    Lanes droneY1 = Lanes::load (m.droneY1);
    const Lanes droneDc =
        lanes::dcBlock (Lanes::loadUnaligned (droneOut), droneX1, droneY1, Lanes::load (m.droneCoef));
    droneX1.store (m.droneX1);
    droneY1.store (m.droneY1);
    Lanes noiseX1 = Lanes::load (m.noiseX1);
    Lanes noiseY1 = Lanes::load (m.noiseY1);
    const Lanes noiseDc =
        lanes::dcBlock (Lanes::loadUnaligned (noiseOut), noiseX1, noiseY1, Lanes::load (m.noiseCoef));
    noiseX1.store (m.noiseX1);
    noiseY1.store (m.noiseY1);

    const Lanes droneChannels = droneDc * Lanes::load (m.droneGain);
    const Lanes noiseChannels = noiseDc * Lanes::load (m.noiseGain);
    const Lanes others = lanes::lanesOf (in, vcaA, vcaB, preamp) * Lanes::load (m.plainGain);

    // Left and right side by side: lane 0 holds the left sum, lane 1 the right, added channel by channel.
    Lanes sums (0.0f);
    const auto add = [&] (int c, Lanes x) { sums = sums + x * Lanes::load (panLanes[c]); };
    add (0, broadcast<0> (droneChannels));
    add (1, broadcast<1> (droneChannels));
    add (2, broadcast<0> (noiseChannels));
    add (3, broadcast<0> (others));
    add (4, broadcast<1> (others));
    add (5, broadcast<2> (others));
    add (6, broadcast<3> (others));
    add (7, broadcast<2> (droneChannels));
    add (8, broadcast<3> (droneChannels));
    add (9, broadcast<1> (noiseChannels));

    // Then mid and side in every lane, and the filters' inputs without leaving the lanes.
    const Lanes busGain = Lanes::load (m.busGain);
    const Lanes bus = lanes::saturateBus (sums, busGain);
    const Lanes busL = broadcast<0> (bus);
    const Lanes busR = broadcast<1> (bus);
    const Lanes mid = (busL + busR) * 0.5f;
    const Lanes side = (busL - busR) * Lanes::load (m.width);
    filterIn = lanes::interleaveLow (mid + side, mid - side);
}

void SynthEngine::updateControls() noexcept
{
    // The voices take their controls from the panel and four switches alone, and their laws are kept
    // with the controls; while all of these hold still bit for bit, the voices already have it all.
    voiceControls ([this]() noexcept { updateVoiceControls(); }, settings.chromatic, settings.longRelease,
                   settings.drift, controls.params);

    for (int c = 0; c < kNumMixerChannels; ++c)
    {
        const float pan = controls.params[Param::mix_pan1 + kMixerRowStride * c];
        const float volume = controls.params[Param::mix_vol1 + kMixerRowStride * c];
        channelGain[c] = volume * volume * kChannelGain;

        const auto& gains = panGains[c](
            [] (float p) noexcept
            {
                const float theta = p * kPanAngle;
                return PanGains{ std::cos (theta), std::sin (theta) };
            },
            pan);
        panLeft[c] = gains.left;
        panRight[c] = gains.right;
    }
}

void SynthEngine::updateVoiceControls() noexcept
{
    droneLaneControls = false;

    for (int k = 0; k < kNumClassicDrones; ++k)
    {
        const auto& wiring = kDroneWiring[k];
        auto& voice = drones[k];

        for (int i = 0; i < DroneVoice::kNumOscillators; ++i)
        {
            voice.tune[i] = controls.params[wiring.tune1 + i];
            voice.mute[i] = isOn (controls.params[wiring.mute1 + kButtonStride * i]);
            voice.mod[i] = isOn (controls.params[wiring.mute1 + kButtonStride * i + 1]);
        }

        voice.chromatic = settings.chromatic;
        voice.drift = settings.drift;
        voice.longRelease = settings.longRelease ? 1.0f : 0.0f;
        voice.volt = controls.params[wiring.volt];
        voice.attack = controls.params[wiring.att];
        voice.release = controls.params[wiring.rls];
        voice.cvAmount = controls.params[wiring.cv];
        voice.hold = isOn (controls.params[wiring.hold]);
    }

    // Noise voices, drone 3 then drone 6.
    struct NoiseRows
    {
        int rate, fmAmount, divider, pitch, noise, attack, release, x10, fm, am, hi, hold;
    };
    static constexpr NoiseRows kNoiseRows[2] = {
        { Param::d3_rate, Param::d3_fmamt, Param::d3_div, Param::d3_pitch, Param::d3_noise, Param::d3_att,
          Param::d3_rls, Param::d3_x10, Param::d3_fm, Param::d3_am, Param::d3_hi, Param::d3_hold },
        { Param::d6_rate, Param::d6_fmamt, Param::d6_div, Param::d6_pitch, Param::d6_noise, Param::d6_att,
          Param::d6_rls, Param::d6_x10, Param::d6_fm, Param::d6_am, Param::d6_hi, Param::d6_hold },
    };

    for (int v = 0; v < 2; ++v)
    {
        const auto& rows = kNoiseRows[v];
        auto& voice = noiseVoices[v];
        voice.rate = controls.params[rows.rate];
        voice.fmAmount = controls.params[rows.fmAmount];
        voice.divider = controls.params[rows.divider];
        voice.pitch = controls.params[rows.pitch];
        voice.noise = controls.params[rows.noise];
        voice.attack = controls.params[rows.attack];
        voice.release = controls.params[rows.release];
        voice.x10 = isOn (controls.params[rows.x10]);
        voice.fm = isOn (controls.params[rows.fm]);
        voice.am = isOn (controls.params[rows.am]);
        voice.hi = isOn (controls.params[rows.hi]);
        voice.hold = isOn (controls.params[rows.hold]);
        voice.longRelease = settings.longRelease ? 1.0f : 0.0f;
    }

    for (auto& voice : drones)
        voice.update();

    noiseVoices[0].update();
    noiseVoices[1].update();
}

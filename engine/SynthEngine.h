#pragma once

#include "ControlMemo.h"
#include "DcBlocker.h"
#include "Decimator.h"
#include "DroneVoice.h"
#include "Effector.h"
#include "EngineIo.h"
#include "Envelope.h"
#include "Filter.h"
#include "Follower.h"
#include "Jacks.h"
#include "Lane.h"
#include "Lfo.h"
#include "NoiseVoice.h"
#include "PanelParams.h"
#include "StepSequencer.h"
#include "TouchKeyboard.h"
#include "Vco.h"

#include <cstdint>
#include <limits>
#include <vector>

// The whole sound: every module by value, the patch bay, the mixer and the output stage.
// The processor writes the controls and settings between renders and reads the meters after a block;
// everything runs on one thread at a time and nothing here locks.
class SynthEngine
{
public:
    static constexpr int kNumClassicDrones = kEngineOrbs; // drones 1, 2, 4, 5
    static constexpr int kDroneSlots = kEngineDroneSlots; // arrays by drone number 1..6; element 0 unused
    static constexpr int kNumMixerChannels = 10;

    // Constructed prepared for 48 kHz, 512-sample blocks and 2x oversampling, so a render before
    // the first prepare is safe.
    SynthEngine();

    // Sets rates, seeds and coefficients and sizes the buffers; allocates. Out-of-range arguments are
    // clamped: a rate that is not a positive finite number gives 48 kHz, the factor becomes 1, 2, 4 or 8.
    void prepare (double newSampleRate, int blockSize, int factor);

    // Renders numSamples samples into outL and outR (overwritten) from the input, either side of which
    // may be null. Allocates nothing; a request longer than the prepared block runs in pieces.
    void render (float* outL, float* outR, const float* inL, const float* inR, int numSamples) noexcept;

    // Voltage at an input jack in the current tick: a cable (non-finite reads 0, limited to +-15 V),
    // else the jack's normal. A source outside the table reads as unpatched, a jack outside it as 0 V.
    inline float jackIn (int jack, float monoIn) const noexcept;

    // One oversampled sample of the whole patch, meters included.
    void tick (float monoIn, double beatPosition, float* outL, float* outR) noexcept;

    // Copies the panel controls into the voices and computes the mixer gains; once per render.
    void updateControls() noexcept;

    // --- What goes in and what comes out ---
    EngineControls controls; // written between renders
    EngineSettings settings; // written between renders
    EngineMeters meters;     // read after a render; the reader clears the latches
    TouchKeyboard keyboard;  // its settings, notes and sequence go straight to the module

    // --- Rates and the patch bay ---
    float sampleRate = 48000.0f;
    float oversampledRate = 96000.0f;
    int32_t oversampling = 2;
    float jackValues[kNumJacks] = {}; // output voltages after the last tick; inputs stay 0

    // --- Modules ---
    DroneVoice drones[kNumClassicDrones]; // drones 1, 2, 4, 5
    NoiseVoice noiseVoices[2];            // drones 3 and 6
    Vco vcoA, vcoB;
    Envelope envA, envB;
    Filter filterL, filterR;
    Effector effectorL, effectorR;
    Lfo lfoA, lfoB, pulser;
    int32_t seqPosition = 0;
    bool seqClockHigh = false;
    float seqCv = 0.0f;
    float seqGateLevel = 0.0f;
    float follower = 0.0f;
    bool followerOn = false;
    // Knob laws of the modulation sources and filters, kept from tick to tick.
    ControlMemo lfoARate, lfoBRate, pulserRate;
    FollowerControls followerControls;
    FilterPairControls filterControls;

    // --- Oversampling, mixer and output stage ---
    Decimator decimatorL, decimatorR;
    std::vector<float> overL, overR; // the current piece at the oversampled rate
    DcBlocker voiceDc[6];            // mixer channels 1, 2, 3, 8, 9, 10
    DcBlocker outputDc[2];
    float fxCv[3] = {}; // fx_cvx, fx_cvy, fx_cvz in the last tick
    uint32_t noiseState = 5;
    float preampSignal = 0.0f;
    float panLeft[kNumMixerChannels] = {};
    float panRight[kNumMixerChannels] = {};
    float channelGain[kNumMixerChannels] = {};

private:
    // The controls the voices last took (chromatic, long release, drift and the panel), and the part of
    // updateControls() that hands them over.
    BitwiseMemo<bool, bool, float, float[kNumPanelParams]> voiceControls;
    void updateVoiceControls() noexcept;
    bool droneLaneControls = false; // droneLanes hold the drones' controls as they stand

    // Each mixer channel's left and right pan gains, for the pan they were worked out for.
    struct PanGains
    {
        float left = 0.0f, right = 0.0f;
    };
    Memo<PanGains> panGains[kNumMixerChannels];

    // What the tick takes from the controls alone; the controls hold still through a render.
    struct TickControls
    {
        float lfoAHz = 0.0f, lfoBHz = 0.0f, pulserHz = 0.0f;
        float joyX = 0.0f, joyY = 0.0f;
        float lfoAWave = 0.0f, lfoBWave = 0.0f; // the wave knobs, held to 0..1
        StepSequencerRows seqRows;
        int32_t vcoAOctave = 4, vcoAWave = 2, vcoBOctave = 4, vcoBWave = 2;
        bool envALoop = false, envBLoop = false, vcaAHold = false, vcaBHold = false;
        FilterPanel filterPanel;
        float busGain = 1.275f; // 0.4 + 2.5 x bus drive
    } tickControls;
    // Voice inputs that hold still through a render while their jacks have no cable.
    struct UnpatchedInputs
    {
        alignas (16) float droneGates[kNumClassicDrones] = {};
        alignas (16) float noiseGates[4] = {}; // drone 3, drone 6, repeated
        alignas (16) float zero[4] = {};
    } unpatched;
    // FILTER L and FILTER R as the tick runs them: side by side in Filter.h's lanes, whose state stays
    // in lanes through a piece.
    FilterPairLanes filterLanes;
    // The filter settings, and what the lanes read of them.
    struct FilterSettings
    {
        FilterPairSettings pair{};
        FilterPairLaneSettings laneSettings{ FilterPairSettings{} };

        FilterSettings() = default;
        explicit FilterSettings (const FilterPairSettings& s) noexcept
            : pair (s)
            , laneSettings (s)
        {
        }
    };
    // The filter settings for the flt_cvl and flt_cvr voltages.
    Memo<FilterSettings, 2> filterSettings;
    // The law of that Memo, built into the tick like the code around it.
    VANTOR_ALWAYS_INLINE FilterSettings filterTickSettings (float cvL, float cvR) noexcept;
    alignas (16) float panLanes[kNumMixerChannels][4] = {}; // left and right pan gains, lanes 0 and 1
    // The voice DC blockers and channel gains of the mixer in vector lanes while ticks run.
    struct MixerLanes
    {
        alignas (16) float droneX1[4], droneY1[4], droneCoef[4]; // drones 1, 2, 4, 5
        alignas (16) float noiseX1[4], noiseY1[4], noiseCoef[4]; // drones 3, 6, then two spare lanes
        alignas (16) float droneGain[4], noiseGain[4], plainGain[4];
        alignas (16) float busGain[4], width[4]; // in every lane, so the tick reads them as they stand

        static constexpr int kDroneDc[4] = { 0, 1, 3, 4 }; // voiceDc of each lane
        static constexpr int kNoiseDc[2] = { 2, 5 };

        void load (const DcBlocker (&dc)[6]) noexcept
        {
            for (int i = 0; i < 4; ++i)
            {
                const auto& blocker = dc[kDroneDc[i]];
                droneX1[i] = blocker.x1;
                droneY1[i] = blocker.y1;
                droneCoef[i] = blocker.coefficient;
                // The spare lanes repeat the noise voices.
                const auto& noise = dc[kNoiseDc[i % 2]];
                noiseX1[i] = noise.x1;
                noiseY1[i] = noise.y1;
                noiseCoef[i] = noise.coefficient;
            }
        }

        void store (DcBlocker (&dc)[6]) const noexcept
        {
            for (int i = 0; i < 4; ++i)
            {
                dc[kDroneDc[i]].x1 = droneX1[i];
                dc[kDroneDc[i]].y1 = droneY1[i];
            }
            for (int i = 0; i < 2; ++i)
            {
                dc[kNoiseDc[i]].x1 = noiseX1[i];
                dc[kNoiseDc[i]].y1 = noiseY1[i];
            }
        }

        // Channels 1, 2, 8, 9 for the drones, 3 and 10 for the noise voices, 4 to 7 for the rest.
        void setGains (const float (&gain)[kNumMixerChannels]) noexcept
        {
            const float droneChannels[4] = { gain[0], gain[1], gain[7], gain[8] };
            for (int i = 0; i < 4; ++i)
            {
                droneGain[i] = droneChannels[i];
                noiseGain[i] = i % 2 == 0 ? gain[2] : gain[9];
                plainGain[i] = gain[3 + i];
            }
        }

        void setBus (float gain, float stereoWidth) noexcept
        {
            for (int i = 0; i < 4; ++i)
            {
                busGain[i] = gain;
                width[i] = stereoWidth;
            }
        }
    } mixerLanes;
    // The voices' and filters' per-tick state while ticks run; the modules hold it between renders.
    DroneVoice::Lanes droneLanes;
    LfoLanes lfoLanes;
    NoiseVoice::Lanes noiseLanes;
    NoiseVoice::LaneOutputs noiseOutputs;

    void loadVoiceLanes() noexcept;
    void storeVoiceLanes() noexcept;

    static bool isJack (int index) noexcept { return index >= 0 && index < kNumJacks; }
    float cable (int source) const noexcept;

    // jackIn of a jack in the table, with patched (j) telling whether jack j has a cable.
    template <typename Patched>
    VANTOR_ALWAYS_INLINE float readJack (int jack, float monoIn, Patched patched) const noexcept;
    // jackIn for the tick, with the patch bay's cables taken from patchedJacks (Cables false: there is
    // no cable at all and the normals alone answer).
    template <bool Cables>
    VANTOR_ALWAYS_INLINE float input (int jack, float monoIn) const noexcept;
    uint64_t patchedJacks = 0; // bit j: jack j has a cable (jackSources names a jack), as of prepareTicks()
    uint64_t cableSources = 0; // bit j: a cable leaves jack j, as of prepareTicks()

    // What a tick computed for the jacks that no normal reads, filled in as the tick goes.
    struct UnreadOutputs
    {
        float lfoA = 0.0f, lfoB = 0.0f;
        const float* droneEnv = nullptr; // drones 1, 2, 4, 5
        const NoiseVoice::LaneOutputs* noise = nullptr;
    };
    // Those jacks in groups, each with how it is written. Only a cable or the world after the piece
    // looks at them, so a group is written as soon as its module ran when a cable leaves one of its
    // jacks, and otherwise on the last tick of a piece; both go through this one table.
    struct UnreadJackGroup
    {
        int group; // its UnreadGroup: the table is indexed by it
        uint64_t jacks;
        void (*write) (SynthEngine&, const UnreadOutputs&) noexcept;
    };
    enum UnreadGroup
    {
        unreadLfoA,
        unreadLfoB,
        unreadJoystick,
        unreadSequencer,
        unreadFollower,
        unreadKeyboard,
        unreadDroneEnvs,
        unreadNoise,
        numUnreadGroups
    };
    static const UnreadJackGroup kUnreadJacks[numUnreadGroups];
    friend constexpr bool unreadTableInOrder() noexcept; // checked where the table is written
    template <bool Cables>
    VANTOR_ALWAYS_INLINE void writeIfCabled (UnreadGroup group, const UnreadOutputs& outputs) noexcept
    {
        if (Cables && (cableSources & kUnreadJacks[group].jacks) != 0)
            kUnreadJacks[group].write (*this, outputs);
    }

    void prepareTicks() noexcept;
    // The tick without the meters that only show its end state; readFxCv on the last tick of a piece.
    template <bool Cables>
    VANTOR_ALWAYS_INLINE void tickPrepared (float monoIn, double beatPosition, float* outL, float* outR,
                                            bool readFxCv) noexcept;
    VANTOR_HOT_PATH void tickOnce (float monoIn, double beatPosition, float* outL, float* outR) noexcept;
    // Every tick of a piece of n output samples into overL and overR, in one call.
    template <bool Cables>
    VANTOR_HOT_PATH void runTicks (const float* inL, const float* inR, int n, double firstBeat,
                                   double beatsPerSample) noexcept;
    void updateMeters() noexcept;

    void renderPiece (float* outL, float* outR, const float* inL, const float* inR, int n, double firstBeat,
                      double beatsPerSample) noexcept;
    using FilterInput = lanes::Lane<4>; // FILTER L's input in lanes 0 and 2, FILTER R's in lanes 1 and 3
    // Mixer channels 1, 2, 8, 9 come from droneOut, 3 and 10 from lanes 0 and 1 of noiseOut, 4 to 7
    // are in, vcaA, vcaB and preamp. filterIn gets mid + side for FILTER L and mid - side for FILTER R.
    VANTOR_ALWAYS_INLINE void mix (const float (&droneOut)[kNumClassicDrones], const float (&noiseOut)[4],
                                   float in, float vcaA, float vcaB, float preamp,
                                   FilterInput& filterIn) noexcept;
    void outputStage (float* outL, float* outR, int n) noexcept;
};

inline float SynthEngine::cable (int source) const noexcept
{
    // The clamp as max and min, then a mask that clears an infinite or NaN voltage (both fail the test).
    constexpr float kCableLimit = 15.0f; // volts either way a cable carries
    const lanes::Lane<1> v = jackValues[source];
    const auto finite = lanes::Lane<1> (std::numeric_limits<float>::max()) >= lanes::abs (v);
    return lanes::keep (finite, lanes::min (lanes::max (v, -kCableLimit), kCableLimit)).v;
}

template <typename Patched>
VANTOR_ALWAYS_INLINE float SynthEngine::readJack (int jack, float monoIn, Patched patched) const noexcept
{
    if (patched (jack))
        return cable (controls.jackSources[jack]);

    const int normal = kJackNormals[jack];

    if (normal >= Normal::droneKey1 && normal <= Normal::droneKey6)
        return controls.droneGate[normal - Normal::droneKey1 + 1] != 0 ? 10.0f : 0.0f;

    if (normal == Normal::noise3 || normal == Normal::noise6)
        return 5.0f * noiseVoices[normal == Normal::noise3 ? 0 : 1].noiseSample; // from the previous tick

    if (normal == Normal::audioIn)
        return 5.0f * monoIn;

    if (!isJack (normal))
        return 0.0f;

    if (patched (normal))
        return cable (controls.jackSources[normal]);

    return jackValues[normal];
}

inline float SynthEngine::jackIn (int jack, float monoIn) const noexcept
{
    if (!isJack (jack))
        return 0.0f;

    return readJack (jack, monoIn, [this] (int j) { return isJack (controls.jackSources[j]); });
}

template <bool Cables>
VANTOR_ALWAYS_INLINE float SynthEngine::input (int jack, float monoIn) const noexcept
{
    return readJack (jack, monoIn, [this] (int j) { return Cables && ((patchedJacks >> j) & 1u) != 0; });
}

#pragma once

#include "SynthEngine.h"

#include <cstdint>

// Patches that the benchmarks and the fingerprint tool render.
namespace enginePatches
{
inline void patch (SynthEngine& engine, int jack, int source)
{
    engine.controls.jackSources[jack] = static_cast<int8_t> (source);
}

// The panel as it comes up, with the four classic drones' keys held.
inline void defaultPatch (SynthEngine& engine)
{
    for (int d : { 1, 2, 4, 5 })
        engine.controls.droneGate[d] = 1;
}

// Four drones held, a few cables and some of the voices' buttons on.
inline void playingPatch (SynthEngine& engine)
{
    defaultPatch (engine);
    engine.controls.params[Param::d1_volt] = 0.7f;
    engine.controls.params[Param::d2_mod1] = 1.0f;
    engine.controls.params[Param::d2_mod3] = 1.0f;
    engine.controls.params[Param::d4_mute2] = 1.0f;
    engine.settings.vintage = 0.2f;
    patch (engine, Jack::d2_cvin, Jack::d1_env);
    patch (engine, Jack::d1_cvin, Jack::d5_env);
    patch (engine, Jack::d4_cvin, Jack::joy_xout);
    patch (engine, Jack::flt_cvl, Jack::d4_env);
}

// Every voice sounding, both filters moving and the modulation sources busy.
inline void everyVoicePatch (SynthEngine& engine)
{
    for (int d = 1; d <= 6; ++d)
        engine.controls.droneGate[d] = 1;
    for (int c = 0; c < SynthEngine::kNumMixerChannels; ++c)
        engine.controls.params[Param::mix_vol1 + 2 * c] = 0.5f;

    // A held note plays VCO A through ENV A; VCO B is synced to A, frequency-modulated by it and
    // shaped by ENV B looping.
    engine.keyboard.noteOn (7, 0.8f, false);
    engine.controls.params[Param::egb_loop] = 1.0f;
    engine.controls.params[Param::vcob_fm] = 0.3f;
    engine.controls.params[Param::vcoa_wave] = 3.0f;
    patch (engine, Jack::vcob_sync, Jack::vcoa_out);
    patch (engine, Jack::egb_vca, Jack::egb_out);

    // Modulation: LFO A sweeps FILTER L (and R through its normal), the sequencer plays VCO B.
    patch (engine, Jack::flt_cvl, Jack::lfoa_out);
    patch (engine, Jack::vcob_voct, Jack::seq_cvout);
    engine.controls.params[Param::flt_res_l] = 0.6f;
    engine.controls.params[Param::flt_dist] = 0.4f;
    engine.settings.syncLfoB = true;
}
} // namespace enginePatches

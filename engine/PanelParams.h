#pragma once

#include <cstdint>
#include <string_view>

// The front panel's controls. A row's position is its index everywhere: the engine's control array,
// the host parameter order and the editor's controls all use it.
struct ParamSpec
{
    const char* id;
    const char* name;
    int32_t steps; // 0: continuous 0..1; 2 or more: a choice index 0..steps-1 held as a float
    float defaultValue;
    const char* choices; // labels joined by "|", null for continuous rows
};

// One row per control: X (id, name, steps, default, choices). Expanded into kPanelParams and Param.
// clang-format off
#define VANTOR_PANEL_PARAMS(X) \
    X (d1_tune1, "Drone 1 Tune 1", 0, 0.5f, nullptr) \
    X (d1_tune2, "Drone 1 Tune 2", 0, 0.5f, nullptr) \
    X (d1_tune3, "Drone 1 Tune 3", 0, 0.5f, nullptr) \
    X (d1_tune4, "Drone 1 Tune 4", 0, 0.5f, nullptr) \
    X (d1_tune5, "Drone 1 Tune 5", 0, 0.5f, nullptr) \
    X (d1_volt, "Drone 1 Volt", 0, 0.15f, nullptr) \
    X (d1_att, "Drone 1 Attack", 0, 0.25f, nullptr) \
    X (d1_rls, "Drone 1 Release", 0, 0.5f, nullptr) \
    X (d1_cv, "Drone 1 CV", 0, 0.5f, nullptr) \
    X (d2_tune1, "Drone 2 Tune 1", 0, 0.5f, nullptr) \
    X (d2_tune2, "Drone 2 Tune 2", 0, 0.5f, nullptr) \
    X (d2_tune3, "Drone 2 Tune 3", 0, 0.5f, nullptr) \
    X (d2_tune4, "Drone 2 Tune 4", 0, 0.5f, nullptr) \
    X (d2_tune5, "Drone 2 Tune 5", 0, 0.5f, nullptr) \
    X (d2_volt, "Drone 2 Volt", 0, 0.15f, nullptr) \
    X (d2_att, "Drone 2 Attack", 0, 0.25f, nullptr) \
    X (d2_rls, "Drone 2 Release", 0, 0.5f, nullptr) \
    X (d2_cv, "Drone 2 CV", 0, 0.5f, nullptr) \
    X (d4_tune1, "Drone 4 Tune 1", 0, 0.5f, nullptr) \
    X (d4_tune2, "Drone 4 Tune 2", 0, 0.5f, nullptr) \
    X (d4_tune3, "Drone 4 Tune 3", 0, 0.5f, nullptr) \
    X (d4_tune4, "Drone 4 Tune 4", 0, 0.5f, nullptr) \
    X (d4_tune5, "Drone 4 Tune 5", 0, 0.5f, nullptr) \
    X (d4_volt, "Drone 4 Volt", 0, 0.15f, nullptr) \
    X (d4_att, "Drone 4 Attack", 0, 0.25f, nullptr) \
    X (d4_rls, "Drone 4 Release", 0, 0.5f, nullptr) \
    X (d4_cv, "Drone 4 CV", 0, 0.5f, nullptr) \
    X (d5_tune1, "Drone 5 Tune 1", 0, 0.5f, nullptr) \
    X (d5_tune2, "Drone 5 Tune 2", 0, 0.5f, nullptr) \
    X (d5_tune3, "Drone 5 Tune 3", 0, 0.5f, nullptr) \
    X (d5_tune4, "Drone 5 Tune 4", 0, 0.5f, nullptr) \
    X (d5_tune5, "Drone 5 Tune 5", 0, 0.5f, nullptr) \
    X (d5_volt, "Drone 5 Volt", 0, 0.15f, nullptr) \
    X (d5_att, "Drone 5 Attack", 0, 0.25f, nullptr) \
    X (d5_rls, "Drone 5 Release", 0, 0.5f, nullptr) \
    X (d5_cv, "Drone 5 CV", 0, 0.5f, nullptr) \
    X (d3_rate, "Drone 3 Rate", 0, 0.4f, nullptr) \
    X (d3_fmamt, "Drone 3 Mod Amount", 0, 0.35f, nullptr) \
    X (d3_div, "Drone 3 Divider", 0, 0.3f, nullptr) \
    X (d3_pitch, "Drone 3 Pitch", 0, 0.5f, nullptr) \
    X (d3_att, "Drone 3 Attack", 0, 0.25f, nullptr) \
    X (d3_rls, "Drone 3 Release", 0, 0.5f, nullptr) \
    X (d3_noise, "Drone 3 Noise", 0, 0.0f, nullptr) \
    X (d6_rate, "Drone 6 Rate", 0, 0.4f, nullptr) \
    X (d6_fmamt, "Drone 6 Mod Amount", 0, 0.35f, nullptr) \
    X (d6_div, "Drone 6 Divider", 0, 0.3f, nullptr) \
    X (d6_pitch, "Drone 6 Pitch", 0, 0.5f, nullptr) \
    X (d6_att, "Drone 6 Attack", 0, 0.25f, nullptr) \
    X (d6_rls, "Drone 6 Release", 0, 0.5f, nullptr) \
    X (d6_noise, "Drone 6 Noise", 0, 0.0f, nullptr) \
    X (vcoa_fm, "VCO A FM", 0, 0.0f, nullptr) \
    X (vcoa_oct, "VCO A Octave", 8, 4.0f, kOctaves) \
    X (vcoa_tune, "VCO A Tune", 0, 0.5f, nullptr) \
    X (vcoa_shape, "VCO A Shape", 0, 0.0f, nullptr) \
    X (vcoa_wave, "VCO A Wave", 6, 2.0f, kWaves) \
    X (vcoa_pw, "VCO A PW", 0, 0.5f, nullptr) \
    X (vcob_fm, "VCO B FM", 0, 0.0f, nullptr) \
    X (vcob_oct, "VCO B Octave", 8, 4.0f, kOctaves) \
    X (vcob_tune, "VCO B Tune", 0, 0.5f, nullptr) \
    X (vcob_shape, "VCO B Shape", 0, 0.0f, nullptr) \
    X (vcob_wave, "VCO B Wave", 6, 2.0f, kWaves) \
    X (vcob_pw, "VCO B PW", 0, 0.5f, nullptr) \
    X (ega_a, "Env A Attack", 0, 0.05f, nullptr) \
    X (ega_d, "Env A Decay", 0, 0.4f, nullptr) \
    X (ega_s, "Env A Sustain", 0, 0.6f, nullptr) \
    X (ega_r, "Env A Release", 0, 0.4f, nullptr) \
    X (egb_a, "Env B Attack", 0, 0.05f, nullptr) \
    X (egb_d, "Env B Decay", 0, 0.4f, nullptr) \
    X (egb_s, "Env B Sustain", 0, 0.6f, nullptr) \
    X (egb_r, "Env B Release", 0, 0.4f, nullptr) \
    X (fx_x, "FX X", 0, 0.5f, nullptr) \
    X (fx_y, "FX Y", 0, 0.5f, nullptr) \
    X (fx_z, "FX Z", 0, 0.5f, nullptr) \
    X (flt_mod_l, "Filter Mod L", 0, 0.5f, nullptr) \
    X (flt_mod_r, "Filter Mod R", 0, 0.5f, nullptr) \
    X (fx_blend, "FX Blend", 0, 0.35f, nullptr) \
    X (master, "Master", 0, 0.75f, nullptr) \
    X (width, "Width", 0, 0.5f, nullptr) \
    X (flt_freq_l, "Filter Freq L", 0, 0.85f, nullptr) \
    X (flt_res_l, "Filter Res L", 0, 0.15f, nullptr) \
    X (flt_dist, "Filter Dist", 0, 0.0f, nullptr) \
    X (flt_gain, "Filter Gain", 0, 0.3f, nullptr) \
    X (flt_freq_r, "Filter Freq R", 0, 0.85f, nullptr) \
    X (flt_res_r, "Filter Res R", 0, 0.15f, nullptr) \
    X (mix_pan1, "Mixer Drone 1 Pan", 0, 0.3f, nullptr) \
    X (mix_vol1, "Mixer Drone 1 Volume", 0, 0.6f, nullptr) \
    X (mix_pan2, "Mixer Drone 2 Pan", 0, 0.7f, nullptr) \
    X (mix_vol2, "Mixer Drone 2 Volume", 0, 0.6f, nullptr) \
    X (mix_pan3, "Mixer Drone 3 Pan", 0, 0.35f, nullptr) \
    X (mix_vol3, "Mixer Drone 3 Volume", 0, 0.0f, nullptr) \
    X (mix_pan4, "Mixer Ext In Pan", 0, 0.5f, nullptr) \
    X (mix_vol4, "Mixer Ext In Volume", 0, 0.0f, nullptr) \
    X (mix_pan5, "Mixer VCO A Pan", 0, 0.42f, nullptr) \
    X (mix_vol5, "Mixer VCO A Volume", 0, 0.0f, nullptr) \
    X (mix_pan6, "Mixer VCO B Pan", 0, 0.58f, nullptr) \
    X (mix_vol6, "Mixer VCO B Volume", 0, 0.0f, nullptr) \
    X (mix_pan7, "Mixer Preamp Pan", 0, 0.5f, nullptr) \
    X (mix_vol7, "Mixer Preamp Volume", 0, 0.0f, nullptr) \
    X (mix_pan8, "Mixer Drone 4 Pan", 0, 0.25f, nullptr) \
    X (mix_vol8, "Mixer Drone 4 Volume", 0, 0.6f, nullptr) \
    X (mix_pan9, "Mixer Drone 5 Pan", 0, 0.75f, nullptr) \
    X (mix_vol9, "Mixer Drone 5 Volume", 0, 0.6f, nullptr) \
    X (mix_pan10, "Mixer Drone 6 Pan", 0, 0.65f, nullptr) \
    X (mix_vol10, "Mixer Drone 6 Volume", 0, 0.0f, nullptr) \
    X (lfoa_wave, "LFO A Wave", 0, 1.0f, nullptr) \
    X (lfoa_rate, "LFO A Rate", 0, 0.35f, nullptr) \
    X (joy_offx, "Joystick Offset X", 0, 0.5f, nullptr) \
    X (joy_offy, "Joystick Offset Y", 0, 0.5f, nullptr) \
    X (seq_pulser, "Seq Pulser", 0, 0.45f, nullptr) \
    X (seq_step1, "Seq Step 1", 0, 0.5f, nullptr) \
    X (seq_step2, "Seq Step 2", 0, 0.5f, nullptr) \
    X (seq_step3, "Seq Step 3", 0, 0.5f, nullptr) \
    X (seq_step4, "Seq Step 4", 0, 0.5f, nullptr) \
    X (seq_step5, "Seq Step 5", 0, 0.5f, nullptr) \
    X (pre_gain, "Preamp Gain", 0, 0.3f, nullptr) \
    X (ef_att, "Follower Attack", 0, 0.2f, nullptr) \
    X (ef_rls, "Follower Release", 0, 0.4f, nullptr) \
    X (lfob_wave, "LFO B Wave", 0, 1.0f, nullptr) \
    X (lfob_rate, "LFO B Rate", 0, 0.55f, nullptr) \
    X (d1_mute1, "Drone 1 Mute 1", 2, 0.0f, kOffOn) \
    X (d1_mod1, "Drone 1 Mod 1", 2, 0.0f, kOffOn) \
    X (d1_mute2, "Drone 1 Mute 2", 2, 0.0f, kOffOn) \
    X (d1_mod2, "Drone 1 Mod 2", 2, 0.0f, kOffOn) \
    X (d1_mute3, "Drone 1 Mute 3", 2, 0.0f, kOffOn) \
    X (d1_mod3, "Drone 1 Mod 3", 2, 0.0f, kOffOn) \
    X (d1_mute4, "Drone 1 Mute 4", 2, 0.0f, kOffOn) \
    X (d1_mod4, "Drone 1 Mod 4", 2, 0.0f, kOffOn) \
    X (d1_mute5, "Drone 1 Mute 5", 2, 0.0f, kOffOn) \
    X (d1_mod5, "Drone 1 Mod 5", 2, 0.0f, kOffOn) \
    X (d1_hold, "Drone 1 Hold", 2, 0.0f, kOffOn) \
    X (d2_mute1, "Drone 2 Mute 1", 2, 0.0f, kOffOn) \
    X (d2_mod1, "Drone 2 Mod 1", 2, 0.0f, kOffOn) \
    X (d2_mute2, "Drone 2 Mute 2", 2, 0.0f, kOffOn) \
    X (d2_mod2, "Drone 2 Mod 2", 2, 0.0f, kOffOn) \
    X (d2_mute3, "Drone 2 Mute 3", 2, 0.0f, kOffOn) \
    X (d2_mod3, "Drone 2 Mod 3", 2, 0.0f, kOffOn) \
    X (d2_mute4, "Drone 2 Mute 4", 2, 0.0f, kOffOn) \
    X (d2_mod4, "Drone 2 Mod 4", 2, 0.0f, kOffOn) \
    X (d2_mute5, "Drone 2 Mute 5", 2, 0.0f, kOffOn) \
    X (d2_mod5, "Drone 2 Mod 5", 2, 0.0f, kOffOn) \
    X (d2_hold, "Drone 2 Hold", 2, 0.0f, kOffOn) \
    X (d4_mute1, "Drone 4 Mute 1", 2, 0.0f, kOffOn) \
    X (d4_mod1, "Drone 4 Mod 1", 2, 0.0f, kOffOn) \
    X (d4_mute2, "Drone 4 Mute 2", 2, 0.0f, kOffOn) \
    X (d4_mod2, "Drone 4 Mod 2", 2, 0.0f, kOffOn) \
    X (d4_mute3, "Drone 4 Mute 3", 2, 0.0f, kOffOn) \
    X (d4_mod3, "Drone 4 Mod 3", 2, 0.0f, kOffOn) \
    X (d4_mute4, "Drone 4 Mute 4", 2, 0.0f, kOffOn) \
    X (d4_mod4, "Drone 4 Mod 4", 2, 0.0f, kOffOn) \
    X (d4_mute5, "Drone 4 Mute 5", 2, 0.0f, kOffOn) \
    X (d4_mod5, "Drone 4 Mod 5", 2, 0.0f, kOffOn) \
    X (d4_hold, "Drone 4 Hold", 2, 0.0f, kOffOn) \
    X (d5_mute1, "Drone 5 Mute 1", 2, 0.0f, kOffOn) \
    X (d5_mod1, "Drone 5 Mod 1", 2, 0.0f, kOffOn) \
    X (d5_mute2, "Drone 5 Mute 2", 2, 0.0f, kOffOn) \
    X (d5_mod2, "Drone 5 Mod 2", 2, 0.0f, kOffOn) \
    X (d5_mute3, "Drone 5 Mute 3", 2, 0.0f, kOffOn) \
    X (d5_mod3, "Drone 5 Mod 3", 2, 0.0f, kOffOn) \
    X (d5_mute4, "Drone 5 Mute 4", 2, 0.0f, kOffOn) \
    X (d5_mod4, "Drone 5 Mod 4", 2, 0.0f, kOffOn) \
    X (d5_mute5, "Drone 5 Mute 5", 2, 0.0f, kOffOn) \
    X (d5_mod5, "Drone 5 Mod 5", 2, 0.0f, kOffOn) \
    X (d5_hold, "Drone 5 Hold", 2, 0.0f, kOffOn) \
    X (d3_x10, "Drone 3 x1 0", 2, 0.0f, kOffOn) \
    X (d3_fm, "Drone 3 FM", 2, 1.0f, kOffOn) \
    X (d3_am, "Drone 3 AM", 2, 0.0f, kOffOn) \
    X (d3_hi, "Drone 3 Hi Range", 2, 0.0f, kOffOn) \
    X (d3_hold, "Drone 3 Hold", 2, 0.0f, kOffOn) \
    X (d6_x10, "Drone 6 x1 0", 2, 0.0f, kOffOn) \
    X (d6_fm, "Drone 6 FM", 2, 1.0f, kOffOn) \
    X (d6_am, "Drone 6 AM", 2, 0.0f, kOffOn) \
    X (d6_hi, "Drone 6 Hi Range", 2, 0.0f, kOffOn) \
    X (d6_hold, "Drone 6 Hold", 2, 0.0f, kOffOn) \
    X (ega_hold, "Env A Hold", 2, 0.0f, kOffOn) \
    X (ega_loop, "Env A Loop", 2, 0.0f, kOffOn) \
    X (egb_hold, "Env B Hold", 2, 0.0f, kOffOn) \
    X (egb_loop, "Env B Loop", 2, 0.0f, kOffOn) \
    X (flt_bp_l, "Filter BP L", 2, 0.0f, kOffOn) \
    X (flt_link, "Filter Link", 2, 0.0f, kOffOn) \
    X (flt_bp_r, "Filter BP R", 2, 0.0f, kOffOn) \
    X (fx_prog_l, "FX Program L", 3, 0.0f, kPrograms) \
    X (fx_prog_r, "FX Program R", 3, 0.0f, kPrograms) \
    X (lfoa_speed, "LFO A Speed", 3, 1.0f, kSpeeds) \
    X (seq_stages, "Seq Stages", 3, 2.0f, kStages) \
    X (seq_gate1, "Seq Gate 1", 2, 1.0f, kOffOn) \
    X (seq_gate2, "Seq Gate 2", 2, 1.0f, kOffOn) \
    X (seq_gate3, "Seq Gate 3", 2, 1.0f, kOffOn) \
    X (seq_gate4, "Seq Gate 4", 2, 1.0f, kOffOn) \
    X (seq_gate5, "Seq Gate 5", 2, 1.0f, kOffOn) \
    X (lfob_speed, "LFO B Speed", 3, 1.0f, kSpeeds) \
    X (joy_x, "Joystick X", 0, 0.5f, nullptr) \
    X (joy_y, "Joystick Y", 0, 0.5f, nullptr) \
    X (fx_cart_l, "FX Cartridge L", 13, 0.0f, kCartridges) \
    X (fx_cart_r, "FX Cartridge R", 13, 2.0f, kCartridges)

// clang-format on

namespace Param
{
enum Index : int
{
#define VANTOR_PARAM_INDEX(id, name, steps, defaultValue, choices) id,
    VANTOR_PANEL_PARAMS (VANTOR_PARAM_INDEX)
#undef VANTOR_PARAM_INDEX
};
} // namespace Param

constexpr int kNumPanelParams = 194;
static_assert (Param::fx_cart_r + 1 == kNumPanelParams);

extern const ParamSpec kPanelParams[kNumPanelParams];

// Row of the parameter whose id matches exactly, or -1.
int findPanelParam (std::string_view id) noexcept;

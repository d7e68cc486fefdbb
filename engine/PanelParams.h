/*
 * Describes the front panel's controls as one row list that the preprocessor expands more than
 * once, and holds the tuning law of the drone oscillators. The list becomes the Param enum here
 * and the kPanelParams array in PanelParams.cpp, so a Param value is the index of its own row.
 * Rows are plain constants, reached by Param value or, through findPanelParam, by id string. Order
 * matters in two separate ways: a row's place in the list fixes its index, while the order number
 * in its RandomDraw fixes when it draws.
 */
#pragma once

#include <cstdint>
#include <string_view>

// How a row's value reads as text: knob 0..10, pan L100..C..R100, 0..5 V, the filter's 20 Hz..20 kHz,
// the drone oscillators' tuning ranges (tune1..tune5), or a choice's label.
enum class ParamUnit : uint8_t
{
    // The table writes these names bare in its unit column and the kPanelParams expansion puts
    // ParamUnit:: in front, so renaming one means renaming it in the rows too.
    knob,
    pan,
    volts,
    hertz,
    // tune1 to tune5 follow the order of kDroneTuneRanges: tune1 belongs to entry 0 (16.35 to 98
    // Hz), tune5 to entry 4 (783.99 to 2349.3 Hz).
    tune1,
    tune2,
    tune3,
    tune4,
    tune5,
    // Rows with this unit are the ones with steps of 2 or more and a label list; rows with the
    // other units have steps 0 and null choices.
    choice
};

// What the random patch draws for a row, at its place in the sequence of draws (order 0 first).
// uniform: low + r * span; chance: 1 when r < probability, else 0; choice: a whole index below steps.
struct RandomDraw
{
    // Unscoped inside the struct, so the values are written RandomDraw::uniform and so on; the
    // capitalised helpers below share the words without clashing.
    enum Kind : uint8_t
    {
        none,
        // The result lies in low to low + span. FX Blend has low 0.2 and span 0.6, so it draws
        // between 0.2 and 0.8.
        uniform,
        // The comparison is strict: with probability 0.3, r = 0.29 gives 1 and r = 0.3 gives 0, so
        // a probability of 0 can't switch a row on when r starts at 0.
        chance,
        // The range comes from the row's own steps rather than from this struct: a wave row with 6
        // steps draws an index from 0 to 5.
        choice
    };

    // The defaults describe a row that takes no draw, which is what NoDraw relies on.
    Kind kind = none;
    // Place in the draw sequence, independent of the row's place in the table: Drone 1 Mute 1 has
    // order 1 and Drone 1 Tune 2 order 3, though the tune row stands far earlier. The table uses 0
    // to 87 once each, so a new drawing row takes 88 or the later ones must be renumbered. -1 lies
    // outside the sequence.
    int16_t order = -1;
    // Used by uniform draws; the chance and choice helpers leave it at 0.
    float low = 0.0f;
    float span = 0.0f; // the probability for chance draws
};

// For rows that the sequence of draws passes over: kind none, order -1.
constexpr RandomDraw NoDraw{};
// The last argument is a width, not an upper end. Filter Freq L uses low 0.45 and span 0.5, so its
// knob lands in 0.45 to 0.95, which filterCutoffHz turns into about 448 Hz to 14.2 kHz.
constexpr RandomDraw Uniform (int order, float low, float span)
{
    // The cast is required: brace initialisation refuses to narrow an int parameter to int16_t
    // implicitly.
    return { RandomDraw::uniform, (int16_t) order, low, span };
}
// Meant for Off|On rows, since the draw can only give index 0 or 1. The probability travels in
// span, so code reading span has to look at kind first.
constexpr RandomDraw Chance (int order, float probability)
{
    return { RandomDraw::chance, (int16_t) order, 0.0f, probability };
}
// Takes no range, so changing a row's steps changes what it can draw without touching this call.
constexpr RandomDraw Choice (int order)
{
    return { RandomDraw::choice, (int16_t) order, 0.0f, 0.0f };
}

// The front panel's controls. A row's position is its index everywhere: the engine's control array,
// the host parameter order and the editor's controls all use it.
struct ParamSpec
{
    // The table gives the id as a bare token, which becomes both this string and the Param
    // enumerator. It must therefore be a valid C++ identifier, differ from every other id, and not
    // be the word count; a clash stops the build.
    const char* id;
    const char* name;
    // Has to agree with the number of labels in choices: the octave rows have 8 steps and 8
    // labels, the cartridge rows 13 and 13. Nothing checks this at compile time, so change both
    // together.
    int32_t steps; // 0: continuous 0..1; 2 or more: a choice index 0..steps-1 held as a float
    // In the units that steps implies: a 0..1 position for continuous rows, a whole index for
    // choices. VCO A Octave's 4.0f is the fifth label, 8', and Seq Stages' 2.0f is the label 5,
    // not two stages.
    float defaultValue;
    // Points at a string literal shared by all rows with the same choices, so it is never freed.
    // The label's position is the value: in "/6|x1|x10", index 1 reads x1. Indices 4 and 5 of the
    // wave list both read morph, so that text alone doesn't identify an index.
    const char* choices; // labels joined by "|", null for continuous rows
    // Says how the value reads; whether the row is continuous is decided by steps alone.
    ParamUnit unit;
    // Stored with the row, so the draw moves along when the row does and keeps its order number.
    RandomDraw draw;

    // Continuous rows glide towards a new value; choices jump.
    constexpr bool isContinuous() const noexcept { return steps < 1; }
};

// One row per control: X (id, name, steps, default, choices, unit, draw). Expanded into kPanelParams and
// Param; adding a row is all it takes to give the host, presets, value texts and random patch a control.
// clang-format off
#define VANTOR_PANEL_PARAMS(X) \
    X (d1_tune1, "Drone 1 Tune 1", 0, 0.5f, nullptr, tune1, Uniform (0, 0.0f, 1.0f)) \
    X (d1_tune2, "Drone 1 Tune 2", 0, 0.5f, nullptr, tune2, Uniform (3, 0.0f, 1.0f)) \
    X (d1_tune3, "Drone 1 Tune 3", 0, 0.5f, nullptr, tune3, Uniform (6, 0.0f, 1.0f)) \
    X (d1_tune4, "Drone 1 Tune 4", 0, 0.5f, nullptr, tune4, Uniform (9, 0.0f, 1.0f)) \
    X (d1_tune5, "Drone 1 Tune 5", 0, 0.5f, nullptr, tune5, Uniform (12, 0.0f, 1.0f)) \
    X (d1_volt, "Drone 1 Volt", 0, 0.15f, nullptr, knob, Uniform (60, 0.0f, 0.7f)) \
    X (d1_att, "Drone 1 Attack", 0, 0.25f, nullptr, knob, NoDraw) \
    X (d1_rls, "Drone 1 Release", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d1_cv, "Drone 1 CV", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d2_tune1, "Drone 2 Tune 1", 0, 0.5f, nullptr, tune1, Uniform (15, 0.0f, 1.0f)) \
    X (d2_tune2, "Drone 2 Tune 2", 0, 0.5f, nullptr, tune2, Uniform (18, 0.0f, 1.0f)) \
    X (d2_tune3, "Drone 2 Tune 3", 0, 0.5f, nullptr, tune3, Uniform (21, 0.0f, 1.0f)) \
    X (d2_tune4, "Drone 2 Tune 4", 0, 0.5f, nullptr, tune4, Uniform (24, 0.0f, 1.0f)) \
    X (d2_tune5, "Drone 2 Tune 5", 0, 0.5f, nullptr, tune5, Uniform (27, 0.0f, 1.0f)) \
    X (d2_volt, "Drone 2 Volt", 0, 0.15f, nullptr, knob, Uniform (61, 0.0f, 0.7f)) \
    X (d2_att, "Drone 2 Attack", 0, 0.25f, nullptr, knob, NoDraw) \
    X (d2_rls, "Drone 2 Release", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d2_cv, "Drone 2 CV", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d4_tune1, "Drone 4 Tune 1", 0, 0.5f, nullptr, tune1, Uniform (30, 0.0f, 1.0f)) \
    X (d4_tune2, "Drone 4 Tune 2", 0, 0.5f, nullptr, tune2, Uniform (33, 0.0f, 1.0f)) \
    X (d4_tune3, "Drone 4 Tune 3", 0, 0.5f, nullptr, tune3, Uniform (36, 0.0f, 1.0f)) \
    X (d4_tune4, "Drone 4 Tune 4", 0, 0.5f, nullptr, tune4, Uniform (39, 0.0f, 1.0f)) \
    X (d4_tune5, "Drone 4 Tune 5", 0, 0.5f, nullptr, tune5, Uniform (42, 0.0f, 1.0f)) \
    X (d4_volt, "Drone 4 Volt", 0, 0.15f, nullptr, knob, Uniform (62, 0.0f, 0.7f)) \
    X (d4_att, "Drone 4 Attack", 0, 0.25f, nullptr, knob, NoDraw) \
    X (d4_rls, "Drone 4 Release", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d4_cv, "Drone 4 CV", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d5_tune1, "Drone 5 Tune 1", 0, 0.5f, nullptr, tune1, Uniform (45, 0.0f, 1.0f)) \
    X (d5_tune2, "Drone 5 Tune 2", 0, 0.5f, nullptr, tune2, Uniform (48, 0.0f, 1.0f)) \
    X (d5_tune3, "Drone 5 Tune 3", 0, 0.5f, nullptr, tune3, Uniform (51, 0.0f, 1.0f)) \
    X (d5_tune4, "Drone 5 Tune 4", 0, 0.5f, nullptr, tune4, Uniform (54, 0.0f, 1.0f)) \
    X (d5_tune5, "Drone 5 Tune 5", 0, 0.5f, nullptr, tune5, Uniform (57, 0.0f, 1.0f)) \
    X (d5_volt, "Drone 5 Volt", 0, 0.15f, nullptr, knob, Uniform (63, 0.0f, 0.7f)) \
    X (d5_att, "Drone 5 Attack", 0, 0.25f, nullptr, knob, NoDraw) \
    X (d5_rls, "Drone 5 Release", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d5_cv, "Drone 5 CV", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d3_rate, "Drone 3 Rate", 0, 0.4f, nullptr, knob, Uniform (64, 0.0f, 1.0f)) \
    X (d3_fmamt, "Drone 3 Mod Amount", 0, 0.35f, nullptr, knob, Uniform (65, 0.0f, 1.0f)) \
    X (d3_div, "Drone 3 Divider", 0, 0.3f, nullptr, knob, Uniform (66, 0.0f, 1.0f)) \
    X (d3_pitch, "Drone 3 Pitch", 0, 0.5f, nullptr, knob, Uniform (67, 0.0f, 1.0f)) \
    X (d3_att, "Drone 3 Attack", 0, 0.25f, nullptr, knob, NoDraw) \
    X (d3_rls, "Drone 3 Release", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d3_noise, "Drone 3 Noise", 0, 0.0f, nullptr, knob, NoDraw) \
    X (d6_rate, "Drone 6 Rate", 0, 0.4f, nullptr, knob, Uniform (68, 0.0f, 1.0f)) \
    X (d6_fmamt, "Drone 6 Mod Amount", 0, 0.35f, nullptr, knob, Uniform (69, 0.0f, 1.0f)) \
    X (d6_div, "Drone 6 Divider", 0, 0.3f, nullptr, knob, Uniform (70, 0.0f, 1.0f)) \
    X (d6_pitch, "Drone 6 Pitch", 0, 0.5f, nullptr, knob, Uniform (71, 0.0f, 1.0f)) \
    X (d6_att, "Drone 6 Attack", 0, 0.25f, nullptr, knob, NoDraw) \
    X (d6_rls, "Drone 6 Release", 0, 0.5f, nullptr, knob, NoDraw) \
    X (d6_noise, "Drone 6 Noise", 0, 0.0f, nullptr, knob, NoDraw) \
    X (vcoa_fm, "VCO A FM", 0, 0.0f, nullptr, knob, NoDraw) \
    X (vcoa_oct, "VCO A Octave", 8, 4.0f, kOctaves, choice, NoDraw) \
    X (vcoa_tune, "VCO A Tune", 0, 0.5f, nullptr, knob, NoDraw) \
    X (vcoa_shape, "VCO A Shape", 0, 0.0f, nullptr, knob, NoDraw) \
    X (vcoa_wave, "VCO A Wave", 6, 2.0f, kWaves, choice, Choice (72)) \
    X (vcoa_pw, "VCO A PW", 0, 0.5f, nullptr, knob, NoDraw) \
    X (vcob_fm, "VCO B FM", 0, 0.0f, nullptr, knob, NoDraw) \
    X (vcob_oct, "VCO B Octave", 8, 4.0f, kOctaves, choice, NoDraw) \
    X (vcob_tune, "VCO B Tune", 0, 0.5f, nullptr, knob, NoDraw) \
    X (vcob_shape, "VCO B Shape", 0, 0.0f, nullptr, knob, NoDraw) \
    X (vcob_wave, "VCO B Wave", 6, 2.0f, kWaves, choice, Choice (73)) \
    X (vcob_pw, "VCO B PW", 0, 0.5f, nullptr, knob, NoDraw) \
    X (ega_a, "Env A Attack", 0, 0.05f, nullptr, knob, NoDraw) \
    X (ega_d, "Env A Decay", 0, 0.4f, nullptr, knob, NoDraw) \
    X (ega_s, "Env A Sustain", 0, 0.6f, nullptr, knob, NoDraw) \
    X (ega_r, "Env A Release", 0, 0.4f, nullptr, knob, NoDraw) \
    X (egb_a, "Env B Attack", 0, 0.05f, nullptr, knob, NoDraw) \
    X (egb_d, "Env B Decay", 0, 0.4f, nullptr, knob, NoDraw) \
    X (egb_s, "Env B Sustain", 0, 0.6f, nullptr, knob, NoDraw) \
    X (egb_r, "Env B Release", 0, 0.4f, nullptr, knob, NoDraw) \
    X (fx_x, "FX X", 0, 0.5f, nullptr, knob, Uniform (82, 0.0f, 1.0f)) \
    X (fx_y, "FX Y", 0, 0.5f, nullptr, knob, Uniform (83, 0.0f, 1.0f)) \
    X (fx_z, "FX Z", 0, 0.5f, nullptr, knob, Uniform (84, 0.0f, 1.0f)) \
    X (flt_mod_l, "Filter Mod L", 0, 0.5f, nullptr, knob, NoDraw) \
    X (flt_mod_r, "Filter Mod R", 0, 0.5f, nullptr, knob, NoDraw) \
    X (fx_blend, "FX Blend", 0, 0.35f, nullptr, knob, Uniform (85, 0.2f, 0.6f)) \
    X (master, "Master", 0, 0.75f, nullptr, knob, NoDraw) \
    X (width, "Width", 0, 0.5f, nullptr, knob, NoDraw) \
    X (flt_freq_l, "Filter Freq L", 0, 0.85f, nullptr, hertz, Uniform (74, 0.45f, 0.5f)) \
    X (flt_res_l, "Filter Res L", 0, 0.15f, nullptr, knob, Uniform (76, 0.0f, 0.7f)) \
    X (flt_dist, "Filter Dist", 0, 0.0f, nullptr, knob, NoDraw) \
    X (flt_gain, "Filter Gain", 0, 0.3f, nullptr, knob, NoDraw) \
    X (flt_freq_r, "Filter Freq R", 0, 0.85f, nullptr, hertz, Uniform (75, 0.45f, 0.5f)) \
    X (flt_res_r, "Filter Res R", 0, 0.15f, nullptr, knob, Uniform (77, 0.0f, 0.7f)) \
    X (mix_pan1, "Mixer Drone 1 Pan", 0, 0.3f, nullptr, pan, NoDraw) \
    X (mix_vol1, "Mixer Drone 1 Volume", 0, 0.6f, nullptr, knob, NoDraw) \
    X (mix_pan2, "Mixer Drone 2 Pan", 0, 0.7f, nullptr, pan, NoDraw) \
    X (mix_vol2, "Mixer Drone 2 Volume", 0, 0.6f, nullptr, knob, NoDraw) \
    X (mix_pan3, "Mixer Drone 3 Pan", 0, 0.35f, nullptr, pan, NoDraw) \
    X (mix_vol3, "Mixer Drone 3 Volume", 0, 0.0f, nullptr, knob, NoDraw) \
    X (mix_pan4, "Mixer Ext In Pan", 0, 0.5f, nullptr, pan, NoDraw) \
    X (mix_vol4, "Mixer Ext In Volume", 0, 0.0f, nullptr, knob, NoDraw) \
    X (mix_pan5, "Mixer VCO A Pan", 0, 0.42f, nullptr, pan, NoDraw) \
    X (mix_vol5, "Mixer VCO A Volume", 0, 0.0f, nullptr, knob, NoDraw) \
    X (mix_pan6, "Mixer VCO B Pan", 0, 0.58f, nullptr, pan, NoDraw) \
    X (mix_vol6, "Mixer VCO B Volume", 0, 0.0f, nullptr, knob, NoDraw) \
    X (mix_pan7, "Mixer Preamp Pan", 0, 0.5f, nullptr, pan, NoDraw) \
    X (mix_vol7, "Mixer Preamp Volume", 0, 0.0f, nullptr, knob, NoDraw) \
    X (mix_pan8, "Mixer Drone 4 Pan", 0, 0.25f, nullptr, pan, NoDraw) \
    X (mix_vol8, "Mixer Drone 4 Volume", 0, 0.6f, nullptr, knob, NoDraw) \
    X (mix_pan9, "Mixer Drone 5 Pan", 0, 0.75f, nullptr, pan, NoDraw) \
    X (mix_vol9, "Mixer Drone 5 Volume", 0, 0.6f, nullptr, knob, NoDraw) \
    X (mix_pan10, "Mixer Drone 6 Pan", 0, 0.65f, nullptr, pan, NoDraw) \
    X (mix_vol10, "Mixer Drone 6 Volume", 0, 0.0f, nullptr, knob, NoDraw) \
    X (lfoa_wave, "LFO A Wave", 0, 1.0f, nullptr, knob, NoDraw) \
    X (lfoa_rate, "LFO A Rate", 0, 0.35f, nullptr, knob, Uniform (86, 0.0f, 1.0f)) \
    X (joy_offx, "Joystick Offset X", 0, 0.5f, nullptr, knob, NoDraw) \
    X (joy_offy, "Joystick Offset Y", 0, 0.5f, nullptr, knob, NoDraw) \
    X (seq_pulser, "Seq Pulser", 0, 0.45f, nullptr, knob, NoDraw) \
    X (seq_step1, "Seq Step 1", 0, 0.5f, nullptr, volts, NoDraw) \
    X (seq_step2, "Seq Step 2", 0, 0.5f, nullptr, volts, NoDraw) \
    X (seq_step3, "Seq Step 3", 0, 0.5f, nullptr, volts, NoDraw) \
    X (seq_step4, "Seq Step 4", 0, 0.5f, nullptr, volts, NoDraw) \
    X (seq_step5, "Seq Step 5", 0, 0.5f, nullptr, volts, NoDraw) \
    X (pre_gain, "Preamp Gain", 0, 0.3f, nullptr, knob, NoDraw) \
    X (ef_att, "Follower Attack", 0, 0.2f, nullptr, knob, NoDraw) \
    X (ef_rls, "Follower Release", 0, 0.4f, nullptr, knob, NoDraw) \
    X (lfob_wave, "LFO B Wave", 0, 1.0f, nullptr, knob, NoDraw) \
    X (lfob_rate, "LFO B Rate", 0, 0.55f, nullptr, knob, Uniform (87, 0.0f, 1.0f)) \
    X (d1_mute1, "Drone 1 Mute 1", 2, 0.0f, kOffOn, choice, Chance (1, 0.3f)) \
    X (d1_mod1, "Drone 1 Mod 1", 2, 0.0f, kOffOn, choice, Chance (2, 0.25f)) \
    X (d1_mute2, "Drone 1 Mute 2", 2, 0.0f, kOffOn, choice, Chance (4, 0.3f)) \
    X (d1_mod2, "Drone 1 Mod 2", 2, 0.0f, kOffOn, choice, Chance (5, 0.25f)) \
    X (d1_mute3, "Drone 1 Mute 3", 2, 0.0f, kOffOn, choice, Chance (7, 0.3f)) \
    X (d1_mod3, "Drone 1 Mod 3", 2, 0.0f, kOffOn, choice, Chance (8, 0.25f)) \
    X (d1_mute4, "Drone 1 Mute 4", 2, 0.0f, kOffOn, choice, Chance (10, 0.3f)) \
    X (d1_mod4, "Drone 1 Mod 4", 2, 0.0f, kOffOn, choice, Chance (11, 0.25f)) \
    X (d1_mute5, "Drone 1 Mute 5", 2, 0.0f, kOffOn, choice, Chance (13, 0.3f)) \
    X (d1_mod5, "Drone 1 Mod 5", 2, 0.0f, kOffOn, choice, Chance (14, 0.25f)) \
    X (d1_hold, "Drone 1 Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d2_mute1, "Drone 2 Mute 1", 2, 0.0f, kOffOn, choice, Chance (16, 0.3f)) \
    X (d2_mod1, "Drone 2 Mod 1", 2, 0.0f, kOffOn, choice, Chance (17, 0.25f)) \
    X (d2_mute2, "Drone 2 Mute 2", 2, 0.0f, kOffOn, choice, Chance (19, 0.3f)) \
    X (d2_mod2, "Drone 2 Mod 2", 2, 0.0f, kOffOn, choice, Chance (20, 0.25f)) \
    X (d2_mute3, "Drone 2 Mute 3", 2, 0.0f, kOffOn, choice, Chance (22, 0.3f)) \
    X (d2_mod3, "Drone 2 Mod 3", 2, 0.0f, kOffOn, choice, Chance (23, 0.25f)) \
    X (d2_mute4, "Drone 2 Mute 4", 2, 0.0f, kOffOn, choice, Chance (25, 0.3f)) \
    X (d2_mod4, "Drone 2 Mod 4", 2, 0.0f, kOffOn, choice, Chance (26, 0.25f)) \
    X (d2_mute5, "Drone 2 Mute 5", 2, 0.0f, kOffOn, choice, Chance (28, 0.3f)) \
    X (d2_mod5, "Drone 2 Mod 5", 2, 0.0f, kOffOn, choice, Chance (29, 0.25f)) \
    X (d2_hold, "Drone 2 Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d4_mute1, "Drone 4 Mute 1", 2, 0.0f, kOffOn, choice, Chance (31, 0.3f)) \
    X (d4_mod1, "Drone 4 Mod 1", 2, 0.0f, kOffOn, choice, Chance (32, 0.25f)) \
    X (d4_mute2, "Drone 4 Mute 2", 2, 0.0f, kOffOn, choice, Chance (34, 0.3f)) \
    X (d4_mod2, "Drone 4 Mod 2", 2, 0.0f, kOffOn, choice, Chance (35, 0.25f)) \
    X (d4_mute3, "Drone 4 Mute 3", 2, 0.0f, kOffOn, choice, Chance (37, 0.3f)) \
    X (d4_mod3, "Drone 4 Mod 3", 2, 0.0f, kOffOn, choice, Chance (38, 0.25f)) \
    X (d4_mute4, "Drone 4 Mute 4", 2, 0.0f, kOffOn, choice, Chance (40, 0.3f)) \
    X (d4_mod4, "Drone 4 Mod 4", 2, 0.0f, kOffOn, choice, Chance (41, 0.25f)) \
    X (d4_mute5, "Drone 4 Mute 5", 2, 0.0f, kOffOn, choice, Chance (43, 0.3f)) \
    X (d4_mod5, "Drone 4 Mod 5", 2, 0.0f, kOffOn, choice, Chance (44, 0.25f)) \
    X (d4_hold, "Drone 4 Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d5_mute1, "Drone 5 Mute 1", 2, 0.0f, kOffOn, choice, Chance (46, 0.3f)) \
    X (d5_mod1, "Drone 5 Mod 1", 2, 0.0f, kOffOn, choice, Chance (47, 0.25f)) \
    X (d5_mute2, "Drone 5 Mute 2", 2, 0.0f, kOffOn, choice, Chance (49, 0.3f)) \
    X (d5_mod2, "Drone 5 Mod 2", 2, 0.0f, kOffOn, choice, Chance (50, 0.25f)) \
    X (d5_mute3, "Drone 5 Mute 3", 2, 0.0f, kOffOn, choice, Chance (52, 0.3f)) \
    X (d5_mod3, "Drone 5 Mod 3", 2, 0.0f, kOffOn, choice, Chance (53, 0.25f)) \
    X (d5_mute4, "Drone 5 Mute 4", 2, 0.0f, kOffOn, choice, Chance (55, 0.3f)) \
    X (d5_mod4, "Drone 5 Mod 4", 2, 0.0f, kOffOn, choice, Chance (56, 0.25f)) \
    X (d5_mute5, "Drone 5 Mute 5", 2, 0.0f, kOffOn, choice, Chance (58, 0.3f)) \
    X (d5_mod5, "Drone 5 Mod 5", 2, 0.0f, kOffOn, choice, Chance (59, 0.25f)) \
    X (d5_hold, "Drone 5 Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d3_x10, "Drone 3 x1 0", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d3_fm, "Drone 3 FM", 2, 1.0f, kOffOn, choice, NoDraw) \
    X (d3_am, "Drone 3 AM", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d3_hi, "Drone 3 Hi Range", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d3_hold, "Drone 3 Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d6_x10, "Drone 6 x1 0", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d6_fm, "Drone 6 FM", 2, 1.0f, kOffOn, choice, NoDraw) \
    X (d6_am, "Drone 6 AM", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d6_hi, "Drone 6 Hi Range", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (d6_hold, "Drone 6 Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (ega_hold, "Env A Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (ega_loop, "Env A Loop", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (egb_hold, "Env B Hold", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (egb_loop, "Env B Loop", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (flt_bp_l, "Filter BP L", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (flt_link, "Filter Link", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (flt_bp_r, "Filter BP R", 2, 0.0f, kOffOn, choice, NoDraw) \
    X (fx_prog_l, "FX Program L", 3, 0.0f, kPrograms, choice, Choice (80)) \
    X (fx_prog_r, "FX Program R", 3, 0.0f, kPrograms, choice, Choice (81)) \
    X (lfoa_speed, "LFO A Speed", 3, 1.0f, kSpeeds, choice, NoDraw) \
    X (seq_stages, "Seq Stages", 3, 2.0f, kStages, choice, NoDraw) \
    X (seq_gate1, "Seq Gate 1", 2, 1.0f, kOffOn, choice, NoDraw) \
    X (seq_gate2, "Seq Gate 2", 2, 1.0f, kOffOn, choice, NoDraw) \
    X (seq_gate3, "Seq Gate 3", 2, 1.0f, kOffOn, choice, NoDraw) \
    X (seq_gate4, "Seq Gate 4", 2, 1.0f, kOffOn, choice, NoDraw) \
    X (seq_gate5, "Seq Gate 5", 2, 1.0f, kOffOn, choice, NoDraw) \
    X (lfob_speed, "LFO B Speed", 3, 1.0f, kSpeeds, choice, NoDraw) \
    X (joy_x, "Joystick X", 0, 0.5f, nullptr, knob, NoDraw) \
    X (joy_y, "Joystick Y", 0, 0.5f, nullptr, knob, NoDraw) \
    X (fx_cart_l, "FX Cartridge L", 13, 0.0f, kCartridges, choice, Choice (78)) \
    X (fx_cart_r, "FX Cartridge R", 13, 2.0f, kCartridges, choice, Choice (79))

// clang-format on

// Row numbers of the table, named after their ids (Param::fx_cart_l); count is the number of rows.
namespace Param
{
// clang-format off
enum Index : int
{
// Keeps the id and drops the other six columns. The label lists such as kOctaves are defined only
// in PanelParams.cpp, and this expansion compiles without them because their names vanish here.
#define VANTOR_PARAM_INDEX(id, name, steps, defaultValue, choices, unit, draw) id,
    // Without explicit values the enumerators count up from 0 in table order: d1_tune1 is 0,
    // d1_volt 5, d2_tune1 9. Inserting a row in the middle therefore shifts every later index,
    // while a row added at the end leaves the existing ones as they are.
    VANTOR_PANEL_PARAMS (VANTOR_PARAM_INDEX)
#undef VANTOR_PARAM_INDEX
    count
};
// clang-format on
} // namespace Param

// count stands right after the last row, so this grows with the table and needs no upkeep by hand.
constexpr int kNumPanelParams = Param::count;

// The extern matters: a const array at namespace scope would otherwise be private to the file that
// defines it. Its initialisers are all constant expressions, so the table is filled before any
// dynamic initialisation runs and static constructors may read it.
extern const ParamSpec kPanelParams[kNumPanelParams];

// Row of the parameter whose id matches exactly, or -1.
int findPanelParam (std::string_view id) noexcept;

// The drone oscillators' tuning ranges in Hz, oscillator 1 first: a TUNE knob t sets the period
// linearly, 1 / f = 1 / hi + (1 / lo - 1 / hi) * (1 - t).
struct TuneRange
{
    // Both must be above 0, as the period terms divide by them, and lo is the frequency at knob 0,
    // hi the one at knob 1.
    float lo, hi;
};
// Indexed by oscillator number minus one. Each range starts below the end of the one before it
// (61.74 under 98, 146.83 under 196), so neighbouring oscillators can be tuned to the same note.
constexpr TuneRange kDroneTuneRanges[5] = {
    { 16.35f, 98.0f }, { 61.74f, 196.0f }, { 146.83f, 493.88f }, { 329.63f, 1046.5f }, { 783.99f, 2349.3f }
};

// The two terms of a range's period law, 1 / f = (1 - t) * periodSpan + periodTop.
constexpr float periodSpan (TuneRange r) noexcept
{
    // Positive as long as lo is below hi, which makes the frequency rise with the knob. For the
    // first range it is 0.06116 - 0.01020 = 0.05096 seconds.
    return 1.0f / r.lo - 1.0f / r.hi;
}
// The shortest period, left over at t = 1 where the span term vanishes. Being above 0, it keeps
// the division in droneTuneHz away from zero for any t in 0..1.
constexpr float periodTop (TuneRange r) noexcept
{
    return 1.0f / r.hi;
}

// Frequency in Hz of drone oscillator (0..4) at knob value t, clamped to 0..1; NaN reads as 0. The drone
// voices tune by it.
float droneTuneHz (int oscillator, float t) noexcept;

// The filter's cutoff in Hz at knob value t: 20 Hz to 20 kHz, exponential.
float filterCutoffHz (float t) noexcept;

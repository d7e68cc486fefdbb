#pragma once

#include <cstdint>
#include <string_view>

// The patch bay. A jack's position is its index for cables, jack sources and jack voltages.
struct JackSpec
{
    const char* id;
    uint8_t isOutput;
    int32_t normal; // inputs only: Normal::none, another jack's index, or a built-in source
    float x;        // socket centre in panel millimetres, to the right
    float y;        // and downward
};

// What an unpatched input reads besides another jack.
namespace Normal
{
constexpr int32_t none = -1;
constexpr int32_t droneKey1 = 1000; // 10 V while drone d's key is held: droneKey1 + d - 1
constexpr int32_t droneKey2 = 1001;
constexpr int32_t droneKey3 = 1002;
constexpr int32_t droneKey4 = 1003;
constexpr int32_t droneKey5 = 1004;
constexpr int32_t droneKey6 = 1005;
constexpr int32_t noise3 = 1006;  // 5 x drone 3's white noise
constexpr int32_t noise6 = 1007;  // 5 x drone 6's white noise
constexpr int32_t audioIn = 1008; // 5 x the mono audio input
} // namespace Normal

// One row per jack: X (id, direction, normal, x, y). Expanded into kJacks and Jack.
// clang-format off
#define VANTOR_JACKS(X) \
    X (d1_gate, Input, Normal::droneKey1, 12.8f, 109.1f) \
    X (d1_env, Output, Normal::none, 38.2f, 109.1f) \
    X (d1_cvin, Input, Normal::none, 50.9f, 109.1f) \
    X (d2_gate, Input, Normal::droneKey2, 94.1f, 109.1f) \
    X (d2_env, Output, Normal::none, 119.5f, 109.1f) \
    X (d2_cvin, Input, Normal::none, 132.2f, 109.1f) \
    X (d4_gate, Input, Normal::droneKey4, 337.9f, 109.1f) \
    X (d4_env, Output, Normal::none, 363.3f, 109.1f) \
    X (d4_cvin, Input, Normal::none, 376.0f, 109.1f) \
    X (d5_gate, Input, Normal::droneKey5, 419.2f, 109.1f) \
    X (d5_env, Output, Normal::none, 444.6f, 109.1f) \
    X (d5_cvin, Input, Normal::none, 457.3f, 109.1f) \
    X (d3_modout, Output, Normal::none, 23.5f, 145.9f) \
    X (d3_fmin, Input, Normal::none, 44.6f, 145.9f) \
    X (d3_gate, Input, Normal::droneKey3, 12.8f, 172.6f) \
    X (d3_env, Output, Normal::none, 38.2f, 172.6f) \
    X (d3_shin, Input, Normal::noise3, 50.9f, 172.6f) \
    X (d3_shclk, Input, Normal::none, 63.6f, 172.6f) \
    X (d3_shout, Output, Normal::none, 76.3f, 172.6f) \
    X (d6_modout, Output, Normal::none, 429.9f, 145.9f) \
    X (d6_fmin, Input, Normal::none, 451.0f, 145.9f) \
    X (d6_gate, Input, Normal::droneKey6, 419.2f, 172.6f) \
    X (d6_env, Output, Normal::none, 444.6f, 172.6f) \
    X (d6_shin, Input, Normal::noise6, 457.3f, 172.6f) \
    X (d6_shclk, Input, Normal::none, 470.0f, 172.6f) \
    X (d6_shout, Output, Normal::none, 482.7f, 172.6f) \
    X (vcoa_voct, Input, Jack::kb_voct, 94.1f, 172.6f) \
    X (vcoa_fm, Input, Normal::none, 116.9f, 172.6f) \
    X (vcoa_shape, Input, Normal::none, 134.7f, 172.6f) \
    X (vcoa_out, Output, Normal::none, 157.8f, 172.6f) \
    X (vcob_voct, Input, Jack::kb_voct, 338.1f, 172.6f) \
    X (vcob_fm, Input, Jack::vcoa_out, 360.9f, 172.6f) \
    X (vcob_shape, Input, Normal::none, 378.7f, 172.6f) \
    X (vcob_sync, Input, Normal::none, 401.8f, 172.6f) \
    X (ega_gate, Input, Jack::kb_gatel, 182.5f, 175.4f) \
    X (ega_out, Output, Normal::none, 198.7f, 175.4f) \
    X (ega_vca, Input, Jack::ega_out, 215.0f, 175.4f) \
    X (egb_gate, Input, Jack::kb_gatel, 280.0f, 175.4f) \
    X (egb_out, Output, Normal::none, 296.2f, 175.4f) \
    X (egb_vca, Input, Jack::egb_out, 312.5f, 175.4f) \
    X (fx_cvx, Input, Normal::none, 174.4f, 57.6f) \
    X (fx_cvy, Input, Normal::none, 198.7f, 57.6f) \
    X (fx_cvz, Input, Normal::none, 223.1f, 57.6f) \
    X (flt_cvl, Input, Normal::none, 218.5f, 99.2f) \
    X (flt_cvr, Input, Jack::flt_cvl, 276.6f, 99.2f) \
    X (lfoa_out, Output, Normal::none, 28.3f, 192.4f) \
    X (joy_xout, Output, Normal::none, 93.2f, 187.4f) \
    X (joy_yout, Output, Normal::none, 93.2f, 197.5f) \
    X (seq_clkout, Output, Normal::none, 152.5f, 187.3f) \
    X (seq_clkin, Input, Jack::seq_clkout, 152.5f, 197.5f) \
    X (seq_cvout, Output, Normal::none, 306.7f, 187.3f) \
    X (seq_gateout, Output, Normal::none, 306.7f, 197.5f) \
    X (pre_in, Input, Normal::audioIn, 325.0f, 192.4f) \
    X (ef_env, Output, Normal::none, 409.8f, 192.4f) \
    X (ef_gate, Output, Normal::none, 425.0f, 192.4f) \
    X (lfob_out, Output, Normal::none, 458.0f, 192.4f) \
    X (kb_clkin, Input, Normal::none, 184.1f, 234.7f) \
    X (kb_voct, Output, Normal::none, 196.7f, 237.8f) \
    X (kb_gatel, Output, Normal::none, 209.5f, 241.0f) \
    X (kb_gater, Output, Normal::none, 285.8f, 241.0f) \
    X (kb_press, Output, Normal::none, 298.2f, 237.8f) \
    X (kb_reset, Input, Normal::none, 311.0f, 234.7f)

// clang-format on

// Row numbers of the table, named after their ids (Jack::kb_voct); count is the number of rows.
namespace Jack
{
enum Index : int
{
#define VANTOR_JACK_INDEX(id, direction, normal, x, y) id,
    VANTOR_JACKS (VANTOR_JACK_INDEX)
#undef VANTOR_JACK_INDEX
        count
};
} // namespace Jack

constexpr int kNumJacks = Jack::count;

extern const JackSpec kJacks[kNumJacks];

// The normals alone, known at compile time so that reads of a fixed jack fold to one case.
inline constexpr int32_t kJackNormals[kNumJacks] = {
#define VANTOR_JACK_NORMAL(id, direction, normal, x, y) normal,
    VANTOR_JACKS (VANTOR_JACK_NORMAL)
#undef VANTOR_JACK_NORMAL
};

// Index of the jack whose id matches exactly, or -1.
int findJack (std::string_view id) noexcept;

/*
 * Builds the control table by expanding the header's row list once more, with the label lists that
 * the choice rows point at, then searches it by id and turns knob values into frequencies.
 */
#include "PanelParams.h"

#include <cmath>

namespace
{
constexpr const char* kOffOn = "Off|On";
constexpr const char* kOctaves = "LO|64'|32'|16'|8'|4'|2'|1'";
constexpr const char* kWaves = "sin|tri|saw|sqr|morph|morph";
constexpr const char* kPrograms = "1|2|3";
constexpr const char* kSpeeds = "/6|x1|x10";
constexpr const char* kStages = "3|4|5";
constexpr const char* kCartridges = "Cathedral|Magic|Time|Vibrotrem|Filter|Vibe|Pitch Shifter|Infinity|"
                                    "String Ringer|Syntex-1|Digital|Generator|Ochre";

} // namespace

const ParamSpec kPanelParams[kNumPanelParams] = {
#define VANTOR_PARAM_ROW(id, name, steps, defaultValue, choices, unit, draw)                                 \
    { #id, name, steps, defaultValue, choices, ParamUnit::unit, draw },
    VANTOR_PANEL_PARAMS (VANTOR_PARAM_ROW)
#undef VANTOR_PARAM_ROW
};

int findPanelParam (std::string_view id) noexcept
{
    for (int i = 0; i < kNumPanelParams; ++i)
        if (id == kPanelParams[i].id)
            return i;

    return -1;
}

float droneTuneHz (int oscillator, float t) noexcept
{
    // A NaN knob reads as 0, so no frequency derives from it.
    const float v = t > 1.0f ? 1.0f : (t >= 0.0f ? t : 0.0f);
    const auto range = kDroneTuneRanges[oscillator];
    // For oscillator 0 at knob 0.5, 1 / (0.5 * 0.05096 + 0.01020) is about 28 Hz, well below the
    // 57 Hz midpoint.
    return 1.0f / ((1.0f - v) * periodSpan (range) + periodTop (range));
}

float filterCutoffHz (float t) noexcept
{
    // Nothing clamps t here: 0 gives 20, 0.5 gives about 632 and 1 gives 20000.
    return 20.0f * std::pow (1000.0f, t);
}

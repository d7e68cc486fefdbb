#include "PanelParams.h"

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

#define VANTOR_PARAM_COUNT(id, name, steps, defaultValue, choices) +1
static_assert (0 VANTOR_PANEL_PARAMS (VANTOR_PARAM_COUNT) == kNumPanelParams);
#undef VANTOR_PARAM_COUNT
} // namespace

const ParamSpec kPanelParams[kNumPanelParams] = {
#define VANTOR_PARAM_ROW(id, name, steps, defaultValue, choices) { #id, name, steps, defaultValue, choices },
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

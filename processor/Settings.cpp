/*
 * Expands the row list of Settings.h into one constant table, where a row's position is also its
 * Setting::Index, and finds rows by id or splits their labels.
 */
#include "Settings.h"

#include <cstring>
#include <type_traits>

namespace
{
constexpr SettingTable kSettingTable{ {
#define VANTOR_SETTING_ROW(id, name, steps, min, max, defaultValue, choices, global, unit, reading)          \
    { #id, name, steps, min, max, defaultValue, choices, global, SettingUnit::unit },
    VANTOR_SETTINGS (VANTOR_SETTING_ROW)
#undef VANTOR_SETTING_ROW
} };
static_assert (std::is_trivially_destructible_v<SettingTable>);
} // namespace

const SettingTable& settingSpecs() noexcept
{
    return kSettingTable;
}

juce::StringArray splitChoices (const SettingSpec& spec)
{
    if (spec.choices == nullptr || *spec.choices == 0)
        return {};

    // With no quote characters, "8 s|30 s" gives "8 s" and "30 s".
    return juce::StringArray::fromTokens (juce::String::fromUTF8 (spec.choices), "|", "");
}

// Compares case-sensitively, row by row: "drift" gives 1, "Drift" -1.
int findSetting (const char* id)
{
    if (id == nullptr)
        return -1;

    const auto& specs = settingSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        if (std::strcmp (specs[i].id, id) == 0)
            return (int) i;
    return -1;
}

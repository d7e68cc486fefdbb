#include "VantorProcessor.h"

namespace
{
void setPresetValue (PresetState& patch, const char* id, float value)
{
    const int row = findPanelParam (id);
    if (row >= 0)
        patch.panel[row] = value;
}
} // namespace

void VantorProcessor::randomPatch()
{
    juce::Random random;
    random.setSeedRandomly();
    const auto r = [&random] { return random.nextFloat(); };

    auto patch = capturePreset ("Random", {});

    for (const char* drone : { "d1", "d2", "d4", "d5" })
    {
        for (int k = 1; k <= 5; ++k)
        {
            const juce::String n (k);
            setPresetValue (patch, (juce::String (drone) + "_tune" + n).toRawUTF8(), r());
            setPresetValue (patch, (juce::String (drone) + "_mute" + n).toRawUTF8(),
                            r() < 0.3f ? 1.0f : 0.0f);
            setPresetValue (patch, (juce::String (drone) + "_mod" + n).toRawUTF8(),
                            r() < 0.25f ? 1.0f : 0.0f);
        }
    }

    for (const char* id : { "d1_volt", "d2_volt", "d4_volt", "d5_volt" })
        setPresetValue (patch, id, 0.7f * r());

    for (const char* id :
         { "d3_rate", "d3_fmamt", "d3_div", "d3_pitch", "d6_rate", "d6_fmamt", "d6_div", "d6_pitch" })
        setPresetValue (patch, id, r());

    for (const char* id : { "vcoa_wave", "vcob_wave" })
        setPresetValue (patch, id, (float) random.nextInt (6));
    for (const char* id : { "flt_freq_l", "flt_freq_r" })
        setPresetValue (patch, id, r() * 0.5f + 0.45f);
    for (const char* id : { "flt_res_l", "flt_res_r" })
        setPresetValue (patch, id, r() * 0.7f);
    for (const char* id : { "fx_cart_l", "fx_cart_r" })
        setPresetValue (patch, id, (float) random.nextInt (13));
    for (const char* id : { "fx_prog_l", "fx_prog_r" })
        setPresetValue (patch, id, (float) random.nextInt (3));
    for (const char* id : { "fx_x", "fx_y", "fx_z" })
        setPresetValue (patch, id, r());
    setPresetValue (patch, "fx_blend", r() * 0.6f + 0.2f);
    for (const char* id : { "lfoa_rate", "lfob_rate" })
        setPresetValue (patch, id, r());

    applyPreset (patch);
}

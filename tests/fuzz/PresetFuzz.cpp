// Preset files: any bytes in a user preset file, read and loaded as the preset library does.

#include "FuzzSupport.h"
#include "SafeParsing.h"

using namespace vantor::fuzz;

namespace
{
// Written and read back, as saving a preset and loading it again does.
PresetState saveAndLoad (const PresetState& state)
{
    return parsePreset (vantor::parseJsonSafely (juce::JSON::toString (presetToJson (state), false, 15)));
}

// Objects and arrays kept as settings come back as new ones: compared by what they hold.
bool sameSettings (const juce::NamedValueSet& a, const juce::NamedValueSet& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
    {
        const auto &x = a.getValueAt (i), &y = b.getValueAt (i);
        const bool compound = x.isObject() || x.isArray() || y.isObject() || y.isArray();
        if (a.getName (i) != b.getName (i) ||
            (compound ? juce::JSON::toString (x, true, 15) != juce::JSON::toString (y, true, 15) : x != y))
            return false;
    }
    return true;
}

bool same (const PresetState& a, const PresetState& b)
{
    if (a.name != b.name || a.category != b.category || a.keyseqLength != b.keyseqLength ||
        a.keyseq != b.keyseq || a.cables.size() != b.cables.size() || !sameSettings (a.settings, b.settings))
        return false;
    for (int i = 0; i < kNumPanelParams; ++i)
        if (a.panel[i] != b.panel[i])
            return false;
    for (size_t i = 0; i < a.cables.size(); ++i)
        if (a.cables[i].src != b.cables[i].src || a.cables[i].dst != b.cables[i].dst ||
            a.cables[i].colour != b.cables[i].colour)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) vantor::kMaxDocumentBytes)
        return 0;

    // The file's bytes become text as the library reads them.
    const auto json = vantor::parseJsonSafely (vantor::textOfFileBytes (data, size));
    if (!json.isObject() && !json.isArray())
        return 0;

    const auto state = parsePreset (json);
    for (float value : state.panel)
        check (std::isfinite (value), "a panel value is not finite");
    check (state.keyseqLength >= 0 && state.keyseqLength <= PresetState::kSequenceSlots, "sequence length");

    // Once saved, saving and loading again changes nothing.
    const auto saved = saveAndLoad (state);
    check (same (saveAndLoad (saved), saved), "save and load changed the preset");

    auto& p = processor();
    p.applyPreset (state);
    checkParameters (p);
    checkRenders (p);
    return 0;
}

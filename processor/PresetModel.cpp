/*
 * Turns preset documents into patches and patches back into documents. Reading starts from a
 * default PresetState and overwrites only what the JSON supplies in usable form; presetToJson
 * writes the same six keys. For the preset list, presetValuesOf runs the same parse, then lays the
 * result out as one float per panel row and per setting, so that a load has nothing left to look
 * up or convert.
 */
#include "PresetModel.h"

#include "Jacks.h"
#include "SafeParsing.h"
#include "Settings.h"

#include <cmath>
#include <limits>

namespace
{
// Far past any playable note, and small enough that the keyboard's note arithmetic never overflows.
constexpr double kSequenceNoteLimit = 1024.0;

int jackIndex (const juce::var& id)
{
    return findJack (id.toString().toStdString());
}

// Clamping comes before the cast, since converting a double outside int32_t's range is undefined.
// Fractions are cut toward zero: 60.9 gives 60, and 5000 gives 1024. A value that is not finite
// becomes -1, an empty slot.
int32_t sequenceStep (const juce::var& value)
{
    const double v = vantor::toDouble (value);
    if (!std::isfinite (v))
        return -1;
    return (int32_t) juce::jlimit (-kSequenceNoteLimit, kSequenceNoteLimit, std::trunc (v));
}
} // namespace

PresetState::PresetState()
{
    for (int i = 0; i < kNumPanelParams; ++i)
        panel[i] = kPanelParams[i].defaultValue;
    keyseq.fill (-1);
}

juce::String boundedPresetName (const juce::String& name)
{
    return name.length() > kMaxPresetNameLength ? name.substring (0, kMaxPresetNameLength) : name;
}

namespace
{
// Characters beyond the first plane are written to JSON as two escaped halves; a reader that
// keeps the halves apart would give a name that matches neither its file nor what was typed.
juce::String joinSurrogatePairs (const juce::String& text)
{
    const auto isHigh = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow = [] (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };
    // As many bytes as characters means plain ASCII, which holds no halves, so nothing needs
    // rebuilding.
    if (text.getNumBytesAsUTF8() == (size_t) text.length())
        return text;

    juce::String joined;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        // The halves d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. A half without
        // its partner becomes U+FFFD; at the end of the text *p reads the terminating zero, which
        // is no low half.
        auto c = p.getAndAdvance();
        if (isHigh (c) && isLow (*p))
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        else if (isHigh (c) || isLow (c))
            c = 0xfffd;
        joined += juce::String::charToString (c);
    }
    return joined;
}
} // namespace

juce::String presetNameOf (const juce::var& document, const juce::String& fallback)
{
    const auto& name = document["name"];
    // The halves are joined before the cut, so a pair counts as one character and the cut cannot
    // split it.
    if (name.isString() || name.isInt() || name.isInt64() || name.isDouble())
        return boundedPresetName (joinSurrogatePairs (name.toString()));
    return fallback;
}

PresetState parsePreset (const juce::var& json)
{
    PresetState state;

    state.name = presetNameOf (json, state.name);
    state.category = json["category"].toString();

    if (auto* panel = json["panel"].getDynamicObject())
    {
        for (const auto& property : panel->getProperties())
        {
            const int row = findPanelParam (property.name.toString().toStdString());
            const double value = vantor::toDouble (property.value);
            // A number too large for a float is as unusable as infinity: the row keeps its default.
            if (row >= 0 && std::isfinite ((float) value))
                state.panel[row] = (float) value;
        }
    }

    // Kept whole, ids outside settingSpecs included, so presetToJson writes them back;
    // presetValuesOf picks out the values a load uses.
    if (auto* settings = json["settings"].getDynamicObject())
        state.settings = settings->getProperties();

    if (const auto* cables = json["cables"].getArray())
    {
        for (const auto& element : *cables)
        {
            const int src = jackIndex (element["src"]);
            const int dst = jackIndex (element["dst"]);
            const auto colour =
                element.hasProperty ("color") ? element["color"].toString() : juce::String ("red");

            // presetToJson indexes kJacks with these numbers as they are, so only indices of known
            // jacks may be stored.
            if (src >= 0 && dst >= 0 && kJacks[src].isOutput != 0 && kJacks[dst].isOutput == 0)
                state.cables.push_back ({ src, dst, colour });
        }
    }

    if (const auto* steps = json["keyseq"].getArray())
        for (const auto& step : *steps)
            if (state.keyseqLength < PresetState::kSequenceSlots)
                state.keyseq[(size_t) state.keyseqLength++] = sequenceStep (step);

    return state;
}

juce::var presetToJson (const PresetState& state)
{
    // A raw object has no owner until a juce::var takes it; from then on reference counting frees
    // it.
    auto* panel = new juce::DynamicObject();
    for (int i = 0; i < kNumPanelParams; ++i)
        panel->setProperty (kPanelParams[i].id, (double) state.panel[i]);

    auto* settings = new juce::DynamicObject();
    for (const auto& setting : state.settings)
        settings->setProperty (setting.name, setting.value);

    juce::Array<juce::var> cables;
    for (const auto& cable : state.cables)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("src", kJacks[cable.src].id);
        object->setProperty ("dst", kJacks[cable.dst].id);
        object->setProperty ("color", cable.colour);
        cables.add (juce::var (object));
    }

    juce::Array<juce::var> keyseq;
    for (int i = 0; i < state.keyseqLength; ++i)
        keyseq.add (state.keyseq[(size_t) i]);

    auto* document = new juce::DynamicObject();
    document->setProperty ("name", state.name);
    document->setProperty ("category", state.category);
    document->setProperty ("panel", juce::var (panel));
    document->setProperty ("settings", juce::var (settings));
    document->setProperty ("cables", cables);
    document->setProperty ("keyseq", keyseq);
    return juce::var (document);
}

std::shared_ptr<const PresetValues> presetValuesOf (const juce::var& json)
{
    auto values = std::make_shared<PresetValues>();
    values->state = parsePreset (json);

    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const float value = values->state.panel[i];
        values->panel[(size_t) i] = std::isfinite (value) ? value : kPanelParams[i].defaultValue;
    }

    // The instrument's own (global) settings are never part of a patch.
    for (const auto& spec : settingSpecs())
    {
        // A global setting gets NaN, which setPlainValue in Programs.cpp skips, so a load leaves
        // that parameter alone. Any other setting that the patch lacks or holds as a non-finite
        // number gets its default, so the previous patch's value does not linger.
        float value = spec.global ? std::numeric_limits<float>::quiet_NaN() : spec.defaultValue;
        if (const auto* stored = values->state.settings.getVarPointer (spec.id);
            stored != nullptr && !spec.global)
            if (const auto v = (float) (double) *stored; std::isfinite (v))
                value = v;
        // Every spec adds a value, NaN included, because loadListed finds the parameter by
        // position: kNumPanelParams + row.
        values->settings.push_back (value);
    }
    return values;
}

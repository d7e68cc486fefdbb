#include "PresetModel.h"

#include "Jacks.h"

#include <cmath>

namespace
{
// Far past any playable note, and small enough that the keyboard's note arithmetic never overflows.
constexpr double kSequenceNoteLimit = 1024.0;

int jackIndex (const juce::var& id)
{
    return findJack (id.toString().toStdString());
}

int32_t sequenceStep (const juce::var& value)
{
    const double v = (double) value;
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

PresetState parsePreset (const juce::var& json)
{
    PresetState state;

    if (json.hasProperty ("name"))
        state.name = json["name"].toString();
    state.category = json["category"].toString();

    if (auto* panel = json["panel"].getDynamicObject())
    {
        for (const auto& property : panel->getProperties())
        {
            const int row = findPanelParam (property.name.toString().toStdString());
            const double value = (double) property.value;
            // A number too large for a float is as unusable as infinity: the row keeps its default.
            if (row >= 0 && std::isfinite ((float) value))
                state.panel[row] = (float) value;
        }
    }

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

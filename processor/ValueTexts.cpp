#include "ValueTexts.h"

#include "PanelParams.h"

#include <cmath>
#include <cstring>

namespace
{
// lround, clamped to 0..count - 1; a value that is not a number picks the first choice.
int choiceIndex (float value, int count)
{
    if (!std::isfinite (value))
        return value > 0.0f ? count - 1 : 0;

    const long i = std::lround (value);
    return (int) juce::jlimit (0L, (long) juce::jmax (0, count - 1), i);
}

bool startsWith (const char* text, const char* prefix)
{
    return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

// Oscillator k's tuning range in Hz: the drone voices' TUNE knobs span these.
struct TuneRange
{
    float lo, hi;
};
constexpr TuneRange kDroneTuneRanges[5] = {
    { 16.35f, 98.0f }, { 61.74f, 196.0f }, { 146.83f, 493.88f }, { 329.63f, 1046.5f }, { 783.99f, 2349.3f }
};
} // namespace

juce::String formatSetting (const SettingSpec& spec, float value)
{
    if (spec.steps >= 1)
    {
        const auto choices = splitChoices (spec);
        const int i = choiceIndex (value, spec.steps);
        return i < choices.size() ? choices[i] : juce::String();
    }

    if (std::strcmp (spec.id, "output") == 0)
        return juce::String (value >= 0.0f ? "+" : "") + juce::String ((double) value, 1) + " dB";

    if (std::strcmp (spec.id, "kb_bpm") == 0)
        return juce::String ((double) value, 0) + " BPM";

    return juce::String ((double) (value * 10.0f), 1);
}

juce::StringArray panelChoices (int panelIndex)
{
    const char* choices = kPanelParams[panelIndex].choices;
    if (choices == nullptr || *choices == 0)
        return {};

    return juce::StringArray::fromTokens (juce::String::fromUTF8 (choices), "|", "");
}

juce::String formatPanelValue (int panelIndex, float value)
{
    const auto choices = panelChoices (panelIndex);
    if (!choices.isEmpty())
        return choices[choiceIndex (value, choices.size())];

    const char* id = kPanelParams[panelIndex].id;

    if (std::strstr (id, "_pan") != nullptr)
    {
        const long p = std::isfinite (value) ? std::lround ((value - 0.5f) * 200.0f) : 0L;
        if (p == 0)
            return "C";
        return p < 0 ? "L" + juce::String (-p) : "R" + juce::String (p);
    }

    if (startsWith (id, "seq_step"))
        return juce::String ((double) (value * 5.0f), 2) + " V";

    if (startsWith (id, "flt_freq"))
    {
        const float f = 20.0f * std::pow (1000.0f, value);
        if (f >= 1000.0f)
            return juce::String ((double) (f * 0.001f), 2) + " kHz";
        return juce::String ((double) f, 0) + " Hz";
    }

    if (id[0] == 'd' && std::strstr (id, "_tune") != nullptr)
    {
        const char last = id[std::strlen (id) - 1];
        const int k = (last >= '0' && last <= '9') ? last - '0' : 0;
        if (k >= 1 && k <= 5)
        {
            const auto range = kDroneTuneRanges[k - 1];
            const float v = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
            const float f = 1.0f / (1.0f / range.hi + (1.0f / range.lo - 1.0f / range.hi) * (1.0f - v));
            return juce::String ((double) f, 1) + " Hz";
        }
    }

    return juce::String ((double) (value * 10.0f), 1);
}

/*
 * Turns plain parameter values into the short texts shown for them. A stepped value is rounded to
 * an index into the names split from its table row; a continuous one is scaled and given the
 * suffix of its unit. Values without a special unit end up on a 0 to 10 scale with one decimal, so
 * 0.25 reads "2.5".
 */
#include "ValueTexts.h"

#include "PanelParams.h"

#include <cmath>

namespace
{
// lround, clamped to 0..count - 1; a value that is not a number picks the first choice.
int choiceIndex (float value, int count)
{
    // lround has no defined result for these. Positive infinity picks the last choice, negative
    // infinity the first.
    if (!std::isfinite (value))
        return value > 0.0f ? count - 1 : 0;

    const long i = std::lround (value);
    // With 4 choices, 3.6 rounds to 4 and is held at 3. A count of 0 still gives index 0, so
    // callers check their list.
    return (int) juce::jlimit (0L, (long) juce::jmax (0, count - 1), i);
}
} // namespace

juce::String formatSetting (const SettingSpec& spec, float value)
{
    if (spec.steps >= 1)
    {
        const auto choices = splitChoices (spec);
        const int i = choiceIndex (value, spec.steps);
        // The list of names can be shorter than the step count; such a step shows as empty text.
        return i < choices.size() ? choices[i] : juce::String();
    }

    if (spec.unit == SettingUnit::decibels)
        return juce::String (value >= 0.0f ? "+" : "") + juce::String ((double) value, 1) + " dB";

    if (spec.unit == SettingUnit::bpm)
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

    switch (const auto unit = kPanelParams[panelIndex].unit)
    {
        case ParamUnit::pan:
        {
            // 0.5 is the centre: 0.25 gives -50 and reads "L50", 1.0 reads "R100", and 0.502
            // rounds to 0 and reads "C".
            const long p = std::isfinite (value) ? std::lround ((value - 0.5f) * 200.0f) : 0L;
            if (p == 0)
                return "C";
            return p < 0 ? "L" + juce::String (-p) : "R" + juce::String (p);
        }

        case ParamUnit::volts: return juce::String ((double) (value * 5.0f), 2) + " V";

        case ParamUnit::hertz:
        {
            const float f = filterCutoffHz (value);
            if (f >= 1000.0f)
                return juce::String ((double) (f * 0.001f), 2) + " kHz";
            return juce::String ((double) f, 0) + " Hz";
        }

        case ParamUnit::tune1:
        case ParamUnit::tune2:
        case ParamUnit::tune3:
        case ParamUnit::tune4:
        case ParamUnit::tune5:
            // The subtraction makes a drone index of 0 to 4, which needs tune1 to tune5 to stay
            // consecutive in the enum.
            return juce::String ((double) droneTuneHz ((int) unit - (int) ParamUnit::tune1, value), 1) +
                   " Hz";

        case ParamUnit::knob:
        case ParamUnit::choice: break;
    }

    return juce::String ((double) (value * 10.0f), 1);
}

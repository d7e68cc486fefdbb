/*
 * Builds the full set of plugin parameters from two tables, the panel rows first and the settings
 * after them, making each row either a continuous float or a list of choices.
 */
#include "ValueTexts.h"
#include "VantorProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout VantorProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    constexpr int versionHint = 1;

    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const auto& row = kPanelParams[i];
        const juce::ParameterID id{ row.id, versionHint };

        // The text function outlives this loop, so it captures the index by value. A choice's
        // default is an index cut to a whole number: 2.0 starts on the third entry.
        if (row.isContinuous())
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), row.defaultValue,
                juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                    [i] (float value, int) { return formatPanelValue (i, value); })));
        else
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, row.name, panelChoices (i),
                                                                      (int) row.defaultValue));
    }

    // The text function keeps a reference to its spec, so the table behind settingSpecs() has to
    // outlive the parameters.
    for (const auto& spec : settingSpecs())
    {
        const juce::ParameterID id{ spec.id, versionHint };

        // Fewer than one step means continuous, over the spec's own min to max.
        if (spec.steps < 1)
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, spec.name, juce::NormalisableRange<float> (spec.min, spec.max, 0.0f, 1.0f),
                spec.defaultValue,
                juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                    [&spec] (float value, int) { return formatSetting (spec, value); })));
        else
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, spec.name, splitChoices (spec),
                                                                      (int) spec.defaultValue));
    }

    return layout;
}

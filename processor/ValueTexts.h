#pragma once

#include "Settings.h"

#include <juce_core/juce_core.h>

// Short texts for parameter values, as hosts and the editor show them.
juce::String formatSetting (const SettingSpec& spec, float value);

// Choice names of a stepped panel parameter; empty for continuous rows. panelIndex is a row of kPanelParams.
juce::StringArray panelChoices (int panelIndex);

// Text of a panel parameter's plain value (0..1, or the choice index). panelIndex is a row of kPanelParams.
juce::String formatPanelValue (int panelIndex, float value);

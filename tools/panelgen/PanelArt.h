#pragma once

#include "PanelDesign.h"

#include <juce_graphics/juce_graphics.h>

// Draws the panel's pictures from the layout source.
namespace panelgen
{
enum class PanelColour
{
    cream,
    black,
    maize,
    blue
};

juce::Image renderBackground (PanelColour colour);
juce::Image renderKnobSheet (const KnobSheet& sheet);
juce::Image renderButton (const ButtonSheet& sheet);
juce::Image renderBat (int position); // 0 up, 1 middle, 2 down
juce::Image renderDroneKeyDown();
juce::Image renderJoystickCap();
juce::Image renderPlug (const std::string& colour);

// The whole panel as the editor would show it at twice its natural size: background, every knob
// at its default, every toggle at its default, a few lit buttons, a pressed drone key, the
// joystick cap and two plugs. Sprites are looked up by name in the folder that holds the assets.
juce::Image renderPreview (PanelColour colour, const juce::File& assetFolder);
} // namespace panelgen

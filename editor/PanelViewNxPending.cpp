// Placeholders for the panel's interaction, painting and cable files, so the view links while
// those are written. Each of those files replaces its part here; delete what it defines.

#include "PanelViewNx.h"

namespace qd
{
void PanelViewNx::mouseMove (const juce::MouseEvent&) {}
void PanelViewNx::mouseExit (const juce::MouseEvent&) {}
void PanelViewNx::mouseDown (const juce::MouseEvent&) {}
void PanelViewNx::mouseDrag (const juce::MouseEvent&) {}
void PanelViewNx::mouseUp (const juce::MouseEvent&) {}
void PanelViewNx::mouseDoubleClick (const juce::MouseEvent&) {}
void PanelViewNx::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
void PanelViewNx::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xffe6d8c4)); }
void PanelViewNx::timerCallback() {}
void PanelViewNx::syncFromProcessor() {}
} // namespace qd

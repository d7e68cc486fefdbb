#include "VantorEditor.h"

#include "VantorProcessor.h"

VantorEditor::VantorEditor (VantorProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , panelView (p)
    , tooltipWindow (this, 600)
{
    naturalWidth = panelView.getWidth();
    naturalHeight = panelView.getHeight() + kTopBarHeight + kLowerBarHeight;

    addAndMakeVisible (content);
    content.addAndMakeVisible (panelView);
    content.setSize (naturalWidth, naturalHeight);
    panelView.setTopLeftPosition (0, kTopBarHeight);

    processorRef.onPresetChanged = [this] { repaint(); };
    processorRef.onCablesChanged = [this] { panelView.syncFromProcessor(); };

    setResizable (true, true);
    setResizeLimits (naturalWidth / 2, naturalHeight / 2, (int) (naturalWidth * 1.4),
                     (int) (naturalHeight * 1.4));
    if (auto* aspect = getConstrainer())
        aspect->setFixedAspectRatio ((double) naturalWidth / (double) naturalHeight);
    setSize ((int) (naturalWidth * 0.72), (int) (naturalHeight * 0.72));
}

VantorEditor::~VantorEditor()
{
    // A notification already posted finds these empty and never reaches the views below.
    processorRef.onPresetChanged = nullptr;
    processorRef.onCablesChanged = nullptr;
}

void VantorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackground));
}

void VantorEditor::resized()
{
    if (naturalWidth <= 0)
        return;
    const float s = (float) getWidth() / (float) naturalWidth;
    content.setTransform (juce::AffineTransform::scale (s));
}

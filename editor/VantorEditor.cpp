#include "VantorEditor.h"

#include "VantorProcessor.h"

VantorEditor::VantorEditor (VantorProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , topBar (p)
    , panelView (p)
    , extView (p)
    , lowerBar (p)
    , tooltipWindow (this, 600)
{
    naturalWidth = panelView.getWidth();
    naturalHeight = panelView.getHeight() + kTopBarHeight + kLowerBarHeight;

    addAndMakeVisible (content);
    for (auto* view : std::initializer_list<juce::Component*>{ &topBar, &panelView, &extView, &lowerBar })
        content.addAndMakeVisible (view);
    content.setSize (naturalWidth, naturalHeight);
    topBar.setBounds (0, 0, naturalWidth, kTopBarHeight);
    panelView.setTopLeftPosition (0, kTopBarHeight);
    extView.setTopLeftPosition (0, kTopBarHeight);
    lowerBar.setBounds (0, panelView.getHeight() + kTopBarHeight, naturalWidth, kLowerBarHeight);
    extView.setVisible (false);

    topBar.onTabChanged = [this] (int page)
    {
        panelView.setVisible (page == 0);
        extView.setVisible (page == 1);
    };

    processorRef.onPresetChanged = [this]
    {
        topBar.refreshPresetName();
        repaint();
    };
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

#include "VantorEditor.h"

#include "VantorProcessor.h"
#include "XErrorGuard.h"

#include <cmath>

VantorEditor::VantorEditor (VantorProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , topBar (p)
    , panelView (p)
    , extView (p)
    , lowerBar (p)
    , windowLimits (*this)
{
    qd::guardXTreeQueries();

    // The pointer entering and leaving any view reaches mouseEnter and mouseExit.
    addMouseListener (this, true);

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
    topBar.onManual = [this] { toggleManual(); };

    processorRef.onPresetChanged = [this]
    {
        topBar.refreshPresetName();
        repaint();
    };
    processorRef.onCablesChanged = [this] { panelView.syncFromProcessor(); };

    setResizable (true, true);
    // Half to 1.4 times the natural size, each limit on the ratio: a window manager that derives one
    // side from the other at a limit stays within it.
    qd::EditorSizes sizes;
    sizes.ratio = { naturalWidth, naturalHeight };
    sizes.minimum = qd::smallestOnRatio ({ naturalWidth / 2, naturalHeight / 2 }, sizes.ratio);
    sizes.maximum =
        qd::largestOnRatio ({ (int) (naturalWidth * 1.4), (int) (naturalHeight * 1.4) }, sizes.ratio);
    sizes.opening = { (int) (naturalWidth * 0.72), (int) (naturalHeight * 0.72) };
    setResizeLimits (sizes.minimum.width, sizes.minimum.height, sizes.maximum.width, sizes.maximum.height);
    windowLimits.setSizes (sizes);
    windowLimits.fitOnScreen();

    if (const auto request = qd::readSnapshotRequest())
        qd::scheduleSnapshot (
            *this, [this, r = *request] { snapshotPrepare (r); },
            [this, r = *request] { snapshotWrite (r); });
}

VantorEditor::~VantorEditor()
{
    // A notification already posted finds these empty and never reaches the views below.
    processorRef.onPresetChanged = nullptr;
    processorRef.onCablesChanged = nullptr;
}

void VantorEditor::mouseEnter (const juce::MouseEvent&)
{
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 600);
}

void VantorEditor::mouseExit (const juce::MouseEvent& event)
{
    // Moving from one view to another leaves one of them but not the window.
    if (!getLocalBounds().contains (event.getEventRelativeTo (this).getPosition()))
        tooltipWindow.reset();
}

void VantorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackground));
    windowLimits.editorPainted();
}

void VantorEditor::resized()
{
    if (naturalWidth <= 0)
        return;
    content.setTransform (contentTransform (getWidth(), getHeight()));

    // The manual covers the whole window, unscaled.
    if (manualHost.view != nullptr)
        manualHost.view->setBounds (getLocalBounds());
}

juce::AffineTransform VantorEditor::contentTransform (int width, int height) const
{
    // A host that ignores the aspect ratio gets the whole content as large as it fits, centred on the
    // background. Within a pixel of the ratio (the size is rounded to whole pixels) the width decides
    // alone and the content stays at the origin.
    const float byWidth = (float) width / (float) naturalWidth;
    const float spareHeight = (float) height - byWidth * (float) naturalHeight;
    if (spareHeight >= -1.0f)
        return juce::AffineTransform::scale (byWidth).translated (
            0.0f, spareHeight > 1.0f ? std::round (spareHeight * 0.5f) : 0.0f);

    const float byHeight = (float) height / (float) naturalHeight;
    const float spareWidth = (float) width - byHeight * (float) naturalWidth;
    return juce::AffineTransform::scale (byHeight).translated (std::round (spareWidth * 0.5f), 0.0f);
}

qd::manual::Theme VantorEditor::manualTheme()
{
    return { juce::Colour (0xff15161a), juce::Colour (0xff1d1f24), juce::Colour (0xffe9e6df),
             juce::Colour (0xff9a968e), juce::Colour (0xffea8c3f), juce::Colour (0x22ffffff) };
}

void VantorEditor::toggleManual()
{
    if (manualHost.view != nullptr)
    {
        manualHost.view.reset();
        if (manualHost.onChanged)
            manualHost.onChanged (false);
        return;
    }
    manualHost.open (*this, manualTheme());
}

void VantorEditor::snapshotPrepare (const qd::SnapshotRequest& request)
{
    if (request.preset >= 0)
        processorRef.loadPreset (request.preset);
    if (request.panel >= 0)
        if (auto* panel = processorRef.parameters.getParameter ("panel"))
            panel->setValueNotifyingHost (panel->convertTo0to1 ((float) request.panel));
    topBar.setTab (request.tab);
    if (request.manual)
        manualHost.open (*this, manualTheme());
    if (request.keys)
    {
        processorRef.editorInput.droneKeys[1].exchange (1);
        processorRef.editorInput.droneKeys[4].exchange (1);
        processorRef.pushTouch (2, 0.8f);
    }
}

void VantorEditor::snapshotWrite (const qd::SnapshotRequest& request)
{
    // Twice the natural width either way, so the picture is sharp whatever the window's size.
    if (manualHost.view != nullptr)
        qd::writeSnapshot (*manualHost.view, 2.0f * (float) naturalWidth / (float) getWidth(), request.file);
    else
        qd::writeSnapshot (content, 2.0f, request.file);
}

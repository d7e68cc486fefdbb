#pragma once

#include "ExtViewNx.h"
#include "LowerBarNx.h"
#include "ManualHost.h"
#include "PanelViewNx.h"
#include "SnapshotHook.h"
#include "TopBarNx.h"
#include "WindowLimits.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VantorProcessor;

// The instrument's window. Its views are laid out once at their natural size inside one content
// component, which a single uniform scale fits to whatever size the window has.
class VantorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VantorEditor (VantorProcessor& processor);
    ~VantorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    static constexpr int kTopBarHeight = 46;
    static constexpr int kLowerBarHeight = 30;
    static constexpr juce::uint32 kBackground = 0xff0e0e0f;

    int getNaturalWidth() const noexcept { return naturalWidth; }
    int getNaturalHeight() const noexcept { return naturalHeight; }
    juce::Component& getContent() noexcept { return content; }
    qd::PanelViewNx& getPanelView() noexcept { return panelView; }
    qd::TopBarNx& getTopBar() noexcept { return topBar; }
    qd::ExtViewNx& getSettingsPage() noexcept { return extView; }
    qd::LowerBarNx& getLowerBar() noexcept { return lowerBar; }

    // Sizes the editor for the screen it opens on: 72 % of its natural size where that fits, else as
    // large as fits. Shown in the program's own window, that window is counted and put wholly on screen.
    void fitOnScreen() { windowLimits.fitOnScreen(); }

    // Opens the manual over the whole window, or closes it at once when it is open: the MANUAL
    // button's action.
    void toggleManual();
    qd::manual::ManualHost& getManualHost() noexcept { return manualHost; }

    // The colours the editor gives the manual.
    static qd::manual::Theme manualTheme();

    // The developer snapshot hook's two steps (see SnapshotHook.h).
    void snapshotPrepare (const qd::SnapshotRequest& request);
    void snapshotWrite (const qd::SnapshotRequest& request);

private:
    // Where the content is drawn in a window of this size.
    juce::AffineTransform contentTransform (int width, int height) const;

    VantorProcessor& processorRef;
    juce::Component content;
    qd::TopBarNx topBar;
    qd::PanelViewNx panelView;
    qd::ExtViewNx extView;
    qd::LowerBarNx lowerBar;
    qd::manual::ManualHost manualHost; // after the views: an open manual goes before them
    int naturalWidth = 0;
    int naturalHeight = 0;
    // Exists while the pointer is over the window: JUCE's tooltip window polls the pointer about
    // ten times a second for as long as it lives.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    qd::WindowLimits windowLimits; // last: it listens to the editor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditor)
};

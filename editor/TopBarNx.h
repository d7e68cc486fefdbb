#pragma once

#include "BarLookAndFeelNx.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VantorProcessor;

namespace qd
{
// The strip across the top of the editor: logo, preset browser, SAVE, RANDOM, the page tabs and
// MANUAL.
class TopBarNx : public juce::Component
{
public:
    explicit TopBarNx (VantorProcessor& processor);
    ~TopBarNx() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Selects page 0 (SYNTH) or 1 (SETTINGS) and tells the editor.
    void setTab (int newTab);
    int getTab() const noexcept { return tab; }

    // Shows the current preset's name, with its category while the sound is that entry unchanged.
    void refreshPresetName();

    std::function<void()> onManual;
    std::function<void (int)> onTabChanged;

    // Ids of the preset menu's fixed entries. Preset i has id i + 1; presets that would take the
    // fixed ids or lie beyond them move up past them, so every entry keeps an id of its own.
    static constexpr int kInitItem = 10000;
    static constexpr int kShowFolderItem = 10001;
    static int presetItemId (int index) noexcept;
    // The list index an item id stands for, or -1 for the fixed entries and a dismissed menu.
    static int presetIndexOfItem (int itemId) noexcept;

    // The preset menu as it would be shown now.
    juce::PopupMenu buildPresetMenu() const;

    // The open save dialog, if any (for the editor's snapshot hook and the tests).
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.getComponent(); }

private:
    // Closes the save dialog as cancelled once the bar no longer shows: a host may hide the editor's
    // window, or take it off the desktop, and keep the editor.
    class ShownWatch
        : private juce::ComponentMovementWatcher
        , private juce::Timer
    {
    public:
        explicit ShownWatch (TopBarNx& bar);
        void dialogOpened();
        void dialogClosed();

    private:
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override;
        void componentVisibilityChanged() override;
        void timerCallback() override;
        void check();

        TopBarNx& bar;
    };

    // Whether the bar is on screen: JUCE's showing, and its native window and those around it mapped
    // (a host hides its own window, which JUCE is not told of).
    bool isOnScreen() const;
    void cancelSaveDialog();

    void stepPreset (int step);
    void showPresetMenu();
    void presetMenuChosen (int result);
    void save();
    // The Save button's action, with the name as typed.
    void saveDialogFinished (const juce::String& name);
    void tellSaveFailed (const juce::String& name);

    VantorProcessor& processor;
    BarLookAndFeelNx lnf;
    int tab = 0;

    juce::TextButton prevButton{ "<" };
    juce::TextButton nextButton{ ">" };
    juce::TextButton saveButton{ "SAVE" };
    juce::TextButton randomButton{ "RANDOM" };
    juce::TextButton presetButton;
    juce::TextButton synthButton{ "SYNTH" };
    juce::TextButton settingsButton{ "SETTINGS" };
    juce::TextButton manualButton{ "MANUAL" };

    juce::Component::SafePointer<juce::AlertWindow> saveDialog;
    ShownWatch shownWatch{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarNx)
};
} // namespace qd

/*
 * Checks the manual that the editor lays over its own window, and the pictures the editor writes
 * when environment variables ask for them. Editor builds the real editor from a processor, and the
 * tests drive it through toggleManual, the callbacks of the bar and real pointer clicks, then read
 * the manual host's view, which is null while the manual is closed. Whatever arrives through the
 * message loop, such as a click or a delayed picture, has to be pumped for before it is checked.
 * Colours sampled from snapshots tell whether the manual or the panel was drawn.
 */
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include "../support/MessagePump.h"
#include "../support/XEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using vantor::test::pumpMessagesUntil;

struct Editor
{
    // Members are initialised in the order they are declared: owner is made from processor and
    // editor refers into owner, so this order must stay.
    VantorProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> owner{ processor.createEditor() };
    VantorEditor& editor = dynamic_cast<VantorEditor&> (*owner);
    explicit Editor (VantorProcessor& p)
        : processor (p)
    {
    }

    // Puts the editor on the screen and lets it settle; false when it never showed.
    bool show()
    {
        editor.addToDesktop (0);
        editor.setVisible (true);
        const bool shown = pumpMessagesUntil ([this] { return editor.isShowing(); });
        vantor::test::paintedOnScreen (editor);
        return shown;
    }
};

juce::TextButton* buttonWithText (juce::Component& view, const juce::String& text)
{
    // Looks at direct children only and needs the exact text; the first match wins. Callers have
    // to check for null.
    for (auto* child : view.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

const juce::Colour sidebar (0xff1d1f24);

// Allows 3 steps per channel and ignores alpha. Against the sidebar's red of 0x1d, which is 29,
// anything from 26 to 32 passes.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 &&
           std::abs (a.getBlue() - b.getBlue()) <= 3;
}

// The environment belongs to the whole process. Clearing at both ends keeps out values set by the
// caller's shell and leaves none for later tests, even when a failed ASSERT returns early.
struct HookVariables
{
    HookVariables() { clear(); }
    ~HookVariables() { clear(); }
    static void clear()
    {
        for (auto* name : { "Vantor_SNAPSHOT", "Vantor_MANUAL", "Vantor_PRESET", "Vantor_TAB", "Vantor_PANEL",
                            "Vantor_KEYS" })
            unsetenv (name);
    }
};
} // namespace

TEST (EditorManual, ToggleCoversTheWholeWindowAndClosesAtOnce)
{
    VantorProcessor processor;
    Editor w (processor);
    auto& e = w.editor;
    auto& host = e.getManualHost();

    e.toggleManual();
    ASSERT_NE (host.view, nullptr);
    EXPECT_EQ (host.view->getParentComponent(), &e);
    // JUCE paints children in index order, so the higher index lies in front.
    EXPECT_GT (e.getIndexOfChildComponent (host.view.get()), e.getIndexOfChildComponent (&e.getContent()))
        << "above the panel and the bars";
    EXPECT_EQ (host.view->getBounds(), e.getLocalBounds());

    // The manual is not scaled with the content: it follows the window at full size.
    e.setSize (1527, 1068);
    EXPECT_EQ (host.view->getBounds(), juce::Rectangle<int> (0, 0, 1527, 1068));
    const auto shot = e.createComponentSnapshot (e.getLocalBounds());
    // This row exists only after the resize above: the editor opens 768 high, so y = 900 would
    // fall outside it.
    EXPECT_TRUE (near (shot.getPixelAt (10, 900), sidebar));

    std::vector<bool> changes;
    // Set after the manual was opened, so the list records the closing alone: a single false.
    host.onChanged = [&] (bool open) { changes.push_back (open); };
    e.toggleManual();
    // Checked with no pumping in between, so the toggle has to remove the view before it returns.
    EXPECT_EQ (host.view, nullptr);
    EXPECT_EQ (changes, std::vector<bool>{ false });
    // The same pixel without the manual. It shows that the earlier match came from the manual and
    // not from the panel behind it.
    EXPECT_FALSE (near (e.createComponentSnapshot (e.getLocalBounds()).getPixelAt (10, 900), sidebar));
}

TEST (ScreenEditorManual, ItsOwnCloseButtonThenToggleOpensAFreshView)
{
    // Fails rather than skips, so a run without a display can't pass unnoticed.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "GUI tests run under Xvfb";
    VantorProcessor processor;
    Editor w (processor);
    auto& e = w.editor;
    ASSERT_TRUE (w.show());

    e.toggleManual();
    auto& host = e.getManualHost();
    ASSERT_NE (host.view, nullptr);
    // A SafePointer turns null when its component is deleted, which tells a destroyed view from
    // one merely hidden or detached.
    juce::Component::SafePointer<juce::Component> first (host.view.get());
    auto* close = buttonWithText (*host.view, juce::String::charToString (0xd7));
    ASSERT_NE (close, nullptr);
    // xdotool moves the pointer in screen coordinates, so the button's centre is converted first.
    const auto p = close->localPointToGlobal (close->getLocalBounds().getCentre());
    ASSERT_EQ (
        vantor::test::runXdotool ("mousemove " + juce::String (p.x) + " " + juce::String (p.y) + " click 1"),
        0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return host.view == nullptr; }));
    EXPECT_EQ (first, nullptr);

    e.toggleManual();
    ASSERT_NE (host.view, nullptr);
    EXPECT_EQ (host.view->getBounds(), e.getLocalBounds());
    e.removeFromDesktop();
}

// Three editors at once, so the four seconds are waited once: the panel, the manual at a window
// size other than the natural one, and one closed before its picture is due.
TEST (EditorSnapshot, WritesThePanelOrTheManualAtTwiceTheNaturalWidth)
{
    HookVariables variables;
    const auto dir = juce::File::createTempFile ("editor-snapshots");
    ASSERT_TRUE (dir.createDirectory());
    const auto panelShot = dir.getChildFile ("panel.png"), manualShot = dir.getChildFile ("manual.png"),
               earlyShot = dir.getChildFile ("early.png");
    // Gives the early editor's target known contents, so that any write to it shows at the end.
    ASSERT_TRUE (earlyShot.replaceWithText ("kept"));

    VantorProcessor p1, p2, p3, p4;
    setenv ("Vantor_SNAPSHOT", panelShot.getFullPathName().toRawUTF8(), 1);
    setenv ("Vantor_PANEL", "9", 1);
    setenv ("Vantor_PRESET", "17", 1);
    Editor panel (p1);
    // Each editor has to pick up its variables before this call; without it the next editor would
    // inherit the panel and preset values.
    HookVariables::clear();

    setenv ("Vantor_SNAPSHOT", dir.getChildFile ("hidden.png").getFullPathName().toRawUTF8(), 1);
    setenv ("Vantor_TAB", "2", 1);
    Editor hidden (p4);
    HookVariables::clear();

    setenv ("Vantor_SNAPSHOT", manualShot.getFullPathName().toRawUTF8(), 1);
    setenv ("Vantor_MANUAL", "1", 1);
    Editor manual (p2);
    // On the natural ratio but smaller: 900 * 1068 / 1527 is about 629. The picture must still
    // come out 2 * 1527 = 3054 wide, whatever the window's size.
    manual.editor.setSize (900, 629);
    HookVariables::clear();

    setenv ("Vantor_SNAPSHOT", earlyShot.getFullPathName().toRawUTF8(), 1);
    auto early = std::make_unique<Editor> (p3);
    HookVariables::clear();
    // Due after every picture asked for above, the early one's included.
    bool allDue = false;
    juce::Timer::callAfterDelay (4000 + 1, [&allDue] { allDue = true; });

    ASSERT_TRUE (pumpMessagesUntil ([&] { return manual.editor.getManualHost().view != nullptr; }));
    EXPECT_GE (p1.parameters.getRawParameterValue ("panel")->load(), 3.0f) << "9 selects the last colour";
    EXPECT_EQ (p1.getCurrentProgram(), 17);
    EXPECT_FALSE (hidden.editor.getPanelView().isVisible()) << "page 2 shows neither the panel";
    EXPECT_FALSE (hidden.editor.getSettingsPage().isVisible()) << "nor the settings page";
    EXPECT_TRUE (panel.editor.getPanelView().isVisible());
    // Closed while its picture is still pending. The wait below runs past the due time, so a late
    // write would replace the text.
    early.reset();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return allDue; }));
    ASSERT_TRUE (panelShot.existsAsFile() && manualShot.existsAsFile());

    const auto panelImage = juce::ImageFileFormat::loadFrom (panelShot);
    EXPECT_EQ (panelImage.getWidth(), 2 * panel.editor.getNaturalWidth());
    EXPECT_EQ (panelImage.getHeight(), 2 * panel.editor.getNaturalHeight());

    const auto manualImage = juce::ImageFileFormat::loadFrom (manualShot);
    EXPECT_EQ (manualImage.getWidth(), 2 * manual.editor.getNaturalWidth());
    EXPECT_TRUE (near (manualImage.getPixelAt (20, manualImage.getHeight() / 2), sidebar));

    EXPECT_EQ (earlyShot.loadFileAsString(), "kept");
    dir.deleteRecursively();
}

TEST (ScreenEditorManual, TheTopBarsManualButtonOpensItAndASecondPressClosesIt)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "GUI tests run under Xvfb";
    VantorProcessor processor;
    Editor w (processor);
    auto& e = w.editor;
    ASSERT_TRUE (w.show());

    auto* manual = buttonWithText (e.getTopBar(), "MANUAL");
    ASSERT_NE (manual, nullptr);
    const auto p = manual->localPointToGlobal (manual->getLocalBounds().getCentre());
    ASSERT_EQ (
        vantor::test::runXdotool ("mousemove " + juce::String (p.x) + " " + juce::String (p.y) + " click 1"),
        0);
    auto& host = e.getManualHost();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return host.view != nullptr; }));
    EXPECT_EQ (host.view->getBounds(), e.getLocalBounds());

    // The manual covers the bar, so the second press comes the way the bar would send it.
    ASSERT_TRUE (e.getTopBar().onManual != nullptr);
    // Called directly on this thread, so the view must be gone on return, unlike after the click
    // above, which had to be waited for.
    e.getTopBar().onManual();
    EXPECT_EQ (host.view, nullptr);
    e.removeFromDesktop();
}

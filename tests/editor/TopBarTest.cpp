/*
 * Drives the top bar as a user would, with clicks and keys on a shown window, then checks the
 * processor, the engine, the preset files and the bar's captions. Input takes effect through the
 * message loop, so the tests pump until the expected state appears and run posted calls before
 * checking that something did not happen. The user preset folder, the desktop and the modal stack
 * are shared between tests, hence the clean-up around them. Lifetime tests build their own bar so
 * that they can hide or destroy it with a dialog or menu open. The look tests draw text into
 * images and compare pixels.
 */
#include "BarsTestSupport.h"
#include "TopBarNx.h"
#include "UiFont.h"

#include <cmath>
#include <set>

namespace
{
// Before JUCE opens the display: the windows these tests show need the window-manager atoms.
const bool windowManagerAtoms = vantor::test::createWindowManagerAtoms();

using namespace vantor::bars;
using vantor::test::ProcessorFixture;

// Looks through the direct children only and returns the first text button with exactly this
// caption, or null. Callers that use the result at once depend on the caption staying as it is.
juce::TextButton* buttonWithText (juce::Component& bar, const juce::String& text)
{
    for (auto* child : bar.getChildren())
    {
        auto* b = dynamic_cast<juce::TextButton*> (child);
        if (b != nullptr && b->getButtonText() == text)
            return b;
    }
    return nullptr;
}

// Declared early because a test uses it before its definition further down; unnamed namespaces in
// one source file are the same namespace.
bool samePictures (const juce::Image& a, const juce::Image& b);

// Found by position because its caption changes with the preset. Adding a child before it in the
// bar shifts the index; the cast gives null if child 4 is missing or is no text button.
juce::TextButton* presetButtonOf (juce::Component& bar)
{
    return dynamic_cast<juce::TextButton*> (bar.getChildComponent (4));
}

// The processor comes from a base class, so it exists before the bar is built on it and outlives
// the bar when the fixture is torn down.
struct ScreenTopBar
    : ::testing::Test
    , ProcessorFixture
{
    ScreenTopBar()
    {
        // The processor was built before this body runs, so emptying the folder on disk is not
        // enough: the rescan makes its list follow.
        clearUserPresets();
        processor.rescanUserPresets();
        // The fixture makes this connection by hand, so that loading a preset from a test also
        // renews the caption on the bar.
        processor.onPresetChanged = [this] { bar.refreshPresetName(); };
        bar.setSize (1527, 46);
    }

    ~ScreenTopBar() override
    {
        // The callback captures the fixture and uses the bar, which is destroyed before the
        // processor. Unhooking it first keeps a late preset change from reaching a dead bar.
        processor.onPresetChanged = nullptr;
        dismissAlerts();
        clearUserPresets();
    }

    int presetCount() const { return (int) processor.presets()->size(); }

    // The engine plays what the list entry holds once the blocks have run.
    void expectEngineFollows (int index)
    {
        // The expected values come from the entry's own JSON, not from the processor's parameters,
        // so the whole way from list to engine is checked.
        const auto state = parsePreset ((*processor.presets())[(size_t) index].json);
        for (int i = 0; i < 40; ++i)
            render (512);
        for (int i = 0; i < kNumPanelParams; ++i)
        {
            // Only stepped parameters are compared, and exactly; the others are passed over.
            if (kPanelParams[i].steps > 0)
            {
                EXPECT_EQ (engine().controls.params[i], state.panel[i]) << kPanelParams[i].id;
            }
        }
    }

    // Opens the save dialog with SAVE, types a name into it and presses its Save button.
    void saveThroughDialog (const juce::String& name)
    {
        clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
        // The dialog appears through the message loop, so its parts have no place on screen to
        // click until it is showing. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE (pumpUntil (
            [this] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
        auto* dialog = bar.getSaveDialog();
        // Typed as a person types: select what the box holds, then the new name over it.
        auto* box = dialog->getTextEditor ("name");
        clickAt (centreOnScreen (*box));
        xdo ("key ctrl+a");
        // Typing an empty name would leave the selected text in the box, so it is deleted with a
        // key instead. Other names are put between single quotes and so must not contain one.
        if (name.isEmpty())
            xdo ("key BackSpace");
        else
            xdo ("type --delay 5 '" + name + "'");
        // Read before Save is pressed, because the box goes away with its dialog.
        EXPECT_EQ (box->getText(), name);
        auto* saveButton = buttonWithText (*dialog, "Save");
        ASSERT_NE (saveButton, nullptr);
        clickAt (centreOnScreen (*saveButton));
        ASSERT_TRUE (pumpUntil ([this] { return bar.getSaveDialog() == nullptr; }));
        // The dialog's result has been dealt with before it went; what that posted runs too.
        ASSERT_TRUE (vantor::test::runPostedCalls());
    }

    // Gives the first alert among the windows other than the bar's, or null. The save dialog is an
    // AlertWindow too, so the answer means "an error is shown" only once that dialog has closed.
    juce::AlertWindow* openAlert() const
    {
        for (auto* c : otherWindows (&bar))
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (c))
                return alert;
        return nullptr;
    }

    qd::TopBarNx bar{ processor };
};

TEST_F (ScreenTopBar, StepperWrapsAtBothEndsAndTheSoundFollows)
{
    ShownView shown (bar);
    const int n = presetCount();
    // With more than two presets the last one, 0 and 1 are three different entries, so the steps
    // below cannot be mistaken for each other.
    ASSERT_GT (n, 2);

    // Starting at 0 makes the first step back wrap round to n - 1.
    processor.loadPreset (0);
    clickAt (centreOnScreen (*buttonWithText (bar, "<")));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == n - 1; }));
    expectEngineFollows (n - 1);
    const auto& last = (*processor.presets())[(size_t) n - 1];
    // The caption is the category in capitals, three spaces and the name, as in "USER   Night
    // Lake".
    EXPECT_EQ (presetButtonOf (bar)->getButtonText(), last.category.toUpperCase() + "   " + last.name);

    // From n - 1 one step forward wraps to 0; the click after that is a plain step to 1.
    clickAt (centreOnScreen (*buttonWithText (bar, ">")));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == 0; }));
    expectEngineFollows (0);

    clickAt (centreOnScreen (*buttonWithText (bar, ">")));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == 1; }));
    expectEngineFollows (1);
}

TEST_F (ScreenTopBar, SaveWritesAUserPresetThatTheMenuThenLists)
{
    ShownView shown (bar);
    // A tempo to recognise the preset by when it is loaded back at the end.
    processor.setParameterById ("kb_bpm", 77.0f);
    // The blanks around the name are trimmed before it becomes the preset's name and the file's.
    saveThroughDialog ("  Night Lake  ");

    const auto file = VantorProcessor::userPresetFolder().getChildFile ("Night Lake.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor.getPresetName(), "Night Lake");
    EXPECT_EQ (presetButtonOf (bar)->getButtonText(), "USER   Night Lake");
    EXPECT_EQ (openAlert(), nullptr);

    // The menu's last category is the user's, holding the new preset ticked.
    const auto menu = bar.buildPresetMenu();
    juce::String lastCategory;
    const juce::PopupMenu* userMenu = nullptr;
    // Without the recursive flag the iterator stays on the top level, where an item with a submenu
    // is a category. The last one seen wins, and its pointer stays good as long as menu lives.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr)
        {
            lastCategory = it.getItem().text;
            userMenu = it.getItem().subMenu.get();
        }
    ASSERT_EQ (lastCategory, "User");
    juce::PopupMenu::MenuItemIterator items (*userMenu);
    // The fixture emptied the folder, so the new preset is the category's first entry.
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Night Lake");
    EXPECT_TRUE (items.getItem().isTicked);
    // Item ids start at 1 because JUCE keeps 0 for a menu closed without a choice; index 0 has id
    // 1.
    EXPECT_EQ (items.getItem().itemID, processor.getCurrentProgram() + 1);

    // Loading it back brings the tempo it was saved with.
    processor.loadPreset (0);
    // Makes sure that preset 0 has another tempo, or the check after loading back would prove
    // nothing.
    EXPECT_NE (processor.getSetting ("kb_bpm"), 77.0f);
    processor.loadPreset (items.getItem().itemID - 1);
    EXPECT_EQ (processor.getSetting ("kb_bpm"), 77.0f);
}

// A save that fails is told (the bar would otherwise show the name as saved); a blank name saves
// nothing and says nothing.
TEST_F (ScreenTopBar, AFailedSaveIsToldABlankNameIsNot)
{
    ShownView shown (bar);
    const auto folder = VantorProcessor::userPresetFolder();
    // A folder already standing under the file's name makes the write fail.
    ASSERT_TRUE (folder.getChildFile ("Blocked.json").createDirectory().wasOk());
    // Folders are counted as well as files, at any depth, so a temporary file left by the failed
    // save would change the number.
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                               juce::File::FollowSymlinks::no);
    const int program = processor.getCurrentProgram();
    const auto name = processor.getPresetName();

    struct Case
    {
        const char* typed;
        bool told;
    };
    for (const auto& c : { Case{ "Blocked", true }, Case{ "   ", false }, Case{ "", false } })
    {
        SCOPED_TRACE (c.typed);
        saveThroughDialog (c.typed);
        if (c.told)
        {
            // The alert comes up only after the save dialog has gone, so it needs a wait of its
            // own.
            ASSERT_TRUE (pumpUntil ([this] { return openAlert() != nullptr; }));
            EXPECT_TRUE (openAlert()->getName().contains ("not saved")) << openAlert()->getName();
            EXPECT_TRUE (openAlert()->getDescription().contains ("disk is full"))
                << openAlert()->getDescription();
            EXPECT_TRUE (openAlert()->getDescription().contains ("cannot be written"))
                << openAlert()->getDescription();
            EXPECT_NE (buttonWithText (*openAlert(), "OK"), nullptr);
            // Closed here so that the next round, which expects no alert, does not find this one.
            dismissAlerts();
        }
        else
        {
            EXPECT_EQ (openAlert(), nullptr);
        }

        const auto after = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                  juce::File::FollowSymlinks::no);
        EXPECT_EQ (after.size(), before.size());
        // Neither a failed save nor a blank name may move the current program or rename the
        // preset.
        EXPECT_EQ (processor.getCurrentProgram(), program);
        EXPECT_EQ (processor.getPresetName(), name);
    }
}

// The name box has the keys as soon as the dialog opens, its text selected: what is typed
// replaces the name and Return saves under it, leaving the preset it came from alone.
TEST_F (ScreenTopBar, TypingInTheSaveDialogReplacesTheNameAndReturnSavesIt)
{
    ShownView shown (bar);
    ASSERT_TRUE (processor.saveUserPreset ("Old Shore"));
    const auto folder = VantorProcessor::userPresetFolder();
    const auto old = folder.getChildFile ("Old Shore.json").loadFileAsString();
    // The sound now differs from what "Old Shore" holds, so a save that went to the old file by
    // mistake would change its text.
    processor.setPanelParameter (Param::master, 0.33f);

    clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
    ASSERT_TRUE (
        pumpUntil ([this] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
    auto* box = bar.getSaveDialog()->getTextEditor ("name");
    // False asks whether the box itself has the focus, not one of its children.
    EXPECT_TRUE (pumpUntil ([box] { return box->hasKeyboardFocus (false); }));
    EXPECT_EQ (box->getHighlightedText(), "Old Shore");

    // Typed without clicking into the box first, so the keys arrive only if the dialog gave it the
    // focus.
    xdo ("type --delay 5 'New Tide'");
    EXPECT_EQ (box->getText(), "New Tide");
    xdo ("key Return");
    ASSERT_TRUE (pumpUntil ([this] { return bar.getSaveDialog() == nullptr; }));
    ASSERT_TRUE (vantor::test::runPostedCalls());

    EXPECT_TRUE (folder.getChildFile ("New Tide.json").existsAsFile());
    EXPECT_EQ (folder.getChildFile ("Old Shore.json").loadFileAsString(), old);
    EXPECT_EQ (processor.getPresetName(), "New Tide");
    EXPECT_EQ (openAlert(), nullptr);

    // The box takes no more than a name's worth of characters.
    clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
    ASSERT_TRUE (
        pumpUntil ([this] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
    // The second dialog has a new box; the pointer from the first one died with it.
    box = bar.getSaveDialog()->getTextEditor ("name");
    ASSERT_TRUE (pumpUntil ([box] { return box->hasKeyboardFocus (false); }));
    // The proposed name is selected, so the 5000 characters replace it and the limit alone decides
    // what stays.
    box->insertTextAtCaret (juce::String::repeatedString ("x", 5000));
    EXPECT_EQ (box->getText().length(), kMaxTypedPresetNameLength);
    xdo ("key Escape");
    ASSERT_TRUE (pumpUntil ([this] { return bar.getSaveDialog() == nullptr; }));
}

TEST_F (ScreenTopBar, RandomChangesThePatchAndTheName)
{
    ShownView shown (bar);
    processor.loadPreset (3);
    float before[kNumPanelParams];
    // A copy of the raw values to count the differences against after the click.
    for (int i = 0; i < kNumPanelParams; ++i)
        before[i] = processor.rawValues[i]->load();

    clickAt (centreOnScreen (*buttonWithText (bar, "RANDOM")));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getPresetName() == "Random"; }));
    // A random patch has no category, so the caption is the bare name without the prefix.
    EXPECT_EQ (presetButtonOf (bar)->getButtonText(), "Random");
    int changed = 0;
    for (int i = 0; i < kNumPanelParams; ++i)
        changed += processor.rawValues[i]->load() != before[i] ? 1 : 0;
    // A random value may happen to equal the old one, so a minimum number of changes is asked for
    // and not a change in each parameter.
    EXPECT_GT (changed, 10);
}

TEST_F (ScreenTopBar, PickingAPresetFromTheMenuWithTheMouseLoadsIt)
{
    ShownView shown (bar);
    processor.loadPreset (0);
    const auto list = processor.presets();
    // The second category's second entry.
    juce::StringArray categories;
    // Categories are gathered in the order they first appear, which is the menu's order too, so
    // index 1 here is the menu's second category.
    for (auto& e : *list)
        categories.addIfNotAlreadyThere (e.category);
    ASSERT_GT (categories.size(), 1);
    int target = -1, seen = 0;
    // The counter moves only on entries of that category, because && stops before it otherwise.
    // The first match compares 0 with 1 and fails, the second compares 1 with 1 and sets target;
    // with fewer than two matches it stays -1.
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].category == categories[1] && seen++ == 1)
            target = (int) i;
    ASSERT_GE (target, 0);

    // The category and the entry are counted from 0. The wrapper is needed because a fatal failure
    // inside the helper would otherwise end only the helper and let the test go on.
    ASSERT_NO_FATAL_FAILURE (choosePresetFromMenu (
        *presetButtonOf (bar), 1, 1,
        [] (juce::Component& menu)
        {
            // The menu draws with the bar's look, not the default one.
            EXPECT_NE (dynamic_cast<qd::BarLookAndFeelNx*> (&menu.getLookAndFeel()), nullptr);
        }));

    ASSERT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == target; }));
    EXPECT_EQ (processor.getPresetName(), (*list)[(size_t) target].name);
    expectEngineFollows (target);
}

TEST_F (ScreenTopBar, AnEntryChosenAfterTheListChangedUnderTheOpenMenuIsTheOneShown)
{
    ShownView shown (bar);
    ASSERT_TRUE (processor.saveUserPreset ("Bravo"));
    // Moves away from "Bravo", so that its name coming back can only be the work of the menu
    // choice.
    processor.loadPreset (0);
    juce::StringArray categories;
    for (auto& e : *processor.presets())
        categories.addIfNotAlreadyThere (e.category);
    ASSERT_EQ (categories[categories.size() - 1], "User");

    // "Alpha" arrives while the menu is open and takes the place "Bravo" had in it.
    ASSERT_NO_FATAL_FAILURE (choosePresetFromMenu (*presetButtonOf (bar), categories.size() - 1, 0,
                                                   [this] (juce::Component&)
                                                   {
                                                       // Runs while the menu is still open. If "Bravo" was
                                                       // at index 29 its entry had id 30; after this save
                                                       // index 29 holds "Alpha", so turning the id into an
                                                       // index in the new list would load the wrong preset.
                                                       ASSERT_TRUE (processor.saveUserPreset ("Alpha"));
                                                       processor.loadPreset (0);
                                                   }));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getPresetName() == "Bravo"; }));
    // The current program must point to "Bravo" in the new list as well, not just carry its name.
    EXPECT_EQ ((*processor.presets())[(size_t) processor.getCurrentProgram()].name, "Bravo");
}

TEST_F (ScreenTopBar, MenuFixedEntriesAndCategoriesInFirstSeenOrder)
{
    processor.loadPreset (2);
    const auto menu = bar.buildPresetMenu();
    juce::StringArray expected;
    // Presets without a category are gathered under "Other".
    for (auto& e : *processor.presets())
        expected.addIfNotAlreadyThere (e.category.isEmpty() ? juce::String ("Other") : e.category);

    juce::StringArray cats;
    juce::Array<int> fixed;
    int ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            cats.add (item.text);
            // Goes through one category's entries and notes the ticked one; preset 2 was loaded,
            // so id 3 is expected.
            for (juce::PopupMenu::MenuItemIterator s (*item.subMenu); s.next();)
                if (s.getItem().isTicked)
                    ticked = s.getItem().itemID;
        }
        else if (!item.isSeparator)
            fixed.add (item.itemID);
    }
    EXPECT_EQ (cats, expected);
    EXPECT_EQ (ticked, 3);
    // Separators are left out above, which leaves the two fixed entries in the order they stand in
    // the menu.
    EXPECT_EQ (fixed, (juce::Array<int>{ qd::TopBarNx::kInitItem, qd::TopBarNx::kShowFolderItem }));
}

TEST_F (ScreenTopBar, TabsSelectOnePageAndTellTheEditor)
{
    ShownView shown (bar);
    juce::Array<int> told;
    bar.onTabChanged = [&] (int t) { told.add (t); };

    clickAt (centreOnScreen (*buttonWithText (bar, "SETTINGS")));
    ASSERT_TRUE (pumpUntil ([&] { return told.size() == 1; }));
    EXPECT_EQ (told[0], 1);
    EXPECT_TRUE (buttonWithText (bar, "SETTINGS")->getToggleState());
    EXPECT_FALSE (buttonWithText (bar, "SYNTH")->getToggleState());

    clickAt (centreOnScreen (*buttonWithText (bar, "SYNTH")));
    ASSERT_TRUE (pumpUntil ([&] { return told.size() == 2; }));
    EXPECT_EQ (told[1], 0);
    EXPECT_TRUE (buttonWithText (bar, "SYNTH")->getToggleState());

    // No button belongs to tab 5, so both go dark, yet the callback still gets the number.
    bar.setTab (5);
    EXPECT_FALSE (buttonWithText (bar, "SYNTH")->getToggleState());
    EXPECT_FALSE (buttonWithText (bar, "SETTINGS")->getToggleState());
    EXPECT_EQ (told.getLast(), 5);

    // MANUAL with nothing connected does nothing; connected, it calls.
    clickAt (centreOnScreen (*buttonWithText (bar, "MANUAL")));
    int manual = 0;
    bar.onManual = [&] { ++manual; };
    clickAt (centreOnScreen (*buttonWithText (bar, "MANUAL")));
    EXPECT_TRUE (pumpUntil ([&] { return manual == 1; }));
}

// A host may close the editor while the save dialog is open.
TEST (ScreenTopBarLifetime, TheDialogOutlivesTheBarWithoutReachingIt)
{
    clearUserPresets();
    VantorProcessor processor;
    auto bar = std::make_unique<qd::TopBarNx> (processor);
    bar->setSize (1527, 46);
    // Turns null by itself when the dialog is deleted, so the test can watch for that without
    // touching a dead object.
    juce::Component::SafePointer<juce::AlertWindow> dialog;
    {
        ShownView shown (*bar);
        clickAt (centreOnScreen (*buttonWithText (*bar, "SAVE")));
        ASSERT_TRUE (pumpUntil ([&] { return bar->getSaveDialog() != nullptr; }));
        dialog = bar->getSaveDialog();
        dialog->getTextEditor ("name")->setText ("Orphan");
        // Taken off the desktop with the dialog still open, and destroyed just below, as when a
        // host closes the editor.
        bar->removeFromDesktop();
    }
    bar.reset();
    // The dialog has gone, so its result (dealt with before it goes) has been.
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_FALSE (VantorProcessor::userPresetFolder().getChildFile ("Orphan.json").exists());
    // Neither the dialog nor an alert about a failed save may be left on the desktop.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
}

// A host may hide its window and keep the editor, or take the editor off the desktop: an open save
// dialog goes with it, cancelled, and once the window is back nothing modal holds the bar.
TEST (ScreenTopBarLifetime, TheDialogClosesCancelledWhenTheBarStopsShowing)
{
    clearUserPresets();
    VantorProcessor processor;
    juce::Component window; // the host's window around the bar
    window.setSize (1527, 46);
    qd::TopBarNx bar (processor);
    bar.setSize (1527, 46);
    window.addAndMakeVisible (bar);
    ShownView shown (window);

    // Read afresh at each use: a window put back on the desktop gets a new peer, and with it a new
    // native handle.
    const auto windowId = [&window]
    { return juce::String ((juce::pointer_sized_uint) window.getPeer()->getNativeHandle()); };
    struct Case
    {
        const char* how;
        std::function<void()> hide, show;
    };
    const Case cases[] = {
        { "the window hidden", [&] { window.setVisible (false); }, [&] { window.setVisible (true); } },
        { "the window taken off the desktop", [&] { window.removeFromDesktop(); },
          [&]
          {
              // Creates a new native window, since the old one went when the window was taken off
              // the desktop.
              window.addToDesktop (0);
              window.setVisible (true);
          } },
        // What JUCE is not told of: the host unmaps its own window.
        { "the native window unmapped by its host", [&] { xdo ("windowunmap --sync " + windowId()); },
          [&] { xdo ("windowmap --sync " + windowId()); } },
    };
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        // The previous round ended on tab 1. Going back to 0 makes the closing click on SETTINGS a
        // real change again.
        bar.setTab (0);
        clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
        ASSERT_TRUE (
            pumpUntil ([&] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
        juce::Component::SafePointer<juce::AlertWindow> dialog (bar.getSaveDialog());
        dialog->getTextEditor ("name")->setText ("Hidden");

        c.hide();
        // The modal count has to reach zero as well, because a modal component left behind would
        // block clicks on the bar.
        ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr && modal.getNumModalComponents() == 0; }));
        ASSERT_TRUE (vantor::test::runPostedCalls());
        EXPECT_FALSE (VantorProcessor::userPresetFolder().getChildFile ("Hidden.json").exists());

        c.show();
        ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }));
        vantor::test::paintedOnScreen (window);
        ASSERT_TRUE (vantor::test::runPostedCalls());
        // Showing the window again must not bring the cancelled dialog back.
        EXPECT_EQ (bar.getSaveDialog(), nullptr);
        // A click reaches the bar again.
        clickAt (centreOnScreen (*buttonWithText (bar, "SETTINGS")));
        EXPECT_TRUE (pumpUntil ([&] { return bar.getTab() == 1; }));
    }
}

// ... or while the preset menu is open: a choice made after the bar has gone goes nowhere.
TEST (ScreenTopBarLifetime, TheMenuOutlivesTheBarWithoutReachingIt)
{
    clearUserPresets();
    VantorProcessor processor;
    // A marker: a menu choice that still reached the processor would replace this name.
    processor.setPresetName ("Kept");
    juce::Component window;
    window.setSize (1527, 46);
    // The bar sits in a window of its own making here, so it can be destroyed while the window
    // around it stays on screen.
    auto bar = std::make_unique<qd::TopBarNx> (processor);
    bar->setSize (1527, 46);
    window.addAndMakeVisible (*bar);
    ShownView shown (window);

    clickAt (centreOnScreen (*presetButtonOf (*bar)));
    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_TRUE (pumpUntil ([&] { return modal.getNumModalComponents() > 0; }));
    // Index 0 is the front-most modal component, here the menu just opened.
    juce::Component::SafePointer<juce::Component> menu (modal.getModalComponent (0));
    ASSERT_TRUE (menu != nullptr && menu->isOnDesktop());

    bar.reset();
    // The menu has to survive the bar, or the choice made next would test nothing.
    ASSERT_NE (menu.getComponent(), nullptr);
    // Ends the menu with the id of a fixed entry, as if that entry had been picked; the result is
    // delivered later through the message loop.
    menu->exitModalState (qd::TopBarNx::kInitItem);
    ASSERT_TRUE (pumpUntil ([&] { return menu == nullptr && modal.getNumModalComponents() == 0; }));
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_EQ (processor.getPresetName(), "Kept");
}

// The dialog proposes the whole name a preset has, however long, in any script: Return saves it
// under that name, into its own file. Only what is typed is limited.
TEST_F (ScreenTopBar, TheSaveDialogProposesTheWholeNameAndLimitsOnlyWhatIsTyped)
{
    ShownView shown (bar);
    // The lengths are 99, 100, 65, 52 and 1000 characters. The first two share their first 90
    // characters, so file names cut short would collide. The fourth is short in characters but
    // takes 51 * 4 + 1 = 205 bytes of UTF-8. The last is longer than common file systems allow a
    // file name to be.
    const juce::String cases[] = {
        juce::String::repeatedString ("Slow drone over the lake ", 4).trimEnd(),
        juce::String::repeatedString ("Slow drone over the lake ", 4).substring (0, 90) + "other bank",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe5\xa4\x9c"), 65),
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8c\x8a"), 51) + "A",
        juce::String::repeatedString ("Drone ", 166) + "1234",
    };
    for (const auto& name : cases)
    {
        SCOPED_TRACE (name.toStdString());
        processor.setPresetName (name);
        clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
        ASSERT_TRUE (pumpUntil (
            [this] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
        // Return goes to whatever holds the keyboard focus, so the dialog gets time to take it.
        pumpFor (300);
        auto* box = bar.getSaveDialog()->getTextEditor ("name");
        EXPECT_EQ (box->getText(), name);
        EXPECT_EQ (box->getHighlightedText(), name);
        xdo ("key Return");
        ASSERT_TRUE (pumpUntil ([this] { return bar.getSaveDialog() == nullptr; }));
        pumpFor (100);
        EXPECT_EQ (processor.getPresetName(), name);
        const auto list = processor.presets();
        // As an unsigned number a negative program index becomes huge and fails here, before it is
        // used on the list.
        ASSERT_LT ((size_t) processor.getCurrentProgram(), list->size());
        EXPECT_EQ ((*list)[(size_t) processor.getCurrentProgram()].name, name);
    }
    // One file for each name: had two names led to the same file, the count would be below 5.
    EXPECT_EQ (
        VantorProcessor::userPresetFolder().findChildFiles (juce::File::findFiles, false, "*.json").size(),
        (int) std::size (cases));

    // Typed over the whole long name, no more than a typed name's worth stays.
    clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
    ASSERT_TRUE (
        pumpUntil ([this] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
    pumpFor (300);
    auto* box = bar.getSaveDialog()->getTextEditor ("name");
    // The selected long name is replaced by the 500 characters, of which 64 stay. The limit counts
    // characters and not bytes, as these take three bytes each.
    box->insertTextAtCaret (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\xb9\x96"), 500));
    EXPECT_EQ (box->getText(), juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\xb9\x96"), 64));
    xdo ("key Escape");
    ASSERT_TRUE (pumpUntil ([this] { return bar.getSaveDialog() == nullptr; }));
}

// A name in another script shows in the save dialog's box with its own characters: two names
// give two pictures, where missing glyphs would be the same boxes.
TEST_F (ScreenTopBar, ANameInAnotherScriptShowsInTheSaveDialog)
{
    ShownView shown (bar);
    juce::Array<juce::Image> pictures;
    // Both names end in the same " Night", so their pictures can differ only by the characters
    // before it.
    for (const char* name : { "\xe5\xa4\x9c\xe6\xb9\x96 Night", "\xe6\xb5\xb7\xe9\x9b\xbe Night" })
    {
        processor.setPresetName (juce::String (juce::CharPointer_UTF8 (name)));
        clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
        ASSERT_TRUE (pumpUntil (
            [this] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
        auto* box = bar.getSaveDialog()->getTextEditor ("name");
        ASSERT_TRUE (pumpUntil ([box] { return box->hasKeyboardFocus (false); }));
        EXPECT_EQ (box->getText(), juce::String (juce::CharPointer_UTF8 (name)));
        // The picture is an image of its own and stays valid after the dialog and its box are
        // gone.
        pictures.add (box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f));
        xdo ("key Escape");
        ASSERT_TRUE (pumpUntil ([this] { return bar.getSaveDialog() == nullptr; }));
    }
    EXPECT_FALSE (samePictures (pictures[0], pictures[1]));
}

// With more user presets than the fixed entries' ids leave room for, every entry still has an id
// of its own, and each id leads back to the entry it shows.
TEST_F (ScreenTopBar, EveryMenuEntryHasItsOwnIdWhateverTheCount)
{
    const auto folder = VantorProcessor::userPresetFolder();
    folder.createDirectory();
    // With the 29 other presets this makes 10004 entries, so ids of simply index + 1 would run up
    // to 10004.
    const int userCount = 9975;
    for (int i = 0; i < userCount; ++i)
        folder.getChildFile ("p" + juce::String (i).paddedLeft ('0', 5) + ".json")
            .replaceWithText ("{\"name\": \"P" + juce::String (i) + "\"}");
    // The files were written behind the processor's back, so it has to read the folder again to
    // list them.
    processor.rescanUserPresets();
    const auto list = processor.presets();
    ASSERT_EQ ((int) list->size(), 29 + userCount);
    // Loads the entry with the highest index, 10003, so the tick is checked at the far end of the
    // id range too.
    processor.loadPreset ((int) list->size() - 1);

    std::set<int> ids;
    int entries = 0, ticked = 0;
    const auto menu = bar.buildPresetMenu();
    // True makes the iterator go into the submenus. It then gives the category headings as well,
    // which are skipped below together with the separators.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr || item.isSeparator)
            continue;
        // Added before the fixed entries are skipped, so the set holds their two ids as well.
        ids.insert (item.itemID);
        if (item.itemID == qd::TopBarNx::kInitItem || item.itemID == qd::TopBarNx::kShowFolderItem)
            continue;
        ++entries;
        const int index = qd::TopBarNx::presetIndexOfItem (item.itemID);
        // An index of -1 becomes a huge unsigned number and fails here, before the list is read
        // with it.
        ASSERT_LT ((size_t) (unsigned) index, list->size()) << item.itemID;
        EXPECT_EQ ((*list)[(size_t) index].name, item.text) << item.itemID;
        if (item.isTicked)
            ticked = index;
    }
    EXPECT_EQ (entries, (int) list->size());
    // A set drops duplicates, so its size reaches 10004 + 2 = 10006 only if no id is used twice.
    EXPECT_EQ (ids.size(), list->size() + 2);
    EXPECT_EQ (ticked, (int) list->size() - 1);
    // Ids below the fixed ones are as they always were.
    EXPECT_EQ (qd::TopBarNx::presetItemId (0), 1);
    // Below the fixed ids the rule is index + 1, so 9998 gives 9999.
    EXPECT_EQ (qd::TopBarNx::presetItemId (9998), 9999);
    EXPECT_EQ (qd::TopBarNx::presetIndexOfItem (qd::TopBarNx::kInitItem), -1);
    EXPECT_EQ (qd::TopBarNx::presetIndexOfItem (qd::TopBarNx::kShowFolderItem), -1);
    // 0 is what JUCE reports for a menu closed without a choice, so it must not lead to a preset.
    EXPECT_EQ (qd::TopBarNx::presetIndexOfItem (0), -1);
}

// Without the typeface the bar names, its logo falls back to an installed face, stays bold and sits
// centred on the bar.
TEST (TopBarLook, LogoFallsBackToABoldFaceCentredOnTheBar)
{
    const auto font = qd::uiFont (26.0f, juce::Font::bold);
    EXPECT_TRUE (font.isBold());
    // isBold tells what was asked for; the typeface's style tells what was really found.
    EXPECT_TRUE (font.getTypefacePtr()->getStyle().containsIgnoreCase ("bold"))
        << font.getTypefacePtr()->getStyle();
    EXPECT_NE (font.getTypefacePtr()->getName(), juce::Font::getFallbackFontName());

    VantorProcessor processor;
    qd::TopBarNx bar (processor);
    bar.setSize (1527, 46);
    const auto image = snapshot (bar);
    // Rows holding the logo's ink (near white) in its cell.
    int top = -1, bottom = -1, inkPixels = 0;
    // Rows are read from top to bottom, so the first bright pixel fixes top and the last one
    // leaves its row in bottom. If top stays -1, no ink was found.
    for (int y = 0; y < 46; ++y)
        for (int x = 18; x < 86; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.7f)
            {
                top = top < 0 ? y : top;
                bottom = y;
                ++inkPixels;
            }
    ASSERT_GE (top, 0);
    // For ink from row 14 to row 32 the middle is 23, half of the bar's 46 pixels; three rows
    // either way are allowed.
    const float middle = (float) (top + bottom) / 2.0f;
    EXPECT_NEAR (middle, 23.0f, 3.0f) << top << ".." << bottom;
    EXPECT_GE (bottom - top, 14);
    EXPECT_LE (bottom - top, 26);
    // Bold strokes: a good share of the cell is ink.
    EXPECT_GT (inkPixels, 250);
}
} // namespace

namespace
{
// Compares exactly and stops at the first different pixel. The size is taken from a, so both
// pictures should be equally large.
bool samePictures (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Counts the pixels with an alpha above 100 of 255. The pictures start out transparent, so what
// counts is what was drawn, without the faint edges of the strokes.
int inkOf (const juce::Image& image)
{
    int ink = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += image.getPixelAt (x, y).getAlpha() > 100 ? 1 : 0;
    return ink;
}

// Draws only the caption, without the button's background, so pictures differ by their text alone.
juce::Image captionPicture (juce::LookAndFeel_V4& look, const juce::String& text)
{
    juce::TextButton button;
    // Colours that a button looks up come from its own look, so it must be set even though the
    // drawing method is called on the look directly.
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 330, 26);
    button.setButtonText (text);
    juce::Image image (juce::Image::ARGB, 330, 26, true);
    juce::Graphics g (image);
    look.drawButtonText (g, button, false, false);
    // The look belongs to the caller, so the button lets go of it before it is destroyed.
    button.setLookAndFeel (nullptr);
    return image;
}

juce::Image menuItemPicture (juce::LookAndFeel_V4& look, const juce::String& text, bool ticked)
{
    juce::Image image (juce::Image::ARGB, 300, 22, true);
    juce::Graphics g (image);
    // The flags after the area say: no separator, active, not highlighted, ticked as asked, no
    // submenu.
    look.drawPopupMenuItem (g, { 0, 0, 300, 22 }, false, true, false, ticked, false, text, {}, nullptr,
                            nullptr);
    return image;
}

// The bar's look as it was before it learnt other scripts.
struct PlainBarLook : juce::LookAndFeel_V4
{
    juce::Font getTextButtonFont (juce::TextButton&, int) override
    {
        return juce::Font (12.0f, juce::Font::bold);
    }
    // The size and style here, like those of the button font above, must agree with what the bar's
    // look uses for Latin text, or the exact comparison below fails.
    juce::Font getPopupMenuFont() override { return juce::Font (13.5f, juce::Font::plain); }
};
} // namespace

// Names in scripts the caption font lacks are drawn with an installed font that has them: two
// different names give different pictures, where missing glyphs would be the same boxes. Names
// the caption font covers are drawn exactly as before.
TEST (TopBarLook, NamesInOtherScriptsDrawWithAFontThatHasTheirGlyphs)
{
    qd::BarLookAndFeelNx look;
    PlainBarLook plain;
    // The bytes are named as UTF-8 because a juce::String made from a plain char pointer expects
    // ASCII.
    const auto text = [] (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); };

    struct Other
    {
        const char* what;
        juce::String a, b;
    };
    const Other others[] = {
        { "Chinese", text ("\xe5\xa4\x9c\xe6\xb9\x96"), text ("\xe6\xb5\xb7\xe9\x9b\xbe") },
        { "Japanese kana", text ("\xe3\x81\xb2\xe3\x82\x8b"), text ("\xe3\x81\xbe\xe3\x81\xa4") },
        { "emoji", text ("\xf0\x9f\x8c\x8a"), text ("\xf0\x9f\x94\xa5") },
        { "mixed", text ("Night \xe5\xa4\x9c"), text ("Night \xe6\xb5\xb7") },
    };
    for (const auto& c : others)
    {
        SCOPED_TRACE (c.what);
        // Both with and without a tick, so the text is checked in either form of the item.
        for (const bool ticked : { false, true })
        {
            const auto a = menuItemPicture (look, c.a, ticked), b = menuItemPicture (look, c.b, ticked);
            // Some ink must be there, so an empty picture cannot pass as being different from the
            // other one.
            EXPECT_GT (inkOf (a), 20);
            EXPECT_FALSE (samePictures (a, b)) << "menu item";
        }
        const auto a = captionPicture (look, c.a), b = captionPicture (look, c.b);
        EXPECT_GT (inkOf (a), 20);
        EXPECT_FALSE (samePictures (a, b)) << "preset button";
    }

    // The last name is split after its first escape because a hex escape takes in as many hex
    // digits as follow, and "be" would count as two more.
    for (const auto* latin : { "Cathedral of A", "USER   Night Lake",
                               "\xc3\x9c"
                               "ber \xc3\x85ngstr\xc3\xb6m" })
    {
        SCOPED_TRACE (latin);
        // Compared pixel for pixel: choosing another font for text that needs none would show
        // here.
        EXPECT_TRUE (
            samePictures (captionPicture (look, text (latin)), captionPicture (plain, text (latin))));
        EXPECT_TRUE (samePictures (menuItemPicture (look, text (latin), true),
                                   menuItemPicture (plain, text (latin), true)));
    }
}

#include "BarsTestSupport.h"
#include "TopBarNx.h"
#include "UiFont.h"

#include <cmath>

namespace
{
// Before JUCE opens the display: the windows these tests show need the window-manager atoms.
const bool windowManagerAtoms = vantor::test::createWindowManagerAtoms();

using namespace vantor::bars;
using vantor::test::ProcessorFixture;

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

juce::TextButton* presetButtonOf (juce::Component& bar)
{
    return dynamic_cast<juce::TextButton*> (bar.getChildComponent (4));
}

struct ScreenTopBar
    : ::testing::Test
    , ProcessorFixture
{
    ScreenTopBar()
    {
        clearUserPresets();
        processor.rescanUserPresets();
        processor.onPresetChanged = [this] { bar.refreshPresetName(); };
        bar.setSize (1527, 46);
    }

    ~ScreenTopBar() override
    {
        processor.onPresetChanged = nullptr;
        dismissAlerts();
        clearUserPresets();
    }

    int presetCount() const { return (int) processor.presets()->size(); }

    // The engine plays what the list entry holds once the blocks have run.
    void expectEngineFollows (int index)
    {
        const auto state = parsePreset ((*processor.presets())[(size_t) index].json);
        for (int i = 0; i < 40; ++i)
            render (512);
        for (int i = 0; i < kNumPanelParams; ++i)
        {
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
        ASSERT_TRUE (pumpUntil (
            [this] { return bar.getSaveDialog() != nullptr && bar.getSaveDialog()->isShowing(); }));
        auto* dialog = bar.getSaveDialog();
        pumpFor (150);
        // Typed as a person types: select what the box holds, then the new name over it.
        auto* box = dialog->getTextEditor ("name");
        clickAt (centreOnScreen (*box));
        xdo ("key ctrl+a");
        if (name.isEmpty())
            xdo ("key BackSpace");
        else
            xdo ("type --delay 5 '" + name + "'");
        EXPECT_EQ (box->getText(), name);
        auto* saveButton = buttonWithText (*dialog, "Save");
        ASSERT_NE (saveButton, nullptr);
        clickAt (centreOnScreen (*saveButton));
        ASSERT_TRUE (pumpUntil ([this] { return bar.getSaveDialog() == nullptr; }));
        pumpFor (100);
    }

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
    ASSERT_GT (n, 2);

    processor.loadPreset (0);
    clickAt (centreOnScreen (*buttonWithText (bar, "<")));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == n - 1; }));
    expectEngineFollows (n - 1);
    const auto& last = (*processor.presets())[(size_t) n - 1];
    EXPECT_EQ (presetButtonOf (bar)->getButtonText(), last.category.toUpperCase() + "   " + last.name);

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
    processor.setParameterById ("kb_bpm", 77.0f);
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
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr)
        {
            lastCategory = it.getItem().text;
            userMenu = it.getItem().subMenu.get();
        }
    ASSERT_EQ (lastCategory, "User");
    juce::PopupMenu::MenuItemIterator items (*userMenu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Night Lake");
    EXPECT_TRUE (items.getItem().isTicked);
    EXPECT_EQ (items.getItem().itemID, processor.getCurrentProgram() + 1);

    // Loading it back brings the tempo it was saved with.
    processor.loadPreset (0);
    EXPECT_NE (processor.getSetting ("kb_bpm"), 77.0f);
    processor.loadPreset (items.getItem().itemID - 1);
    EXPECT_EQ (processor.getSetting ("kb_bpm"), 77.0f);
}

TEST_F (ScreenTopBar, ANameThatCannotBeSavedIsToldAndChangesNothing)
{
    ShownView shown (bar);
    const auto folder = VantorProcessor::userPresetFolder();
    ASSERT_TRUE (folder.getChildFile ("Blocked.json").createDirectory().wasOk());
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                               juce::File::FollowSymlinks::no);
    const int program = processor.getCurrentProgram();
    const auto name = processor.getPresetName();

    for (const char* typed : { "Blocked", "   " })
    {
        SCOPED_TRACE (typed);
        saveThroughDialog (typed);
        ASSERT_TRUE (pumpUntil ([this] { return openAlert() != nullptr; }));
        EXPECT_TRUE (openAlert()->getName().contains ("not saved")) << openAlert()->getName();
        EXPECT_NE (buttonWithText (*openAlert(), "OK"), nullptr);
        dismissAlerts();

        const auto after = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                  juce::File::FollowSymlinks::no);
        EXPECT_EQ (after.size(), before.size());
        EXPECT_EQ (processor.getCurrentProgram(), program);
        EXPECT_EQ (processor.getPresetName(), name);
    }
}

TEST_F (ScreenTopBar, RandomChangesThePatchAndTheName)
{
    ShownView shown (bar);
    processor.loadPreset (3);
    float before[kNumPanelParams];
    for (int i = 0; i < kNumPanelParams; ++i)
        before[i] = processor.rawValues[i]->load();

    clickAt (centreOnScreen (*buttonWithText (bar, "RANDOM")));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getPresetName() == "Random"; }));
    EXPECT_EQ (presetButtonOf (bar)->getButtonText(), "Random");
    int changed = 0;
    for (int i = 0; i < kNumPanelParams; ++i)
        changed += processor.rawValues[i]->load() != before[i] ? 1 : 0;
    EXPECT_GT (changed, 10);
}

TEST_F (ScreenTopBar, PickingAPresetFromTheMenuWithTheMouseLoadsIt)
{
    ShownView shown (bar);
    processor.loadPreset (0);
    const auto list = processor.presets();
    // The second category's second entry.
    juce::StringArray categories;
    for (auto& e : *list)
        categories.addIfNotAlreadyThere (e.category);
    ASSERT_GT (categories.size(), 1);
    int target = -1, seen = 0;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].category == categories[1] && seen++ == 1)
            target = (int) i;
    ASSERT_GE (target, 0);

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
    processor.loadPreset (0);
    juce::StringArray categories;
    for (auto& e : *processor.presets())
        categories.addIfNotAlreadyThere (e.category);
    ASSERT_EQ (categories[categories.size() - 1], "User");

    // "Alpha" arrives while the menu is open and takes the place "Bravo" had in it.
    ASSERT_NO_FATAL_FAILURE (choosePresetFromMenu (*presetButtonOf (bar), categories.size() - 1, 0,
                                                   [this] (juce::Component&)
                                                   {
                                                       ASSERT_TRUE (processor.saveUserPreset ("Alpha"));
                                                       processor.loadPreset (0);
                                                   }));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getPresetName() == "Bravo"; }));
    EXPECT_EQ ((*processor.presets())[(size_t) processor.getCurrentProgram()].name, "Bravo");
}

TEST_F (ScreenTopBar, MenuFixedEntriesAndCategoriesInFirstSeenOrder)
{
    processor.loadPreset (2);
    const auto menu = bar.buildPresetMenu();
    juce::StringArray expected;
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
            for (juce::PopupMenu::MenuItemIterator s (*item.subMenu); s.next();)
                if (s.getItem().isTicked)
                    ticked = s.getItem().itemID;
        }
        else if (!item.isSeparator)
            fixed.add (item.itemID);
    }
    EXPECT_EQ (cats, expected);
    EXPECT_EQ (ticked, 3);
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

// A host may close the editor while the dialog or the menu is open.
TEST (ScreenTopBarLifetime, DialogAndMenuOutliveTheBarWithoutReachingIt)
{
    clearUserPresets();
    VantorProcessor processor;
    auto bar = std::make_unique<qd::TopBarNx> (processor);
    bar->setSize (1527, 46);
    {
        ShownView shown (*bar);
        clickAt (centreOnScreen (*buttonWithText (*bar, "SAVE")));
        ASSERT_TRUE (pumpUntil ([&] { return bar->getSaveDialog() != nullptr; }));
        juce::Component::SafePointer<juce::AlertWindow> dialog (bar->getSaveDialog());
        dialog->getTextEditor ("name")->setText ("Orphan");

        clickAt (centreOnScreen (*presetButtonOf (*bar)));
        pumpFor (200);
        bar->removeFromDesktop();
    }
    bar.reset();
    pumpFor (300);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (200);
    EXPECT_FALSE (VantorProcessor::userPresetFolder().getChildFile ("Orphan.json").exists());
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
}

// Without the typeface the bar names, its logo falls back to an installed face, stays bold and sits
// centred on the bar.
TEST (TopBarLook, LogoFallsBackToABoldFaceCentredOnTheBar)
{
    const auto font = qd::uiFont (26.0f, juce::Font::bold);
    EXPECT_TRUE (font.isBold());
    EXPECT_TRUE (font.getTypefacePtr()->getStyle().containsIgnoreCase ("bold"))
        << font.getTypefacePtr()->getStyle();
    EXPECT_NE (font.getTypefacePtr()->getName(), juce::Font::getFallbackFontName());

    VantorProcessor processor;
    qd::TopBarNx bar (processor);
    bar.setSize (1527, 46);
    const auto image = snapshot (bar);
    // Rows holding the logo's ink (near white) in its cell.
    int top = -1, bottom = -1, inkPixels = 0;
    for (int y = 0; y < 46; ++y)
        for (int x = 18; x < 86; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.7f)
            {
                top = top < 0 ? y : top;
                bottom = y;
                ++inkPixels;
            }
    ASSERT_GE (top, 0);
    const float middle = (float) (top + bottom) / 2.0f;
    EXPECT_NEAR (middle, 23.0f, 3.0f) << top << ".." << bottom;
    EXPECT_GE (bottom - top, 14);
    EXPECT_LE (bottom - top, 26);
    // Bold strokes: a good share of the cell is ink.
    EXPECT_GT (inkPixels, 250);
}
} // namespace

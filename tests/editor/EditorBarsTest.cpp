/*
 * Checks the editor's top and lower bars, its panel and settings page, and the processor behind
 * them, mostly with real pointer input. The fixture builds an editor on the first preset. Tests
 * that click put it on screen through ShownView first, then pump messages until the expected state
 * appears, since input and posted calls arrive asynchronously. The layout test and the host
 * program change need no window and read the components directly.
 */
#include "BarsTestSupport.h"
#include "VantorEditor.h"

#include <thread>

namespace
{
using namespace vantor::bars;
using vantor::test::ProcessorFixture;

// Searches direct children only and returns the first exact match, or null when there is none.
juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        auto* b = dynamic_cast<juce::TextButton*> (child);
        if (b != nullptr && b->getButtonText() == text)
            return b;
    }
    return nullptr;
}

// The real editor, as the host opens it, in a window of its own.
struct ScreenEditorBars
    : ::testing::Test
    , ProcessorFixture
{
    ScreenEditorBars()
    {
        // Loaded before the editor exists, so each test starts from the same program and button
        // text.
        processor.loadPreset (0);
        owner.reset (processor.createEditor());
        editor = dynamic_cast<VantorEditor*> (owner.get());
    }

    // The body runs before the members are destroyed, so open alerts are closed while the editor
    // and processor still exist.
    ~ScreenEditorBars() override { dismissAlerts(); }

    // Found by child index because its text changes with the preset; a different order of children
    // in the top bar would break the cast.
    juce::TextButton& presetButton()
    {
        return *dynamic_cast<juce::TextButton*> (editor->getTopBar().getChildComponent (4));
    }

    // Destroyed before the ProcessorFixture base, so the editor goes before the processor that
    // created it.
    std::unique_ptr<juce::AudioProcessorEditor> owner;
    VantorEditor* editor = nullptr;
};

TEST_F (ScreenEditorBars, ViewsSitWhereTheWindowPlacesThem)
{
    ASSERT_NE (editor, nullptr);
    // The rows stack without gaps: 46 + 992 = 1038, where the lower bar starts. The panel and the
    // settings page share one rectangle, so only one may be visible.
    EXPECT_EQ (editor->getTopBar().getBounds(), juce::Rectangle<int> (0, 0, 1527, 46));
    EXPECT_EQ (editor->getPanelView().getBounds(), juce::Rectangle<int> (0, 46, 1527, 992));
    EXPECT_EQ (editor->getSettingsPage().getBounds(), juce::Rectangle<int> (0, 46, 1527, 992));
    EXPECT_EQ (editor->getLowerBar().getBounds(), juce::Rectangle<int> (0, 1038, 1527, 30));
    EXPECT_TRUE (editor->getPanelView().isVisible());
    EXPECT_FALSE (editor->getSettingsPage().isVisible());
    EXPECT_EQ (presetButton().getButtonText(), "INIT   Init");
}

TEST_F (ScreenEditorBars, TabsSwitchBetweenThePanelAndTheSettingsPage)
{
    ShownView shown (*editor);
    auto& bar = editor->getTopBar();
    const auto pageSheet = [&]
    {
        // A point of the settings page's sheet, in the scaled window.
        const auto p = editor->getLocalPoint (&editor->getSettingsPage(), juce::Point<int> (20, 500));
        return editor->createComponentSnapshot (editor->getLocalBounds()).getPixelAt (p.x, p.y);
    };

    clickAt (centreOnScreen (*buttonWithText (bar, "SETTINGS")));
    ASSERT_TRUE (pumpUntil ([&] { return editor->getSettingsPage().isVisible(); }));
    EXPECT_FALSE (editor->getPanelView().isVisible());
    const auto sheet = pageSheet();
    // The three channel differences are summed, so being off by 2 in each still passes.
    EXPECT_LE (std::abs (sheet.getRed() - 0xe6) + std::abs (sheet.getGreen() - 0xd8) +
                   std::abs (sheet.getBlue() - 0xc4),
               6)
        << sheet.toString();

    clickAt (centreOnScreen (*buttonWithText (bar, "SYNTH")));
    ASSERT_TRUE (pumpUntil ([&] { return editor->getPanelView().isVisible(); }));
    EXPECT_FALSE (editor->getSettingsPage().isVisible());
}

// The RANDOM button's tip comes up while the real pointer rests on it; with the pointer away from
// the window no tooltip window is left to poll it.
TEST_F (ScreenEditorBars, TheRandomButtonsTipShowsUnderThePointerAndNothingPollsWhenItIsAway)
{
    ShownView shown (*editor);
    // Looked up afresh on each call because the tooltip window comes and goes; a kept pointer
    // could dangle.
    const auto tooltipWindow = [this]() -> juce::TooltipWindow*
    {
        for (auto* child : editor->getChildren())
            if (auto* tooltips = dynamic_cast<juce::TooltipWindow*> (child))
                return tooltips;
        return nullptr;
    };
    const auto away = [] { xdo ("mousemove 1910 1190"); };

    // JUCE shows tips only for the program in front, which a click into its window makes it.
    clickAt (centreOnScreen (editor->getLowerBar()));
    away();
    pumpFor (300);
    EXPECT_EQ (tooltipWindow(), nullptr);

    const auto onButton = centreOnScreen (*buttonWithText (editor->getTopBar(), "RANDOM"));
    xdo ("mousemove " + juce::String (onButton.x - 1) + " " + juce::String (onButton.y));
    xdo ("mousemove " + juce::String (onButton.x) + " " + juce::String (onButton.y));
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            auto* tooltips = tooltipWindow();
            return tooltips != nullptr && tooltips->isVisible();
        }));
    // The tooltip window is a child of the editor, so the 400 by 200 screen area centred on the
    // pointer is converted to editor coordinates before comparing.
    EXPECT_TRUE (tooltipWindow()->getBounds().intersects (
        editor->getLocalArea (nullptr, juce::Rectangle<int> (onButton.x - 200, onButton.y - 100, 400, 200))));

    away();
    EXPECT_TRUE (pumpUntil ([&] { return tooltipWindow() == nullptr; }));
}

TEST_F (ScreenEditorBars, APresetChosenFromTheMenuWithTheMouseIsHeardAndNamed)
{
    ShownView shown (*editor);
    const auto list = processor.presets();
    juce::StringArray categories;
    for (auto& e : *list)
        categories.addIfNotAlreadyThere (e.category);
    // Finds the first entry of the third category in order of first appearance, which is what the
    // menu call below picks with category 2, entry 0. With categories A, A, B, C the target is
    // index 3.
    int target = -1, seen = 0;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].category == categories[2] && seen++ == 0)
            target = (int) i;
    ASSERT_GT (target, 0);

    // Every drone key held, so each patch sounds; Init first.
    for (auto& key : processor.editorInput.droneKeys)
        key.store (1);
    // Averages the RMS of channel 0 over 100 blocks of 512 samples; each block adds a hundredth of
    // its level.
    const auto meanLevel = [this]
    {
        float sum = 0.0f;
        for (int i = 0; i < 100; ++i)
        {
            render (512);
            sum += buffer.getRMSLevel (0, 0, 512) / 100.0f;
        }
        return sum;
    };
    const float initLevel = meanLevel();
    ASSERT_GT (initLevel, 1.0e-4f);

    // An ASSERT inside the helper only returns from the helper, so this wrapper is what ends the
    // test when a step there fails.
    ASSERT_NO_FATAL_FAILURE (choosePresetFromMenu (presetButton(), 2, 0));
    ASSERT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == target; }));
    const auto& entry = (*list)[(size_t) target];
    EXPECT_EQ (presetButton().getButtonText(), entry.category.toUpperCase() + "   " + entry.name);

    // The engine plays the chosen patch: its stepped controls hold the entry's values and the
    // output is no longer Init's.
    const auto state = parsePreset (entry.json);
    // Rendered before the controls are read below, so the engine has run with the new program by
    // then.
    const float level = meanLevel();
    for (int i = 0; i < kNumPanelParams; ++i)
    {
        if (kPanelParams[i].steps > 0)
        {
            EXPECT_EQ (engine().controls.params[i], state.panel[i]) << kPanelParams[i].id;
        }
    }
    EXPECT_GT (level, 1.0e-4f);
    // The change must exceed 5 % of Init's level: from 0.1, the new level has to differ by more
    // than 0.005.
    EXPECT_GT (std::abs (level - initLevel), 0.05f * initLevel) << level << " " << initLevel;
}

TEST_F (ScreenEditorBars, APresetLoadedByTheHostRenamesTheBar)
{
    // Changes the program from a thread other than the message thread. The join means the call has
    // returned before the list is read, and the pumping below gives the bar time to take the new
    // name.
    std::thread host ([this] { processor.setCurrentProgram (4); });
    host.join();
    const auto& entry = (*processor.presets())[4];
    EXPECT_TRUE (pumpUntil (
        [&] { return presetButton().getButtonText() == entry.category.toUpperCase() + "   " + entry.name; }))
        << presetButton().getButtonText();
}
} // namespace

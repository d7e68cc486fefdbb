// Keys pressed in the editor's window, by real X input, leave the sound alone: no top-bar button holds
// the keyboard focus, in a fresh window or after a click on the panel or on any of them, so Return
// does not step the preset and throw away a sound made by hand. The save dialog keeps its own keys.

#include "BarsTestSupport.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <vector>

namespace
{
// Before JUCE opens the display: the windows these tests show need the window-manager atoms.
const bool windowManagerAtoms = vantor::test::createWindowManagerAtoms();

using namespace vantor::bars;

// What a person hears and the bar shows.
struct Sound
{
    int program = -1;
    juce::String name;
    std::vector<float> values;

    bool operator== (const Sound& o) const
    {
        return program == o.program && name == o.name && values == o.values;
    }
};

std::ostream& operator<< (std::ostream& out, const Sound& s)
{
    return out << "program " << s.program << " \"" << s.name << "\"";
}

juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

struct ScreenEditorKeys
    : ::testing::Test
    , vantor::test::ProcessorFixture
{
    ScreenEditorKeys()
    {
        clearUserPresets();
        processor.rescanUserPresets();
        // A program in the middle of the list, so that either step would change it.
        processor.loadPreset (2);
    }

    ~ScreenEditorKeys() override
    {
        dismissAlerts();
        clearUserPresets();
    }

    Sound sound()
    {
        Sound s{ processor.getCurrentProgram(), processor.getPresetName(), {} };
        for (int i = 0; i < kNumPanelParams; ++i)
            s.values.push_back (processor.rawValues[i]->load());
        return s;
    }

    // A sound made by hand: the master level turned away from the preset's.
    void turnMasterByHand()
    {
        processor.setPanelParameter (Param::master, 0.37f);
        ASSERT_TRUE (vantor::test::runPostedCalls());
    }

    // A spot of the panel on the screen that answers no click: the status bar's middle.
    juce::Point<int> restingSpot() { return editor.getLowerBar().getScreenBounds().getCentre(); }

    // Return and the space bar, pressed with the pointer resting over the window.
    void pressKeysExpectingTheSameSound (const juce::String& when)
    {
        const auto before = sound();
        const auto rest = restingSpot();
        xdo ("mousemove " + juce::String (rest.x) + " " + juce::String (rest.y));
        xdo ("key Return");
        xdo ("key space");
        xdo ("key Return");
        EXPECT_EQ (sound(), before) << when;
        EXPECT_EQ (processor.getPresetName(), before.name) << when;
    }

    juce::Point<int> panelPoint (const char* id)
    {
        auto& view = editor.getPanelView();
        for (auto& c : view.getControls())
            if (c.id == id)
                return view.localPointToGlobal (c.hit.getCentre()).roundToInt();
        ADD_FAILURE() << "no control " << id;
        return {};
    }

    bool dialogShowing()
    {
        auto* dialog = editor.getTopBar().getSaveDialog();
        return dialog != nullptr && dialog->isShowing();
    }

    std::unique_ptr<juce::AudioProcessorEditor> owner{ processor.createEditor() };
    VantorEditor& editor = dynamic_cast<VantorEditor&> (*owner);
};

TEST_F (ScreenEditorKeys, ReturnInTheWindowNeverChangesTheProgram)
{
    ShownView shown (editor);
    editor.toFront (true);
    ASSERT_TRUE (pumpUntil ([this] { return editor.getPeer() != nullptr && editor.getPeer()->isFocused(); }));
    vantor::test::deliverXEvents();
    ASSERT_TRUE (vantor::test::runPostedCalls());
    turnMasterByHand();
    pressKeysExpectingTheSameSound ("in a fresh window");

    // A click on the panel: a latch button turns on, and the keys after it change nothing more.
    clickAt (panelPoint ("d1_hold"));
    ASSERT_EQ (processor.rawValues[Param::d1_hold]->load(), 1.0f);
    pressKeysExpectingTheSameSound ("after a click on the panel");

    // Each of the top bar's buttons, clicked, and what it opened closed again as a person closes it.
    auto& bar = editor.getTopBar();
    auto* presetButton = dynamic_cast<juce::TextButton*> (bar.getChildComponent (4));
    ASSERT_NE (presetButton, nullptr);
    struct Case
    {
        const char* text; // nullptr: the preset name
        std::function<void()> close;
    };
    const Case cases[] = {
        { "<", nullptr },
        { ">", nullptr },
        { "RANDOM", nullptr },
        { "SETTINGS", nullptr },
        { "SYNTH", nullptr },
        { nullptr,
          []
          {
              ASSERT_TRUE (pumpUntil (
                  [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
              juce::PopupMenu::dismissAllActiveMenus();
              ASSERT_TRUE (pumpUntil (
                  [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
          } },
        { "SAVE",
          [this]
          {
              ASSERT_TRUE (pumpUntil ([this] { return dialogShowing(); }));
              xdo ("key Escape");
              ASSERT_TRUE (pumpUntil ([this] { return editor.getTopBar().getSaveDialog() == nullptr; }));
          } },
        { "MANUAL",
          [this]
          {
              ASSERT_TRUE (editor.getManualHost().isOpen());
              ASSERT_TRUE (
                  pumpUntil ([this] { return editor.getManualHost().view->hasKeyboardFocus (true); }));
              xdo ("key Escape");
              ASSERT_TRUE (pumpUntil ([this] { return !editor.getManualHost().isOpen(); }));
          } },
    };
    for (const auto& c : cases)
    {
        const juce::String name = c.text != nullptr ? c.text : "the preset name";
        auto* button = c.text != nullptr ? buttonWithText (bar, c.text) : presetButton;
        ASSERT_NE (button, nullptr) << name;
        clickAt (centreOnScreen (*button));
        if (c.close)
            c.close();
        ASSERT_FALSE (HasFatalFailure()) << name;
        pressKeysExpectingTheSameSound ("after a click on " + name);
    }
    // The Escape that closed the save dialog saved nothing.
    EXPECT_FALSE (
        VantorProcessor::userPresetFolder().exists() &&
        VantorProcessor::userPresetFolder().getNumberOfChildFiles (juce::File::findFiles, "*.json") > 0);
}

// In the save dialog Return saves and Escape cancels; a second Return, after the dialog has gone,
// reaches no button.
TEST_F (ScreenEditorKeys, TheSaveDialogKeepsReturnAndEscape)
{
    ShownView shown (editor);
    editor.toFront (true);
    ASSERT_TRUE (pumpUntil ([this] { return editor.getPeer() != nullptr && editor.getPeer()->isFocused(); }));
    turnMasterByHand();
    const auto folder = VantorProcessor::userPresetFolder();
    auto& bar = editor.getTopBar();

    clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
    ASSERT_TRUE (pumpUntil ([this] { return dialogShowing(); }));
    auto* box = bar.getSaveDialog()->getTextEditor ("name");
    ASSERT_TRUE (pumpUntil ([box] { return box->hasKeyboardFocus (false); }));
    xdo ("type --delay 5 'Low Tide'");
    xdo ("key Return");
    ASSERT_TRUE (pumpUntil ([&bar] { return bar.getSaveDialog() == nullptr; }));
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_TRUE (folder.getChildFile ("Low Tide.json").existsAsFile());
    EXPECT_EQ (processor.getPresetName(), "Low Tide");
    EXPECT_FLOAT_EQ (processor.rawValues[Param::master]->load(), 0.37f);
    pressKeysExpectingTheSameSound ("after Return saved");

    clickAt (centreOnScreen (*buttonWithText (bar, "SAVE")));
    ASSERT_TRUE (pumpUntil ([this] { return dialogShowing(); }));
    box = bar.getSaveDialog()->getTextEditor ("name");
    ASSERT_TRUE (pumpUntil ([box] { return box->hasKeyboardFocus (false); }));
    xdo ("type --delay 5 'Never'");
    xdo ("key Escape");
    ASSERT_TRUE (pumpUntil ([&bar] { return bar.getSaveDialog() == nullptr; }));
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_FALSE (folder.getChildFile ("Never.json").exists());
    EXPECT_EQ (processor.getPresetName(), "Low Tide");
    pressKeysExpectingTheSameSound ("after Escape cancelled");
}
} // namespace

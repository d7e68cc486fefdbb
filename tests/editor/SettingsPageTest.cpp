/*
 * Drives the settings page as a user would, with pointer and key input sent to a window on the
 * screen, and checks the processor's settings, the host gestures and the drawn pixels that result.
 * A test finds a control by its setting id, turns its page coordinates into screen coordinates,
 * sends the input and reads the value back from the processor. Tests that send input keep a
 * ShownView in scope while they do. Where pixels depend on that input, the test first waits until
 * checkForChanges has nothing new to report. The last test manages the page itself so that it can
 * destroy it during a drag or under an open menu.
 */
#include "BarsTestSupport.h"
#include "ExtViewNx.h"
#include "Settings.h"

#include <cmath>
#include <vector>

namespace
{
using namespace vantor::bars;
using vantor::test::ProcessorFixture;

// Counts the host gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter* p)
        : parameter (p)
    {
        parameter->addListener (this);
    }
    // The counter unregisters through the stored pointer, so the parameter's processor must
    // outlive it; a test declares the counter after the processor.
    ~GestureCounter() override { parameter->removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override
    {
        (starting ? begins : ends)++;
        // Keeps the latest direction, so a test can ask in the middle of a drag whether the
        // gesture is still running.
        open = starting;
    }

    juce::AudioProcessorParameter* parameter;
    int begins = 0, ends = 0, changes = 0;
    bool open = false;
};

struct ScreenSettingsPage
    : ::testing::Test
    , ProcessorFixture
{
    ScreenSettingsPage() { page.setTopLeftPosition (40, 40); }

    // Returns a reference into the page's own list, so its address can be compared with what
    // itemAt returns. An unknown id throws and fails the test at once.
    const qd::ExtViewNx::Item& item (const char* id) const
    {
        for (auto& i : page.getItems())
            if (i.settingId == id)
                return i;
        throw std::runtime_error ("no item");
    }

    // A point of the page on the screen.
    juce::Point<int> screen (float x, float y) const
    {
        return page.localPointToGlobal (juce::Point<float> (x, y)).roundToInt();
    }

    // The point as "x y", ready to be put behind xdotool's mousemove.
    juce::String at (float x, float y) const
    {
        const auto p = screen (x, y);
        return juce::String (p.x) + " " + juce::String (p.y);
    }

    float value (const char* id) { return processor.getSetting (id); }

    // The text of a right-click menu entry, marked when it cannot be chosen.
    juce::String entry (const char* id, int itemId) const
    {
        // Builds the menu without showing it, so the text and enabled state can be checked with no
        // window open. An id that is not in the menu gives an empty string.
        const auto menu = page.buildMenu (id);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == itemId)
                return it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)");
        return {};
    }

    float listRowMiddle (const qd::ExtViewNx::Item& i, int row) const
    {
        // List rows are 17 px high and counted from 0: row 2 has its middle at 34 + 8.5 = 42.5 px
        // below the item's top.
        return i.y + 17.0f * (float) row + 8.5f;
    }

    // Takes its processor from the ProcessorFixture base, which is built before this member and
    // destroyed after it.
    qd::ExtViewNx page{ processor };
};

TEST_F (ScreenSettingsPage, BuildsFiveCardsOfThirtyThreeSettings)
{
    ASSERT_EQ (page.getCards().size(), 5u);
    ASSERT_EQ (page.getItems().size(), 33u);
    EXPECT_EQ (page.getBounds().getWidth(), 1527);
    EXPECT_EQ (page.getBounds().getHeight(), 992);

    // Samples of each shape: 48 px square knobs, lists 116 px wide with one column and the 226 px
    // wide scale list with two.
    const std::tuple<const char*, float, float, float, float> rects[] = {
        { "ambient", 55, 96, 48, 48 },        { "long_rel", 540, 82, 116, 166 },
        { "pulser_div", 1318, 82, 116, 166 }, { "kb_scale", 170, 338, 226, 216 },
        { "kb_bpm", 1023, 352, 48, 48 },      { "kb_legato", 664, 648, 116, 216 },
        { "output", 1315, 662, 48, 48 },      { "panel", 1380, 648, 116, 216 },
    };
    for (auto& [id, x, y, w, h] : rects)
        EXPECT_EQ (item (id).bounds(), juce::Rectangle<float> (x, y, w, h)) << id;

    auto& last = page.getCards().back();
    EXPECT_EQ (last.title, "MIDI AND SYSTEM");
    EXPECT_EQ (juce::Rectangle<float> (last.x, last.y, last.w, last.h),
               juce::Rectangle<float> (806, 600, 702, 280));

    juce::StringArray ids;
    for (auto& i : page.getItems())
        ids.add (i.settingId);
    // Goes through the whole settings table, so a setting added there without a control on the
    // page fails here. The two named ids are the exceptions and must stay off the page.
    for (auto& spec : settingSpecs())
        EXPECT_EQ (ids.contains (spec.id),
                   juce::String (spec.id) != "kb_octave" && juce::String (spec.id) != "kb_seqlen")
            << spec.id;
}

TEST_F (ScreenSettingsPage, FindSettingSpecMatchesExactly)
{
    ASSERT_NE (qd::findSettingSpec ("kb_bpm"), nullptr);
    EXPECT_STREQ (qd::findSettingSpec ("kb_bpm")->id, "kb_bpm");
    // A different case, a mere prefix and an empty id all have to miss.
    EXPECT_EQ (qd::findSettingSpec ("KB_BPM"), nullptr);
    EXPECT_EQ (qd::findSettingSpec ("kb_bp"), nullptr);
    EXPECT_EQ (qd::findSettingSpec (""), nullptr);
}

TEST_F (ScreenSettingsPage, EveryKindOfControlEditsItsSettingWithTheMouse)
{
    ShownView shown (page);
    auto& knob = item ("ambient");
    const float cx = knob.x + 24.0f, cy = knob.y + 24.0f;

    // Attached before the value is set, so a gesture opened by setParameterById would also show up
    // in the counts below.
    GestureCounter gestures (processor.parameters.getParameter ("ambient"));
    processor.setParameterById ("ambient", 0.5f);
    // Up raises the value by 0.005 a pixel: 40 px from 0.5 gives 0.7. The move comes in two steps,
    // and both must fall into a single gesture.
    xdo ("mousemove " + at (cx, cy) + " mousedown 1");
    xdo ("mousemove " + at (cx, cy - 20.0f));
    xdo ("mousemove " + at (cx, cy - 40.0f));
    EXPECT_TRUE (gestures.open);
    xdo ("mouseup 1");
    EXPECT_NEAR (value ("ambient"), 0.7f, 1.0e-4f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // With Shift the same move is finer; dragging back down returns to the start.
    xdo ("keydown shift mousemove " + at (cx, cy + 30.0f) + " mousedown 1");
    // Shift scales the move to 0.00075 a pixel, so 40 px add 0.03 and 0.7 becomes 0.73. The press
    // lies 30 px below the centre, 6 px under the knob's edge, and still has to take hold.
    xdo ("mousemove " + at (cx, cy - 10.0f));
    EXPECT_NEAR (value ("ambient"), 0.7f + 40.0f * 0.00075f, 1.0e-4f);
    xdo ("mousemove " + at (cx, cy + 30.0f));
    EXPECT_NEAR (value ("ambient"), 0.7f, 1.0e-4f);
    xdo ("mouseup 1 keyup shift");

    // A one-column list: the third row.
    auto& mode = item ("kb_mode");
    GestureCounter modeGestures (processor.parameters.getParameter ("kb_mode"));
    clickAt (screen (mode.x + 40.0f, listRowMiddle (mode, 2)));
    EXPECT_EQ (value ("kb_mode"), 2.0f);
    EXPECT_EQ (modeGestures.begins, 1);
    EXPECT_EQ (modeGestures.ends, 1);

    // A two-column list: 19 scales in rows of 10 and 9; the second column's fourth row is 13, and a
    // press under its ninth row picks nothing.
    auto& scale = item ("kb_scale");
    // The list is 226 px wide, so each column has 113 px and x + 160 falls in the second one. Row
    // 3 there is 10 + 3 = 13.
    clickAt (screen (scale.x + 160.0f, listRowMiddle (scale, 3)));
    EXPECT_EQ (value ("kb_scale"), 13.0f);
    // Row 9 of the second column would be 10 + 9 = 19, one past the last scale, 18, so the value
    // must stay at 13.
    clickAt (screen (scale.x + 160.0f, listRowMiddle (scale, 9)));
    EXPECT_EQ (value ("kb_scale"), 13.0f);
    clickAt (screen (scale.x + 40.0f, listRowMiddle (scale, 9)));
    EXPECT_EQ (value ("kb_scale"), 9.0f);

    // What the page shows follows: the lit dot sits on the chosen row.
    ASSERT_TRUE (pumpUntil ([&] { return !page.checkForChanges(); }));
    // Taken only after the page has caught up with the processor; an earlier picture could still
    // show the old rows.
    const auto image = snapshot (page);
    const auto dot = [&] (const qd::ExtViewNx::Item& i, int row, int col)
    {
        // The same split as in the list: wider than 200 px means two columns, so the scale list's
        // second dot column starts 113 px in. The sample point is 6 px into the column.
        const float cw = i.w / (i.w > 200.0f ? 2.0f : 1.0f);
        return image.getPixelAt ((int) (i.x + (float) col * cw + 6.0f), (int) listRowMiddle (i, row));
    };
    EXPECT_EQ (dot (mode, 2, 0), juce::Colour (0xffff3a24));
    EXPECT_NE (dot (mode, 0, 0), juce::Colour (0xffff3a24));
    EXPECT_EQ (dot (scale, 9, 0), juce::Colour (0xffff3a24));
    // Row 3 of the second column is scale 13, chosen earlier and since replaced by 9, so its dot
    // must have gone out.
    EXPECT_NE (dot (scale, 3, 1), juce::Colour (0xffff3a24));
}

// Counts the wheel events the page receives.
struct WheelCounter : juce::MouseListener
{
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++events; }
    int events = 0;
};

TEST_F (ScreenSettingsPage, TheWheelChangesNoSetting)
{
    ShownView shown (page);
    WheelCounter wheel;
    page.addMouseListener (&wheel, false);
    // With panel and kb_mode at 1 there is a choice on both sides, so a wheel step either way
    // would show instead of being stopped at an end.
    processor.setParameterById ("quality", 1.0f);
    processor.setParameterById ("panel", 1.0f);
    processor.setParameterById ("kb_mode", 1.0f);

    // Reads each setting on the page, not just those under the pointer, so a side effect on
    // another one is caught as well.
    const auto values = [&]
    {
        std::vector<float> v;
        for (auto& i : page.getItems())
            v.push_back (value (i.settingId.toRawUTF8()));
        return v;
    };
    const auto before = values();
    for (const char* id : { "ambient", "kb_bpm", "kb_mode", "kb_scale", "quality", "panel" })
    {
        auto& i = item (id);
        // Buttons 4 and 5 are X's wheel up and wheel down. Two up and one down do not cancel out,
        // so a control that reacted would end on a different value.
        xdo ("mousemove " + at (i.x + 20.0f, i.y + 20.0f) + " click 4 click 4 click 5");
    }
    // The counter is local and the page outlives it, so it must be taken off before the test
    // returns.
    page.removeMouseListener (&wheel);
    // Six controls with three clicks each make 18. Without this check the comparison below would
    // also pass if no wheel event had reached the page.
    EXPECT_GE (wheel.events, 18);
    EXPECT_EQ (values(), before);
}

TEST_F (ScreenSettingsPage, DoubleClickResetsAKnobDespiteJitterAndTheSecondPress)
{
    ShownView shown (page);
    auto& knob = item ("kb_vibspd");
    const float cx = knob.x + 24.0f, cy = knob.y + 24.0f;
    processor.setParameterById ("kb_vibspd", 0.9f);
    GestureCounter gestures (processor.parameters.getParameter ("kb_vibspd"));

    // Two presses with a pixel of tremor in each.
    xdo ("mousemove " + at (cx, cy) + " mousedown 1 mousemove " + at (cx, cy - 1.0f) +
         " mouseup 1 mousemove " + at (cx, cy) + " mousedown 1 mousemove " + at (cx, cy - 1.0f) +
         " mouseup 1");
    // The second press moves a pixel too. If that still counted as a drag after the reset, the
    // value would end slightly off the default, which this comparison does not forgive.
    EXPECT_FLOAT_EQ (value ("kb_vibspd"), qd::findSettingSpec ("kb_vibspd")->defaultValue);
    // How many gestures a double-click takes is left open; what matters is that each one begun was
    // ended.
    EXPECT_EQ (gestures.begins, gestures.ends);
    EXPECT_FALSE (gestures.open);

    // A list is not reset by a double-click.
    auto& legato = item ("kb_legato");
    // Both clicks land on row 1, so the value stays 1 if the second click just selects the row
    // again.
    xdo ("mousemove " + at (legato.x + 30.0f, listRowMiddle (legato, 1)) + " click --repeat 2 --delay 60 1");
    EXPECT_EQ (value ("kb_legato"), 1.0f);
}

TEST_F (ScreenSettingsPage, WhereGrownRectanglesOverlapTheEarlierItemTakesThePress)
{
    // "TUNING" ends at 532 and "RELEASE" starts at 540: their grown rectangles overlap at 534..538,
    // and all of it goes to "TUNING", even where "RELEASE" lies nearer.
    auto& tuning = item ("chromatic");
    auto& release = item ("long_rel");
    for (float x = 534.0f; x < 538.0f; x += 0.5f)
        EXPECT_EQ (page.itemAt ({ x, tuning.y + 5.0f }), &tuning) << x;
    // The grown right edge is exclusive: 532 + 6 = 538 no longer belongs to "TUNING".
    EXPECT_EQ (page.itemAt ({ 538.0f, tuning.y + 5.0f }), &release);
    // The wide "SCALE" (to 396) and "ROOT" (from 406) lists overlap at 400..402.
    EXPECT_EQ (page.itemAt ({ 401.5f, 400.0f }), &item ("kb_scale"));
    EXPECT_EQ (page.itemAt ({ 402.0f, 400.0f }), &item ("kb_root"));
    // The kb_bpm knob starts at 1023 and its grown rectangle at 1017, so 1012 falls short of it
    // and no item may answer.
    EXPECT_EQ (page.itemAt ({ 1012.0f, 400.0f }), nullptr);

    ShownView shown (page);
    processor.setParameterById ("chromatic", 0.0f);
    processor.setParameterById ("long_rel", 0.0f);
    // 537 is 5 px past "TUNING" but only 3 px short of "RELEASE", so this press shows that order
    // decides and not distance.
    clickAt (screen (537.0f, listRowMiddle (tuning, 1)));
    EXPECT_EQ (value ("chromatic"), 1.0f);
    EXPECT_EQ (value ("long_rel"), 0.0f);
    clickAt (screen (538.0f, listRowMiddle (release, 1)));
    EXPECT_EQ (value ("long_rel"), 1.0f);
    EXPECT_EQ (value ("chromatic"), 1.0f);
}

TEST_F (ScreenSettingsPage, LearnedControllerMovesTheSettingAndShowsItsTag)
{
    ShownView shown (page);
    auto& knob = item ("drift");
    const auto knobCentre = screen (knob.x + 24.0f, knob.y + 24.0f);
    // Finds the menu among the program's other windows by its three or more child components, and
    // gives null until it has opened.
    const auto menuAt = [&]() -> juce::Component*
    {
        for (auto* w : otherWindows (&page))
            if (w->getNumChildComponents() >= 3)
                return w;
        return nullptr;
    };

    clickAt (knobCentre, 3);
    ASSERT_TRUE (pumpUntil ([&] { return menuAt() != nullptr; }));
    // An open window is not enough: a fresh menu ignores clicks for a moment, and one sent too
    // early would be lost.
    pumpFor (kMenuTakesClicksAfterMs);
    auto* menu = menuAt();
    // No controller yet: the middle entry is there but disabled.
    EXPECT_EQ (entry ("drift", qd::ExtViewNx::clearItem), "No MIDI CC assigned (disabled)");
    // The first entry arms the learning; the check after it makes sure that it is armed for this
    // very setting.
    clickAt (centreOnScreen (*menu->getChildComponent (0)));
    ASSERT_TRUE (pumpUntil ([&] { return processor.midiLearn.armed.load(); }));
    EXPECT_EQ (processor.midiLearn.target.load(), processor.paramIds.indexOf ("drift"));

    controller (21, 100);
    controller (21, 127);
    // The messages have bound controller 21, and its range 0 to 127 now covers the setting from
    // 0.0 to 1.0.
    EXPECT_EQ (page.controllerFor ("drift"), 21);
    EXPECT_FLOAT_EQ (value ("drift"), 1.0f);
    controller (21, 0);
    EXPECT_FLOAT_EQ (value ("drift"), 0.0f);

    // The tag appears on the page's own tick.
    const auto tagRed = [&]
    {
        // Counts clearly red pixels in a strip 30 px wide and 12 px high above the knob's right
        // end, where the tag is drawn.
        const auto image = snapshot (page);
        int red = 0;
        for (int y = (int) knob.y - 16; y < (int) knob.y - 4; ++y)
            for (int x = (int) (knob.x + knob.w) - 30; x < (int) (knob.x + knob.w); ++x)
                red += image.getPixelAt (x, y).getRed() > 180 && image.getPixelAt (x, y).getGreen() < 110 ? 1
                                                                                                          : 0;
        return red;
    };
    EXPECT_TRUE (pumpUntil ([&] { return !page.checkForChanges(); }));
    // A threshold and not an exact count, as the number of red pixels depends on how the text is
    // smoothed.
    EXPECT_GT (tagRed(), 10);

    // Clearing it from the menu removes the tag.
    EXPECT_EQ (entry ("drift", qd::ExtViewNx::clearItem), "Clear MIDI CC 21");
    clickAt (knobCentre, 3);
    ASSERT_TRUE (pumpUntil ([&] { return menuAt() != nullptr; }));
    pumpFor (kMenuTakesClicksAfterMs);
    // The first menu has closed, so the old pointer must not be used again; the second entry
    // belongs to the new window.
    menu = menuAt();
    clickAt (centreOnScreen (*menu->getChildComponent (1)));
    ASSERT_TRUE (pumpUntil ([&] { return page.controllerFor ("drift") < 0; }));
    EXPECT_TRUE (pumpUntil ([&] { return !page.checkForChanges(); }));
    EXPECT_EQ (tagRed(), 0);
}

TEST_F (ScreenSettingsPage, RepaintsOnlyWhenAShownValueOrControllerChanges)
{
    // Takes up whatever is pending since the page was built, so that the next call starts from a
    // known state.
    page.checkForChanges();
    EXPECT_FALSE (page.checkForChanges());
    processor.setParameterById ("kb_bpm", 120.0f);
    page.checkForChanges();
    vantor::test::setRawValue (processor, "kb_bpm", 120.0004f); // inside the same thousandth
    EXPECT_FALSE (page.checkForChanges());
    processor.setParameterById ("kb_bpm", 121.0f);
    EXPECT_TRUE (page.checkForChanges());
    // The values stay as they are here: a new controller assignment alone must cause a repaint,
    // and so must its removal.
    processor.midiLearn.ccMap[5].store (processor.paramIds.indexOf ("quality"));
    EXPECT_TRUE (page.checkForChanges());
    processor.midiLearn.ccMap[5].store (-1);
    EXPECT_TRUE (page.checkForChanges());
    // A setting that is not shown changes nothing here.
    processor.setParameterById ("kb_octave", 5.0f);
    EXPECT_FALSE (page.checkForChanges());
}

TEST_F (ScreenSettingsPage, PanelColourSetsSheetAndInk)
{
    // Renders the page anew on each call, so the new colour has to show without waiting for a
    // tick.
    const auto sheetAt = [&] { return snapshot (page).getPixelAt (20, 500); };
    processor.setParameterById ("panel", 0.0f);
    EXPECT_EQ (sheetAt(), juce::Colour (0xffe6d8c4));
    processor.setParameterById ("panel", 3.0f);
    EXPECT_EQ (sheetAt(), juce::Colour (0xff2c5a88));
}

// Two knobs of one colour at one value look the same, whatever was drawn before them.
TEST_F (ScreenSettingsPage, KnobsOfOneKindAtOneValueLookAlike)
{
    processor.setParameterById ("ambient", 0.4f);
    processor.setParameterById ("drift", 0.4f);
    auto& a = item ("ambient");
    auto& b = item ("drift");
    // Both knobs come from the same picture, so one is drawn after the other and anything the
    // first left behind in the drawing state would show in the second.
    const auto image = snapshot (page);
    int differing = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const auto p = image.getPixelAt ((int) a.x + x, (int) a.y + y);
            const auto q = image.getPixelAt ((int) b.x + x, (int) b.y + y);
            // A pixel counts as different when red and green together are off by more than 12,
            // which lets slight smoothing differences pass.
            differing +=
                std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) > 12 ? 1 : 0;
        }
    // Fewer than 20 of the 48 x 48 = 2304 pixels may differ.
    EXPECT_LT (differing, 20);
}

// A host may close the editor during a drag or with the menu open.
TEST (ScreenSettingsPageLifetime, ClosingMidDragEndsTheGestureAndAnOpenMenuReachesNothing)
{
    // Declared first so that it outlives both the page and the counter; the page sits on the heap
    // so that it can be destroyed at a chosen moment.
    VantorProcessor processor;
    auto page = std::make_unique<qd::ExtViewNx> (processor);
    GestureCounter gestures (processor.parameters.getParameter ("kb_porta"));
    {
        ShownView shown (*page);
        const auto p = page->localPointToGlobal (juce::Point<int> (55 + 24, 662 + 24));
        xdo ("mousemove " + juce::String (p.x) + " " + juce::String (p.y) + " mousedown 1");
        // Makes sure the press really took hold of the knob; otherwise there would be no open
        // gesture for the closing page to end.
        ASSERT_TRUE (gestures.open);
        page->removeFromDesktop();
        // The page goes while the button is still down, so the "end" counted below cannot come
        // from a mouse release.
        page.reset();
        xdo ("mouseup 1");
    }
    {
        // The release went to a window that no longer exists; a click elsewhere brings JUCE's idea
        // of the buttons back in line for the tests that follow.
        juce::Component other;
        other.setSize (100, 100);
        ShownView shownOther (other, 1700, 1000);
        clickAt (centreOnScreen (other));
    }
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_FALSE (gestures.open);

    page = std::make_unique<qd::ExtViewNx> (processor);
    // Becomes null by itself when the menu window is deleted, which is what the wait further down
    // relies on.
    juce::Component::SafePointer<juce::Component> menu;
    {
        ShownView shown (*page);
        const auto p = page->localPointToGlobal (juce::Point<int> (55 + 24, 662 + 24));
        clickAt (p, 3);
        ASSERT_TRUE (pumpUntil ([&] { return (menu = openMenuWindow (page.get())) != nullptr; }));
        page->removeFromDesktop();
        // The menu is still open here, so its result will arrive after the page it belongs to has
        // gone.
        page.reset();
    }
    juce::PopupMenu::dismissAllActiveMenus();
    // Gone, so its result (delivered before it goes) has been dealt with.
    ASSERT_TRUE (pumpUntil ([&] { return menu == nullptr; }));
    // Runs calls that are still queued, so that a late menu result would have had its effect
    // before the check that nothing was armed.
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_FALSE (processor.midiLearn.armed.load());
}
} // namespace

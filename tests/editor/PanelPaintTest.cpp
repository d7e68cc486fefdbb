/*
 * Draws the panel view into images and checks that the region a tick asks to repaint covers the
 * pixels that changed. The repaint tests take a picture, alter the processor or send a mouse
 * event, run a tick by hand and take a second picture; the differing pixels must then lie inside
 * the view's last repaint region. A picture is a full drawing of the view, so it shows the true
 * state even where the tick asked for too little. Other tests read single pixels to check lamps,
 * panel colours and meter values that are not finite.
 */
#include "Jacks.h"
#include "PanelParams.h"
#include "PanelViewNx.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// A tick 1 ms after the last on the tests' own clock: faster than the timer's, and the same in
// every run however busy the machine is.
void tickView (qd::PanelViewNx& view)
{
    // Static, so the clock keeps rising from one fixture to the next within a run; the first tick
    // of the run comes at 1.0, not 0.
    static double clockMs = 0.0;
    view.tickAt (clockMs += 1.0);
}

using qd::PanelViewNx;

struct PaintFixture : testing::Test
{
    // Declared before the view, which is built from it; members are destroyed in reverse order, so
    // the view goes first.
    VantorProcessor processor;
    PanelViewNx view{ processor };

    PaintFixture()
    {
        // The callback holds a pointer to this fixture, which is why the destructor has to take it
        // away again.
        processor.onCablesChanged = [this] { view.syncFromProcessor(); };
        // The first tick takes the panel colour, the second every element's key.
        tickView (view);
        tickView (view);
    }
    // The destructor's body runs before the members are destroyed, so the processor can't call
    // into a view that is already gone.
    ~PaintFixture() override { processor.onCablesChanged = nullptr; }

    // At scale 1.0 one image pixel is one unit of the view, so differences can be compared
    // directly with the repaint region.
    juce::Image render() { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }

    // The pixels that differ between two pictures.
    static juce::RectangleList<int> changed (const juce::Image& a, const juce::Image& b)
    {
        // Collects runs one pixel high, row by row. Both pictures must have the same size, since
        // the loops take their bounds from the first.
        juce::RectangleList<int> out;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
        {
            int start = -1;
            // Goes one step past the last column, where differs is false without reading a pixel,
            // so a run that reaches the right edge is closed too. With a width of 5 and
            // differences at 3 and 4, the step at x = 5 adds a run starting at 3 with width 2.
            for (int x = 0; x <= a.getWidth(); ++x)
            {
                const bool differs = x < a.getWidth() && da.getPixelColour (x, y) != db.getPixelColour (x, y);
                if (differs && start < 0)
                    start = x;
                if (!differs && start >= 0)
                {
                    out.addWithoutMerging ({ start, y, x - start, 1 });
                    start = -1;
                }
            }
        }
        return out;
    }

    void setPanel (int row, float value) { processor.setPanelParameter (row, value); }
};

// One named way to alter the picture. Called with true and then false, it must give a visible
// difference both times, or the test fails.
struct Change
{
    const char* what;
    std::function<void (PaintFixture&, bool on)> apply;
};

// Every change of the picture lies inside what the next tick asks to repaint, both when the change
// comes and when it goes: otherwise the window keeps trails of the old picture.
TEST_F (PaintFixture, EveryChangeIsRepaintedWhereItShows)
{
    // Controls are set through parameters, while lamps, held keys and orb shades are written
    // straight into the values the processor shares with the view.
    const Change changes[] = {
        { "knob", [] (PaintFixture& f, bool on) { f.setPanel (Param::master, on ? 0.05f : 0.75f); } },
        { "stepped knob",
          [] (PaintFixture& f, bool on) { f.setPanel (Param::vcoa_wave, on ? 5.0f : 0.0f); } },
        { "toggle", [] (PaintFixture& f, bool on) { f.setPanel (Param::egb_loop, on ? 1.0f : 0.0f); } },
        { "drone key", [] (PaintFixture& f, bool on) { f.processor.meters.droneGate[3] = on ? 1 : 0; } },
        { "gate LED",
          [] (PaintFixture& f, bool on) { f.processor.meters.voiceLevel[4] = on ? 1.0f : 0.0f; } },
        { "envelope LED",
          [] (PaintFixture& f, bool on) { f.processor.meters.envALevel = on ? 0.9f : 0.0f; } },
        { "orb", [] (PaintFixture& f, bool on) { f.processor.meters.orbLed[2] = on ? 1.0f : 0.0f; } },
        { "orb shade",
          [] (PaintFixture& f, bool on) { f.processor.editorInput.orbShade[3] = on ? 0.9f : 0.0f; } },
        { "bar and mute", [] (PaintFixture& f, bool on) { f.setPanel (Param::d1_mute3, on ? 1.0f : 0.0f); } },
        { "plate", [] (PaintFixture& f, bool on) { f.processor.meters.plateHeld[5] = on ? 1 : 0; } },
        { "joystick",
          [] (PaintFixture& f, bool on)
          {
              // Both axes move before one tick, so a single repaint region has to cover the cap's
              // old place and its new one.
              f.setPanel (Param::joy_x, on ? 1.0f : 0.5f);
              f.setPanel (Param::joy_y, on ? 0.0f : 0.5f);
          } },
        { "display",
          [] (PaintFixture& f, bool on) { f.processor.setParameterById ("kb_mode", on ? 2.0f : 0.0f); } },
        { "cartridge", [] (PaintFixture& f, bool on) { f.setPanel (Param::fx_cart_r, on ? 9.0f : 2.0f); } },
    };

    // The same view serves the whole list, so each entry starts from the state the one before it
    // left.
    for (auto& change : changes)
    {
        for (bool on : { true, false })
        {
            const auto before = render();
            change.apply (*this, on);
            tickView (view);
            const auto after = render();

            // Holds the pixels an element has left as well as those it now covers, so the region
            // must include both places.
            const auto diff = changed (before, after);
            // Without this, a change that draws nothing would pass, because the loop below would
            // have no rectangles to check.
            EXPECT_FALSE (diff.isEmpty()) << change.what << (on ? " on" : " off") << ": nothing changed";
            for (auto& r : diff)
                ASSERT_TRUE (view.getLastRepaint().containsRectangle (r))
                    << change.what << (on ? " on" : " off") << ": pixels at " << r.toString()
                    << " not repainted";
        }
    }

    // Nothing moving: nothing repainted.
    tickView (view);
    EXPECT_TRUE (view.getLastRepaint().isEmpty());
}

TEST_F (PaintFixture, ASwingingCableIsRepaintedWhereverItMoves)
{
    processor.setCables ({ { Jack::lfoa_out, Jack::d5_cvin, "blue" } });
    // Nothing is set between the ticks, so differences come from the cable's own motion over 12 ms
    // of the tests' clock.
    for (int tick = 0; tick < 12; ++tick)
    {
        const auto before = render();
        tickView (view);
        const auto after = render();
        for (auto& r : changed (before, after))
            ASSERT_TRUE (view.getLastRepaint().containsRectangle (r))
                << "tick " << tick << " at " << r.toString();
    }
}

TEST_F (PaintFixture, ADraggedPlugLeavesNoTrail)
{
    const auto start = view.getJackPoints()[Jack::lfoa_out].socket;
    // Positions are in the view's own coordinates, as the view is both the event's component and
    // its originator. The press position is given as the current point, so the event carries no
    // distance from the start of the drag.
    const auto event = [this] (juce::Point<float> p, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view,
                                 &view, now, p, now, 1, dragged);
    };
    const auto initial = render();
    view.mouseDown (event (start, false));
    // Stops here if the press missed the socket; the moves below would otherwise test nothing.
    ASSERT_TRUE (view.isCableDragging());

    // Fast moves in every direction, then back over the drop target and away again.
    const juce::Point<float> path[] = { { 300.0f, 500.0f },  { 900.0f, 200.0f },
                                        { 880.0f, 215.0f },  view.getJackPoints()[Jack::d1_cvin].socket,
                                        { 1400.0f, 900.0f }, { 40.0f, 60.0f } };
    for (auto p : path)
    {
        view.mouseDrag (event (p, true));
        for (int tick = 0; tick < 3; ++tick)
        {
            // Taken after the drag event, so each comparison holds just what one tick moves.
            const auto before = render();
            tickView (view);
            const auto after = render();
            for (auto& r : changed (before, after))
                ASSERT_TRUE (view.getLastRepaint().containsRectangle (r))
                    << "towards " << p.toString() << " tick " << tick << " at " << r.toString();
        }
    }

    // Let go on the empty panel: the cable and its plug are gone.
    view.mouseUp (event ({ 40.0f, 60.0f }, true));
    EXPECT_FALSE (view.isCableDragging());
    tickView (view);
    // Compares with the picture from before the press, so a plug or cable still being drawn would
    // show up here.
    EXPECT_TRUE (changed (initial, render()).isEmpty());
}

TEST_F (PaintFixture, AKnobDragAndItsReadoutLeaveNoTrail)
{
    const PanelViewNx::Control* knob = nullptr;
    // The knob is found by its id; the pointer stays null if there is none, and the check below
    // ends the test before it is used.
    for (auto& c : view.getControls())
        if (c.id == "master")
            knob = &c;
    ASSERT_NE (knob, nullptr);
    // Unlike the plug's event, this one keeps the press position at the knob's centre, so the
    // distance dragged grows as the pointer moves.
    const auto event = [this, knob] (juce::Point<float> p, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view,
                                 &view, now, knob->hit.getCentre(), now, 1, dragged);
    };

    auto p = knob->hit.getCentre();
    view.mouseDown (event (p, false));
    const auto before = render();
    // Up to the top and back down: the value text and the bubble's width change on the way.
    for (float dy : { -30.0f, -30.0f, -60.0f, 45.0f, 80.0f, 80.0f })
    {
        // Taken before the drag event, so the comparison covers what the event and the tick change
        // together.
        const auto was = render();
        // The steps add up: the pointer climbs to 120 above the press point, then comes down to 85
        // below it, so it doesn't end where it began.
        p.y += dy;
        view.mouseDrag (event (p, true));
        tickView (view);
        const auto now = render();
        for (auto& r : changed (was, now))
            ASSERT_TRUE (view.getLastRepaint().containsRectangle (r))
                << "after " << dy << " at " << r.toString();
    }
    EXPECT_FALSE (changed (before, render()).isEmpty()) << "the knob and its readout should have moved";
    view.mouseUp (event (p, true));
}

TEST_F (PaintFixture, AChangeOfEveryElementAtOnceIsRepaintedToo)
{
    const auto before = render();
    // A new patch, drone keys and voice levels all wait for one tick, so its region must cover
    // many separate places at once.
    processor.randomPatch();
    processor.meters.droneGate[1] = processor.meters.droneGate[5] = 1;
    processor.meters.voiceLevel[1] = processor.meters.voiceLevel[2] = 1.0f;
    tickView (view);
    const auto after = render();
    const auto diff = changed (before, after);
    ASSERT_FALSE (diff.isEmpty());
    for (auto& r : diff)
        ASSERT_TRUE (view.getLastRepaint().containsRectangle (r)) << r.toString();
}

TEST_F (PaintFixture, ASampleAndHoldTriggerLightsItsLedForOneTick)
{
    const PanelViewNx::Led* led = nullptr;
    for (auto& l : view.getLeds())
        if (l.id.endsWith ("_sh"))
            led = &l;
    ASSERT_NE (led, nullptr);
    // The second character of the id is the voice as a digit: '3' - '0' gives 3, the index of its
    // trigger.
    const int voice = led->id[1] - '0';
    const auto at = led->pos.toInt();

    const auto dark = render().getPixelAt (at.x, at.y);
    processor.meters.shTrigger[voice] = 1;
    tickView (view);
    EXPECT_EQ (processor.meters.shTrigger[voice].load(), 0) << "the tick takes the latch";
    const auto lit = render().getPixelAt (at.x, at.y);
    // Brightness runs from 0 to 1; the margin of 0.1 keeps a tiny colour shift from counting as
    // lit.
    EXPECT_GT (lit.getBrightness(), dark.getBrightness() + 0.1f);

    tickView (view);
    // No new trigger has come, so the pixel must return to exactly its dark colour.
    EXPECT_EQ (render().getPixelAt (at.x, at.y), dark);
}

TEST_F (PaintFixture, NonFiniteMetersDrawAsNothingAndNeverChangeAKey)
{
    const auto quiet = render();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 7; ++i)
    {
        // Not-a-number and infinity alternate, the other way round for the orbs, so both arrays
        // meet both kinds.
        processor.meters.voiceLevel[i] = i % 2 == 0 ? nan : inf;
        processor.meters.orbLed[i] = i % 2 == 0 ? inf : nan;
    }
    for (auto& s : processor.editorInput.orbShade)
        s = nan;
    for (auto* meter :
         { &processor.meters.envALevel, &processor.meters.envBLevel, &processor.meters.lfoALevel,
           &processor.meters.lfoBLevel, &processor.meters.followerLevel })
        *meter = nan;
    // Replaces the value set in the loop above, so that negative infinity is covered as well.
    processor.meters.lfoBLevel = -inf;

    // The first tick may take in the new values; the second must find nothing changed.
    // Not-a-number is unequal even to itself, so comparing the raw floats would report a change on
    // every tick.
    tickView (view);
    tickView (view);
    EXPECT_TRUE (view.getLastRepaint().isEmpty()) << "a value that is not a number must keep a steady key";
    const auto diff = changed (quiet, render());
    EXPECT_TRUE (diff.isEmpty()) << "first difference at "
                                 << (diff.isEmpty() ? juce::String() : diff.getRectangle (0).toString());
}

TEST_F (PaintFixture, EveryPanelColourShowsItsOwnPicture)
{
    juce::Colour seen[4];
    const auto at = juce::Point<int> (view.getWidth() / 4, 100);
    for (int colour = 0; colour < 4; ++colour)
    {
        processor.setParameterById ("panel", (float) colour);
        tickView (view);
        seen[colour] = render().getPixelAt (at.x, at.y);
    }
    // Compares each pair of colours once, six in all, by the pixel taken at the same point.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE (seen[a], seen[b]) << a << " and " << b;
}
} // namespace

/*
 * Patches cables on a panel view and checks the result in both the processor and the view. A press
 * and a drop change the processor's cable list, its onCablesChanged callback makes the view sync,
 * and the synced view holds one drawn rope per cable. Further tests paint the view and compare it
 * pixel by pixel with the same cables stroked afresh. The last group steps ropes through the
 * view's static functions, with no view or processor. Time moves only where a test ticks the view
 * or steps a rope.
 */
#include "Jacks.h"
#include "PanelViewNx.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// A tick 1 ms after the last on the tests' own clock: faster than the timer's, and the same in
// every run however busy the machine is.
void tickView (qd::PanelViewNx& view)
{
    // Static, so the clock runs on across all tests of the process and never jumps back for a
    // later view. The sum is formed before the call: the first tick passes 1.0.
    static double clockMs = 0.0;
    view.tickAt (clockMs += 1.0);
}

using qd::PanelViewNx;
using Rope = PanelViewNx::Rope;
// Also the number of segments between the points: 21, as the rope tests below spell out.
constexpr int lastPoint = PanelViewNx::kRopePoints - 1;

// Builds a single click that has not moved: the position is also the mouse-down position, both
// times are the same, and the event's component is its originator. With the default mods neither a
// key nor a button counts as down.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p,
                             now, 1, false);
}

// The view syncs its cables only through the callback set here, so a change to the patch list that
// skips the callback stays undrawn. One test relies on that.
struct CableFixture : testing::Test
{
    VantorProcessor processor;
    // Holds on to the processor, so it has to be declared after it: members are destroyed in
    // reverse order, the view first.
    PanelViewNx view{ processor };
    int notifications = 0;

    CableFixture()
    {
        processor.onCablesChanged = [this]
        {
            // Counted per call, not per cable, which lets a test tell one handover of the list
            // from several.
            ++notifications;
            view.syncFromProcessor();
        };
    }
    // The callback captures the fixture and uses the view. It is cleared here because the view is
    // destroyed before the processor, which could otherwise still call into it.
    ~CableFixture() override { processor.onCablesChanged = nullptr; }

    // The hole itself, where a press or a drop lands. A plugged rope ends at plugTop instead, so
    // the two are not interchangeable in the checks.
    juce::Point<float> socket (int jack) const { return view.getJackPoints()[(size_t) jack].socket; }
    juce::Point<float> plugTop (int jack) const { return view.getJackPoints()[(size_t) jack].plugTop; }

    void press (int jack, juce::ModifierKeys mods = {})
    {
        // The jack goes in by number; the event adds the position and the modifier keys that
        // choose between dragging and unplugging.
        view.beginCableDrag (jack, pressAt (view, socket (jack), mods));
    }
    void drag (int from, int to)
    {
        press (from);
        // The drop names no jack: the view finds it from the position. No mouseDrag comes in
        // between, so the rope's free end is not led across the panel first.
        view.endCableDrag (socket (to));
    }

    std::vector<Cable> cables()
    {
        // Guards the list while it is copied. The return value is built before the lock is
        // released, so the caller may read its copy without locking.
        const juce::SpinLock::ScopedLockType lock (processor.patchBay.lock);
        return processor.patchBay.cables;
    }

    // Puts cables in place the way a preset does.
    void setCables (std::vector<Cable> list) { processor.setCables (std::move (list)); }
};

// Compares in list order, since the order decides which cable is the newest at an output.
void expectCables (const std::vector<Cable>& actual, const std::vector<Cable>& expected)
{
    // Must be fatal, as the loop indexes both lists by the first one's size. It leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_EQ (actual[i].src, expected[i].src) << "cable " << i;
        EXPECT_EQ (actual[i].dst, expected[i].dst) << "cable " << i;
        EXPECT_EQ (actual[i].colour, expected[i].colour) << "cable " << i;
    }
}

TEST_F (CableFixture, ADragFromAnOutputToAnInputPatchesTheEngineAndHangsARope)
{
    drag (Jack::lfoa_out, Jack::d1_cvin);

    expectCables (cables(), { { Jack::lfoa_out, Jack::d1_cvin, "red" } });
    // jackSources is indexed by the input and holds the number of the output that feeds it.
    EXPECT_EQ (processor.patchBay.jackSources[Jack::d1_cvin].load(), Jack::lfoa_out);
    EXPECT_FALSE (view.isCableDragging());

    ASSERT_EQ (view.getDrawnCables().size(), 1u);
    const auto& drawn = view.getDrawnCables()[0];
    EXPECT_EQ (drawn.src, Jack::lfoa_out);
    EXPECT_EQ (drawn.dst, Jack::d1_cvin);
    EXPECT_FLOAT_EQ (drawn.rope.restLength,
                     plugTop (Jack::lfoa_out).getDistanceFrom (plugTop (Jack::d1_cvin)) * 1.12f + 26.0f);
    // A rope counts as moving from 0.02 upwards, so 1 marks this one as swinging although its ends
    // are already plugged.
    EXPECT_EQ (drawn.rope.motion, 1.0f);

    // The rope continues from where the drag left it and settles between the two plug tops.
    tickView (view);
    tickView (view);
    EXPECT_EQ (view.getDrawnCables()[0].rope.points[0], plugTop (Jack::lfoa_out));
    EXPECT_EQ (view.getDrawnCables()[0].rope.points[lastPoint], plugTop (Jack::d1_cvin));
}

TEST_F (CableFixture, ADragFromAnInputToAnOutputIsStoredOutputFirst)
{
    drag (Jack::d1_cvin, Jack::lfoa_out);
    expectCables (cables(), { { Jack::lfoa_out, Jack::d1_cvin, "red" } });

    // The rope was laid from the input; turned round, its last point is the input's.
    const auto& rope = view.getDrawnCables()[0].rope;
    // Holds before any tick, because this end was fixed at the input during the whole drag. The
    // output's end is checked only after ticking.
    EXPECT_EQ (rope.points[lastPoint], plugTop (Jack::d1_cvin));
    tickView (view);
    tickView (view);
    EXPECT_EQ (view.getDrawnCables()[0].rope.points[0], plugTop (Jack::lfoa_out));
}

// None of these jacks has a cable, so each press starts a new one without touching the list. That
// is why the count stays 0 through all four cases, with no reset between them.
TEST_F (CableFixture, DropsThatPlugNothing)
{
    struct Case
    {
        const char* what;
        int from;
        int to; // -1: empty panel
    };
    for (auto c :
         { Case{ "same jack", Jack::lfoa_out, Jack::lfoa_out },
           Case{ "two outputs", Jack::lfoa_out, Jack::lfob_out },
           Case{ "two inputs", Jack::d1_cvin, Jack::d2_cvin }, Case{ "empty panel", Jack::lfoa_out, -1 } })
    {
        press (c.from);
        EXPECT_TRUE (view.isCableDragging()) << c.what;
        // Negative coordinates lie outside the view, so no jack can be found there.
        view.endCableDrag (c.to >= 0 ? socket (c.to) : juce::Point<float> (-100.0f, -100.0f));
        EXPECT_FALSE (view.isCableDragging()) << c.what;
        EXPECT_TRUE (cables().empty()) << c.what;
        EXPECT_EQ (notifications, 0) << c.what;
    }
}

TEST_F (CableFixture, NewCablesTakeTheColoursInTurn)
{
    // Six colours, then red again. The colour is taken at the press, so cables dropped on nothing
    // use up their turn too.
    const char* expected[] = { "red", "yellow", "blue", "green", "white", "black", "red" };
    for (auto* colour : expected)
    {
        press (Jack::lfoa_out);
        EXPECT_EQ (view.getDragColour(), colour);
        view.endCableDrag ({ -100.0f, -100.0f });
    }

    // Picking a cable up keeps its colour and does not advance the rotation.
    setCables ({ { Jack::lfob_out, Jack::d2_cvin, "green" } });
    press (Jack::d2_cvin);
    EXPECT_EQ (view.getDragColour(), "green");
    view.endCableDrag ({ -100.0f, -100.0f });
    press (Jack::lfoa_out);
    // The seven presses above ended on red, and the pick-up took no turn, so the eighth new cable
    // is yellow. Had the pick-up counted, it would be blue.
    EXPECT_EQ (view.getDragColour(), "yellow");
}

TEST_F (CableFixture, AltOrRightClickUnplugsEverythingAtTheJackInOneCall)
{
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::altModifier),
                       juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) })
    {
        setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" },
                     { Jack::lfob_out, Jack::d2_cvin, "blue" },
                     { Jack::lfoa_out, Jack::d4_cvin, "yellow" },
                     { Jack::lfoa_out, Jack::d5_cvin, "green" } });
        // setCables runs the callback as well, so its own call has to be taken out of the count.
        notifications = 0;
        press (Jack::lfoa_out, mods);
        EXPECT_EQ (notifications, 1);
        EXPECT_FALSE (view.isCableDragging());
        // Three of the four cables start at the pressed output. The one left over lay between them
        // in the list, so this also shows that removal is not limited to neighbours.
        expectCables (cables(), { { Jack::lfob_out, Jack::d2_cvin, "blue" } });
        EXPECT_EQ (view.getDrawnCables().size(), 1u);

        // A jack without cables still hands the unchanged list over.
        press (Jack::joy_xout, mods);
        EXPECT_EQ (notifications, 2);
        expectCables (cables(), { { Jack::lfob_out, Jack::d2_cvin, "blue" } });
    }
}

TEST_F (CableFixture, PressingAnOutputPicksUpItsNewestCable)
{
    setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" }, { Jack::lfoa_out, Jack::d2_cvin, "blue" } });
    press (Jack::lfoa_out);

    EXPECT_TRUE (view.isCableDragging());
    // The drag's jack is the end that stays plugged. The press was on the output, so that is the
    // input of the picked-up cable, the last one listed for this output.
    EXPECT_EQ (view.getDragFromJack(), Jack::d2_cvin);
    EXPECT_EQ (view.getDragColour(), "blue");
    expectCables (cables(), { { Jack::lfoa_out, Jack::d1_cvin, "red" } });
    // The grabbed output end is the free one: the rope's first point is at the fixed input.
    EXPECT_EQ (view.getDragRope().points[0], plugTop (Jack::d2_cvin));

    // Dropped on the empty panel, it stays unplugged.
    view.endCableDrag ({ -100.0f, -100.0f });
    expectCables (cables(), { { Jack::lfoa_out, Jack::d1_cvin, "red" } });
    // An input with nothing plugged into it reads 255.
    EXPECT_EQ (processor.patchBay.jackSources[Jack::d2_cvin].load(), 255);
}

TEST_F (CableFixture, ShiftStartsAnotherCableFromAnOutputButPicksUpAtAnInput)
{
    setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" } });
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    press (Jack::lfoa_out, shift);
    EXPECT_EQ (view.getDragFromJack(), Jack::lfoa_out);
    // The new cable joins the list only when dropped, whereas a pick-up leaves the list at the
    // press, as the last check of this test shows.
    EXPECT_EQ (cables().size(), 1u);
    view.endCableDrag (socket (Jack::d2_cvin));
    // Both are red: cables set through the processor take no turn in the colour rotation, so the
    // first dragged one still starts it.
    expectCables (cables(),
                  { { Jack::lfoa_out, Jack::d1_cvin, "red" }, { Jack::lfoa_out, Jack::d2_cvin, "red" } });

    press (Jack::d1_cvin, shift);
    EXPECT_EQ (view.getDragFromJack(), Jack::lfoa_out);
    expectCables (cables(), { { Jack::lfoa_out, Jack::d2_cvin, "red" } });
}

TEST_F (CableFixture, AnInputHoldsOneCable)
{
    setCables ({ { Jack::lfob_out, Jack::d1_cvin, "blue" }, { Jack::lfob_out, Jack::d2_cvin, "blue" } });
    drag (Jack::lfoa_out, Jack::d1_cvin);
    // The displaced cable goes and the new one is appended at the end, so the remaining cable
    // moves up to the front.
    expectCables (cables(),
                  { { Jack::lfob_out, Jack::d2_cvin, "blue" }, { Jack::lfoa_out, Jack::d1_cvin, "red" } });
    EXPECT_EQ (processor.patchBay.jackSources[Jack::d1_cvin].load(), Jack::lfoa_out);
}

TEST_F (CableFixture, PickingUpACableWithoutADrawnRopeLaysAFreshOne)
{
    // A first drag leaves its rope behind at another jack.
    press (Jack::joy_xout);
    view.endCableDrag ({ -100.0f, -100.0f });

    // A cable that reached the list without a notification has no drawn rope.
    {
        // A juce::SpinLock cannot be entered twice by the same thread, so the inner scope gives it
        // up before the view is used again.
        const juce::SpinLock::ScopedLockType lock (processor.patchBay.lock);
        processor.patchBay.cables = { { Jack::lfoa_out, Jack::d1_cvin, "white" } };
    }
    ASSERT_TRUE (view.getDrawnCables().empty());

    press (Jack::d1_cvin);
    ASSERT_TRUE (view.isCableDragging());
    const auto& rope = view.getDragRope();
    // Reusing the leftover rope would put this point at the other output. The free end lies at the
    // socket, under the pointer, not at the plug top.
    EXPECT_EQ (rope.points[0], plugTop (Jack::lfoa_out));
    EXPECT_EQ (rope.points[lastPoint], socket (Jack::d1_cvin));
}

TEST_F (CableFixture, ARebuildKeepsTheRopesOfTheCablesThatStay)
{
    setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" } });
    for (int i = 0; i < 5; ++i)
        tickView (view);
    // A copy on purpose: the second setCables rebuilds the drawn list, and a reference into it
    // could dangle or show the new state.
    const Rope swinging = view.getDrawnCables()[0].rope;

    setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" }, { Jack::lfob_out, Jack::d2_cvin, "blue" } });
    ASSERT_EQ (view.getDrawnCables().size(), 2u);
    const auto& kept = view.getDrawnCables()[0].rope;
    for (int i = 0; i < PanelViewNx::kRopePoints; ++i)
    {
        EXPECT_EQ (kept.points[i], swinging.points[i]);
        // A freshly laid rope has previous equal to points. Comparing both, and motion as well,
        // tells a rope carried over in mid-swing from one laid anew.
        EXPECT_EQ (kept.previous[i], swinging.previous[i]);
    }
    EXPECT_EQ (kept.motion, swinging.motion);

    // The new one is laid as a hanging curve between its plug tops.
    const auto& fresh = view.getDrawnCables()[1].rope;
    EXPECT_EQ (fresh.points[0], plugTop (Jack::lfob_out));
    EXPECT_EQ (fresh.points[lastPoint], plugTop (Jack::d2_cvin));
}

TEST_F (CableFixture, CablesFromAPresetAppear)
{
    PresetState preset;
    preset.cables = { { Jack::lfoa_out, Jack::d1_cvin, "green" },
                      { Jack::joy_xout, Jack::d4_cvin, "white" } };
    processor.applyPreset (preset);
    // No tick comes before this check, so the preset has to reach the view through the callback,
    // in the order of its list.
    ASSERT_EQ (view.getDrawnCables().size(), 2u);
    EXPECT_EQ (view.getDrawnCables()[1].src, Jack::joy_xout);
    EXPECT_EQ (view.getDrawnCables()[1].colour, "white");
}

// The resting cables are drawn once and kept between paints. Whatever changed since, a paint must
// show the cables as stroking every one of them afresh over the bare panel does.
struct CableLayerFixture : CableFixture
{
    CableLayerFixture()
    {
        view.setBounds (0, 0, 1527, 992);
        tickView (view);
        setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" },
                     { Jack::ega_out, Jack::ega_vca, "yellow" },
                     { Jack::vcoa_out, Jack::vcob_fm, "blue" },
                     { Jack::egb_out, Jack::egb_vca, "white" },
                     { Jack::lfob_out, Jack::d2_cvin, "black" } });
        settle();
    }

    // Ticks come faster than the timer's, so the ropes barely move and soon count as at rest.
    void settle()
    {
        // The limit is 5 seconds of the test clock. It keeps a rope that never rests from hanging
        // the test; the assertion then reports it.
        for (int i = 0; i < 5000 && moving() > 0; ++i)
            tickView (view);
        ASSERT_EQ (moving(), 0);
    }

    int moving() const
    {
        int n = 0;
        for (auto& d : view.getDrawnCables())
            n += d.rope.motion >= 0.02f ? 1 : 0;
        return n;
    }

    juce::Image paint (float scale)
    {
        // The image has the size in scaled pixels: at 1.4 a view of 1527 by 992 gives 2138 by
        // 1389.
        juce::Image image (juce::Image::RGB, juce::roundToInt ((float) view.getWidth() * scale),
                           juce::roundToInt ((float) view.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paintEntireComponent (g, true);
        return image;
    }

    // The bare panel with the drawn cables stroked over it one by one: shadows, plugs, bodies.
    juce::Image drawnAfresh (float scale)
    {
        // Has to be a copy, because the next line empties the view's list. The processor is left
        // without cables too, so the picture to compare with must be painted before this call.
        const auto drawn = view.getDrawnCables();
        setCables ({});
        auto image = paint (scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // Each pass covers all cables before the next begins. Finishing one cable at a time would
        // lay a later cable's shadow over the bodies of earlier ones.
        for (auto& d : drawn)
            PanelViewNx::drawCable (g, PanelViewNx::buildCablePath (d.rope), d.colour, true);
        for (auto& d : drawn)
        {
            view.drawPlugAt (g, d.src, d.colour);
            view.drawPlugAt (g, d.dst, d.colour);
        }
        for (auto& d : drawn)
            PanelViewNx::drawCable (g, PanelViewNx::buildCablePath (d.rope), d.colour, false);
        return image;
    }

    // The largest difference of one channel.
    static int compare (const juce::Image& a, const juce::Image& b)
    {
        int largest = 0;
        // Both images must be the same size: the loops take their limits from the first and read
        // the second at the same places.
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                // The channels are 8-bit but are subtracted as int, so 10 minus 250 gives -240 and
                // counts as 240 instead of wrapping round.
                const int d =
                    std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
                largest = std::max (largest, d);
            }
        return largest;
    }
};

TEST_F (CableLayerFixture, KeptCablesMatchCablesDrawnAfreshAfterEveryChange)
{
    // Each change runs on a view that has just painted its resting cables, and scale applies to
    // the paint that follows it.
    struct Case
    {
        const char* what;
        float scale;
        std::function<void (CableLayerFixture&)> change;
    };
    const Case cases[] = {
        { "nothing changed", 1.0f, [] (CableLayerFixture&) {} },
        { "the scale changed", 1.4f, [] (CableLayerFixture&) {} },
        { "a cable unplugged", 1.0f,
          [] (CableLayerFixture& f) { f.press (Jack::ega_out, juce::ModifierKeys::altModifier); } },
        { "a cable picked up and dropped on the panel", 1.0f,
          [] (CableLayerFixture& f)
          {
              f.press (Jack::d1_cvin);
              f.paint (1.0f); // with the dragged cable's plug among the kept ones
              f.view.endCableDrag ({ -100.0f, -100.0f });
          } },
        { "a cable moved to another input, still swinging", 1.0f,
          [] (CableLayerFixture& f) { f.drag (Jack::lfob_out, Jack::d1_cvin); } },
        { "a cable moved to another input, at rest", 1.0f,
          [] (CableLayerFixture& f)
          {
              f.drag (Jack::lfob_out, Jack::d1_cvin);
              f.paint (1.0f);
              f.settle();
          } },
        { "a cable swung out and plugged back where it was", 1.0f,
          [] (CableLayerFixture& f)
          {
              // The cable was last in the list and returns to the end with its jacks and colour
              // unchanged. The list therefore looks as it did at the first paint, and only the
              // rope has moved.
              f.press (Jack::d2_cvin);
              f.view.mouseDrag (pressAt (f.view, f.socket (Jack::d1_cvin).translated (0.0f, 300.0f)));
              for (int i = 0; i < 200; ++i)
                  tickView (f.view);
              f.view.endCableDrag (f.socket (Jack::d2_cvin));
              f.settle();
          } },
        { "a cable's colour changed", 1.0f,
          [] (CableLayerFixture& f)
          {
              auto list = f.cables();
              // The jacks stay the same, so the rope is kept and the colour is all that differs
              // from the first paint.
              list[2].colour = "green";
              f.setCables (list);
          } },
        { "the panel's colour changed", 1.0f,
          [] (CableLayerFixture& f)
          {
              f.processor.setParameterById ("panel", 2.0f);
              // The tick comes between setting the parameter and painting, as it does in the
              // common set-up below.
              tickView (f.view);
          } },
    };
    for (auto& c : cases)
    {
        // A rebuild keeps the ropes of cables that stay. Emptying the list first makes every case
        // start from newly laid ropes and not from the shapes the case before left.
        setCables ({});
        setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" },
                     { Jack::ega_out, Jack::ega_vca, "yellow" },
                     { Jack::vcoa_out, Jack::vcob_fm, "blue" },
                     { Jack::egb_out, Jack::egb_vca, "white" },
                     { Jack::lfob_out, Jack::d2_cvin, "black" } });
        processor.setParameterById ("panel", 0.0f);
        tickView (view);
        settle();
        // The picture is thrown away; the paint matters because it fills the kept drawing, which
        // the change must then make out of date.
        paint (1.0f);

        c.change (*this);
        // Comes before drawnAfresh, which unplugs every cable.
        const auto kept = paint (c.scale);
        const auto afresh = drawnAfresh (c.scale);
        // Compositing a layer rounds differently from stroking straight onto the panel, by a few
        // levels; a stale cable or plug differs by far more.
        EXPECT_LE (compare (kept, afresh), 6) << c.what;
    }
}

// Rope physics on its own.

float sagAtMiddle (const Rope& rope)
{
    const auto a = rope.points[0], b = rope.points[lastPoint];
    const auto mid = rope.points[lastPoint / 2];
    // With 21 segments the middle point is number 10, so t is 10/21 and not one half. The straight
    // line is taken at that same t: for ends at 200 and 260 its height is about 228.6. Y grows
    // downwards, so a positive result is sag.
    const float t = (float) (lastPoint / 2) / (float) lastPoint;
    return mid.y - (a.y + (b.y - a.y) * t);
}

TEST (Rope, ANewRopeHangsAsAParabolaOfItsRestLength)
{
    Rope rope;
    PanelViewNx::initCable (rope, { 100.0f, 200.0f }, { 400.0f, 200.0f }, 1.12f, 26.0f);
    // The ends are 300 apart: 300 * 1.12 + 26 = 362.
    EXPECT_FLOAT_EQ (rope.restLength, 362.0f);
    EXPECT_EQ (rope.motion, 1.0f);
    const float t = 10.0f / 21.0f;
    EXPECT_NEAR (rope.points[10].y - 200.0f, 0.72f * 362.0f * t * (1.0f - t), 1e-3f);
    // The depth at t = 0.5, the deepest of the curve. No point falls exactly there: point 10 hangs
    // at about 65.01.
    EXPECT_NEAR (0.72f * 362.0f * 0.25f, 65.16f, 1e-3f);
    // Equal positions mean the rope starts without any speed.
    for (int i = 0; i < PanelViewNx::kRopePoints; ++i)
        EXPECT_EQ (rope.points[i], rope.previous[i]);
}

TEST (Rope, ANewRopeKeepsMovingUntilItHangsThenRests)
{
    struct Case
    {
        juce::Point<float> a, b;
        float factor, extra;
    };
    // A laid curve, and a rope laid straight and tight as a drag leaves it.
    for (auto c : { Case{ { 100.0f, 200.0f }, { 400.0f, 200.0f }, 1.12f, 26.0f },
                    Case{ { 100.0f, 200.0f }, { 400.0f, 260.0f }, 0.0f, 0.0f } })
    {
        Rope rope;
        PanelViewNx::initCable (rope, c.a, c.b, c.factor, c.extra);
        // Gives the second case, laid with length 0, the length of a plugged cable: about 305.9 *
        // 1.12 + 26 = 368.6. The first case has its 362 already.
        rope.restLength = c.a.getDistanceFrom (c.b) * 1.12f + 26.0f;

        PanelViewNx::stepCable (rope, c.a, c.b, 0.025f);
        // The first step starts from a rope without speed. If stillness alone counted as rest, the
        // rope would stop here in the shape it was laid in.
        EXPECT_GE (rope.motion, 0.02f) << "a rope at rest that does not hang yet must keep moving";

        int ticks = 1;
        while (rope.motion >= 0.02f && ticks < 2000)
        {
            PanelViewNx::stepCable (rope, c.a, c.b, 0.025f);
            ++ticks;
        }
        EXPECT_LT (ticks, 2000) << "the rope never came to rest";
        EXPECT_EQ (rope.points[0], c.a);
        EXPECT_EQ (rope.points[lastPoint], c.b);
        // Hanging: it sags well below the straight line, and no segment is longer than its share.
        EXPECT_GT (sagAtMiddle (rope), 60.0f);
        // Allows 5% stretch: in the first case a segment's share is 362 / 21 = 17.24, so up to
        // about 18.1 passes.
        for (int i = 0; i < lastPoint; ++i)
            EXPECT_LE (rope.points[i].getDistanceFrom (rope.points[i + 1]), rope.restLength / 21.0f * 1.05f);
    }
}

TEST (Rope, PulledBeyondItsLengthItGoesTaut)
{
    Rope rope;
    const juce::Point<float> a (0.0f, 100.0f), b (600.0f, 100.0f);
    // Laid over a span of 100, giving a length of 100 * 1.0 + 40 = 140. The steps below then pass
    // an end 600 away, over four times that length.
    PanelViewNx::initCable (rope, a, { 100.0f, 100.0f }, 1.0f, 40.0f);
    for (int i = 0; i < 200; ++i)
        PanelViewNx::stepCable (rope, a, b, 0.025f);
    // Stretched to the span (its own length is 140), sagging only as far as a rope pulled tight
    // against its weight does.
    float length = 0.0f;
    for (int i = 0; i < lastPoint; ++i)
        length += rope.points[i].getDistanceFrom (rope.points[i + 1]);
    // More than the span because the rope still sags a little; the upper bound is 636.
    EXPECT_GT (length, 600.0f);
    EXPECT_LT (length, 600.0f * 1.06f);
    EXPECT_LT (sagAtMiddle (rope), 100.0f);
}

TEST (Rope, AStepWithABadTimeStepStaysFinite)
{
    Rope rope;
    const juce::Point<float> a (10.0f, 10.0f), b (200.0f, 50.0f);
    PanelViewNx::initCable (rope, a, b, 1.12f, 26.0f);
    // All four steps run on the same rope, so the ordinary last one starts from whatever the NaN,
    // infinite and zero steps left behind.
    for (float dt : { std::nanf (""), std::numeric_limits<float>::infinity(), 0.0f, 0.05f })
        PanelViewNx::stepCable (rope, a, b, dt);
    for (auto& p : rope.points)
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
    EXPECT_TRUE (std::isfinite (rope.motion));
}

TEST (Rope, ItsRepaintAreaCoversThePathWithRoomForPlugsAndShadow)
{
    Rope rope;
    PanelViewNx::initCable (rope, { 100.0f, 200.0f }, { 400.0f, 260.0f }, 1.12f, 26.0f);
    const auto path = PanelViewNx::buildCablePath (rope).getBounds();
    const auto area = PanelViewNx::cableBounds (rope).toFloat();
    // A negative trim raises the top edge, so the area must reach 55 above the path and 15 on the
    // other sides. Anything drawn outside the repainted area could stay on screen when the rope
    // moves on.
    EXPECT_TRUE (area.contains (path.expanded (15.0f).withTrimmedTop (-40.0f)));
    // The shadow lies 5 to the right and 9 down, with 5.5 around it: it reaches 10.5 past the path
    // on the right and 14.5 below.
    EXPECT_TRUE (area.contains (path.translated (5.0f, 9.0f).expanded (5.5f)));
}
} // namespace

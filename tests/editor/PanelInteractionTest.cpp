// Playing the panel with the mouse: the real panel view in a window on the X display, fed mouse
// events through its window peer (JUCE's own dispatch: mouse-down, drag, up, double-click, wheel),
// and for the menus and one drone key real X pointer input from xdotool.
#include "../processor/ProcessorTestAccess.h"
#include "../support/MessagePump.h"
#include "../support/WindowManagerAtoms.h"
#include "../support/XEvents.h"
#include "PanelParams.h"
#include "PanelViewNx.h"
#include "Settings.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace
{
using qd::PanelViewNx;
using vantor::test::plainValue;

// Lets windows show on a display without a window manager; runs before JUCE opens the display.
const bool windowManagerAtoms = vantor::test::createWindowManagerAtoms();

const juce::ModifierKeys leftButton{ juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightButton{ juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys noButton{};

bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// Counts the host's change gestures per parameter and notices one that opens twice.
struct GestureLog : juce::AudioProcessorListener
{
    std::map<int, int> begun, ended;
    int open = 0;
    bool nested = false;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        nested = nested || begun[index] > ended[index];
        ++begun[index];
        ++open;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ended[index];
        --open;
    }
};

int parameterIndex (VantorProcessor& p, const char* id)
{
    return p.parameters.getParameter (id)->getParameterIndex();
}

float rms (const juce::AudioBuffer<float>& b)
{
    float sum = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        sum += b.getRMSLevel (ch, 0, b.getNumSamples());
    return sum / (float) b.getNumChannels();
}

void pump (int ms)
{
    vantor::test::pumpMessagesFor (ms);
}

// JUCE's popup menus take no click in their first 250 ms; a test waits this long after it has seen
// a menu open before it clicks in it.
constexpr int kMenuTakesClicksAfterMs = 300;

template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = vantor::test::kPatientMs)
{
    return vantor::test::pumpMessagesUntil (condition, timeoutMs);
}

struct PanelInteraction : testing::Test
{
    vantor::test::ProcessorFixture audio;
    VantorProcessor& processor = audio.processor;
    GestureLog gestures;
    std::unique_ptr<PanelViewNx> view;
    juce::int64 clock = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs an X display";
        processor.addListener (&gestures);
        openView();
    }

    void TearDown() override
    {
        view.reset();
        processor.removeListener (&gestures);
    }

    void openView()
    {
        view = std::make_unique<PanelViewNx> (processor);
        view->setTopLeftPosition (0, 0);
        view->addToDesktop (0);
        view->setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return view->isShowing() && view->getPeer() != nullptr; }));
        // The mouse source outlives views: start every view with its buttons up.
        send ({ 1.0f, 1.0f }, noButton);
    }

    void send (juce::Point<float> pos, juce::ModifierKeys mods)
    {
        clock += 20;
        view->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, clock);
    }

    // A whole click far enough in time from the previous one not to count as a double-click.
    void click (juce::Point<float> pos, juce::ModifierKeys button = leftButton)
    {
        clock += 1000;
        send (pos, noButton);
        send (pos, button);
        send (pos, noButton);
    }

    void press (juce::Point<float> pos, juce::ModifierKeys button = leftButton)
    {
        clock += 1000;
        send (pos, noButton);
        send (pos, button);
    }

    // Drags vertically from the current press by each of the steps in turn (positive is upward).
    juce::Point<float> drag (juce::Point<float> from, std::initializer_list<float> upward)
    {
        for (float dy : upward)
        {
            from.y -= dy;
            send (from, leftButton);
        }
        return from;
    }

    // A wheel step, afterMs (on the events' clock) after the previous event.
    void wheel (juce::Point<float> pos, float deltaY, juce::int64 afterMs = 20)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        clock += afterMs;
        view->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, pos, clock,
                                           details);
    }

    const PanelViewNx::Control& control (const char* id) const
    {
        for (auto& c : view->getControls())
            if (c.id == id)
                return c;
        ADD_FAILURE() << "no control " << id;
        return view->getControls().front();
    }

    juce::Point<float> at (const char* id) const { return control (id).hit.getCentre(); }

    juce::Point<float> plateAt (int index, float fromTop) const
    {
        for (auto& p : view->getPlates())
            if (p.index == index)
                return { p.area.getCentreX(), p.area.getY() + p.area.getHeight() * fromTop };
        ADD_FAILURE() << "no plate " << index;
        return {};
    }

    juce::Point<float> droneKeyAt (int key) const
    {
        for (auto& k : view->getDroneKeys())
            if (k.key == key)
                return k.area.getCentre();
        ADD_FAILURE() << "no drone key " << key;
        return {};
    }

    void set (const char* id, float plain) { processor.setParameterById (id, plain); }
    float value (const char* id) { return plainValue (processor, id); }

    float renderBlocks (int blocks)
    {
        float level = 0.0f;
        for (int i = 0; i < blocks; ++i)
        {
            audio.render (512);
            level = rms (audio.buffer);
        }
        return level;
    }
};

TEST_F (PanelInteraction, KnobDragsMoveByTheDistanceInsideOneGesture)
{
    struct Case
    {
        const char* what;
        float start;
        std::initializer_list<float> steps;
        bool shift;
        float expected;
    };
    const Case cases[] = {
        { "40 px up", 0.5f, { 10.0f, 10.0f, 10.0f, 10.0f }, false, 0.7f },
        { "40 px up with Shift", 0.5f, { 10.0f, 10.0f, 10.0f, 10.0f }, true, 0.53f },
        { "30 px down then 10 up", 0.5f, { -30.0f, 10.0f }, false, 0.4f },
        { "200 px up stops at 1", 0.5f, { 50.0f, 50.0f, 50.0f, 50.0f }, false, 1.0f },
        { "200 px down stops at 0", 0.5f, { -50.0f, -50.0f, -50.0f, -50.0f }, false, 0.0f },
        { "200 px up with Shift", 0.0f, { 50.0f, 50.0f, 50.0f, 50.0f }, true, 0.15f },
    };

    const int master = parameterIndex (processor, "master");
    int gesturesSoFar = 0;
    for (auto& c : cases)
    {
        set ("master", c.start);
        const auto start = at ("master");
        press (start);
        EXPECT_EQ (gestures.begun[master], gesturesSoFar + 1) << c.what << ": the press opens a gesture";
        // Keys reach JUCE's mouse events through the global modifier state, as the X event loop sets it.
        juce::ModifierKeys::currentModifiers =
            c.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : noButton;
        const auto end = drag (start, c.steps);
        juce::ModifierKeys::currentModifiers = noButton;
        EXPECT_NEAR (value ("master"), c.expected, 1.0e-4f) << c.what;
        EXPECT_EQ (gestures.ended[master], gesturesSoFar) << c.what << ": still open while held";
        send (end, noButton);
        ++gesturesSoFar;
        EXPECT_EQ (gestures.ended[master], gesturesSoFar) << c.what;
    }
    EXPECT_EQ (gestures.open, 0);
    EXPECT_FALSE (gestures.nested);
}

TEST_F (PanelInteraction, SteppedKnobMovesOneStepPerGatheredSixteenPixels)
{
    // "vcoa_oct" has 8 positions; each row is one drag event and the index after it.
    set ("vcoa_oct", 3.0f);
    const struct
    {
        float upward;
        float index;
    } moves[] = {
        { 16.0f, 3.0f },  // exactly 16 px is not enough
        { 1.0f, 4.0f },   // 17 gathered: one step, the rest dropped
        { 40.0f, 5.0f },  // a long move is still one step
        { 10.0f, 5.0f },  // gathering again from 0
        { 7.0f, 6.0f },   //
        { 17.0f, 7.0f },  //
        { 17.0f, 7.0f },  // the last position holds
        { -17.0f, 6.0f }, // downward steps down
    };

    auto pos = at ("vcoa_oct");
    press (pos);
    for (auto& m : moves)
    {
        pos = drag (pos, { m.upward });
        EXPECT_EQ (value ("vcoa_oct"), m.index) << "after moving " << m.upward;
    }
    send (pos, noButton);
    EXPECT_EQ (gestures.open, 0);
}

TEST_F (PanelInteraction, WheelTurnsKnobsAndTheEncoder)
{
    set ("master", 0.5f);
    wheel (at ("master"), 0.5f);
    EXPECT_NEAR (value ("master"), 0.53f, 1.0e-5f);
    wheel (at ("master"), -1.0f);
    EXPECT_NEAR (value ("master"), 0.47f, 1.0e-5f);

    set ("vcoa_wave", 2.0f);
    wheel (at ("vcoa_wave"), 0.005f); // below the threshold
    EXPECT_EQ (value ("vcoa_wave"), 2.0f);
    wheel (at ("vcoa_wave"), 0.3f);
    EXPECT_EQ (value ("vcoa_wave"), 3.0f);

    // The encoder turns the current page (0, "MODE") one choice.
    set ("kb_mode", 0.0f);
    wheel (at ("kb_enc"), 0.2f);
    EXPECT_EQ (value ("kb_mode"), 1.0f);
    EXPECT_EQ (gestures.open, 0) << "every wheel step carries its own gesture";
}

TEST_F (PanelInteraction, DoubleClickRestoresTheDefault)
{
    set ("master", 0.9f);
    const auto pos = at ("master");
    clock += 1000;
    send (pos, noButton);
    send (pos, leftButton);
    send (pos, noButton);
    send (pos, leftButton); // the second press of a double-click
    send (pos, noButton);
    EXPECT_FLOAT_EQ (value ("master"), kPanelParams[Param::master].defaultValue);

    // The joystick: the press moves it under the pointer, the double-click centres it.
    const auto joy = view->getJoystickCentre() + juce::Point<float> (view->getJoystickTravel() * 0.5f, 0.0f);
    ASSERT_TRUE (view->getJoystickArea().contains (joy));
    click (joy);
    EXPECT_NEAR (value ("joy_x"), 0.75f, 1.0e-4f);
    send (joy, leftButton);
    send (joy, noButton);
    EXPECT_FLOAT_EQ (value ("joy_x"), 0.5f);
    EXPECT_FLOAT_EQ (value ("joy_y"), 0.5f);
    EXPECT_EQ (gestures.open, 0);
    EXPECT_FALSE (gestures.nested);
}

TEST_F (PanelInteraction, ButtonsAndTogglesWriteTheirPositions)
{
    // A latch button flips on each press.
    set ("d1_hold", 0.0f);
    click (at ("d1_hold"));
    EXPECT_EQ (value ("d1_hold"), 1.0f);
    click (at ("d1_hold"));
    EXPECT_EQ (value ("d1_hold"), 0.0f);

    // A 3-position toggle: above, on and below its centre line.
    const auto& t = control ("lfoa_speed");
    ASSERT_EQ (t.positions, 3);
    const float cy = qd::PanelSkin::get().project (t.x, t.y, 4.0f).y;
    const float x = t.hit.getCentreX();
    const struct
    {
        float y;
        float position;
    } clicks[] = { { cy - 6.0f, 0.0f }, { cy + 3.0f, 1.0f }, { cy + 6.0f, 2.0f }, { cy, 1.0f } };
    for (auto& c : clicks)
    {
        click ({ x, c.y });
        EXPECT_EQ (value ("lfoa_speed"), c.position) << c.y - cy;
    }

    // A 2-position toggle flips.
    set ("seq_gate1", 0.0f);
    click (at ("seq_gate1"));
    EXPECT_EQ (value ("seq_gate1"), 1.0f);
    click (at ("seq_gate1"));
    EXPECT_EQ (value ("seq_gate1"), 0.0f);
    EXPECT_EQ (gestures.open, 0);
}

TEST_F (PanelInteraction, DroneKeySoundsWhileHeldAndFadesWhenLetGo)
{
    const float silence = renderBlocks (4);
    press (droneKeyAt (1));
    EXPECT_EQ (processor.editorInput.droneKeys[1].load(), 1);
    const float early = renderBlocks (4);
    const float held = renderBlocks (40);
    EXPECT_EQ (processor.meters.droneGate[1].load(), 1);
    EXPECT_GT (held, std::max (silence * 10.0f, 1.0e-3f)) << "the drone sounds";
    EXPECT_GT (held, early) << "and its level rises";

    send (droneKeyAt (1), noButton);
    EXPECT_EQ (processor.editorInput.droneKeys[1].load(), 0);
    const float released = renderBlocks (40);
    EXPECT_EQ (processor.meters.droneGate[1].load(), 0);
    EXPECT_LT (released, held) << "it fades once let go";
    const float later = renderBlocks (200);
    EXPECT_LT (later, released);
}

TEST_F (PanelInteraction, PlatesPlayWithPressureAndSlide)
{
    auto& held = audio.keys().held;

    // Near the top edge a press is light, near the bottom strong.
    auto pos = plateAt (3, 0.0f);
    press (pos);
    audio.render (64);
    ASSERT_EQ (held.size(), 1);
    EXPECT_NEAR (held.begin()->pressure, 0.25f, 1.0e-3f);
    EXPECT_EQ (processor.meters.plateHeld[3].load(), 1);

    // Moving within the plate sends nothing; sliding to the next releases it and presses that one
    // with the pressure of the entry point.
    pos.y += 5.0f;
    send (pos, leftButton);
    audio.render (64);
    ASSERT_EQ (held.size(), 1);
    EXPECT_NEAR (held.begin()->pressure, 0.25f, 1.0e-3f);

    pos = plateAt (4, 0.95f);
    send (pos, leftButton);
    audio.render (64);
    ASSERT_EQ (held.size(), 1);
    EXPECT_FLOAT_EQ (held.begin()->pressure, 1.0f);
    EXPECT_EQ (processor.meters.plateHeld[3].load(), 0);
    EXPECT_EQ (processor.meters.plateHeld[4].load(), 1);

    // Off every plate the slide ends: coming back presses nothing.
    send (pos + juce::Point<float> (0.0f, 400.0f), leftButton);
    audio.render (64);
    EXPECT_EQ (held.size(), 0);
    send (plateAt (5, 0.5f), leftButton);
    audio.render (64);
    EXPECT_EQ (held.size(), 0);
    send (plateAt (5, 0.5f), noButton);

    // An ordinary press and release.
    click (plateAt (0, 0.5f));
    audio.render (64);
    EXPECT_EQ (held.size(), 0);
    EXPECT_EQ (processor.meters.plateHeld[0].load(), 0);
}

TEST_F (PanelInteraction, ClosingTheViewMidPressLeavesNothingHeld)
{
    struct Case
    {
        const char* what;
        std::function<juce::Point<float> (PanelInteraction&)> where;
    };
    const Case cases[] = {
        { "knob", [] (PanelInteraction& t) { return t.at ("master"); } },
        { "drone key", [] (PanelInteraction& t) { return t.droneKeyAt (2); } },
        { "plate", [] (PanelInteraction& t) { return t.plateAt (6, 0.5f); } },
        { "joystick", [] (PanelInteraction& t) { return t.view->getJoystickCentre(); } },
    };

    for (auto& c : cases)
    {
        if (view == nullptr)
            openView();
        const auto pos = c.where (*this);
        press (pos);
        drag (pos, { 5.0f });
        audio.render (64);
        const bool somethingHeld = gestures.open > 0 || processor.editorInput.droneKeys[2].load() != 0 ||
                                   processor.meters.plateHeld[6].load() != 0;
        EXPECT_TRUE (somethingHeld) << c.what;

        view.reset(); // no mouse-up ever comes
        audio.render (64);
        EXPECT_EQ (gestures.open, 0) << c.what;
        for (int d = 1; d <= 6; ++d)
            EXPECT_EQ (processor.editorInput.droneKeys[d].load(), 0) << c.what;
        EXPECT_EQ (audio.keys().held.size(), 0) << c.what;
        EXPECT_EQ (processor.meters.plateHeld[6].load(), 0) << c.what;
    }
    EXPECT_FALSE (gestures.nested);
}

TEST_F (PanelInteraction, EncoderAndDisplayStepThePages)
{
    ASSERT_EQ (view->getDisplayPage(), 0);
    click (at ("kb_enc"));
    EXPECT_EQ (view->getDisplayPage(), 1) << "a click without turning shows the next page";

    const auto display = view->getDisplayArea().getCentre();
    click (display);
    EXPECT_EQ (view->getDisplayPage(), 2);
    click (display, rightButton);
    click (display, rightButton);
    click (display, rightButton);
    EXPECT_EQ (view->getDisplayPage(), 16) << "back past the first page";
    click (at ("kb_enc"));
    EXPECT_EQ (view->getDisplayPage(), 0) << "after SEQ RECORD comes MODE";

    // The encoder's drawing turns 3 degrees per pixel dragged and 40 per wheel unit, the page stays.
    const float angle = view->getEncoderAngle();
    press (at ("kb_enc"));
    auto pos = drag (at ("kb_enc"), { 4.0f, 1.0f });
    EXPECT_FLOAT_EQ (view->getEncoderAngle(), angle + 15.0f);
    send (pos, noButton);
    EXPECT_EQ (view->getDisplayPage(), 1) << "less than a notch still counts as a click";
    wheel (at ("kb_enc"), 0.25f);
    EXPECT_FLOAT_EQ (view->getEncoderAngle(), angle + 25.0f);
    EXPECT_EQ (view->getDisplayPage(), 1) << "the wheel turns, it does not click";
    click (display, rightButton);

    // The encoder and its arrows have no learn menu: a right press works them as a left one does.
    // A menu opens on the press, so it is looked for before the release.
    const auto rightClickOpensMenu = [&] (juce::Point<float> p)
    {
        auto& desktop = juce::Desktop::getInstance();
        const int windows = desktop.getNumComponents();
        press (p, rightButton);
        const bool menu = juce::PopupMenu::dismissAllActiveMenus();
        send (p, noButton);
        // A dismissed menu's window goes away on the message loop.
        EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() == windows; }));
        return menu;
    };
    EXPECT_TRUE (rightClickOpensMenu (at ("d1_tune1"))) << "a control with a parameter";
    set ("kb_octave", 2.0f);
    EXPECT_FALSE (rightClickOpensMenu (at ("kb_enc")));
    EXPECT_EQ (view->getDisplayPage(), 1);
    EXPECT_FALSE (rightClickOpensMenu (at ("kb_up")));
    EXPECT_EQ (value ("kb_octave"), 3.0f);
    EXPECT_EQ (view->getDisplayPage(), 3);
    EXPECT_FALSE (rightClickOpensMenu (at ("kb_down")));
    EXPECT_FALSE (rightClickOpensMenu (at ("kb_down")));
    EXPECT_EQ (value ("kb_octave"), 1.0f);
    pos = at ("kb_enc");
    press (pos, rightButton);
    for (int i = 0; i < 3; ++i)
        send (pos += { 0.0f, -4.0f }, rightButton);
    send (pos, noButton);
    EXPECT_EQ (value ("kb_octave"), 2.0f) << "a right drag turns the encoder";
    EXPECT_EQ (view->getDisplayPage(), 3);

    // The arrows step the octave within 0..6 and show its page.
    set ("kb_octave", 5.0f);
    click (at ("kb_up"));
    click (at ("kb_up"));
    EXPECT_EQ (value ("kb_octave"), 6.0f);
    EXPECT_EQ (view->getDisplayPage(), 3);
    click (at ("kb_down"));
    EXPECT_EQ (value ("kb_octave"), 5.0f);
}

TEST_F (PanelInteraction, EveryEncoderPageEditsItsSetting)
{
    const auto enc = at ("kb_enc");
    for (int page = 0; page < 16; ++page)
    {
        while (view->getDisplayPage() != page)
            click (enc);
        const char* id = PanelViewNx::kDisplayPages[page].setting;
        ASSERT_NE (id, nullptr);
        const auto& spec = settingSpecs()[(size_t) findSetting (id)];

        // One notch up, then two down; a stepped setting starts at its first choice and stops there.
        const bool stepped = spec.steps > 0;
        const float start = stepped ? 0.0f : (spec.min + spec.max) * 0.5f;
        const float notch =
            stepped ? 1.0f : (spec.max - spec.min) * (juce::String (id) == "kb_bpm" ? 0.0035f : 0.02f);
        set (id, start);

        press (enc);
        auto pos = drag (enc, { 6.0f, 5.0f }); // 11 px: one notch
        EXPECT_NEAR (value (id), start + notch, 1.0e-4f) << id;
        pos = drag (pos, { -11.0f, -11.0f });
        EXPECT_NEAR (value (id), stepped ? 0.0f : start - notch, 1.0e-4f) << id;
        send (pos, noButton);
        EXPECT_EQ (view->getDisplayPage(), page) << "a turn does not change the page";
    }

    // TEMPO stops at its ends.
    while (view->getDisplayPage() != 7)
        click (enc);
    set ("kb_bpm", 299.0f);
    press (enc);
    auto pos = drag (enc, { 11.0f, 11.0f });
    EXPECT_FLOAT_EQ (value ("kb_bpm"), 300.0f);
    send (pos, noButton);
    EXPECT_EQ (gestures.open, 0);
}

// The rest between notches is measured on the events' own times, which this fixture's clock sets.
TEST_F (PanelInteraction, AFastEncoderMoveTogglesSeqRecordOnce)
{
    const auto enc = at ("kb_enc");
    click (view->getDisplayArea().getCentre(), rightButton); // page 16
    ASSERT_EQ (view->getDisplayPage(), 16);
    ASSERT_EQ (processor.meters.seqRecording.load(), 0);
    const auto recording = [this]
    {
        audio.render (64);
        return processor.meters.seqRecording.load();
    };

    // Several notches in one quick move, with audio blocks between them.
    press (enc);
    auto pos = enc;
    for (int i = 0; i < 4; ++i)
    {
        pos = drag (pos, { 15.0f });
        audio.render (64);
    }
    send (pos, noButton);
    EXPECT_EQ (recording(), 1);

    // A flick of the wheel right after gives nothing more; a later, separate turn switches it off.
    // Every notch restarts the rest: 399 ms after the last is too soon, 400 ms is enough.
    for (int i = 0; i < 5; ++i)
    {
        wheel (enc, 0.3f);
        EXPECT_EQ (recording(), 1) << "flick notch " << i;
    }
    wheel (enc, 0.3f, 399);
    EXPECT_EQ (recording(), 1) << "399 ms after the last notch";
    wheel (enc, 0.3f, 399);
    EXPECT_EQ (recording(), 1) << "399 ms after the notch that came too soon";
    wheel (enc, 0.3f, 400);
    EXPECT_EQ (recording(), 0) << "400 ms after the last notch";

    // A long, steady stream of wheel notches (a flick that coasts) toggles once, at its start.
    wheel (enc, 0.1f, 400);
    EXPECT_EQ (recording(), 1);
    for (int i = 0; i < 8; ++i)
    {
        wheel (enc, 0.1f, 100);
        EXPECT_EQ (recording(), 1) << "coasting notch " << i;
    }

    // One press toggles once, however long it rests between notches.
    clock += 1000;
    press (enc);
    pos = drag (enc, { 15.0f });
    EXPECT_EQ (recording(), 0);
    clock += 1000;
    pos = drag (pos, { 15.0f });
    send (pos, noButton);
    EXPECT_EQ (recording(), 0) << "a second notch in the same press";

    // A message thread that stalls between two notches of one quick turn still sees one turn: the
    // events carry the times they happened, 20 ms apart.
    clock += 1000;
    wheel (enc, 0.3f);
    EXPECT_EQ (recording(), 1);
    juce::Thread::sleep (450);
    wheel (enc, 0.3f);
    EXPECT_EQ (recording(), 1) << "the stall split one turn in two";
}

TEST_F (PanelInteraction, PointerShadesTheOrbsAndPicksTheCursor)
{
    ASSERT_EQ (view->getOrbs().size(), 4u);
    const auto& orb = view->getOrbs()[1]; // drone 2
    send (orb.centre, noButton);
    EXPECT_FLOAT_EQ (processor.editorInput.orbShade[1].load(), 0.95f);
    EXPECT_EQ (processor.editorInput.orbShade[0].load(), 0.0f);

    send (orb.centre + juce::Point<float> (1.1f * orb.radius, 0.0f), noButton);
    EXPECT_NEAR (processor.editorInput.orbShade[1].load(), 0.5f, 1.0e-4f);

    // Leaving the view takes every shade away.
    send (orb.centre + juce::Point<float> (0.2f * orb.radius, 0.0f), noButton);
    EXPECT_GT (processor.editorInput.orbShade[1].load(), 0.5f);
    send ({ -20.0f, -20.0f }, noButton);
    for (auto& shade : processor.editorInput.orbShade)
        EXPECT_EQ (shade.load(), 0.0f);

    // A hand over what can be played, the arrow elsewhere, on drone keys and on the display.
    const struct
    {
        const char* what;
        juce::Point<float> where;
        bool hand;
    } places[] = {
        { "knob", at ("master"), true },
        { "plate", plateAt (3, 0.5f), true },
        { "jack", view->getJackPoints()[0].socket, true },
        { "joystick", view->getJoystickCentre(), true },
        { "slot", view->getSlotArea().getCentre(), true },
        { "drone key", droneKeyAt (1), false },
        { "display", view->getDisplayArea().getCentre(), false },
        { "bare panel", { 3.0f, 3.0f }, false },
    };
    for (auto& p : places)
    {
        send (p.where, noButton);
        const bool hand = view->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor);
        EXPECT_EQ (hand, p.hand) << p.what;
    }
}

//==============================================================================
// What reaches the screen: the window's pixels, read back from the X server with xwd.

// A screen picture: rows of 32-bit pixels as xwd writes them for a 24-bit display.
struct ScreenShot
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB

    juce::Colour at (int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {};
        return juce::Colour (0xff000000 | pixels[(size_t) y * (size_t) width + (size_t) x]);
    }

    static ScreenShot take()
    {
        ScreenShot shot;
        const auto file = juce::File::createTempFile ("xwd");
        file.getParentDirectory().createDirectory();
        const auto command = "xwd -root -silent -out '" + file.getFullPathName() + "'";
        if (std::system (command.toRawUTF8()) != 0)
        {
            ADD_FAILURE() << command;
            return shot;
        }
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        file.deleteFile();

        auto* bytes = static_cast<const uint8_t*> (data.getData());
        auto field = [&] (int i) // the header's fields are big-endian words
        {
            const auto* p = bytes + 4 * i;
            return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
        };
        if (data.getSize() < 100)
            return shot;
        const uint32_t headerSize = field (0), lsbFirst = field (7) == 0, bytesPerLine = field (12);
        const uint32_t colours = field (19), w = field (4), h = field (5);
        const size_t start = headerSize + (size_t) colours * 12;
        // Pixels are packed in 3 or 4 bytes; rows may be padded beyond that.
        const uint32_t stride = field (11) / 8;
        if ((stride != 3 && stride != 4) || bytesPerLine < stride * w ||
            data.getSize() < start + (size_t) bytesPerLine * h)
            return shot;
        shot.width = (int) w;
        shot.height = (int) h;
        shot.pixels.resize ((size_t) w * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const auto* p = bytes + start + (size_t) y * bytesPerLine + stride * x;
                const auto* q = p + stride - 3; // the three colour bytes of a big-endian pixel
                shot.pixels[(size_t) y * w + x] = lsbFirst
                                                      ? ((uint32_t) p[2] << 16 | (uint32_t) p[1] << 8 | p[0])
                                                      : ((uint32_t) q[0] << 16 | (uint32_t) q[1] << 8 | q[2]);
            }
        return shot;
    }
};

struct ScreenPixels : PanelInteraction
{
    std::unique_ptr<juce::InterProcessLock> screenLock;

    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs an X display";
        if (std::system ("command -v xwd > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs xwd";
        // Other windows of these tests must not cover this one while its pixels are read.
        screenLock = std::make_unique<juce::InterProcessLock> ("vantor-x-pointer");
        ASSERT_TRUE (screenLock->enter (30000));
        PanelInteraction::SetUp();
        view->setAlwaysOnTop (true);
        view->toFront (false);
        vantor::test::paintedOnScreen (*view);
    }

    void TearDown() override
    {
        PanelInteraction::TearDown();
        screenLock.reset();
    }

    // Share of the pixels in a strip that show the readout bubble's dark fill.
    static float bubbleShare (const ScreenShot& shot, juce::Rectangle<int> strip)
    {
        int dark = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
            {
                const auto c = shot.at (x, y);
                dark += std::max ({ std::abs (c.getRed() - 0x16), std::abs (c.getGreen() - 0x16),
                                    std::abs (c.getBlue() - 0x17) }) < 24
                            ? 1
                            : 0;
            }
        return (float) dark / (float) std::max (1, strip.getWidth() * strip.getHeight());
    }
};

TEST_F (ScreenPixels, KnobDragShowsItsReadoutUntilReleased)
{
    set ("master", 0.5f);
    const auto& knob = control ("master");
    // The screen shows the view at the display's scale.
    const auto screenArea = [this] (juce::Rectangle<float> local)
    {
        const double scale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
        return (view->localAreaToGlobal (local) * (float) scale).getSmallestIntegerContainer();
    };
    // The bubble's top rows, above its text, centred over the knob.
    const auto strip =
        screenArea ({ knob.hit.getCentreX() - 15.0f, knob.hit.getY() - 44.0f + 2.0f, 30.0f, 3.0f });
    const auto before = ScreenShot::take();
    ASSERT_GT (before.width, 0) << "no screen picture";
    EXPECT_LT (bubbleShare (before, strip), 0.2f);

    press (knob.hit.getCentre());
    const auto end = drag (knob.hit.getCentre(), { 10.0f, 10.0f });
    vantor::test::paintedOnScreen (*view);
    const auto dragging = ScreenShot::take();
    EXPECT_GT (bubbleShare (dragging, strip), 0.8f) << "the readout shows while the knob turns";

    send (end, noButton);
    vantor::test::paintedOnScreen (*view);
    const auto after = ScreenShot::take();
    EXPECT_LT (bubbleShare (after, strip), 0.2f) << "and goes when it is let go";

    // The knob itself was drawn turned: its pixels differ from before the drag.
    int changed = 0;
    const auto knobArea = screenArea (knob.hit);
    for (int y = knobArea.getY(); y < knobArea.getBottom(); ++y)
        for (int x = knobArea.getX(); x < knobArea.getRight(); ++x)
            changed += before.at (x, y) != after.at (x, y) ? 1 : 0;
    EXPECT_GT (changed, 20);
}

//==============================================================================
// Real pointer input. The X pointer is shared by every program on the display, so these tests take
// a lock file while they move it.

struct ScreenPointer : PanelInteraction
{
    std::unique_ptr<juce::InterProcessLock> pointerLock;

    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs an X display";
        if (std::system ("command -v xdotool > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs xdotool";
        pointerLock = std::make_unique<juce::InterProcessLock> ("vantor-x-pointer");
        ASSERT_TRUE (pointerLock->enter (30000));
        PanelInteraction::SetUp();
        view->setAlwaysOnTop (true);
        view->toFront (true);
        vantor::test::paintedOnScreen (*view);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        PanelInteraction::TearDown();
        pointerLock.reset();
    }

    // Runs xdotool with the arguments; returns once the input has been handled here and the calls
    // it posted have run.
    static void xdotool (const juce::String& arguments)
    {
        ASSERT_EQ (vantor::test::runXdotool (arguments), 0) << arguments;
        ASSERT_TRUE (vantor::test::runPostedCalls());
    }

    static void moveTo (juce::Point<int> screen)
    {
        xdotool ("mousemove " + juce::String (screen.x) + " " + juce::String (screen.y));
    }

    juce::Point<int> screenOf (juce::Point<float> local) const
    {
        return view->localPointToGlobal (local).roundToInt();
    }

    // The newest popup menu window on the desktop, or null.
    static juce::Component* newestMenu (juce::Component* except)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i);
                c != except && c->isShowing() && c->getNumChildComponents() > 0)
                return c;
        return nullptr;
    }

    // Clicks item n (0 = the first child, a section header counts) of a shown menu window.
    static void clickMenuItem (juce::Component& menu, int n)
    {
        ASSERT_LT (n, menu.getNumChildComponents());
        auto* item = menu.getChildComponent (n);
        pump (kMenuTakesClicksAfterMs);
        moveTo (item->getScreenBounds().getCentre());
        xdotool ("click 1");
    }
};

TEST_F (ScreenPointer, DroneKeyHeldWithTheRealPointer)
{
    moveTo (screenOf (droneKeyAt (3)));
    xdotool ("mousedown 1");
    EXPECT_TRUE (pumpUntil ([this] { return processor.editorInput.droneKeys[3].load() == 1; }));
    renderBlocks (8);
    EXPECT_EQ (processor.meters.droneGate[3].load(), 1);
    xdotool ("mouseup 1");
    EXPECT_TRUE (pumpUntil ([this] { return processor.editorInput.droneKeys[3].load() == 0; }));
}

TEST_F (ScreenPointer, LearnMenuArmsAndClears)
{
    const int master = processor.paramIds.indexOf ("master");
    processor.midiLearn.ccMap[9].store (master);
    processor.midiLearn.ccMap[5].store (master);

    moveTo (screenOf (at ("master")));
    xdotool ("click 3");
    juce::Component* menu = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (menu = newestMenu (view.get())) != nullptr; }));
    ASSERT_EQ (menu->getNumChildComponents(), 2);

    // Item 2 offers the lowest controller: 5.
    clickMenuItem (*menu, 1);
    EXPECT_TRUE (pumpUntil ([&] { return processor.midiLearn.ccMap[5].load() == -1; }));
    EXPECT_EQ (processor.midiLearn.ccMap[9].load(), -1);

    moveTo (screenOf (at ("master")));
    xdotool ("click 3");
    ASSERT_TRUE (pumpUntil ([&] { return (menu = newestMenu (view.get())) != nullptr; }));
    clickMenuItem (*menu, 0);
    EXPECT_TRUE (pumpUntil ([&] { return processor.midiLearn.armed.load(); }));
    EXPECT_EQ (processor.midiLearn.target.load(), master);
}

TEST_F (ScreenPointer, MenuResultsNeverReachAClosedView)
{
    moveTo (screenOf (at ("master")));
    xdotool ("click 3");
    juce::Component* found = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (found = newestMenu (view.get())) != nullptr; }));
    juce::Component::SafePointer<juce::Component> menu (found);

    // Choose "MIDI Learn"; the menu leaves its modal state at once and delivers the result later.
    // The view is closed in between.
    pump (kMenuTakesClicksAfterMs);
    moveTo (menu->getChildComponent (0)->getScreenBounds().getCentre());
    ASSERT_EQ (vantor::test::runXdotool ("click 1"), 0); // handled, but nothing it posted has run
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) vantor::test::kPatientMs;
    while (menu != nullptr && menu->isCurrentlyModal (false) && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    ASSERT_TRUE (menu != nullptr) << "the result was delivered before the view could close";
    ASSERT_FALSE (menu->isCurrentlyModal (false)) << "the item was not chosen";
    view.reset();

    EXPECT_TRUE (pumpUntil ([&] { return menu == nullptr; }));
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_FALSE (processor.midiLearn.armed.load());
    EXPECT_EQ (processor.midiLearn.target.load(), -1);
}

TEST_F (ScreenPointer, CartridgeMenuLoadsBothChannels)
{
    set ("fx_cart_l", 0.0f);
    set ("fx_cart_r", 5.0f);
    moveTo (screenOf (view->getSlotArea().getCentre()));
    xdotool ("click 1");
    juce::Component* menu = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (menu = newestMenu (view.get())) != nullptr; }));
    ASSERT_EQ (menu->getNumChildComponents(), 4) << "a header and three submenus";

    clickMenuItem (*menu, 3); // "Both channels"
    juce::Component* sub = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (sub = newestMenu (view.get())) != nullptr && sub != menu; }));
    ASSERT_EQ (sub->getNumChildComponents(), 13);
    clickMenuItem (*sub, 2);
    EXPECT_TRUE (pumpUntil ([&] { return value ("fx_cart_l") == 2.0f; }));
    EXPECT_EQ (value ("fx_cart_r"), 2.0f);
}
TEST_F (ScreenPointer, ClosingTheEditorMidPressLeavesNothingHeld)
{
    view.reset(); // this test plays the editor window instead

    struct Case
    {
        const char* what;
        std::function<juce::Point<float> (qd::PanelViewNx&)> where;
        float dragUp;
    };
    const Case cases[] = {
        { "drone key",
          [] (qd::PanelViewNx& v)
          {
              for (auto& k : v.getDroneKeys())
                  if (k.key == 4)
                      return k.area.getCentre();
              return juce::Point<float>();
          },
          0.0f },
        { "plate", [] (qd::PanelViewNx& v) { return v.getPlates()[2].area.getCentre(); }, 0.0f },
        { "knob",
          [] (qd::PanelViewNx& v)
          {
              for (auto& c : v.getControls())
                  if (c.id == "flt_freq_l")
                      return c.hit.getCentre();
              return juce::Point<float>();
          },
          12.0f },
        { "joystick", [] (qd::PanelViewNx& v) { return v.getJoystickCentre(); }, 12.0f },
    };

    for (auto& c : cases)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* panel = dynamic_cast<VantorEditor*> (editor.get());
        ASSERT_NE (panel, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setAlwaysOnTop (true);
        ASSERT_TRUE (pumpUntil ([&] { return editor->isShowing(); }));
        vantor::test::paintedOnScreen (*editor);
        // JUCE's mouse source missed the release of the previous round (its window had gone): tell
        // it the buttons are up, as the next real release would.
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 1.0f, 1.0f },
                                             noButton, juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation,
                                             juce::Time::currentTimeMillis());

        auto& v = panel->getPanelView();
        const auto pos = v.localPointToGlobal (c.where (v)).roundToInt();
        moveTo (pos);
        xdotool ("mousedown 1");
        if (c.dragUp > 0.0f)
            moveTo (v.localPointToGlobal (c.where (v) - juce::Point<float> (0.0f, c.dragUp)).roundToInt());
        audio.render (64);
        const bool held =
            gestures.open > 0 || processor.editorInput.droneKeys[4].load() != 0 || !audio.keys().held.empty();
        EXPECT_TRUE (held) << c.what << ": the press did not take";

        editor.reset(); // the window closes with the button still down
        audio.render (64);
        EXPECT_EQ (gestures.open, 0) << c.what;
        EXPECT_EQ (processor.editorInput.droneKeys[4].load(), 0) << c.what;
        EXPECT_TRUE (audio.keys().held.empty()) << c.what;
        xdotool ("mouseup 1");
    }
    EXPECT_FALSE (gestures.nested);
}
} // namespace

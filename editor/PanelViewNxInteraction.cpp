/*
 * Turns mouse presses, drags and wheel movements on the panel into parameter writes, plate
 * touches, drone keys, page changes and menus. mouseDown gives the press to the first thing it
 * finds under the pointer and notes it in members such as activeControl, heldPlate and
 * joystickDragging; mouseDrag carries on with what was noted, and mouseUp ends it through
 * releasePress. A cable drag has its own beginning and end. Parameters and settings go through
 * link, while plates, drone keys and orbs go straight to the processor.
 */
#include "PanelViewNx.h"

#include "Jacks.h"
#include "PanelParams.h"
#include "Settings.h"
#include "ValueTexts.h"
#include "VantorProcessor.h"

#include <algorithm>
#include <cmath>

namespace qd
{
namespace
{
    // At this rate a knob needs 200 pixels from 0 to 1, and about 1333 at the fine rate.
    constexpr float kKnobPerPixel = 0.005f;
    constexpr float kFineKnobPerPixel = 0.00075f;
    constexpr float kStepPixels = 16.0f;
    constexpr float kEncoderNotchPixels = 10.0f;
    constexpr float kEncoderDegreesPerPixel = 3.0f;
    constexpr float kEncoderDegreesPerWheel = 40.0f;
    constexpr float kKnobPerWheel = 0.06f;
    constexpr float kWheelThreshold = 0.01f;
    constexpr int kReadoutTicks = 25;
    constexpr int kOctavePage = 3;

    // A quick flick of the encoder or the wheel gives several notches, and a second toggle would switch
    // SEQ RECORD straight off again. So one press toggles once, and a notch toggles only after the
    // encoder has rested this long on that page; every notch restarts the wait. The rest is measured
    // between the events' own times, so a message thread that falls behind cannot split one turn.
    constexpr juce::int64 kSeqToggleGapMs = 400;

    float nearest (float v)
    {
        return std::round (v); // halves away from zero
    }

    // jlimit lets NaN through, because comparisons with it are false, so settings pass through
    // here before they are clamped.
    float finiteOr0 (float v) noexcept
    {
        return std::isfinite (v) ? v : 0.0f;
    }
} // namespace

//==============================================================================
// Writing values goes through the link: a write outside an open change gesture carries its own, so
// the host always sees begin, value, end.

void PanelViewNx::setControlValue (const Control& c, float value)
{
    link.writePanel (c.param, value);
}

//==============================================================================
// Repainting what an event changed, at once; the 25 ms tick would find the same areas by their keys.

void PanelViewNx::repaintArea (juce::Rectangle<float> area)
{
    const auto r = area.getSmallestIntegerContainer().getIntersection (getLocalBounds());
    if (!r.isEmpty())
        repaint (r);
}

// A control and its readout bubble, which sits just above it, as one rectangle: a single clip
// rectangle paints faster than a list of overlapping ones.
void PanelViewNx::repaintControl (const Control& c)
{
    // controlAreas runs parallel to controls, so a different count means it must be rebuilt before
    // it is indexed.
    if (controlAreas.size() != controls.size())
        buildRepaintAreas();
    // The index comes from the address, so c must be an element of controls and not a copy.
    const auto index = (size_t) (&c - controls.data());
    auto area = index < controlAreas.size() ? controlAreas[index] : c.hit;
    repaintArea (area.getUnion (readoutBounds()));
}

void PanelViewNx::repaintReadout()
{
    repaintArea (readoutBounds());
}

// Where the readout was last drawn and where it is drawn now.
juce::Rectangle<float> PanelViewNx::readoutBounds() const
{
    auto area = lastReadoutArea.toFloat();
    if (auto* c = readoutControl())
    {
        const auto now = readoutArea (*c).expanded (2.0f);
        area = area.isEmpty() ? now : area.getUnion (now);
    }
    return area;
}

void PanelViewNx::repaintPlate (int index)
{
    for (auto& p : plates)
        if (p.index == index)
            repaintArea (p.area.expanded (3.0f));
}

void PanelViewNx::repaintDroneKey (int key)
{
    if (droneKeyAreas.size() != droneKeys.size())
        buildRepaintAreas();
    for (size_t i = 0; i < droneKeys.size() && i < droneKeyAreas.size(); ++i)
        if (droneKeys[i].key == key)
            repaintArea (droneKeyAreas[i]);
}

void PanelViewNx::repaintJoystick()
{
    if (joystickRepaintArea.isEmpty())
        buildRepaintAreas();
    repaintArea (joystickRepaintArea);
}

void PanelViewNx::repaintDisplay()
{
    repaintArea (displayArea.expanded (2.0f));
}

//==============================================================================
// Ending a press. The mouse-up normally does this; a view that goes away mid-press, or a press that
// starts while another is still held, must not leave a note, a drone key or a gesture behind.

void PanelViewNx::releasePress()
{
    // A pressure of -1 lets the plate go; mouseDrag sends the same when the pointer leaves a
    // plate.
    if (heldPlate >= 0)
        processor.pushTouch (heldPlate, -1.0f);
    heldPlate = -1;

    if (heldDroneKey >= 1 && heldDroneKey <= 6)
        processor.editorInput.droneKeys[heldDroneKey].store (0);
    heldDroneKey = -1;

    // Closes what pressControl and the joystick opened, including the gesture of a press that
    // never moved.
    link.endGestures();
    seqToggledThisPress = false;
    activeControl = nullptr;
    pressedButton = nullptr;
    knobDragging = false;
    joystickDragging = false;
}

//==============================================================================
// The mouse. Each handler finds what is under the pointer; a control's part of it is one switch on
// its behaviour (pressControl, dragControl, wheelControl).

void PanelViewNx::mouseDown (const juce::MouseEvent& e)
{
    // A press never begins on top of one that was not ended (a lost mouse-up).
    if (heldPlate >= 0 || heldDroneKey >= 0 || activeControl != nullptr || joystickDragging)
        releasePress();

    const auto pos = e.position;
    const bool right = e.mods.isRightButtonDown();
    lastMouse = pos;
    seqToggledThisPress = false;

    // The order of the tests settles overlaps: jacks come before controls, then plates, drone
    // keys, the joystick, the cartridge slot and the display. The right button goes to jacks as
    // well, where beginCableDrag unplugs with it.
    if (const int jack = hitJack (pos); jack >= 0)
    {
        beginCableDrag (jack, e);
        return;
    }

    if (auto* c = hitControl (pos))
    {
        // The learn menu, on controls with a parameter; the encoder and the octave buttons take a
        // right press like a left one.
        if (right && c->param >= 0)
        {
            learnMenu (kPanelParams[c->param].id);
            return;
        }
        pressControl (*c, pos);
        return;
    }

    if (const int plate = hitPlate (pos); plate >= 0)
    {
        heldPlate = plate;
        processor.pushTouch (plate, platePressure (plate, pos));
        repaintPlate (plate);
        return;
    }

    for (auto& key : droneKeys)
        if (key.area.contains (pos))
        {
            if (key.key < 1 || key.key > 6)
                return;
            heldDroneKey = key.key;
            processor.editorInput.droneKeys[key.key].store (1);
            repaintDroneKey (key.key);
            return;
        }

    if (joystickArea.contains (pos))
    {
        joystickDragging = true;
        // Both gestures open before the first write, so the whole drag reaches the host as one
        // change on each axis.
        link.beginGesture (link.panelParameter (Param::joy_x));
        link.beginGesture (link.panelParameter (Param::joy_y));
        dragJoystick (pos);
        return;
    }

    if (slotArea.contains (pos))
    {
        cartridgeMenu();
        return;
    }

    if (displayArea.contains (pos))
        nextPage (right ? -1 : 1);
}

// Notes the control for the drag and the release, and does at once what a press alone can do. Only
// knobs open a gesture here, because they go on writing while dragged. Buttons and toggles write
// once, and the encoder waits to see whether it is turned or just clicked.
void PanelViewNx::pressControl (const Control& c, juce::Point<float> pos)
{
    activeControl = &c;
    switch (c.behaviour)
    {
        case Behaviour::encoder:
            encoderAccum = 0.0f;
            encoderTurned = false;
            return;

        case Behaviour::knob:
        case Behaviour::steppedKnob:
            link.beginGesture (controlParameter (c));
            stepAccum = 0.0f;
            break;

        case Behaviour::latchButton:
        case Behaviour::octaveButton: pressButton (c); break;

        case Behaviour::toggle:
        {
            const float cy = skin->project (c.x, c.y, 4.0f).y;
            float next;
            // A three-way toggle goes straight to the position pressed. With its centre at y 100,
            // a press at 95 gives 0, at 98 gives 1 and at 105 gives 2. A two-way one flips
            // wherever it is hit.
            if (c.positions == 3)
                next = pos.y < cy - 4.0f ? 0.0f : (pos.y > cy + 4.0f ? 2.0f : 1.0f);
            else
                next = 1.0f - nearest (controlValue (c));
            setControlValue (c, next);
            break;
        }
    }
    repaintControl (c);
}

void PanelViewNx::mouseDrag (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    // Positive when the mouse moves up, since y grows downwards.
    const float dy = lastMouse.y - pos.y;
    lastMouse = pos;

    if (cableDragging)
    {
        dragPos = pos;
        const int j = hitJack (pos);
        // The rule endCableDrag applies too: one end must be an output and the other an input.
        const bool fits = dragFromJack >= 0 && dragFromJack < kNumJacks && j >= 0 && j != dragFromJack &&
                          (kJacks[dragFromJack].isOutput != 0) != (kJacks[j].isOutput != 0);
        cableTarget = fits ? j : -1;
        return;
    }

    if (joystickDragging)
    {
        dragJoystick (pos);
        return;
    }

    if (heldPlate >= 0)
    {
        const int p = hitPlate (pos);
        // Sliding onto another plate lets the old one go and touches the new one. Moving within a
        // plate sends nothing, so its pressure stays as it was on entry. Once the pointer slides
        // off the plates heldPlate is -1, and sliding back on touches nothing until the next
        // press.
        if (p != heldPlate)
        {
            processor.pushTouch (heldPlate, -1.0f);
            repaintPlate (heldPlate);
            heldPlate = p;
            if (p >= 0)
            {
                processor.pushTouch (p, platePressure (p, pos));
                repaintPlate (p);
            }
        }
        return;
    }

    if (activeControl != nullptr)
        dragControl (*activeControl, dy, e);
}

void PanelViewNx::dragControl (const Control& c, float dy, const juce::MouseEvent& e)
{
    switch (c.behaviour)
    {
        case Behaviour::encoder:
            encoderAccum += dy;
            encoderAngle = std::fmod (encoderAngle + kEncoderDegreesPerPixel * dy, 360.0f);
            // One event gives at most one notch and the surplus is dropped. Moves of 4 pixels add
            // up to 4, 8 and 12; the third passes 10, gives a notch and starts again from 0.
            if (std::abs (encoderAccum) > kEncoderNotchPixels)
            {
                // Tells mouseUp that this was a turn; a press without a notch counts as a click
                // and moves to the next page.
                encoderTurned = true;
                turnEncoder (encoderAccum > 0.0f ? 1 : -1, e.eventTime);
                encoderAccum = 0.0f;
                repaintDisplay();
            }
            break;

        case Behaviour::steppedKnob:
            stepAccum += dy;
            if (std::abs (stepAccum) > kStepPixels)
            {
                // Rounding first makes a value between two steps land on a whole one. With 5 steps
                // the index stays within 0 to 4.
                const float index = nearest (controlValue (c)) + (stepAccum > 0.0f ? 1.0f : -1.0f);
                setControlValue (c, juce::jlimit (0.0f, (float) (c.steps - 1), index));
                stepAccum = 0.0f;
            }
            knobDragging = true;
            break;

        case Behaviour::knob:
        {
            // Read at each event, so Shift can be pressed or let go mid-drag. Moving up 40 pixels
            // adds 0.2, or 0.03 with Shift.
            const float rate = e.mods.isShiftDown() ? kFineKnobPerPixel : kKnobPerPixel;
            setControlValue (c, juce::jlimit (0.0f, 1.0f, controlValue (c) + dy * rate));
            knobDragging = true;
            break;
        }

        case Behaviour::latchButton:
        case Behaviour::octaveButton:
        case Behaviour::toggle: return;
    }
    repaintControl (c);
}

void PanelViewNx::mouseUp (const juce::MouseEvent& e)
{
    if (cableDragging)
    {
        endCableDrag (e.position);
        return;
    }

    if (activeControl != nullptr && activeControl->behaviour == Behaviour::encoder && !encoderTurned)
        nextPage (1);

    // What the press showed goes: the readout, a pressed button, a lit plate or key.
    const auto* control = activeControl;
    // Copied because releasePress resets the members that the repaints below need.
    const int plate = heldPlate, key = heldDroneKey;
    repaintReadout();
    releasePress();
    if (control != nullptr)
        repaintControl (*control);
    repaintPlate (plate);
    repaintDroneKey (key);
}

void PanelViewNx::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    auto* c = hitControl (pos);
    if (c != hoverControl)
    {
        // Only a wheel-turned knob's readout follows the hover.
        if (readoutTicks > 0)
            repaintReadout();
        // The repaints before and after this change cover the old control's bubble and the new
        // one's.
        hoverControl = c;
        if (readoutTicks > 0)
            repaintReadout();
    }

    for (auto& orb : orbs)
    {
        // The shade grows as the pointer nears the orb and is 0 from 2.2 radii outwards. With a
        // radius of 10 and the pointer 11 away it is 1 - 11 / 22 = 0.5. The lower bound of 1
        // prevents a division by zero.
        const float shade = 1.0f - orb.centre.getDistanceFrom (pos) / std::max (2.2f * orb.radius, 1.0f);
        processor.editorInput.orbShade[orb.slot].store (juce::jlimit (0.0f, 0.95f, shade));
    }

    const bool pointing = c != nullptr || hitJack (pos) >= 0 || hitPlate (pos) >= 0 ||
                          joystickArea.contains (pos) || slotArea.contains (pos);
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PanelViewNx::mouseExit (const juce::MouseEvent&)
{
    // Once the pointer has left, no mouse move would bring the shades down, so they are cleared
    // here.
    for (auto& shade : processor.editorInput.orbShade)
        shade.store (0.0f);
    if (readoutTicks > 0)
        repaintReadout();
    hoverControl = nullptr;
}

void PanelViewNx::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    if (e.mods.isRightButtonDown())
        return;

    if (auto* c = hitControl (pos))
    {
        if (c->kind == knob && c->param >= 0)
            setControlValue (*c, kPanelParams[c->param].defaultValue);
        return;
    }

    if (joystickArea.contains (pos))
    {
        // 0.5 is the centre, the value dragJoystick gives for no offset.
        link.writePanel (Param::joy_x, 0.5f);
        link.writePanel (Param::joy_y, 0.5f);
        repaintJoystick();
    }
}

void PanelViewNx::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Undoes a scroll direction reversed in the system, so the same wheel movement raises a value
    // either way.
    if (auto* c = hitControl (e.position))
        wheelControl (*c, wheel.isReversed ? -wheel.deltaY : wheel.deltaY, e.eventTime);
}

void PanelViewNx::wheelControl (const Control& c, float dy, juce::Time when)
{
    switch (c.behaviour)
    {
        case Behaviour::encoder:
            // Unlike a drag, the wheel adds nothing up: an event above the threshold is one notch
            // whatever its size, and a smaller one only turns the angle.
            if (std::abs (dy) > kWheelThreshold)
                turnEncoder (dy > 0.0f ? 1 : -1, when);
            encoderAngle = std::fmod (encoderAngle + kEncoderDegreesPerWheel * dy, 360.0f);
            repaintDisplay();
            break;

        case Behaviour::steppedKnob:
            if (std::abs (dy) > kWheelThreshold)
            {
                const float index = nearest (controlValue (c)) + (dy > 0.0f ? 1.0f : -1.0f);
                setControlValue (c, juce::jlimit (0.0f, (float) (c.steps - 1), index));
            }
            // Gives the readout to the knob just turned, even if no mouse move came first.
            hoverControl = &c;
            readoutTicks = kReadoutTicks;
            break;

        case Behaviour::knob:
            // There is no threshold here, so the small deltas of a smooth wheel count too; a delta
            // of 0.5 adds 0.03.
            setControlValue (c, juce::jlimit (0.0f, 1.0f, controlValue (c) + dy * kKnobPerWheel));
            hoverControl = &c;
            readoutTicks = kReadoutTicks;
            break;

        case Behaviour::latchButton:
        case Behaviour::octaveButton:
        case Behaviour::toggle: return;
    }
    repaintControl (c);
}

//==============================================================================

void PanelViewNx::pressButton (const Control& c)
{
    if (c.behaviour == Behaviour::octaveButton)
    {
        pressedButton = &c;
        const float step = c.id == "kb_up" ? 1.0f : -1.0f;
        // Rounds to a whole octave before stepping. The result is held within 0 to 6, so at 6 the
        // up button leaves the octave as it is.
        const float octave = nearest (finiteOr0 (link.setting (Setting::kb_octave))) + step;
        link.writeSetting (Setting::kb_octave, juce::jlimit (0.0f, 6.0f, octave));
        displayPage = kOctavePage;
        repaintDisplay();
        return;
    }
    setControlValue (c, controlValue (c) > 0.5f ? 0.0f : 1.0f);
}

void PanelViewNx::dragJoystick (juce::Point<float> p)
{
    auto axis = [] (float offset, float travel)
    {
        // Maps offsets from -travel to travel onto 0 to 1: 20 with a travel of 40 gives (0.5 + 1)
        // * 0.5 = 0.75. With no travel 0 / 0 is NaN, which jlimit would pass on, so it becomes 0.
        const float v = (offset / travel + 1.0f) * 0.5f;
        return std::isnan (v) ? 0.0f : juce::jlimit (0.0f, 1.0f, v);
    };
    link.writePanel (Param::joy_x, axis (p.x - joystickCentre.x, joystickTravel));
    link.writePanel (Param::joy_y, axis (p.y - joystickCentre.y, joystickTravel));
    repaintJoystick();
}

void PanelViewNx::nextPage (int step)
{
    // Going back adds the page count less one, because % of a negative number is not positive in
    // C++. With 5 pages, page 0 goes back to (0 + 4) % 5 = 4.
    displayPage = (displayPage + (step < 0 ? kNumDisplayPages - 1 : 1)) % kNumDisplayPages;
    repaintDisplay();
}

// Handles one notch. On a page with a setting it steps that setting; on a page without one it
// requests the SEQ RECORD toggle, and the direction does not matter.
void PanelViewNx::turnEncoder (int direction, juce::Time when)
{
    const char* id = currentPage().setting;
    if (id == nullptr)
    {
        const auto now = when.toMilliseconds();
        const bool rested = !seqNotched || now - lastSeqNotchMs >= kSeqToggleGapMs;
        // Noted even when the notch is refused, so a turn that goes on does not count as rested.
        // Wheel notches at 0, 300 and 600 ms toggle once, and the next can toggle from 1000 ms.
        lastSeqNotchMs = now;
        seqNotched = true;
        if (seqToggledThisPress || !rested)
            return;
        // Only a press holds the flag; the wheel has no press to end it.
        seqToggledThisPress = activeControl != nullptr;
        processor.editorInput.command.exchange (1);
        return;
    }

    const int row = findSetting (id);
    if (row < 0)
        return;
    const auto& spec = settingSpecs()[(size_t) row];
    const float current = finiteOr0 (link.setting (row));

    float next;
    if (spec.steps > 0)
        next = juce::jlimit (0.0f, (float) (spec.steps - 1), nearest (current) + (float) direction);
    else
    {
        // A notch moves a continuous setting by 2 percent of its range, but kb_bpm by 0.35
        // percent: a range 200 wide would move by 0.7.
        const float fraction = row == Setting::kb_bpm ? 0.0035f : 0.02f;
        next =
            juce::jlimit (spec.min, spec.max, current + (spec.max - spec.min) * fraction * (float) direction);
    }
    link.writeSetting (row, next);
}

//==============================================================================
// Menus. Their results arrive later, when the view may be gone: the callbacks hold a SafePointer.

void PanelViewNx::cartridgeMenu()
{
    const int l = (int) link.panel (Param::fx_cart_l);
    const int r = (int) link.panel (Param::fx_cart_r);

    juce::PopupMenu left, right, both;
    for (int i = 0; i < cartridgeNames.size(); ++i)
    {
        // An item's id is its group's first id plus the cartridge index, which cartridgeChosen
        // subtracts again. The groups must lie further apart than the number of names, and no id
        // may be 0, which a dismissed menu returns.
        left.addItem (kCartLeftItems + i, cartridgeNames[i], true, i == l);
        right.addItem (kCartRightItems + i, cartridgeNames[i], true, i == r);
        both.addItem (kCartBothItems + i, cartridgeNames[i], true, false);
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("Load a cartridge");
    menu.addSubMenu ("Channel L", left);
    menu.addSubMenu ("Channel R", right);
    menu.addSubMenu ("Both channels", both);

    const auto target = localAreaToGlobal (slotArea).toNearestInt();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (target),
                        [view = juce::Component::SafePointer<PanelViewNx> (this)] (int result)
                        {
                            if (auto* v = view.getComponent())
                                v->cartridgeChosen (result);
                        });
}

void PanelViewNx::cartridgeChosen (int result)
{
    // Testing from the top down needs the ids for both channels to be the highest and those for
    // the left the lowest. A result below all three groups writes nothing.
    if (result >= kCartBothItems)
    {
        link.writePanel (Param::fx_cart_l, (float) (result - kCartBothItems));
        link.writePanel (Param::fx_cart_r, (float) (result - kCartBothItems));
    }
    else if (result >= kCartRightItems)
        link.writePanel (Param::fx_cart_r, (float) (result - kCartRightItems));
    else if (result >= kCartLeftItems)
        link.writePanel (Param::fx_cart_l, (float) (result - kCartLeftItems));
    repaintArea (slotArea.expanded (2.0f));
}

void PanelViewNx::learnMenu (const juce::String& parameterId)
{
    const int parameterIndex = processor.paramIds.indexOf (parameterId);
    const int cc = link.learnedController (parameterIndex);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // While a learn is waiting the item is disabled, so a second one cannot be started from this
    // menu.
    if (link.learning())
        menu.addItem (kLearnItem, "Waiting for a MIDI CC...", false);
    else
        menu.addItem (kLearnItem, "MIDI Learn", true);
    if (cc >= 0)
        menu.addItem (kClearLearnItem, "Clear MIDI CC " + juce::String (cc), true);
    else
        menu.addItem (kClearLearnItem, "No MIDI CC assigned", false);

    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [view = juce::Component::SafePointer<PanelViewNx> (this), parameterIndex] (int result)
                        {
                            if (auto* v = view.getComponent())
                                v->learnChosen (parameterIndex, result);
                        });
}

// Other results, such as 0 from a dismissed menu, change nothing.
void PanelViewNx::learnChosen (int parameterIndex, int result)
{
    if (result == kLearnItem)
        link.learn (parameterIndex);
    else if (result == kClearLearnItem)
        link.forget (parameterIndex);
}
} // namespace qd

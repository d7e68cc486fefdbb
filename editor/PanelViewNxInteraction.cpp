#include "PanelViewNx.h"

#include "Jacks.h"
#include "PanelParams.h"
#include "Settings.h"
#include "ValueTexts.h"
#include "VantorProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qd
{
namespace
{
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
    // encoder has rested this long on that page; every notch restarts the wait.
    constexpr double kSeqToggleGapMs = 400.0;

    float nearest (float v)
    {
        return std::round (v); // halves away from zero
    }

    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }
} // namespace

//==============================================================================
// Writing values. Each write goes through the processor's setters; a write outside an open change
// gesture carries its own, so the host always sees begin, value, end.

bool PanelViewNx::gestureOpen (const juce::RangedAudioParameter* p) const noexcept
{
    return std::find (std::begin (openGestures), std::end (openGestures), p) != std::end (openGestures);
}

void PanelViewNx::beginGesture (juce::RangedAudioParameter* p)
{
    if (p == nullptr || gestureOpen (p))
        return;
    for (auto*& slot : openGestures)
        if (slot == nullptr)
        {
            slot = p;
            p->beginChangeGesture();
            return;
        }
}

void PanelViewNx::endGestures()
{
    for (auto*& slot : openGestures)
        if (auto* p = std::exchange (slot, nullptr))
            p->endChangeGesture();
}

template <typename Write>
void PanelViewNx::writeWithGesture (juce::RangedAudioParameter* p, Write&& write)
{
    if (p == nullptr)
        return;
    const bool own = !gestureOpen (p);
    if (own)
        p->beginChangeGesture();
    write();
    if (own)
        p->endChangeGesture();
}

void PanelViewNx::setControlValue (const Control& c, float value)
{
    if (c.param < 0 || c.param >= kNumPanelParams)
        return;
    writePanel (c.param, value);
}

void PanelViewNx::writePanel (int panelIndex, float value)
{
    if (panelIndex < 0 || panelIndex >= kNumPanelParams)
        return;
    auto* p = processor.parameters.getParameter (kPanelParams[panelIndex].id);
    writeWithGesture (p, [&] { processor.setPanelParameter (panelIndex, value); });
}

void PanelViewNx::writeSetting (const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    writeWithGesture (p, [&] { processor.setParameterById (id, value); });
}

float PanelViewNx::rawValue (const char* id) const
{
    auto* raw = processor.parameters.getRawParameterValue (id);
    if (raw == nullptr)
        return 0.0f;
    const float v = raw->load();
    return std::isfinite (v) ? v : 0.0f;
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
    if (controlAreas.size() != controls.size())
        buildRepaintAreas();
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

//==============================================================================
// Ending a press. The mouse-up normally does this; a view that goes away mid-press, or a press that
// starts while another is still held, must not leave a note, a drone key or a gesture behind.

void PanelViewNx::releasePress()
{
    if (heldPlate >= 0)
        processor.pushTouch (heldPlate, -1.0f);
    heldPlate = -1;

    if (heldDroneKey >= 1 && heldDroneKey <= 6)
        processor.editorInput.droneKeys[heldDroneKey].store (0);
    heldDroneKey = -1;

    endGestures();
    seqToggledThisPress = false;
    activeControl = nullptr;
    pressedButton = nullptr;
    knobDragging = false;
    joystickDragging = false;
}

//==============================================================================

void PanelViewNx::mouseDown (const juce::MouseEvent& e)
{
    // A press never begins on top of one that was not ended (a lost mouse-up).
    if (heldPlate >= 0 || heldDroneKey >= 0 || activeControl != nullptr || joystickDragging)
        releasePress();

    const auto pos = e.position;
    const bool right = e.mods.isRightButtonDown();
    lastMouse = pos;
    seqToggledThisPress = false;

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

        activeControl = c;
        if (c->kind == knob)
        {
            if (c->id == "kb_enc")
            {
                encoderAccum = 0.0f;
                encoderTurned = false;
                return;
            }
            beginGesture (controlParameter (*c));
            stepAccum = 0.0f;
        }
        else if (c->kind == button)
        {
            pressButton (*c);
        }
        else if (c->kind == toggle)
        {
            const float cy = skin->project (c->x, c->y, 4.0f).y;
            float next;
            if (c->positions == 3)
                next = pos.y < cy - 4.0f ? 0.0f : (pos.y > cy + 4.0f ? 2.0f : 1.0f);
            else
                next = 1.0f - nearest (controlValue (*c));
            setControlValue (*c, next);
        }
        repaintControl (*c);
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
        beginGesture (processor.parameters.getParameter (kPanelParams[Param::joy_x].id));
        beginGesture (processor.parameters.getParameter (kPanelParams[Param::joy_y].id));
        dragJoystick (pos);
        return;
    }

    if (slotArea.contains (pos))
    {
        cartridgeMenu();
        return;
    }

    if (displayArea.contains (pos))
    {
        displayPage = (displayPage + (right ? kNumDisplayPages - 1 : 1)) % kNumDisplayPages;
        repaintArea (displayArea.expanded (2.0f));
    }
}

void PanelViewNx::mouseDrag (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    const float dy = lastMouse.y - pos.y;
    lastMouse = pos;

    if (cableDragging)
    {
        dragPos = pos;
        const int j = hitJack (pos);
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

    if (activeControl == nullptr || activeControl->kind != knob)
        return;

    const auto& c = *activeControl;
    if (c.id == "kb_enc")
    {
        encoderAccum += dy;
        encoderAngle = std::fmod (encoderAngle + kEncoderDegreesPerPixel * dy, 360.0f);
        if (std::abs (encoderAccum) > kEncoderNotchPixels)
        {
            encoderTurned = true;
            turnEncoder (encoderAccum > 0.0f ? 1 : -1);
            encoderAccum = 0.0f;
            repaintArea (displayArea.expanded (2.0f));
        }
    }
    else if (c.steps > 0)
    {
        stepAccum += dy;
        if (std::abs (stepAccum) > kStepPixels)
        {
            const float index = nearest (controlValue (c)) + (stepAccum > 0.0f ? 1.0f : -1.0f);
            setControlValue (c, juce::jlimit (0.0f, (float) (c.steps - 1), index));
            stepAccum = 0.0f;
        }
        knobDragging = true;
    }
    else
    {
        const float rate = e.mods.isShiftDown() ? kFineKnobPerPixel : kKnobPerPixel;
        setControlValue (c, juce::jlimit (0.0f, 1.0f, controlValue (c) + dy * rate));
        knobDragging = true;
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

    if (activeControl != nullptr && activeControl->id == "kb_enc" && !encoderTurned)
    {
        displayPage = (displayPage + 1) % kNumDisplayPages;
        repaintArea (displayArea.expanded (2.0f));
    }

    // What the press showed goes: the readout, a pressed button, a lit plate or key.
    const auto* control = activeControl;
    const int plate = heldPlate, key = heldDroneKey;
    repaintReadout();
    releasePress();
    if (control != nullptr)
        repaintControl (*control);
    repaintPlate (plate);
    repaintDroneKey (key);
}

//==============================================================================

void PanelViewNx::pressButton (const Control& c)
{
    if (c.id == "kb_down" || c.id == "kb_up")
    {
        pressedButton = &c;
        const float octave = nearest (rawValue ("kb_octave")) + (c.id == "kb_up" ? 1.0f : -1.0f);
        writeSetting ("kb_octave", juce::jlimit (0.0f, 6.0f, octave));
        displayPage = kOctavePage;
        repaintArea (displayArea.expanded (2.0f));
        return;
    }
    setControlValue (c, controlValue (c) > 0.5f ? 0.0f : 1.0f);
}

void PanelViewNx::dragJoystick (juce::Point<float> p)
{
    auto axis = [] (float offset, float travel)
    {
        const float v = (offset / travel + 1.0f) * 0.5f;
        return std::isnan (v) ? 0.0f : juce::jlimit (0.0f, 1.0f, v);
    };
    writePanel (Param::joy_x, axis (p.x - joystickCentre.x, joystickTravel));
    writePanel (Param::joy_y, axis (p.y - joystickCentre.y, joystickTravel));
    repaintJoystick();
}

void PanelViewNx::repaintJoystick()
{
    if (joystickRepaintArea.isEmpty())
        buildRepaintAreas();
    repaintArea (joystickRepaintArea);
}

void PanelViewNx::turnEncoder (int direction)
{
    const char* id =
        kDisplayPages[((displayPage % kNumDisplayPages) + kNumDisplayPages) % kNumDisplayPages].setting;
    if (id == nullptr)
    {
        const double now = nowMs();
        const bool rested = now - lastSeqNotchMs >= kSeqToggleGapMs;
        lastSeqNotchMs = now;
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
    const float current = rawValue (id);

    float next;
    if (spec.steps > 0)
        next = juce::jlimit (0.0f, (float) (spec.steps - 1), nearest (current) + (float) direction);
    else
    {
        const float fraction = juce::String (id) == "kb_bpm" ? 0.0035f : 0.02f;
        next =
            juce::jlimit (spec.min, spec.max, current + (spec.max - spec.min) * fraction * (float) direction);
    }
    writeSetting (id, next);
}

//==============================================================================

void PanelViewNx::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    auto* c = hitControl (pos);
    if (c != hoverControl)
    {
        // Only a wheel-turned knob's readout follows the hover.
        if (readoutTicks > 0)
            repaintReadout();
        hoverControl = c;
        if (readoutTicks > 0)
            repaintReadout();
    }

    for (auto& orb : orbs)
    {
        const int slot = orbSlot (orb.voice);
        if (slot < 0)
            continue;
        const float shade = 1.0f - orb.centre.getDistanceFrom (pos) / std::max (2.2f * orb.radius, 1.0f);
        processor.editorInput.orbShade[slot].store (juce::jlimit (0.0f, 0.95f, shade));
    }

    const bool pointing = c != nullptr || hitJack (pos) >= 0 || hitPlate (pos) >= 0 ||
                          joystickArea.contains (pos) || slotArea.contains (pos);
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PanelViewNx::mouseExit (const juce::MouseEvent&)
{
    for (auto& shade : processor.editorInput.orbShade)
        shade.store (0.0f);
    if (readoutTicks > 0)
        repaintReadout();
    hoverControl = nullptr;
}

int PanelViewNx::orbSlot (int voice)
{
    switch (voice)
    {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 5: return 3;
        default: return -1;
    }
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
        writePanel (Param::joy_x, 0.5f);
        writePanel (Param::joy_y, 0.5f);
        repaintJoystick();
    }
}

void PanelViewNx::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* c = hitControl (e.position);
    if (c == nullptr || c->kind != knob)
        return;

    const float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (c->id == "kb_enc")
    {
        if (std::abs (dy) > kWheelThreshold)
            turnEncoder (dy > 0.0f ? 1 : -1);
        encoderAngle = std::fmod (encoderAngle + kEncoderDegreesPerWheel * dy, 360.0f);
        repaintArea (displayArea.expanded (2.0f));
    }
    else if (c->steps > 0)
    {
        if (std::abs (dy) > kWheelThreshold)
        {
            const float index = nearest (controlValue (*c)) + (dy > 0.0f ? 1.0f : -1.0f);
            setControlValue (*c, juce::jlimit (0.0f, (float) (c->steps - 1), index));
        }
        hoverControl = c;
        readoutTicks = kReadoutTicks;
    }
    else
    {
        setControlValue (*c, juce::jlimit (0.0f, 1.0f, controlValue (*c) + dy * kKnobPerWheel));
        hoverControl = c;
        readoutTicks = kReadoutTicks;
    }
    repaintControl (*c);
}

//==============================================================================
// Menus. Their results arrive later, when the view may be gone: the callbacks hold a SafePointer.

void PanelViewNx::cartridgeMenu()
{
    const auto names = panelChoices (Param::fx_cart_l);
    const int l = (int) rawValue ("fx_cart_l");
    const int r = (int) rawValue ("fx_cart_r");

    juce::PopupMenu left, right, both;
    for (int i = 0; i < names.size(); ++i)
    {
        left.addItem (kCartLeftItems + i, names[i], true, i == l);
        right.addItem (kCartRightItems + i, names[i], true, i == r);
        both.addItem (kCartBothItems + i, names[i], true, false);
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
    if (result >= kCartBothItems)
    {
        writePanel (Param::fx_cart_l, (float) (result - kCartBothItems));
        writePanel (Param::fx_cart_r, (float) (result - kCartBothItems));
    }
    else if (result >= kCartRightItems)
        writePanel (Param::fx_cart_r, (float) (result - kCartRightItems));
    else if (result >= kCartLeftItems)
        writePanel (Param::fx_cart_l, (float) (result - kCartLeftItems));
    repaintArea (slotArea.expanded (2.0f));
}

int PanelViewNx::learnedController (const juce::String& parameterId) const
{
    const int target = processor.paramIds.indexOf (parameterId);
    if (target < 0)
        return -1;
    for (int cc = 0; cc < VantorProcessor::kNumControllers; ++cc)
        if (processor.midiLearn.ccMap[cc].load() == target)
            return cc;
    return -1;
}

void PanelViewNx::learnMenu (const juce::String& parameterId)
{
    const int cc = learnedController (parameterId);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    if (processor.midiLearn.armed.load())
        menu.addItem (kLearnItem, "Waiting for a MIDI CC...", false);
    else
        menu.addItem (kLearnItem, "MIDI Learn", true);
    if (cc >= 0)
        menu.addItem (kClearLearnItem, "Clear MIDI CC " + juce::String (cc), true);
    else
        menu.addItem (kClearLearnItem, "No MIDI CC assigned", false);

    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [view = juce::Component::SafePointer<PanelViewNx> (this), parameterId] (int result)
                        {
                            if (auto* v = view.getComponent())
                                v->learnChosen (parameterId, result);
                        });
}

void PanelViewNx::learnChosen (const juce::String& parameterId, int result)
{
    if (result == kLearnItem)
    {
        processor.midiLearn.target.store (processor.paramIds.indexOf (parameterId));
        processor.midiLearn.armed.store (true);
    }
    else if (result == kClearLearnItem)
    {
        processor.clearMidiLearn (parameterId);
    }
}
} // namespace qd

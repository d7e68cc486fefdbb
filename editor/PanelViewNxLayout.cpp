/*
 * Turns the skin's layout description into lists of controls, lights, surfaces and jacks, then
 * answers what lies under a point and what an element shows now. Layout coordinates are projected
 * through the skin into view coordinates at half the scale of its picture, and entries that fail a
 * range check are dropped, so later code can index by voice, plate or key. Parsing again replaces
 * the lists and clears pointers held into them. Readings come from the processor's meters, its
 * parameters and flags latched by the tick; the key methods fold them into integers that the tick
 * compares to find what to repaint.
 */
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
    // Layout numbers: absent, not numeric or not finite reads 0.
    float num (const juce::var& v)
    {
        // Booleans and numeric strings count as not numeric here, so "12" in quotes reads 0.
        if (!(v.isInt() || v.isInt64() || v.isDouble()))
            return 0.0f;
        const double d = v;
        // The limit of 1.0e9 also keeps the result inside the range of int, which whole() relies
        // on for its cast.
        return std::isfinite (d) && std::abs (d) < 1.0e9 ? (float) d : 0.0f;
    }

    int whole (const juce::var& v)
    {
        // The cast cuts towards zero: 2.9 gives 2 and -0.5 gives 0, so range checks made
        // afterwards see the cut value.
        return (int) num (v);
    }

    const juce::Array<juce::var>* list (const juce::var& layout, const char* key)
    {
        // Null when the key is absent or holds something other than an array, which the callers
        // take as an empty list. The pointer belongs to the layout and lasts no longer than it
        // does.
        return layout[key].getArray();
    }

    // The digit at position 1 of an id ("d3_gate" gives 3), or -1.
    int voiceDigit (const juce::String& id)
    {
        if (id.length() < 2 || !juce::CharacterFunctions::isDigit (id[1]))
            return -1;
        return id[1] - '0';
    }

    juce::Colour ledColour (const juce::String& name)
    {
        if (name == "amber")
            return juce::Colour (0xffffb300);
        if (name == "blue")
            return juce::Colour (0xff2aa8ff);
        if (name == "green")
            return juce::Colour (0xff4ce000);
        return juce::Colour (0xffff3020);
    }

    // An LED whose level would be read from a per-voice slot needs a voice the processor has.
    bool ledIndexable (const juce::String& id)
    {
        // These are the two kinds of id for which ledLevel turns the character at position 1 into
        // an array index. "d3_gate" passes with 3, "d7_gate" is dropped, and other ids pass
        // unchecked because they read no per-voice slot.
        if ((id.startsWith ("d") && id.endsWith ("_gate")) || id.endsWith ("_sh"))
        {
            const int v = voiceDigit (id);
            return v >= 1 && v <= 6;
        }
        return true;
    }

    constexpr int numPlates = 12;
    constexpr int numDroneKeys = 6;

    // The shade slot of the orb of a drone voice: drones 1, 2, 4 and 5 have orbs.
    int orbSlot (int voice)
    {
        // The slot indexes editorInput.orbShade. A result of -1 makes parseLights drop the entry.
        switch (voice)
        {
            case 1: return 0;
            case 2: return 1;
            case 4: return 2;
            case 5: return 3;
            default: return -1;
        }
    }

    // The mute switches of the five oscillators that a drone's level bar shows; the noise voices
    // have no bar of their own and read drone 5's.
    void barMutes (int voice, int32_t (&rows)[5])
    {
        static constexpr int32_t table[4][5] = {
            { Param::d1_mute1, Param::d1_mute2, Param::d1_mute3, Param::d1_mute4, Param::d1_mute5 },
            { Param::d2_mute1, Param::d2_mute2, Param::d2_mute3, Param::d2_mute4, Param::d2_mute5 },
            { Param::d4_mute1, Param::d4_mute2, Param::d4_mute3, Param::d4_mute4, Param::d4_mute5 },
            { Param::d5_mute1, Param::d5_mute2, Param::d5_mute3, Param::d5_mute4, Param::d5_mute5 },
        };
        // Table rows follow drones 1, 2, 4 and 5, so voice 4 takes row 2. Whatever is not 1, 2 or
        // 4 ends at row 3, which is how voices 3 and 6 get drone 5's switches.
        const int drone = voice == 1 ? 0 : voice == 2 ? 1 : voice == 4 ? 2 : 3;
        std::copy (std::begin (table[drone]), std::end (table[drone]), std::begin (rows));
    }

    // Needs id, kind and the corrected steps to be set already. The encoder is told by its id
    // before steps are looked at, so a steps entry on it has no effect.
    PanelViewNx::Behaviour behaviourOf (const PanelViewNx::Control& c)
    {
        using B = PanelViewNx::Behaviour;
        switch (c.kind)
        {
            case PanelViewNx::knob:
                return c.id == "kb_enc" ? B::encoder : c.steps > 0 ? B::steppedKnob : B::knob;
            case PanelViewNx::button:
                return c.id == "kb_down" || c.id == "kb_up" ? B::octaveButton : B::latchButton;
            default: return B::toggle;
        }
    }

    float finiteOr0 (float v) noexcept
    {
        return std::isfinite (v) ? v : 0.0f;
    }

    float load (const std::atomic<float>& a) noexcept
    {
        // Relaxed order is enough: the value is only shown, and no other data is read on the
        // strength of it.
        return finiteOr0 (a.load (std::memory_order_relaxed));
    }

    bool isSet (const std::atomic<uint8_t>& a) noexcept
    {
        return a.load (std::memory_order_relaxed) != 0;
    }
} // namespace

// Pairs the label of a display page with the id of the setting it shows. A null id marks the page
// that shows the sequence recorder instead. The position in this table is the page number and goes
// into displayKey.
const PanelViewNx::DisplayPage PanelViewNx::kDisplayPages[kNumDisplayPages] = {
    { "MODE", "kb_mode" },         { "SCALE", "kb_scale" },   { "ROOT", "kb_root" },
    { "OCTAVE", "kb_octave" },     { "ARP DIR", "kb_dir" },   { "ARP HOLD", "kb_hold" },
    { "CLOCK", "kb_div" },         { "TEMPO", "kb_bpm" },     { "PORTAMENTO", "kb_porta" },
    { "LEGATO", "kb_legato" },     { "VIBRATO", "kb_vib" },   { "VIB SPEED", "kb_vibspd" },
    { "PRESSURE", "kb_press" },    { "RISE", "kb_rise" },     { "FALL", "kb_fall" },
    { "SEQ LENGTH", "kb_seqlen" }, { "SEQ RECORD", nullptr },
};

PanelViewNx::PanelViewNx (VantorProcessor& p)
    : processor (p)
    , link (p)
    , skin (&PanelSkin::get())
    , cartridgeNames (panelChoices (Param::fx_cart_l))
{
    setSize ((int) (skin->width * 0.5), (int) (skin->height * 0.5));
    // An opaque component must fill its whole area in paint, which it does with the background
    // picture or a flat colour.
    setOpaque (true);
    parseLayout();
    // Set before the timer starts, so that the first tick measures its time step from here.
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    syncFromProcessor();
    startTimer (25);
}

PanelViewNx::~PanelViewNx()
{
    stopTimer();
    // A press still held when the window closes lets go of its key, plate and gesture now, while
    // every member it touches is still alive.
    releasePress();
}

void PanelViewNx::parseLayout()
{
    parseLayout (skin->layout, *skin);
}

void PanelViewNx::parseLayout (const juce::var& layout, const PanelSkin& k)
{
    // The lists are filled by appending, so without this a second parse would double the elements.
    controls.clear();
    leds.clear();
    orbs.clear();
    bars.clear();
    plates.clear();
    droneKeys.clear();
    jackPoints.clear();
    joystickArea = slotArea = displayArea = {};
    joystickCentre = {};
    joystickTravel = 18.0f;

    parseControls (layout, k);
    parseLights (layout, k);
    parseSurfaces (layout, k);

    // Pointers into the lists made before are stale now.
    activeControl = hoverControl = pressedButton = nullptr;
    // With the areas empty, their count no longer matches the new controls or drone keys, and
    // markElements rebuilds them at the next tick.
    controlAreas.clear();
    droneKeyAreas.clear();
}

// Reads knobs, then buttons, then toggles. That order is kept in the list and decides which
// control hitControl returns where hit areas overlap. Hit areas are in view coordinates, while x,
// y and d stay in layout units.
void PanelViewNx::parseControls (const juce::var& layout, const PanelSkin& k)
{
    auto baseControl = [&] (const juce::var& e, int32_t kind)
    {
        Control c;
        c.kind = kind;
        c.id = e["id"].toString();
        c.param = findPanelParam (c.id.toRawUTF8());
        c.x = num (e["x"]);
        c.y = num (e["y"]);
        c.processor = &processor;
        return c;
    };
    // The behaviour is worked out last because it depends on steps, which the knob loop may still
    // have set to 0.
    auto add = [this] (Control c)
    {
        c.behaviour = behaviourOf (c);
        controls.push_back (c);
    };

    if (auto* knobs = list (layout, "knobs"))
        for (auto& e : *knobs)
        {
            auto c = baseControl (e, knob);
            c.d = num (e["d"]);
            c.steps = whole (e["steps"]);
            // A stepped knob needs two positions at least; fewer turns it into a continuous one.
            if (c.steps < 2)
                c.steps = 0;
            c.a0 = num (e["a0"]);
            c.a1 = num (e["a1"]);
            // The key under which controlSheet looks up the picture, size and colour joined by an
            // underscore. A key the skin does not have leaves the knob undrawn but still there to
            // be hit.
            c.sprite = e["size"].toString() + "_" + e["color"].toString();
            const auto centre = k.project (c.x, c.y, 5.0f);
            // The drawn radius would be d * pxmm * 0.25, half the diameter at half scale. The hit
            // radius is a tenth larger plus 2 pixels: with pxmm 8 and d 10 that is 22 + 2 = 24, a
            // square of 48.
            const float r = k.pxmm * c.d * 0.275f + 2.0f;
            c.hit = { centre.x - r, centre.y - r, 2.0f * r, 2.0f * r };
            add (c);
        }

    if (auto* buttons = list (layout, "buttons"))
        for (auto& e : *buttons)
        {
            auto c = baseControl (e, button);
            c.d = num (e["d"]);
            c.colour = e["color"].toString();
            // Only the exact word makes a button momentary. Such a button is lit by being pressed,
            // not by its parameter's value; see buttonLit.
            c.momentary = e["kind"].toString() == "momentary";
            // The diameter is written with one decimal, so a red button of 7 looks for "red_7.0".
            // The skin's keys must be spelled the same way.
            c.sprite = c.colour + "_" + juce::String (c.d, 1);
            const auto centre = k.project (c.x, c.y, 3.0f);
            const float r = c.d * k.pxmm * 0.25f + 3.0f;
            c.hit = { centre.x - r, centre.y - r, 2.0f * r, 2.0f * r };
            add (c);
        }

    if (auto* toggles = list (layout, "toggles"))
        for (auto& e : *toggles)
        {
            auto c = baseControl (e, toggle);
            c.positions = std::max (2, whole (e["positions"]));
            c.steps = c.positions;
            const auto centre = k.project (c.x, c.y, 4.0f);
            // No diameter is read for toggles, so the hit area has a fixed size of 18 by 26 around
            // the projected centre.
            c.hit = { centre.x - 9.0f, centre.y - 13.0f, 18.0f, 26.0f };
            add (c);
        }
}

void PanelViewNx::parseLights (const juce::var& layout, const PanelSkin& k)
{
    if (auto* list_ = list (layout, "leds"))
        for (auto& e : *list_)
        {
            const auto id = e["id"].toString();
            if (!ledIndexable (id))
                continue;
            leds.push_back (
                { id, k.project (num (e["x"]), num (e["y"]), 1.2f), ledColour (e["color"].toString()) });
        }

    if (auto* list_ = list (layout, "orbs"))
        for (auto& e : *list_)
        {
            // Shading has one slot per drone voice with an orb, once each.
            const int voice = whole (e["voice"]);
            const int slot = orbSlot (voice);
            // The first entry for a voice wins and later ones are ignored, so no two orbs share a
            // shade slot.
            const bool taken =
                std::any_of (orbs.begin(), orbs.end(), [voice] (const Orb& o) { return o.voice == voice; });
            if (slot < 0 || taken)
                continue;
            orbs.push_back (
                { voice, k.project (num (e["x"]), num (e["y"]), 5.0f), num (e["d"]) * k.pxmm * 0.25f, slot });
        }

    if (auto* list_ = list (layout, "bars"))
        for (auto& e : *list_)
        {
            const int voice = voiceDigit (e["id"].toString());
            // Voices 3 and 6 are let through as well; barMutes gives them a row of switches.
            if (voice < 1 || voice > 6)
                continue;
            // Corners stay in layout units, because drawBars divides the bar into cells before
            // projecting them.
            Bar b{ voice, num (e["x0"]), num (e["y0"]), num (e["x1"]), num (e["y1"]) };
            barMutes (voice, b.mutes);
            bars.push_back (b);
        }
}

void PanelViewNx::parseSurfaces (const juce::var& layout, const PanelSkin& k)
{
    // View pixels per layout unit, measured along the panel's x axis.
    const float s = k.pxmm * 0.5f;

    if (auto* list_ = list (layout, "plates"))
        for (auto& e : *list_)
        {
            const int index = whole (e["i"]);
            if (index < 0 || index >= numPlates)
                continue;
            const float x = num (e["x"]), y = num (e["y"]), w = num (e["w"]), h = num (e["h"]);
            // x and y are the plate's centre, so half the size goes to each side. With x 50, w 10,
            // x0 0 and s 4 the edges fall at 180 and 220. Vertically the length is shortened by
            // cosT, and the plate's height of 1.4 shifts both edges up by the same amount.
            const float left = (x - w / 2 - k.x0) * s, right = (x + w / 2 - k.x0) * s;
            const float top = ((y - h / 2 - k.y0) * k.cosT - 1.4f * k.sinT) * s;
            const float bottom = ((y + h / 2 - k.y0) * k.cosT - 1.4f * k.sinT) * s;
            plates.push_back ({ index, { left, top, right - left, bottom - top } });
        }

    if (auto* list_ = list (layout, "dronekeys"))
        for (auto& e : *list_)
        {
            const int key = whole (e["key"]);
            if (key < 1 || key > numDroneKeys)
                continue;
            const float x = num (e["x"]), y = num (e["y"]), h = num (e["s"]) / 2;
            const float left = (x - h - k.x0) * s, right = (x + h - k.x0) * s;
            const float top = ((y - h - k.y0) * k.cosT - 6.0f * k.sinT) * s;
            // The top edge is taken at height 6 and the bottom edge at the panel surface, so the
            // area also takes in the front of the raised key. With s 4 and sinT 0.6 that adds 14.4
            // pixels to the flat key's height.
            const float bottom = (y + h - k.y0) * k.cosT * s;
            droneKeys.push_back ({ key, x, y, { left, top, right - left, bottom - top } });
        }

    // Jacks come from the fixed table, not from the layout. None may be skipped: other methods use
    // the jack number directly as an index into jackPoints.
    for (int j = 0; j < kNumJacks; ++j)
    {
        const auto& row = kJacks[j];
        jackPoints.push_back (
            { j, k.project (row.x, row.y, 3.4f), k.project (row.x, row.y, k.plugTopZ), row.isOutput != 0 });
    }

    // Without a joystick entry the travel becomes 0 and the area stays empty as parseLayout left
    // it, so the cap cannot move.
    if (auto* joy = layout["joystick"].getDynamicObject())
    {
        const juce::var e (joy);
        joystickCentre = k.project (num (e["x"]), num (e["y"]), 9.0f);
        joystickTravel = num (e["travel"]) * k.pxmm * 0.5f;
        // The side of the whole square, not a radius: with d 20 and pxmm 8 it is 88, reaching 44
        // pixels from the centre each way.
        const float extent = num (e["d"]) * k.pxmm * 0.5f + 8.0f;
        joystickArea = { joystickCentre.x - extent / 2, joystickCentre.y - extent / 2, extent, extent };
    }
    else
    {
        joystickTravel = 0.0f;
    }

    auto area = [&] (const char* key, float z)
    {
        const auto e = layout[key];
        if (!e.isObject())
            return juce::Rectangle<float>();
        // The rectangle is built from two opposite corners and sorts them itself, so a projection
        // or entry that swaps them does no harm.
        return juce::Rectangle<float> (k.project (num (e["x0"]), num (e["y0"]), z),
                                       k.project (num (e["x1"]), num (e["y1"]), z));
    };
    slotArea = area ("slot", 1.0f);
    displayArea = area ("display", 1.25f);
}

// The first match in list order wins. The pointer goes into the controls list and is stale after
// the next parseLayout.
const PanelViewNx::Control* PanelViewNx::hitControl (juce::Point<float> p) const
{
    for (auto& c : controls)
        if (c.hit.contains (p))
            return &c;
    return nullptr;
}

// A jack is hit within 9 pixels of its socket or within 6 of the top of a plug standing in it. The
// first jack that matches is returned, which need not be the nearest.
int PanelViewNx::hitJack (juce::Point<float> p) const
{
    for (auto& j : jackPoints)
        if (j.socket.getDistanceFrom (p) < 9.0f || j.plugTop.getDistanceFrom (p) < 6.0f)
            return j.jack;
    return -1;
}

int PanelViewNx::hitPlate (juce::Point<float> p) const
{
    for (auto& pl : plates)
        if (pl.area.contains (p))
            return pl.index;
    return -1;
}

float PanelViewNx::platePressure (int plate, juce::Point<float> p) const
{
    for (auto& pl : plates)
        if (pl.index == plate)
        {
            // Pressure grows down the plate: the top edge gives 0.25, the middle 0.7, and from
            // about five sixths of the height it is held at 1.0. Points above or below the plate
            // still give a value, so a press may slide off it.
            const float v = (p.y - pl.area.getY()) * 0.9f / pl.area.getHeight() + 0.25f;
            // A plate of no height gives 0 / 0 when the point lies exactly on its edge, and the
            // limit below would not catch that.
            if (std::isnan (v))
                return 0.2f;
            return juce::jlimit (0.2f, 1.0f, v);
        }
    return 0.8f;
}

juce::RangedAudioParameter* PanelViewNx::controlParameter (const Control& c) const
{
    return link.panelParameter (c.param);
}

float PanelViewNx::controlValue (const Control& c) const
{
    return link.panel (c.param);
}

int PanelViewNx::panelColourIndex() const
{
    return link.panelColour();
}

//==============================================================================
// What each element shows. Paint draws from these and the tick keys on them, so the two always agree.

PanelViewNx::OrbLight PanelViewNx::orbLight (const Orb& o) const
{
    // Glow is indexed by voice and shade by slot. An index out of range leaves that part at its
    // default instead of reading past an array.
    OrbLight light;
    if (o.voice >= 0 && o.voice <= 6)
        light.glow = load (processor.meters.orbLed[o.voice]);
    if (o.slot >= 0 && o.slot < (int) std::size (processor.editorInput.orbShade))
        light.shade = load (processor.editorInput.orbShade[o.slot]);
    return light;
}

PanelViewNx::BarLight PanelViewNx::barLight (const Bar& b) const
{
    BarLight light;
    if (b.voice >= 0 && b.voice <= 6)
        light.level = load (processor.meters.voiceLevel[b.voice]);
    // A mute switch below 0.5 is off, so its oscillator counts as sounding.
    for (int k = 0; k < 5; ++k)
        light.sounding[k] = link.panel (b.mutes[k]) < 0.5f;
    return light;
}

// The plate held in this view counts as lit even while the processor's flag for it is not set.
bool PanelViewNx::plateLit (const Plate& p) const
{
    return (p.index >= 0 && p.index < 12 && isSet (processor.meters.plateHeld[p.index])) ||
           p.index == heldPlate;
}

bool PanelViewNx::droneKeyDown (const DroneKey& k) const
{
    return k.key >= 0 && k.key <= 6 && isSet (processor.meters.droneGate[k.key]);
}

float PanelViewNx::ledLevel (const Led& led) const
{
    const auto& id = led.id;
    // Not checked for being a digit: for ids such as "ega" the result is meaningless, and voiceOk
    // is tested wherever it is used as an index.
    const int voice = id.length() > 1 ? id[1] - '0' : -1;
    const bool voiceOk = voice >= 0 && voice <= 6;
    const auto& m = processor.meters;

    float level = 0.0f;
    // Both conditions are needed: "ef_gate" also ends in "_gate" and must get past this to its own
    // branch. Further down, the joystick lights show distance from the middle, so 0.75 gives 0.5,
    // and a step light compares its last digit less one with the step, so "seq_step3" is lit at
    // step 2. An id matching no branch stays dark.
    if (id.startsWith ("d") && id.endsWith ("_gate"))
        level = voiceOk ? load (m.voiceLevel[voice]) : 0.0f;
    else if (id.endsWith ("_sh"))
        level = voiceOk && shSeen[voice] ? 1.0f : 0.0f;
    else if (id == "ega")
        level = load (m.envALevel);
    else if (id == "egb")
        level = load (m.envBLevel);
    else if (id == "lfoa")
        level = load (m.lfoALevel);
    else if (id == "lfob")
        level = load (m.lfoBLevel);
    else if (id == "joy_x")
        level = std::abs (link.panel (Param::joy_x) - 0.5f) * 2.0f;
    else if (id == "joy_y")
        level = std::abs (link.panel (Param::joy_y) - 0.5f) * 2.0f;
    else if (id.startsWith ("seq_step"))
        level = m.seqStep.load (std::memory_order_relaxed) == id.getLastCharacter() - '0' - 1 ? 1.0f : 0.0f;
    else if (id == "pre_clip")
        level = clipSeen ? 1.0f : 0.0f;
    else if (id == "ef_env")
        level = juce::jlimit (0.0f, 1.0f, finiteOr0 (load (m.followerLevel) * 4.0f));
    else if (id == "ef_gate")
        level = isSet (m.followerGate) ? 1.0f : 0.0f;
    return finiteOr0 (level);
}

// Where a sprite's anchor goes, at or just above the panel surface. Hit areas are centred on
// points 3 to 5 units higher.
juce::Point<float> PanelViewNx::controlAnchor (const Control& c) const
{
    // A red button's cap stands a millimetre higher than the others.
    const float z = c.kind == button && c.colour == "red" ? 1.0f : 0.0f;
    return skin->project (c.x, c.y, z);
}

// A stepped knob's parameter holds the position number, so it is divided by the last position: 2
// on a knob of 5 steps gives 0.5, half way from a0 to a1. A continuous knob's value is used as the
// fraction itself. The encoder has no end positions and turns by an angle the view keeps.
double PanelViewNx::knobAngle (const Control& c) const
{
    switch (c.behaviour)
    {
        case Behaviour::encoder: return encoderAngle;
        case Behaviour::steppedKnob:
        {
            const float t =
                c.steps > 1 ? juce::jlimit (0.0f, 1.0f, link.panel (c.param) / (float) (c.steps - 1)) : 0.0f;
            return c.a0 + (c.a1 - c.a0) * t;
        }
        default: return c.a0 + (c.a1 - c.a0) * link.panel (c.param);
    }
}

// The pressed button is recognised by its address, so c must be the element in the controls list
// and not a copy.
bool PanelViewNx::buttonLit (const Control& c) const
{
    return c.momentary ? pressedButton == &c : link.panel (c.param) > 0.5f;
}

// Rounds the value to steps of 1/4000, so 0.5 gives 2000 and smaller movements cause no repaint.
// Values too large for an int32_t, and NaN, give -1. Encoder and momentary buttons are keyed on
// what the view holds for them, since that is what gets drawn.
int32_t PanelViewNx::controlKey (const Control& c) const
{
    if (c.behaviour == Behaviour::encoder)
        return drawKey (encoderAngle, 1.0);
    if (c.kind == button && c.momentary)
        return buttonLit (c) ? 1 : 0;
    const float v = link.panel (c.param) * 4000.0f;
    return std::abs (v) < 2.0e9f ? (int32_t) std::lround (v) : -1;
}

const PanelViewNx::DisplayPage& PanelViewNx::currentPage() const
{
    // The second remainder handles negative page counts: with 17 pages, -1 becomes -1, then 16,
    // the last page, while 17 wraps to 0.
    return kDisplayPages[((displayPage % kNumDisplayPages) + kNumDisplayPages) % kNumDisplayPages];
}

// The page number is multiplied by 100000 to keep pages apart. On the recorder page the 1000 tells
// recording with no steps yet from not recording: page 16 with 5 steps gives 1601005, and 1600000
// when idle.
int32_t PanelViewNx::displayKey() const
{
    const auto& page = currentPage();
    int32_t v = 0;
    if (page.setting == nullptr)
        v = isSet (processor.meters.seqRecording)
                ? processor.meters.recordedSteps.load (std::memory_order_relaxed) + 1000
                : 0;
    else
        v = drawKey (link.setting (findSetting (page.setting)), 100.0);
    return (int32_t) (&page - kDisplayPages) * 100000 + v;
}

int32_t PanelViewNx::cartridgeKey() const
{
    // The weight of 100 makes the order count: keys 3 and 7 give 307, the other way round 703.
    return drawKey (link.panel (Param::fx_cart_l), 1.0) * 100 + drawKey (link.panel (Param::fx_cart_r), 1.0);
}
} // namespace qd

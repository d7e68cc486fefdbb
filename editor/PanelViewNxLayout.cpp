#include "PanelViewNx.h"

#include "Jacks.h"
#include "PanelParams.h"
#include "VantorProcessor.h"

#include <cmath>

namespace qd
{
namespace
{
    // Layout numbers: absent, not numeric or not finite reads 0.
    float num (const juce::var& v)
    {
        if (!(v.isInt() || v.isInt64() || v.isDouble()))
            return 0.0f;
        const double d = v;
        return std::isfinite (d) && std::abs (d) < 1.0e9 ? (float) d : 0.0f;
    }

    int whole (const juce::var& v)
    {
        return (int) num (v);
    }

    const juce::Array<juce::var>* list (const juce::var& layout, const char* key)
    {
        return layout[key].getArray();
    }

    int findParam (const juce::String& id)
    {
        for (int i = 0; i < kNumPanelParams; ++i)
            if (id == kPanelParams[i].id)
                return i;
        return -1;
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
        if ((id.startsWith ("d") && id.endsWith ("_gate")) || id.endsWith ("_sh"))
        {
            const int v = voiceDigit (id);
            return v >= 1 && v <= 6;
        }
        return true;
    }

    constexpr int numPlates = 12;
    constexpr int numDroneKeys = 6;
    constexpr int numOrbSlots = 4;
} // namespace

PanelViewNx::PanelViewNx (VantorProcessor& p)
    : processor (p)
    , skin (&PanelSkin::get())
{
    setSize ((int) (skin->width * 0.5), (int) (skin->height * 0.5));
    setOpaque (true);
    parseLayout();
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

    const float s = k.pxmm * 0.5f;
    auto P = [&k] (float x, float y, float z) { return k.project (x, y, z); };

    auto baseControl = [&] (const juce::var& e, int32_t kind)
    {
        Control c;
        c.kind = kind;
        c.id = e["id"].toString();
        c.param = findParam (c.id);
        c.x = num (e["x"]);
        c.y = num (e["y"]);
        c.processor = &processor;
        return c;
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
            c.sprite = e["size"].toString() + "_" + e["color"].toString();
            const auto centre = P (c.x, c.y, 5.0f);
            const float r = k.pxmm * c.d * 0.275f + 2.0f;
            c.hit = { centre.x - r, centre.y - r, 2.0f * r, 2.0f * r };
            controls.push_back (c);
        }

    if (auto* buttons = list (layout, "buttons"))
        for (auto& e : *buttons)
        {
            auto c = baseControl (e, button);
            c.d = num (e["d"]);
            c.colour = e["color"].toString();
            c.momentary = e["kind"].toString() == "momentary";
            c.sprite = c.colour + "_" + juce::String (c.d, 1);
            const auto centre = P (c.x, c.y, 3.0f);
            const float r = c.d * k.pxmm * 0.25f + 3.0f;
            c.hit = { centre.x - r, centre.y - r, 2.0f * r, 2.0f * r };
            controls.push_back (c);
        }

    if (auto* toggles = list (layout, "toggles"))
        for (auto& e : *toggles)
        {
            auto c = baseControl (e, toggle);
            c.positions = std::max (2, whole (e["positions"]));
            c.steps = c.positions;
            const auto centre = P (c.x, c.y, 4.0f);
            c.hit = { centre.x - 9.0f, centre.y - 13.0f, 18.0f, 26.0f };
            controls.push_back (c);
        }

    if (auto* list_ = list (layout, "leds"))
        for (auto& e : *list_)
        {
            const auto id = e["id"].toString();
            if (!ledIndexable (id))
                continue;
            leds.push_back ({ id, P (num (e["x"]), num (e["y"]), 1.2f), ledColour (e["color"].toString()) });
        }

    if (auto* list_ = list (layout, "orbs"))
        for (auto& e : *list_)
        {
            // Shading has one slot per drone voice with an orb: 1, 2, 4 and 5, once each.
            const int voice = whole (e["voice"]);
            const bool known = voice == 1 || voice == 2 || voice == 4 || voice == 5;
            const bool taken =
                std::any_of (orbs.begin(), orbs.end(), [voice] (const Orb& o) { return o.voice == voice; });
            if (!known || taken || (int) orbs.size() >= numOrbSlots)
                continue;
            orbs.push_back ({ voice, P (num (e["x"]), num (e["y"]), 5.0f), num (e["d"]) * k.pxmm * 0.25f });
        }

    if (auto* list_ = list (layout, "bars"))
        for (auto& e : *list_)
        {
            const int voice = voiceDigit (e["id"].toString());
            if (voice < 1 || voice > 6)
                continue;
            bars.push_back ({ voice, num (e["x0"]), num (e["y0"]), num (e["x1"]), num (e["y1"]) });
        }

    if (auto* list_ = list (layout, "plates"))
        for (auto& e : *list_)
        {
            const int index = whole (e["i"]);
            if (index < 0 || index >= numPlates)
                continue;
            const float x = num (e["x"]), y = num (e["y"]), w = num (e["w"]), h = num (e["h"]);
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
            const float bottom = (y + h - k.y0) * k.cosT * s;
            droneKeys.push_back ({ key, x, y, { left, top, right - left, bottom - top } });
        }

    for (int j = 0; j < kNumJacks; ++j)
    {
        const auto& row = kJacks[j];
        jackPoints.push_back ({ j, P (row.x, row.y, 3.4f), P (row.x, row.y, k.plugTopZ), row.isOutput != 0 });
    }

    if (auto* joy = layout["joystick"].getDynamicObject())
    {
        const juce::var e (joy);
        joystickCentre = P (num (e["x"]), num (e["y"]), 9.0f);
        joystickTravel = num (e["travel"]) * k.pxmm * 0.5f;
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
        return juce::Rectangle<float> (P (num (e["x0"]), num (e["y0"]), z),
                                       P (num (e["x1"]), num (e["y1"]), z));
    };
    slotArea = area ("slot", 1.0f);
    displayArea = area ("display", 1.25f);
}

const PanelViewNx::Control* PanelViewNx::hitControl (juce::Point<float> p) const
{
    for (auto& c : controls)
        if (c.hit.contains (p))
            return &c;
    return nullptr;
}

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
            const float v = (p.y - pl.area.getY()) * 0.9f / pl.area.getHeight() + 0.25f;
            if (std::isnan (v))
                return 0.2f;
            return juce::jlimit (0.2f, 1.0f, v);
        }
    return 0.8f;
}

juce::RangedAudioParameter* PanelViewNx::controlParameter (const Control& c) const
{
    if (c.param < 0 || c.param >= kNumPanelParams)
        return nullptr;
    return processor.parameters.getParameter (kPanelParams[c.param].id);
}

float PanelViewNx::controlValue (const Control& c) const
{
    if (c.param < 0 || c.param >= kNumPanelParams)
        return 0.0f;
    auto* raw = processor.parameters.getRawParameterValue (kPanelParams[c.param].id);
    if (raw == nullptr)
        return 0.0f;
    const float v = raw->load();
    return std::isfinite (v) ? v : 0.0f;
}

int PanelViewNx::panelColourIndex() const
{
    auto* raw = processor.parameters.getRawParameterValue ("panel");
    if (raw == nullptr)
        return 0;
    const float v = raw->load();
    if (!std::isfinite (v) || v < 0.0f)
        return 0;
    return std::min (3, (int) v);
}
} // namespace qd

/*
 * Checks the panel view's layout data against the parameter table, the skin and the jack table,
 * without painting anything. GoogleTest builds a new processor and view for each test, so tests
 * that move parameters or load another layout leave nothing behind for the next. The first tests
 * read the layout the view has once constructed: which controls exist, where they sit, what a
 * point hits and which parameter a control drives. The last two call parseLayout on the same view
 * with broken or void data and check what survives.
 */
#include "Jacks.h"
#include "PanelParams.h"
#include "PanelViewNx.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
using qd::PanelViewNx;

// The processor is declared before the view because the view is constructed from it and must be
// destroyed first; swapping the two members would hand the view an object not yet built.
struct LayoutFixture : testing::Test
{
    VantorProcessor processor;
    PanelViewNx view{ processor };
    const qd::PanelSkin& skin = qd::PanelSkin::get();
};

// Distance from a point to the nearest point of a rectangle (0 inside).
float distanceTo (juce::Rectangle<float> r, juce::Point<float> p)
{
    // At most one of the two differences is positive, so the zero wins when p lies between the
    // sides. For a rectangle from x 10 to 20 and p.x 23, the terms are -13, 0 and 3, giving dx 3.
    const float dx = std::max ({ r.getX() - p.x, 0.0f, p.x - r.getRight() });
    const float dy = std::max ({ r.getY() - p.y, 0.0f, p.y - r.getBottom() });
    return std::hypot (dx, dy);
}

TEST_F (LayoutFixture, EveryPanelControlIsPlacedExactlyOnce)
{
    // Indexing with [] adds a missing id with count 0, so an unplaced control fails as 0 against 1
    // and a repeated one as 2 against 1.
    std::map<juce::String, int> seen;
    for (auto& c : view.getControls())
        ++seen[c.id];

    // These rows exist in the parameter table but must have no entry among the controls. They are
    // checked with count rather than [] so that the check itself adds no entry to the map.
    const std::set<juce::String> notControls = { "joy_x", "joy_y", "fx_cart_l", "fx_cart_r" };
    for (auto& row : kPanelParams)
        if (notControls.count (row.id) == 0)
        {
            EXPECT_EQ (seen[row.id], 1) << row.id;
        }
    for (auto& id : notControls)
        EXPECT_EQ (seen.count (id), 0u) << id;

    // Covers the opposite direction: an id in the layout that is neither a table row nor one of
    // the three keyboard extras is reported as unknown.
    std::set<juce::String> known (notControls.begin(), notControls.end());
    for (auto& row : kPanelParams)
        known.insert (row.id);
    for (auto* extra : { "kb_enc", "kb_down", "kb_up" })
    {
        EXPECT_EQ (seen[extra], 1) << extra;
        known.insert (extra);
    }
    for (auto& [id, count] : seen)
        EXPECT_EQ (known.count (id), 1u) << "unknown control " << id;

    // Each control shows its row the way the row's values allow: a continuous row on a knob, a row of
    // more than three steps on a knob with as many steps, three on a three-way toggle, two on a button or
    // a two-way toggle. The encoder is a knob and the keyboard's arrows are buttons, bound to no row.
    int kinds[3] = {};
    for (auto& c : view.getControls())
    {
        // The kind serves directly as an array index, so a fourth kind would need a larger array.
        ++kinds[c.kind];
        const bool bound = c.id != "kb_enc" && c.id != "kb_down" && c.id != "kb_up";
        EXPECT_EQ (c.param >= 0, bound) << c.id;
        if (c.param < 0)
            continue;
        // param is an index into kPanelParams, and the row found there must carry the control's
        // own id; otherwise the control would drive another parameter.
        EXPECT_EQ (c.id, juce::String (kPanelParams[c.param].id));
        const int steps = kPanelParams[c.param].steps;
        if (steps == 0 || steps > 3)
        {
            EXPECT_EQ (c.kind, PanelViewNx::knob) << c.id;
            EXPECT_EQ (c.steps, steps) << c.id;
        }
        else if (c.kind == PanelViewNx::toggle || steps == 3)
        {
            EXPECT_EQ (c.kind, PanelViewNx::toggle) << c.id;
            EXPECT_EQ (c.positions, steps) << c.id;
        }
        else
        {
            EXPECT_EQ (c.kind, PanelViewNx::button) << c.id;
        }
    }
    int knobRows = 0, switchRows = 0;
    // The conditional selects which counter to increment. The totals then come from the table, so
    // adding a row without a matching control breaks the comparisons below.
    for (auto& row : kPanelParams)
        if (notControls.count (row.id) == 0)
            ++(row.steps == 0 || row.steps > 3 ? knobRows : switchRows);
    // The extra one is kb_enc, a knob without a row; the extra two in the next check are kb_down
    // and kb_up.
    EXPECT_EQ (kinds[PanelViewNx::knob], knobRows + 1);
    EXPECT_EQ (kinds[PanelViewNx::button] + kinds[PanelViewNx::toggle], switchRows + 2);
    EXPECT_EQ (kinds[PanelViewNx::toggle], 10) << "the panel's switches";
    EXPECT_EQ (view.getLeds().size(), 22u);
    EXPECT_EQ (view.getOrbs().size(), 4u);
    EXPECT_EQ (view.getBars().size(), 4u);
    EXPECT_EQ (view.getPlates().size(), 12u);
    EXPECT_EQ (view.getDroneKeys().size(), 6u);
    EXPECT_EQ (view.getJackPoints().size(), (size_t) kNumJacks);
}

TEST_F (LayoutFixture, EverySpriteKeyResolves)
{
    for (auto& c : view.getControls())
    {
        if (c.kind == PanelViewNx::knob)
        {
            EXPECT_EQ (skin.knobs.count (c.sprite), 1u) << c.id << " " << c.sprite;
        }
        else if (c.kind == PanelViewNx::button)
        {
            EXPECT_EQ (skin.buttons.count (c.sprite), 1u) << c.id << " " << c.sprite;
        }
    }
}

TEST_F (LayoutFixture, HitAreasNeitherOverlapNorReachASocket)
{
    // Pairs a rectangle with a label, so that controls, plates, keys and the single areas can be
    // compared in one list and still be named in a failure.
    struct Area
    {
        juce::String what;
        juce::Rectangle<float> r;
    };
    std::vector<Area> areas;
    for (auto& c : view.getControls())
        areas.push_back ({ c.id, c.hit });
    for (auto& p : view.getPlates())
        areas.push_back ({ "plate " + juce::String (p.index), p.area });
    for (auto& k : view.getDroneKeys())
        areas.push_back ({ "drone key " + juce::String (k.key), k.area });
    areas.push_back ({ "joystick", view.getJoystickArea() });
    areas.push_back ({ "slot", view.getSlotArea() });
    areas.push_back ({ "display", view.getDisplayArea() });

    for (size_t i = 0; i < areas.size(); ++i)
    {
        // An empty rectangle intersects nothing, so an area that was never laid out would slip
        // through the overlap check without this one.
        EXPECT_FALSE (areas[i].r.isEmpty()) << areas[i].what;
        // Starting at i + 1 compares each pair once and never an area with itself. Areas that
        // merely share an edge do not count as intersecting.
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE (areas[i].r.intersects (areas[j].r))
                << areas[i].what << " overlaps " << areas[j].what;
        for (auto& jack : view.getJackPoints())
        {
            // The limits equal the jack hit radii tested in ProjectionAndHitSizes: 9 around a
            // socket, and 6 around the plug top, where 5.9 still hits. Keeping areas this far away
            // means a point can't hit both a jack and a control.
            EXPECT_GE (distanceTo (areas[i].r, jack.socket), 9.0f)
                << areas[i].what << " reaches " << kJacks[jack.jack].id;
            EXPECT_GE (distanceTo (areas[i].r, jack.plugTop), 6.0f)
                << areas[i].what << " reaches " << kJacks[jack.jack].id;
        }
        EXPECT_TRUE (view.getLocalBounds().toFloat().contains (areas[i].r)) << areas[i].what;
    }
}

TEST_F (LayoutFixture, ProjectionAndHitSizes)
{
    EXPECT_EQ (view.getWidth(), 1527);
    EXPECT_EQ (view.getHeight(), 992);

    // This has to stay a reference: hitControl returns a pointer to the view's own element, and
    // the edge check compares it with this address.
    const auto& knob = view.getControls().front();
    ASSERT_EQ (knob.id, "d1_tune1");
    EXPECT_NEAR (knob.x, 12.8f, 1e-4f);
    EXPECT_NEAR (knob.y, 71.0f, 1e-4f);
    const float cx = (12.8f + 7.0f) * 3.0f;
    // The vertical position is compressed and shifted up before the scale of 3, while x is only
    // scaled. Here cx is 19.8 * 3 = 59.4 and cy is about (77.241 - 0.696) * 3 = 229.64.
    const float cy = ((71.0f + 7.0f) * 0.9902680687f - 5.0f * 0.1391731f) * 3.0f;
    EXPECT_NEAR (knob.hit.getCentreX(), cx, 1e-3f);
    EXPECT_NEAR (knob.hit.getCentreY(), cy, 1e-3f);
    EXPECT_NEAR (knob.hit.getWidth(), 30.4f, 1e-4f);

    for (auto& c : view.getControls())
    {
        if (c.id == "d1_mute1")
        {
            EXPECT_NEAR (c.hit.getWidth(), 25.5f, 1e-4f);
        }
        if (c.id == "flt_bp_l")
        {
            EXPECT_EQ (c.sprite, "black_5.0");
        }
        if (c.kind == PanelViewNx::toggle)
        {
            // A toggle's steps mirror its positions, and its hit area has one fixed size however
            // many positions it has.
            EXPECT_EQ (c.steps, c.positions);
            EXPECT_EQ (c.hit.getWidth(), 18.0f);
            EXPECT_EQ (c.hit.getHeight(), 26.0f);
        }
    }

    // Edges: left and top hit, right and bottom do not.
    EXPECT_EQ (view.hitControl (knob.hit.getTopLeft()), &knob);
    EXPECT_EQ (view.hitControl ({ knob.hit.getRight(), knob.hit.getCentreY() }), nullptr);
    EXPECT_EQ (view.hitControl ({ knob.hit.getCentreX(), knob.hit.getBottom() }), nullptr);

    const auto socket = view.getJackPoints()[0].socket;
    // The radius is exclusive: 8.9 below the socket hits, exactly 9.0 misses and gives -1. The
    // plug top is a second target for the same jack.
    EXPECT_EQ (view.hitJack (socket + juce::Point<float> (0.0f, 8.9f)), 0);
    EXPECT_EQ (view.hitJack (socket + juce::Point<float> (0.0f, 9.0f)), -1);
    EXPECT_EQ (view.hitJack (view.getJackPoints()[5].plugTop + juce::Point<float> (5.9f, 0.0f)), 5);
}

TEST_F (LayoutFixture, PlatesGivePressureFromHeight)
{
    const auto& plate = view.getPlates()[4];
    const auto area = plate.area;
    const float x = area.getCentreX();
    EXPECT_EQ (view.hitPlate ({ x, area.getY() }), plate.index);
    EXPECT_EQ (view.hitPlate ({ x, area.getBottom() }), -1);
    // Pressure is 0.25 at the top edge and reaches 1.0 five sixths of the way down, so the lowest
    // sixth of the plate is already at full pressure.
    EXPECT_NEAR (view.platePressure (plate.index, { x, area.getY() }), 0.25f, 1e-6f);
    EXPECT_NEAR (view.platePressure (plate.index, { x, area.getY() + area.getHeight() * 5.0f / 6.0f }), 1.0f,
                 1e-5f);
    // Unlike hitPlate, platePressure accepts points off the plate and clamps the result to 0.2 to
    // 1.0, so a value exists even when the point has left the area.
    EXPECT_NEAR (view.platePressure (plate.index, { x, area.getBottom() + 100.0f }), 1.0f, 1e-6f);
    EXPECT_NEAR (view.platePressure (plate.index, { x, area.getY() - 100.0f }), 0.2f, 1e-6f);
    // Index 12 is one past the last plate, so there is no height to measure and a fixed 0.8 comes
    // back. A NaN height on a real plate gives the lower limit, 0.2.
    EXPECT_NEAR (view.platePressure (12, { x, area.getY() }), 0.8f, 1e-6f);
    EXPECT_NEAR (view.platePressure (plate.index, { x, std::nanf ("") }), 0.2f, 1e-6f);
}

TEST_F (LayoutFixture, ControlsReachTheirParameters)
{
    const PanelViewNx::Control* volt = nullptr;
    const PanelViewNx::Control* encoder = nullptr;
    const PanelViewNx::Control* oct = nullptr;
    for (auto& c : view.getControls())
    {
        if (c.id == "d1_volt")
            volt = &c;
        if (c.id == "kb_enc")
            encoder = &c;
        if (c.id == "vcoa_oct")
            oct = &c;
    }
    // Stops the test here if an id is missing, since the pointers are dereferenced from the next
    // line on.
    ASSERT_TRUE (volt && encoder && oct);
    EXPECT_EQ (volt->processor, &processor);
    auto* p = view.controlParameter (*volt);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getParameterID(), "d1_volt");
    EXPECT_NEAR (view.controlValue (*volt), 0.15f, 1e-6f);
    p->setValueNotifyingHost (0.8f);
    EXPECT_NEAR (view.controlValue (*volt), 0.8f, 1e-6f);
    // A stepped control reports its step number, here 4, whereas the continuous one above reports
    // the normalised 0 to 1 value.
    EXPECT_NEAR (view.controlValue (*oct), 4.0f, 1e-6f);

    EXPECT_EQ (view.controlParameter (*encoder), nullptr);
    EXPECT_EQ (view.controlValue (*encoder), 0.0f);

    auto* panel = processor.parameters.getParameter ("panel");
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (view.panelColourIndex(), 0);
    // setValueNotifyingHost takes a normalised value, so index 2 has to be converted first.
    // Passing 1.0 further down selects the end of the range, index 3.
    panel->setValueNotifyingHost (panel->convertTo0to1 (2.0f));
    EXPECT_EQ (view.panelColourIndex(), 2);
    panel->setValueNotifyingHost (1.0f);
    EXPECT_EQ (view.panelColourIndex(), 3);
}

// What paint and the tick read for an element is fixed at layout: the rows behind each level bar, the
// shade slot of each orb and what each control does.
TEST_F (LayoutFixture, ElementsKnowTheirRowsSlotsAndBehaviours)
{
    for (auto& b : view.getBars())
        for (int k = 0; k < 5; ++k)
        {
            // Asserted before use because the index goes straight into kPanelParams. For voice 1
            // and k = 0 the row found must be d1_mute1.
            ASSERT_TRUE (b.mutes[k] >= 0 && b.mutes[k] < kNumPanelParams);
            EXPECT_EQ (juce::String (kPanelParams[b.mutes[k]].id),
                       "d" + juce::String (b.voice) + "_mute" + juce::String (k + 1));
        }

    // Voices 3 and 6 have no orb, so slots are packed: voice 4 takes slot 2, not 3. A voice
    // outside this map makes at() throw, which fails the test.
    const std::map<int, int> slots = { { 1, 0 }, { 2, 1 }, { 4, 2 }, { 5, 3 } };
    for (auto& o : view.getOrbs())
        EXPECT_EQ (o.slot, slots.at (o.voice)) << o.voice;

    using B = PanelViewNx::Behaviour;
    std::map<B, int> count;
    for (auto& c : view.getControls())
    {
        ++count[c.behaviour];
        // The keyboard ids must be tested before the kind, because kb_enc is itself a knob and the
        // arrows are buttons; by kind alone they would be expected to behave like parameter
        // controls.
        if (c.id == "kb_enc")
            EXPECT_EQ (c.behaviour, B::encoder);
        else if (c.id == "kb_down" || c.id == "kb_up")
            EXPECT_EQ (c.behaviour, B::octaveButton);
        else if (c.kind == PanelViewNx::knob)
            EXPECT_EQ (c.behaviour, c.steps > 0 ? B::steppedKnob : B::knob) << c.id;
        else
            EXPECT_EQ (c.behaviour, c.kind == PanelViewNx::button ? B::latchButton : B::toggle) << c.id;
    }
    EXPECT_EQ (count[B::encoder], 1);
    EXPECT_EQ (count[B::octaveButton], 2);
}

TEST_F (LayoutFixture, EntriesThatIndexNothingAreSkipped)
{
    // Mixes usable entries with ones whose index, voice or number is out of range. 1e999 is beyond
    // what a double can hold, so it stands in for non-finite coordinates and sizes.
    const auto layout = juce::JSON::parse (R"({
        "knobs": [ {"id":"d1_volt","x":10,"y":10,"d":8,"steps":1,"size":"KS","color":"black"},
                   {"id":"vcoa_oct","x":1e999,"y":-1e999,"d":1e999,"steps":-3} ],
        "toggles": [ {"id":"seq_gate1","x":30,"y":30,"positions":1}, {"id":"seq_stages","x":40,"y":40,"positions":3} ],
        "leds": [ {"id":"d9_gate"}, {"id":"d0_sh"}, {"id":"dx_gate"}, {"id":"d3_sh"}, {"id":"seq_step9"}, {"id":"lfoa"} ],
        "orbs": [ {"voice":3}, {"voice":0}, {"voice":-1}, {"voice":1}, {"voice":1}, {"voice":2}, {"voice":4}, {"voice":5}, {"voice":7} ],
        "bars": [ {"id":"d1_bar"}, {"id":"dx_bar"}, {"id":"d"}, {"id":"d7_bar"}, {"id":"d0_bar"} ],
        "plates": [ {"i":-1}, {"i":12}, {"i":0}, {"i":11} ],
        "dronekeys": [ {"key":0}, {"key":7}, {"key":1}, {"key":6} ],
        "joystick": {"x":1e999,"y":20,"d":10,"travel":1e999}
    })");
    // The view already holds its normal layout, so the exact counts below also show that parsing
    // replaces the old elements instead of adding to them.
    view.parseLayout (layout, skin);

    // Bad numbers do not drop a control: both knobs and both toggles remain, in file order, which
    // the indexing below relies on. Step counts of 1 and -3 become 0, making the knobs continuous.
    ASSERT_EQ (view.getControls().size(), 4u);
    EXPECT_EQ (view.getControls()[0].steps, 0);
    EXPECT_EQ (view.getControls()[1].steps, 0);
    for (auto& c : view.getControls())
    {
        EXPECT_TRUE (std::isfinite (c.hit.getX()) && std::isfinite (c.hit.getY()) &&
                     std::isfinite (c.hit.getWidth()))
            << c.id;
        EXPECT_TRUE (std::isfinite (c.x) && std::isfinite (c.y) && std::isfinite (c.d)) << c.id;
    }
    // One position is raised to two, the fewest a toggle can have, and steps follows the corrected
    // number.
    EXPECT_EQ (view.getControls()[2].positions, 2);
    EXPECT_EQ (view.getControls()[2].steps, 2);
    EXPECT_EQ (view.getControls()[3].steps, 3);

    std::vector<juce::String> ledIds;
    for (auto& l : view.getLeds())
        ledIds.push_back (l.id);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into separate macro arguments.
    EXPECT_EQ (ledIds, (std::vector<juce::String>{ "d3_sh", "seq_step9", "lfoa" }));

    std::vector<int> voices;
    for (auto& o : view.getOrbs())
        voices.push_back (o.voice);
    // Voices 3, 0, -1 and 7 have no orb slot and are dropped, and the second entry for voice 1 is
    // ignored, leaving one orb per slot.
    EXPECT_EQ (voices, (std::vector<int>{ 1, 2, 4, 5 }));

    std::vector<int> barVoices;
    for (auto& b : view.getBars())
        barVoices.push_back (b.voice);
    EXPECT_EQ (barVoices, (std::vector<int>{ 1 }));

    std::vector<int> plates;
    for (auto& p : view.getPlates())
        plates.push_back (p.index);
    // Plate indices run from 0 to 11, so both ends are kept while -1 and 12 go. Drone keys count
    // from 1 to 6 instead, so key 0 is dropped.
    EXPECT_EQ (plates, (std::vector<int>{ 0, 11 }));

    std::vector<int> keys;
    for (auto& k : view.getDroneKeys())
        keys.push_back (k.key);
    EXPECT_EQ (keys, (std::vector<int>{ 1, 6 }));

    EXPECT_TRUE (std::isfinite (view.getJoystickCentre().x));
    // An infinite travel becomes 0 rather than a large number, and the centre stays finite
    // although its x was infinite.
    EXPECT_EQ (view.getJoystickTravel(), 0.0f);
    EXPECT_TRUE (view.getSlotArea().isEmpty());
    EXPECT_EQ (view.getJackPoints().size(), (size_t) kNumJacks);
}

TEST_F (LayoutFixture, AVoidLayoutLeavesOnlyTheJacks)
{
    // A default var is void, with no properties to read. Elements from the previous layout must be
    // cleared, while the jack points stay because they do not depend on the layout passed in.
    view.parseLayout (juce::var(), skin);
    EXPECT_TRUE (view.getControls().empty());
    EXPECT_TRUE (view.getLeds().empty() && view.getOrbs().empty() && view.getBars().empty());
    EXPECT_TRUE (view.getPlates().empty() && view.getDroneKeys().empty());
    EXPECT_TRUE (view.getJoystickArea().isEmpty() && view.getSlotArea().isEmpty() &&
                 view.getDisplayArea().isEmpty());
    EXPECT_EQ (view.getJoystickTravel(), 0.0f);
    EXPECT_EQ (view.getJackPoints().size(), (size_t) kNumJacks);
    EXPECT_EQ (view.hitControl ({ 100.0f, 100.0f }), nullptr);
}
} // namespace

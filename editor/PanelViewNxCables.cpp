/*
 * Gives each cable of the patch a hanging rope, lets the user drag cables between jacks, and hands
 * the painting code its paths, areas and plugs. The patch itself lives in the processor: edits
 * here copy its cable list, change the copy and pass it back through setCables, while drawnCables
 * pairs cables with their ropes. A drag runs from beginCableDrag to endCableDrag. Point 0 of a
 * drawn rope is at the cable's source, but point 0 of dragRope is at the jack that stays plugged
 * in.
 */
#include "PanelViewNx.h"

#include "CableColours.h"
#include "Jacks.h"
#include "VantorProcessor.h"

#include <cmath>

namespace qd
{
namespace
{
    constexpr int lastPoint = kRopePoints - 1;

    // The copy is finished before the lock is released, so callers can search and change it
    // without holding the spin lock.
    std::vector<Cable> copyCables (VantorProcessor& processor)
    {
        const juce::SpinLock::ScopedLockType lock (processor.patchBay.lock);
        return processor.patchBay.cables;
    }

    bool validJack (int jack) noexcept
    {
        return jack >= 0 && jack < kNumJacks;
    }

    // Both arrays turn together, because a point's speed is the difference between them; reversing
    // only one would make the rope jerk.
    void reverseRope (Rope& rope)
    {
        std::reverse (std::begin (rope.points), std::end (rope.points));
        std::reverse (std::begin (rope.previous), std::end (rope.previous));
    }
} // namespace

// Rebuilds drawnCables from the patch. A cable with the same two jacks as before keeps its rope,
// so it goes on hanging or swinging where it was. A cable whose jacks have no known position is
// not drawn but stays in the patch.
void PanelViewNx::syncFromProcessor()
{
    const auto cables = copyCables (processor);

    std::vector<DrawnCable> fresh;
    fresh.reserve (cables.size());
    for (auto& c : cables)
    {
        if (!validJack (c.src) || !validJack (c.dst) || (size_t) std::max (c.src, c.dst) >= jackPoints.size())
            continue;
        DrawnCable d;
        d.src = c.src;
        d.dst = c.dst;
        d.colour = c.colour;
        auto old = std::find_if (drawnCables.begin(), drawnCables.end(),
                                 [&c] (const DrawnCable& e) { return e.src == c.src && e.dst == c.dst; });
        if (old != drawnCables.end())
            d.rope = old->rope;
        else
            initCable (d.rope, jackPoints[(size_t) c.src].plugTop, jackPoints[(size_t) c.dst].plugTop, 1.12f,
                       26.0f);
        fresh.push_back (std::move (d));
    }
    drawnCables = std::move (fresh);
    repaint();
}

// Alt or the right button unplugs everything at the jack and starts no drag. Otherwise the press
// picks up a cable that is there or starts a new one.
void PanelViewNx::beginCableDrag (int jack, const juce::MouseEvent& event)
{
    if (!validJack (jack) || (size_t) jack >= jackPoints.size())
        return;

    auto cables = copyCables (processor);
    const auto& mods = event.mods;

    if (mods.isAltDown() || mods.isRightButtonDown())
    {
        cables.erase (std::remove_if (cables.begin(), cables.end(),
                                      [jack] (const Cable& c) { return c.src == jack || c.dst == jack; }),
                      cables.end());
        processor.setCables (std::move (cables));
        return;
    }

    const auto position = event.position;
    auto found = cables.end();
    // Searches from the back because endCableDrag appends, so the cable plugged in last is picked
    // up first.
    for (auto it = cables.end(); it != cables.begin();)
    {
        --it;
        if (it->src == jack || it->dst == jack)
        {
            found = it;
            break;
        }
    }

    // Shift on an output pulls out a further cable instead of moving one already there. On an
    // input Shift makes no difference.
    if (found != cables.end() && (!mods.isShiftDown() || !kJacks[jack].isOutput))
    {
        const Cable c = *found;
        cableDragging = true;
        // The far end stays plugged in: a cable from 3 to 7 picked up at 7 leaves dragFromJack at
        // 3.
        dragFromJack = c.src == jack ? c.dst : c.src;
        dragColour = c.colour;
        dragPos = position;

        // A cable whose rope was never drawn starts from a fresh one, not from the last drag's.
        if (validJack (dragFromJack) && (size_t) dragFromJack < jackPoints.size())
            initCable (dragRope, jackPoints[(size_t) dragFromJack].plugTop, position, 1.0f, 40.0f);
        for (auto& d : drawnCables)
            if (d.src == c.src && d.dst == c.dst)
            {
                dragRope = d.rope;
                // Picked up at its source, the cable now hangs from its destination, so that end
                // has to become point 0.
                if (c.src == jack)
                    reverseRope (dragRope);
            }
        dragRope.motion = 1.0f;

        // The cable leaves the patch when it is picked up, so letting it go away from a fitting
        // jack unplugs it.
        cables.erase (found);
        processor.setCables (std::move (cables));
        return;
    }

    cableDragging = true;
    dragFromJack = jack;
    dragColour = kCableColours[colourCounter % kNumCableColours].name;
    colourCounter = colourCounter == std::numeric_limits<int32_t>::max() ? 0 : colourCounter + 1;
    dragPos = position;
    initCable (dragRope, jackPoints[(size_t) jack].plugTop, position, 1.0f, 40.0f);
}

void PanelViewNx::endCableDrag (juce::Point<float> position)
{
    const int target = hitJack (position);
    auto cables = copyCables (processor);

    const bool dropped = !validJack (dragFromJack) || !validJack (target) || target == dragFromJack ||
                         kJacks[target].isOutput == kJacks[dragFromJack].isOutput;
    if (dropped)
    {
        cableDragging = false;
        cableTarget = -1;
        repaint();
        return;
    }

    const bool fromOutput = kJacks[dragFromJack].isOutput != 0;
    Cable made;
    made.src = fromOutput ? dragFromJack : target;
    made.dst = fromOutput ? target : dragFromJack;
    made.colour = dragColour;

    // An input takes one cable, so the new one replaces what was there. An output can feed several
    // inputs.
    cables.erase (
        std::remove_if (cables.begin(), cables.end(), [&made] (const Cable& c) { return c.dst == made.dst; }),
        cables.end());
    cables.push_back (made);

    // Keeps the shape from the drag but takes the length syncFromProcessor gives a new cable:
    // jacks 200 apart give 200 * 1.12 + 26 = 250.
    Rope rope = dragRope;
    rope.restLength =
        jackPoints[(size_t) made.src].plugTop.getDistanceFrom (jackPoints[(size_t) made.dst].plugTop) *
            1.12f +
        26.0f;
    if (!fromOutput)
        reverseRope (rope);

    cableDragging = false;
    cableTarget = -1;

    processor.setCables (std::move (cables));

    // Carries the dragged rope over so the cable does not jump on release. It finds its cable only
    // if drawnCables already holds the new pair, so it has to come after setCables.
    for (auto& d : drawnCables)
        if (d.src == made.src && d.dst == made.dst)
        {
            d.rope = rope;
            d.rope.motion = 1.0f;
        }
    repaint();
}

// Spaces the points along the straight line and adds a sag that is zero at both ends and deepest
// in the middle, at 0.72 * 0.25 = 0.18 of the rest length. A rope 138 long hangs about 25 pixels.
// With previous equal to points it starts without speed.
void PanelViewNx::initCable (Rope& rope, juce::Point<float> a, juce::Point<float> b, float lengthFactor,
                             float extraLength)
{
    rope.restLength = a.getDistanceFrom (b) * lengthFactor + extraLength;
    for (int i = 0; i < kRopePoints; ++i)
    {
        const float t = (float) i / (float) lastPoint;
        rope.points[i] = { a.x + (b.x - a.x) * t,
                           a.y + (b.y - a.y) * t + 0.72f * rope.restLength * t * (1.0f - t) };
        rope.previous[i] = rope.points[i];
    }
    rope.motion = 1.0f;
}

void PanelViewNx::stepCable (Rope& rope, juce::Point<float> a, juce::Point<float> b, float dt)
{
    if (!std::isfinite (dt))
        dt = 0.001f;
    const float g = dt * dt * 2400.0f;
    // The rope counts as at least one percent longer than the gap; a shorter one could not reach
    // both ends, however many passes ran.
    const float span = a.getDistanceFrom (b) * 1.01f;
    const float seg = std::max (span, rope.restLength) / (float) lastPoint;

    auto* p = rope.points;
    juce::Point<float> start[kRopePoints];
    for (int i = 1; i < lastPoint; ++i)
    {
        start[i] = p[i];
        const auto v = (p[i] - rope.previous[i]) * 0.965f;
        rope.previous[i] = p[i];
        p[i] += v;
        p[i].y += g;
    }
    p[0] = a;
    p[lastPoint] = b;

    for (int pass = 0; pass < 24; ++pass)
    {
        for (int j = 0; j < lastPoint; ++j)
        {
            const auto delta = p[j + 1] - p[j];
            const float d = std::max (std::sqrt (delta.x * delta.x + delta.y * delta.y), 0.001f);
            // Only stretched segments are corrected, so the rope can go slack. With a length of 10
            // and a limit of 8, c is 2 pixels long: two inner points move 1 each, but next to a
            // fixed end the free point takes all 2.
            if (d <= seg)
                continue;
            const auto c = delta * ((d - seg) / d);
            if (j == 0)
                p[1] -= c;
            else if (j == lastPoint - 1)
                p[lastPoint - 1] += c;
            else
            {
                p[j] += c * 0.5f;
                p[j + 1] -= c * 0.5f;
            }
        }
        p[0] = a;
        p[lastPoint] = b;
    }

    // How far the rope actually moved this step, gravity and constraints included: a rope laid at
    // rest has no velocity yet, but it is not hanging yet either.
    float motion = 0.0f;
    for (int i = 1; i < lastPoint; ++i)
    {
        const auto m = p[i] - start[i];
        motion += m.x * m.x + m.y * m.y;
    }
    rope.motion = std::isfinite (motion) ? motion : 0.0f;
}

// Each inner point steers a curve that ends halfway to the next point. Neighbouring curves have
// the same direction there, so the cable shows no corners.
juce::Path PanelViewNx::buildCablePath (const Rope& rope)
{
    juce::Path path;
    const auto* p = rope.points;
    path.startNewSubPath (p[0]);
    for (int i = 1; i < lastPoint; ++i)
        path.quadraticTo (p[i], (p[i] + p[i + 1]) * 0.5f);
    path.lineTo (p[lastPoint]);
    return path;
}

juce::Rectangle<int> PanelViewNx::cableBounds (const Rope& rope)
{
    return cableArea (buildCablePath (rope).getBounds());
}

// Adds 16 pixels at the left, right and bottom and 56 at the top. The shadow, moved down 9 and 11
// wide, reaches 14.5 below the path and so fits.
juce::Rectangle<int> PanelViewNx::cableArea (juce::Rectangle<float> r)
{
    return { juce::roundToInt (r.getX() - 16.0f), juce::roundToInt (r.getY() - 56.0f),
             juce::roundToInt (std::max (r.getWidth() + 32.0f, 0.0f)),
             juce::roundToInt (std::max (r.getHeight() + 32.0f, 0.0f) + 40.0f) };
}

// Draws either the shadow or the cable, so a caller can lay down all the shadows before the first
// cable.
void PanelViewNx::drawCable (juce::Graphics& g, const juce::Path& path, const juce::String& colour,
                             bool shadow)
{
    if (path.isEmpty() || g.getClipBounds().isEmpty())
        return;
    const auto stroke = [&] (const juce::Path& p, float width, juce::Colour c)
    {
        g.setColour (c);
        g.strokePath (
            p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    if (shadow)
    {
        juce::Path shifted (path);
        shifted.applyTransform (juce::AffineTransform::translation (5.0f, 9.0f));
        stroke (shifted, 11.0f, juce::Colours::black.withAlpha ((juce::uint8) 26));
        stroke (shifted, 6.0f, juce::Colours::black.withAlpha ((juce::uint8) 51));
        return;
    }

    const auto& colours = cableColour (colour.toRawUTF8());
    stroke (path, 5.4f, juce::Colour (colours.dark));
    stroke (path, 4.2f, juce::Colour (colours.cable));
    juce::Path highlight (path);
    highlight.applyTransform (juce::AffineTransform::translation (-0.9f, -1.2f));
    stroke (highlight, 1.2f, juce::Colours::white.withAlpha ((juce::uint8) colours.shine));
}

// The scene points at members of this view and its callbacks hold this, so it must not outlive the
// view.
CableLayers::Scene PanelViewNx::cableScene()
{
    CableLayers::Scene scene;
    scene.cables = &drawnCables;
    scene.dragging = cableDragging;
    scene.dragPlug = dragFromJack;
    scene.dragColour = &dragColour;
    scene.skin = skin;
    scene.bounds = getLocalBounds();
    scene.plugArea = [this] (int jack, const juce::String& colour)
    {
        return validJack (jack) ? spriteArea (plugSheet (colour),
                                              skin->project (kJacks[jack].x, kJacks[jack].y, 0.0f), 1.0f)
                                : juce::Rectangle<float>();
    };
    scene.drawPlug = [this] (juce::Graphics& g, int jack, const juce::String& colour)
    { drawPlugAt (g, jack, colour); };
    return scene;
}

const SpriteSheet* PanelViewNx::plugSheet (const juce::String& colour) const
{
    auto it = skin->plugs.find (colour);
    return it != skin->plugs.end() ? &it->second : nullptr;
}

void PanelViewNx::drawPlugAt (juce::Graphics& g, int jack, const juce::String& colour)
{
    if (!validJack (jack))
        return;
    if (auto* sheet = plugSheet (colour))
        drawSprite (g, *sheet, skin->project (kJacks[jack].x, kJacks[jack].y, 0.0f), 0);
}

// A fixed 50 by 80 box around the pointer, enlarged where the plug's sprite reaches further.
juce::Rectangle<int> PanelViewNx::freePlugArea() const
{
    const float s = skin->pxmm * 0.5f;
    const juce::Point<float> at (dragPos.x, dragPos.y + skin->plugTopZ * skin->sinT * s);
    auto area = juce::Rectangle<float> (dragPos.x - 25.0f, dragPos.y - 40.0f, 50.0f, 80.0f);
    const auto sprite = spriteArea (plugSheet (dragColour), at, 1.06f);
    if (!sprite.isEmpty())
        area = area.getUnion (sprite.expanded (2.0f));
    return area.getSmallestIntegerContainer();
}
} // namespace qd

#include "CableLayers.h"

#include "PanelViewNx.h"

#include <cmath>

namespace qd
{
namespace
{
    // A drag steps every rope, so a resting one creeps towards where it hangs, by up to a pixel
    // over a drag and a few hundredths per step. Redrawing the layers for that on every step would
    // cost more than stroking the ropes live, so while the drag lasts they are kept within half a
    // pixel; the drop redraws them where they are. At rest a layer differs from a fresh drawing in
    // antialiasing only.
    constexpr float kLayerCreep = 0.05f, kLayerCreepWhileDragging = 0.5f;

    bool ropesAlike (const Rope& a, const Rope& b, float creep) noexcept
    {
        for (int i = 0; i < kRopePoints; ++i)
            if (!(std::abs (a.points[i].x - b.points[i].x) <= creep &&
                  std::abs (a.points[i].y - b.points[i].y) <= creep))
                return false;
        return true;
    }
} // namespace

size_t CableLayers::restingPrefix (const Scene& scene) const
{
    const auto& now = *scene.cables;
    size_t n = 0;
    for (; n < now.size(); ++n)
    {
        const auto& d = now[n];
        if (d.rope.motion < kRopeAtRest)
            continue;
        // A drag wakes every rope; one that was at rest stays in the layers until it moves visibly.
        const bool kept = scene.dragging && n < resting && cables[n].src == d.src && cables[n].dst == d.dst &&
                          ropesAlike (d.rope, cables[n].rope, kLayerCreepWhileDragging);
        if (!kept)
            break;
    }
    return n;
}

size_t CableLayers::prepare (const Scene& scene, float newScale)
{
    size_t restingNow = restingPrefix (scene);
    // A drag wakes every rope, and those that swing visibly leave the layers one by one. Redrawing
    // the layers for each would cost more than stroking them all live, so the first time they go
    // stale in a drag, every rope is stroked live until the drop.
    const bool sameDrag = scene.dragging && dragPlug == scene.dragPlug && dragPlugColour == *scene.dragColour;
    if (sameDrag)
        restingNow = std::min (restingNow, resting);
    if (!current (scene, restingNow, newScale))
        draw (scene, sameDrag ? 0 : restingNow, newScale);
    return resting;
}

bool CableLayers::current (const Scene& scene, size_t restingNow, float newScale) const
{
    const auto& now = *scene.cables;
    const int32_t plug = scene.dragging ? scene.dragPlug : -1;
    if (scale != newScale || skin != scene.skin || resting != restingNow || cables.size() != now.size() ||
        dragPlug != plug || (plug >= 0 && dragPlugColour != *scene.dragColour))
        return false;
    const float creep = scene.dragging ? kLayerCreepWhileDragging : kLayerCreep;
    for (size_t i = 0; i < now.size(); ++i)
    {
        const auto& a = now[i];
        const auto& drawn = cables[i];
        if (a.src != drawn.src || a.dst != drawn.dst || a.colour != drawn.colour)
            return false;
        if (i < restingNow && !ropesAlike (a.rope, drawn.rope, creep))
            return false;
    }
    return true;
}

void CableLayers::draw (const Scene& scene, size_t restingNow, float newScale)
{
    const auto& now = *scene.cables;
    scale = newScale;
    skin = scene.skin;
    resting = restingNow;
    cables = now;
    dragPlug = scene.dragging ? scene.dragPlug : -1;
    dragPlugColour = dragPlug >= 0 ? *scene.dragColour : juce::String();
    shadows = {};
    bodies = {};
    area = {};
    // Without a resting rope the plugs are cheaper drawn straight onto the panel.
    if (resting == 0 || scene.bounds.isEmpty())
        return;

    std::vector<juce::Path> paths;
    paths.reserve (resting);
    juce::Rectangle<float> covered;
    for (size_t i = 0; i < resting; ++i)
    {
        paths.push_back (PanelViewNx::buildCablePath (now[i].rope));
        covered = covered.getUnion (PanelViewNx::cableArea (paths.back().getBounds()).toFloat());
    }
    for (auto& d : now)
        covered =
            covered.getUnion (scene.plugArea (d.src, d.colour)).getUnion (scene.plugArea (d.dst, d.colour));
    covered = covered.getUnion (scene.plugArea (dragPlug, dragPlugColour));

    area = (covered * scale)
               .getSmallestIntegerContainer()
               .expanded (1)
               .getIntersection ((scene.bounds.toFloat() * scale).getSmallestIntegerContainer());
    if (covered.isEmpty() || area.isEmpty())
        return;

    const auto toLayer =
        juce::AffineTransform::scale (scale).translated ((float) -area.getX(), (float) -area.getY());
    const bool oneLayer = resting == now.size() && dragPlug < 0;
    if (!oneLayer)
    {
        shadows = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (shadows);
        g.addTransform (toLayer);
        for (size_t i = 0; i < resting; ++i)
            PanelViewNx::drawCable (g, paths[i], now[i].colour, true);
    }
    bodies = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (bodies);
        g.addTransform (toLayer);
        if (oneLayer)
            for (size_t i = 0; i < resting; ++i)
                PanelViewNx::drawCable (g, paths[i], now[i].colour, true);
        for (auto& d : now)
        {
            scene.drawPlug (g, d.src, d.colour);
            scene.drawPlug (g, d.dst, d.colour);
        }
        if (dragPlug >= 0)
            scene.drawPlug (g, dragPlug, dragPlugColour);
        for (size_t i = 0; i < resting; ++i)
            PanelViewNx::drawCable (g, paths[i], now[i].colour, false);
    }
    shadowTiles = usedTiles (shadows);
    bodyTiles = usedTiles (bodies);
}

juce::RectangleList<int> CableLayers::usedTiles (const juce::Image& layer)
{
    constexpr int tile = 32;
    juce::RectangleList<int> tiles;
    if (!layer.isValid())
        return tiles;
    const juce::Image::BitmapData data (layer, juce::Image::BitmapData::readOnly);
    for (int y0 = 0; y0 < layer.getHeight(); y0 += tile)
    {
        const int y1 = std::min (y0 + tile, layer.getHeight());
        for (int x0 = 0; x0 < layer.getWidth(); x0 += tile)
        {
            const int x1 = std::min (x0 + tile, layer.getWidth());
            bool used = false;
            for (int y = y0; y < y1 && !used; ++y)
            {
                const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
                for (int x = x0; x < x1 && !used; ++x)
                    used = row[x].getAlpha() != 0;
            }
            if (used)
                tiles.add ({ x0, y0, x1 - x0, y1 - y0 });
        }
    }
    tiles.consolidate();
    return tiles;
}

void CableLayers::blit (juce::Graphics& g, const juce::Image& layer,
                        const juce::RectangleList<int>& tiles) const
{
    if (!layer.isValid())
        return;
    const auto shown = (g.getClipBounds().toFloat() * scale)
                           .getSmallestIntegerContainer()
                           .expanded (1)
                           .translated (-area.getX(), -area.getY());
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Each used tile is copied pixel for pixel.
    for (auto r : tiles)
    {
        r = r.getIntersection (shown);
        if (r.isEmpty())
            continue;
        g.drawImageTransformed (layer.getClippedImage (r),
                                juce::AffineTransform::translation ((float) (area.getX() + r.getX()),
                                                                    (float) (area.getY() + r.getY()))
                                    .scaled (1.0f / scale));
    }
}
} // namespace qd

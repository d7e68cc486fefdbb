/*
 * Draws the panel from back to front and, on a timer, asks for repaints of the parts whose look
 * has changed. A tick takes the one-shot flags from the meters, compares integer keys of the
 * elements with those of the tick before, moves the ropes, and gathers the rectangles to repaint.
 * Painting first settles the scale, since cached sprites and cable layers are made for it, and
 * then draws from the same readings the keys are built on. Resampled pictures and texts are kept
 * until what they depend on changes. Repaint areas must cover whatever the matching draw method
 * can touch, or traces stay behind.
 */
#include "PanelViewNx.h"

#include "Jacks.h"
#include "PanelParams.h"
#include "Settings.h"
#include "UiFont.h"
#include "ValueTexts.h"
#include "VantorProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qd
{
namespace
{
    // Stands for "no key seen yet" in the key lists, so an element is marked at the first tick
    // that looks at it.
    constexpr int32_t noKey = std::numeric_limits<int32_t>::min();
    constexpr int kMaxDirtyRectangles = 24;
    // A bound on memory: once the cache holds more cells than this, the next paint empties it and
    // starts again.
    constexpr size_t kMaxCachedSprites = 1000;

    float finiteOr0 (float v) noexcept
    {
        return std::isfinite (v) ? v : 0.0f;
    }

    // The fraction is limited to 0 to 1 and a value that is not finite turns fully transparent, so
    // meter readings can be passed in directly. 0.2 gives an alpha of 51.
    juce::Colour rgbAlpha (uint32_t rgb, float fraction)
    {
        return juce::Colour (
            (juce::uint8) ((rgb >> 16) & 0xff), (juce::uint8) ((rgb >> 8) & 0xff), (juce::uint8) (rgb & 0xff),
            (juce::uint8) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, finiteOr0 (fraction))));
    }

    bool isSet (const std::atomic<uint8_t>& a) noexcept
    {
        return a.load (std::memory_order_relaxed) != 0;
    }

    // Unlike rgbAlpha, takes the alpha as a byte from 0 to 255.
    juce::Colour rgbByte (uint32_t rgb, int alpha)
    {
        return juce::Colour ((juce::uint8) ((rgb >> 16) & 0xff), (juce::uint8) ((rgb >> 8) & 0xff),
                             (juce::uint8) (rgb & 0xff), (juce::uint8) alpha);
    }
} // namespace

juce::Rectangle<float> PanelViewNx::spriteArea (const SpriteSheet* sheet, juce::Point<float> at,
                                                float scale) const
{
    // The empty result is harmless to callers that join areas, because a union ignores an empty
    // rectangle.
    if (sheet == nullptr || sheet->size <= 0 || !sheet->image.isValid())
        return {};
    // Sheets are drawn at twice the view's size. A cell of 200 anchored at 100, 100 covers 100
    // view pixels and starts 50 to the left of and above the point.
    const float s = scale * 0.5f;
    return { at.x - s * sheet->anchorX, at.y - s * sheet->anchorY, (float) sheet->size * s,
             (float) sheet->size * s };
}

// Toggles are not looked up here: they use the skin's bat pictures. The pointer leads to the
// skin's own entry, whose address is also part of the key in spriteCache.
const SpriteSheet* PanelViewNx::controlSheet (const Control& c) const
{
    const auto& sheets = c.kind == knob ? skin->knobs : skin->buttons;
    auto it = sheets.find (c.sprite);
    return it != sheets.end() ? &it->second : nullptr;
}

// Computes once what an element can cover in whatever state it takes, so that a single rectangle
// erases the old look and shows the new. controlAreas and droneKeyAreas run parallel to controls
// and droneKeys by index, and markElements compares their sizes to know when to call this.
void PanelViewNx::buildRepaintAreas()
{
    const float s = skin->pxmm * 0.5f;
    controlAreas.clear();
    for (auto& c : controls)
    {
        // Leaves 6 layout units around the control on each side, and 8 pixels more in height. With
        // d 10 and pxmm 8 that is 88 by 96.
        const float q = (c.d + 12.0f) * s;
        const auto centre = skin->project (c.x, c.y, 3.0f);
        auto area = juce::Rectangle<float> (centre.x - q / 2.0f, centre.y - (q + 8.0f) / 2.0f, q, q + 8.0f);
        const auto at = controlAnchor (c);
        if (c.kind == toggle)
        {
            // All three positions are joined in, as the tick knows only that the toggle changed
            // and not which picture is on screen.
            for (auto* bat : { &skin->batUp, &skin->batMid, &skin->batDown })
                area = area.getUnion (spriteArea (bat, at, 1.0f));
        }
        else
            area = area.getUnion (spriteArea (controlSheet (c), at, 1.0f));
        controlAreas.push_back (area);
    }

    droneKeyAreas.clear();
    for (auto& k : droneKeys)
    {
        auto area = juce::Rectangle<float> (k.area.getX() - 8.0f, k.area.getY() - 14.0f,
                                            std::max (k.area.getWidth() + 16.0f, 0.0f),
                                            std::max (k.area.getHeight() + 28.0f, 0.0f));
        area = area.getUnion (spriteArea (&skin->droneKeyDown, skin->project (k.x, k.y, 0.0f), 1.0f));
        // The same lamp position as in drawDroneKeys, and 18 pixels is the width of the glow that
        // drawLed paints. These must change together.
        const auto lamp = skin->project (k.x, k.y - 7.6f, 4.3f);
        area = area.getUnion ({ lamp.x - 9.0f, lamp.y - 9.0f, 18.0f, 18.0f });
        droneKeyAreas.push_back (area);
    }

    // The cap may stand anywhere within its travel.
    const float lift = 4.5f * skin->sinT * skin->pxmm;
    const auto cap = spriteArea (&skin->joystickCap, joystickCentre.translated (0.0f, lift), 1.0f);
    // The cap's area at rest is grown by the travel on all sides, so it holds for both the old and
    // the new position.
    joystickRepaintArea = joystickArea.expanded (20.0f).getUnion (cap.expanded (joystickTravel));
}

//==============================================================================
// Painting

void PanelViewNx::drawBackground (juce::Graphics& g)
{
    const int index = panelColourIndex();
    const auto& image = skin->backgrounds[index];
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * scale);
    const int h = juce::roundToInt ((float) getHeight() * scale);
    // A view with no size has nothing to draw, and an image needs at least one pixel each way.
    if (w <= 0 || h <= 0)
        return;

    // Resampling the whole panel picture costs far more than a frame may; keep it at the scale it is
    // shown at and copy it pixel for pixel.
    if (backgroundCacheColour != index || backgroundCache.getWidth() != w || backgroundCache.getHeight() != h)
    {
        // Left uncleared because the picture is stretched over all of it straight away.
        backgroundCache = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics cg (backgroundCache);
        cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        cg.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                      juce::RectanglePlacement::stretchToFit);
        backgroundCacheColour = index;
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Undoes the display scale so that cached pixels land on device pixels: a view 700 wide at
    // scale 2 has a cache 1400 wide, drawn with a factor of 0.5.
    g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale ((float) getWidth() / (float) w,
                                                                           (float) getHeight() / (float) h));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
}

// Works in the scale that paint has put in spriteCacheScale, so it may only be called while
// painting, after that has been set.
void PanelViewNx::drawSprite (juce::Graphics& g, const SpriteSheet& sheet, juce::Point<float> at, int frame)
{
    if (!sheet.image.isValid() || sheet.size <= 0 || !std::isfinite (at.x) || !std::isfinite (at.y))
        return;

    // Each cell is resampled once at the scale the view is shown at, then copied pixel for pixel.
    auto& cell = spriteCache[{ &sheet, sheet.cellIndex (frame) }];
    const float s = 0.5f * spriteCacheScale;
    if (!cell.isValid())
    {
        // Rounded up so that a partly covered last row and column are kept: a size of 101 at scale
        // 1 gives 50.5 and so 51 pixels.
        const int n = std::max (1, (int) std::ceil ((float) sheet.size * s));
        cell = juce::Image (juce::Image::ARGB, n, n, true);
        juce::Graphics cg (cell);
        cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        cg.drawImageTransformed (sheet.image.getClippedImage (sheet.cellArea (frame)),
                                 juce::AffineTransform::scale (s));
    }
    // An image takes the current colour's alpha as its opacity.
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Scaling back by the display scale brings the cell to half the sheet's size in view pixels,
    // the same place and size that spriteArea reports at scale 1.
    g.drawImageTransformed (cell, juce::AffineTransform::scale (1.0f / spriteCacheScale)
                                      .translated (at.x - 0.5f * sheet.anchorX, at.y - 0.5f * sheet.anchorY));
}

void PanelViewNx::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Cached cells are resampled for one scale only. Moving the window to a display with another
    // scale makes them all useless.
    if (scale != spriteCacheScale || spriteCache.size() > kMaxCachedSprites)
    {
        spriteCache.clear();
        spriteCacheScale = scale > 0.0f && std::isfinite (scale) ? scale : 1.0f;
    }

    const int colourIndex = panelColourIndex();
    // With no picture for this colour the view is only filled. The fill keeps the promise of being
    // opaque.
    if (!skin->backgrounds[colourIndex].isValid())
    {
        g.fillAll (ProcessorLink::palette (colourIndex).sheet);
        return;
    }
    // The order is the stacking order. Cables come after the controls because they hang over them,
    // and the value readout comes last so that nothing hides it.
    drawBackground (g);
    drawBars (g);
    drawOrbs (g);
    drawPlates (g);
    drawDisplay (g);
    drawCartridgeLabel (g);
    for (auto& led : leds)
        drawLed (g, led.pos, led.colour.getARGB(), ledLevel (led));
    for (auto& c : controls)
        drawControl (g, c);
    drawDroneKeys (g);
    drawJoystick (g);
    drawCables (g);
    drawDropTarget (g);
    drawValueReadout (g);
}

void PanelViewNx::drawPlates (juce::Graphics& g)
{
    for (auto& p : plates)
    {
        if (!plateLit (p))
            continue;
        // Drawn one pixel inside the plate, so the outline, which reaches 0.7 pixels beyond this
        // rectangle, stays within the plate's area.
        const auto r = juce::Rectangle<float> (p.area.getX() + 1.0f, p.area.getY() + 1.0f,
                                               std::max (p.area.getWidth() - 2.0f, 0.0f),
                                               std::max (p.area.getHeight() - 2.0f, 0.0f));
        g.setColour (rgbByte (0xffd29a, 56));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (rgbByte (0xffb040, 204));
        g.drawRoundedRectangle (r, 2.0f, 1.4f);
    }
}

void PanelViewNx::drawControl (juce::Graphics& g, const Control& c)
{
    switch (c.behaviour)
    {
        case Behaviour::knob:
        case Behaviour::steppedKnob:
        case Behaviour::encoder:
            // A control whose picture the skin lacks is simply not drawn.
            if (auto* sheet = controlSheet (c))
                drawSprite (g, *sheet, controlAnchor (c), sheet->frameForAngle (knobAngle (c)));
            break;

        case Behaviour::latchButton:
        case Behaviour::octaveButton:
            // An unlit button is part of the background picture.
            if (buttonLit (c))
                if (auto* sheet = controlSheet (c))
                    drawSprite (g, *sheet, controlAnchor (c), 0);
            break;

        case Behaviour::toggle:
        {
            // Position 0 is up and the last position is down. With three positions, 1 is the
            // middle and 2 is down; with two positions, 1 is already down.
            const long n = std::lround (controlValue (c));
            const SpriteSheet* bat = &skin->batDown;
            if (n == 0)
                bat = &skin->batUp;
            else if (c.positions == 3 && n != 2)
                bat = &skin->batMid;
            drawSprite (g, *bat, controlAnchor (c), 0);
            break;
        }
    }
}

void PanelViewNx::drawDroneKeys (juce::Graphics& g)
{
    for (auto& k : droneKeys)
    {
        // Only a key that is down is painted over the background, and its lamp always gets full
        // level, not the voice's level.
        if (!droneKeyDown (k))
            continue;
        drawSprite (g, skin->droneKeyDown, skin->project (k.x, k.y, 0.0f), 0);
        drawLed (g, skin->project (k.x, k.y - 7.6f, 4.3f), 0xffff3020, 1.0f);
    }
}

void PanelViewNx::drawJoystick (juce::Graphics& g)
{
    const float jx = link.panel (Param::joy_x), jy = link.panel (Param::joy_y);
    // Maps 0 to 1 onto -1 to 1 times the travel: 0.5 is the centre, and 0.75 with a travel of 20
    // is 10 pixels off it. A larger joy_y moves the cap down the screen. The last term matches the
    // lift in buildRepaintAreas: parseSurfaces projects the centre at height 9, and 4.5 is that
    // height at half scale.
    const juce::Point<float> cap (joystickCentre.x + (2.0f * jx - 1.0f) * joystickTravel,
                                  joystickCentre.y + (2.0f * jy - 1.0f) * joystickTravel +
                                      4.5f * skin->sinT * skin->pxmm);
    drawSprite (g, skin->joystickCap, cap, 0);
}

// Shadows, plugs, bodies, each layer over the last. The resting ropes come from their layers;
// stroking 36 ropes costs several frames' worth of time in the software renderer.
void PanelViewNx::drawCables (juce::Graphics& g)
{
    // Returns how many ropes at the front of drawnCables are covered by the layers. Those from
    // this index on are drawn one by one below, so the list must hold its resting ropes first.
    const size_t resting = cableLayers.prepare (cableScene(), spriteCacheScale);

    // The moving ropes, each only where it meets what is being repainted.
    const auto clip = g.getClipBounds();
    // livePaths starts at the first moving rope, hence the shift by resting wherever it is read.
    // Keeping it as a member saves allocating the list on each paint.
    livePaths.resize (drawnCables.size() - resting);
    for (size_t i = resting; i < drawnCables.size(); ++i)
    {
        auto& path = livePaths[i - resting];
        path = buildCablePath (drawnCables[i].rope);
        if (!cableArea (path.getBounds()).intersects (clip))
            path.clear();
    }
    juce::Path dragPath;
    if (cableDragging)
        dragPath = buildCablePath (dragRope);

    // All shadows go down before any plug or body, so that one rope's shadow does not darken
    // another rope.
    cableLayers.blitShadows (g);
    for (size_t i = resting; i < drawnCables.size(); ++i)
        drawCable (g, livePaths[i - resting], drawnCables[i].colour, true);
    if (cableDragging)
        drawCable (g, dragPath, dragColour, true);

    // When there are resting ropes the plugs are left to the body layer and not drawn here.
    // Without any, the plugs of the moving ropes and the fixed plug of the dragged one are drawn
    // directly. Either way this comes before the moving bodies, which lie over the plugs.
    if (resting > 0)
        cableLayers.blitBodies (g);
    else
    {
        for (auto& d : drawnCables)
        {
            drawPlugAt (g, d.src, d.colour);
            drawPlugAt (g, d.dst, d.colour);
        }
        if (cableDragging)
            drawPlugAt (g, dragFromJack, dragColour);
    }
    for (size_t i = resting; i < drawnCables.size(); ++i)
        drawCable (g, livePaths[i - resting], drawnCables[i].colour, false);
    if (cableDragging)
    {
        drawCable (g, dragPath, dragColour, false);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // dragPos is the top of the free plug, where the rope ends, so the sprite's anchor goes
        // lower by the plug's height as seen on screen. The plug is drawn 6 percent larger than
        // its sheet and above everything else belonging to the cables.
        if (auto* sheet = plugSheet (dragColour))
            skin->drawFrame (g, *sheet,
                             { dragPos.x, dragPos.y + skin->plugTopZ * skin->sinT * skin->pxmm * 0.5f }, 0,
                             1.06f);
    }
}

void PanelViewNx::drawDropTarget (juce::Graphics& g)
{
    // The sign is tested before the cast, as a negative number means no target and would turn into
    // a huge index.
    if (cableTarget < 0 || (size_t) cableTarget >= jackPoints.size())
        return;
    const auto socket = jackPoints[(size_t) cableTarget].socket;
    g.setColour (rgbByte (0xffc040, 204));
    g.drawEllipse (socket.x - 8.0f, socket.y - 8.0f, 16.0f, 16.0f, 2.0f);
}

void PanelViewNx::drawLed (juce::Graphics& g, juce::Point<float> c, uint32_t argb, float level)
{
    // Written as a negation so that NaN is skipped too.
    if (!(level > 0.01f))
        return;
    const auto colour = juce::Colour (argb);
    const float glow = level * 0.55f;
    // The halo is a little over half as strong as the light: level 1 gives an alpha of 140. Levels
    // above 1 are held at 255 here and at full opacity for the core below.
    const int a = glow <= 0.0f ? 0 : glow >= 1.0f ? 255 : juce::roundToInt (glow * 255.0f);
    g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) a), c.x, c.y,
                                             colour.withAlpha ((juce::uint8) 0), c.x + 9.0f, c.y, true));
    g.fillEllipse (c.x - 9.0f, c.y - 9.0f, 18.0f, 18.0f);

    // Moves a colour channel three eighths of the way to white for the bright core: 0 becomes 95
    // and 255 stays.
    const auto light = [] (juce::uint8 v)
    { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) * 0.625f); };
    g.setColour (juce::Colour (light (colour.getRed()), light (colour.getGreen()), light (colour.getBlue()),
                               std::min (level, 1.0f)));
    g.fillEllipse (c.x - 1.89f, c.y - 1.89f, 3.78f, 3.78f);
}

void PanelViewNx::drawBars (juce::Graphics& g)
{
    for (auto& b : bars)
    {
        const auto light = barLight (b);
        // The bar is split into five equal cells after a margin of 1.2 at both ends, and each cell
        // gives up 0.35 on either side. From x0 10 to x1 32.4 the width is 4, and the first cell
        // runs from 11.55 to 14.85.
        const float w = (b.x1 - b.x0 - 2.4f) * 0.2f;
        for (int k = 0; k < 5; ++k)
        {
            const float xa = b.x0 + 1.2f + (float) k * w + 0.35f;
            const float xb = b.x0 + 1.2f + (float) k * w + w - 0.35f;
            const auto r = juce::Rectangle<float> (skin->project (xa, b.y0 + 1.3f, 0.3f),
                                                   skin->project (xb, b.y1 - 1.3f, 0.3f));
            if (light.sounding[k])
            {
                // An oscillator that is not muted stays visible in silence: its alpha runs from
                // 0.55 at level 0 to 1 at level 1. The halo drawn after it reaches 1.5 pixels
                // further, within the 3 pixels that markElements adds.
                g.setColour (rgbAlpha (0xff2f1a, 0.55f + 0.45f * light.level));
                g.fillRect (r);
                g.setColour (rgbAlpha (0xff2f1a, 0.125f + 0.25f * light.level));
                g.fillRect (r.expanded (1.5f));
            }
            else
            {
                g.setColour (juce::Colour (0xff3a3a3a));
                g.fillRect (r);
            }
        }
    }
}

void PanelViewNx::drawOrbs (juce::Graphics& g)
{
    for (auto& o : orbs)
    {
        const auto light = orbLight (o);
        const float x = o.centre.x, y = o.centre.y, r = o.radius;
        if (light.glow > 0.01f)
        {
            // Rises with the glow and stops at 0.85, so the background orb always shows through a
            // little.
            const float alpha = std::min (0.9f * light.glow, 0.85f);
            g.setGradientFill (juce::ColourGradient (rgbAlpha (0xff4a2a, alpha), x, y + 0.1f * r,
                                                     rgbAlpha (0xff2a10, 0.0f), x + 1.15f * r, y, true));
            g.fillEllipse (x - 1.15f * r, y - 0.95f * r, 2.3f * r, 1.9f * r);
        }
        // Laid over the glow so that it darkens that as well, by at most 35 percent black at full
        // shade.
        if (light.shade > 0.02f)
        {
            g.setColour (rgbAlpha (0x000000, 0.35f * light.shade));
            g.fillEllipse (x - r, y - 0.85f * r, 2.0f * r, 1.7f * r);
        }
    }
}

void PanelViewNx::drawDisplay (juce::Graphics& g)
{
    const auto a = displayArea;
    const float x = a.getX() + 2.0f, y = a.getY() + 1.5f;
    const float w = std::max (a.getWidth() - 4.0f, 0.0f), h = std::max (a.getHeight() - 3.0f, 0.0f);
    const auto& page = currentPage();

    // The value line is made again only when what it shows changes.
    const int row = findSetting (page.setting);
    // Collects everything the value line depends on, so that it can be compared with what the kept
    // text was made from. A new source for the text has to be added here, or the display would go
    // stale.
    DisplayText shown;
    shown.page = (int32_t) (&page - kDisplayPages);
    shown.recording = isSet (processor.meters.seqRecording);
    shown.steps = processor.meters.recordedSteps.load (std::memory_order_relaxed);
    shown.value = link.setting (row);
    if (!displayText.sameAs (shown))
    {
        // The recorder page reads "REC 5/16" while recording. A setting that is not found has a
        // negative row and must not be used as an index, so it gets no text.
        if (page.setting == nullptr)
            shown.text =
                shown.recording ? "REC " + juce::String (shown.steps) + "/16" : juce::String ("press enc");
        else if (row >= 0)
            shown.text = formatSetting (settingSpecs()[(size_t) row], shown.value);
        shown.text = shown.text.toUpperCase().substring (0, 14);
        displayText = shown;
    }

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), h * 0.36f, juce::Font::bold));
    g.setColour (rgbByte (0x9fe1ff, 230));
    // The label takes the upper 48 percent of the display and the value the rest: 24 and 26 pixels
    // for a height of 50.
    g.drawText (page.label, juce::Rectangle<float> (x, y, w, std::max (0.48f * h, 0.0f)),
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText (displayText.text,
                juce::Rectangle<float> (x, y + 0.48f * h, w, std::max (h - 0.48f * h, 0.0f)),
                juce::Justification::centredLeft, true);
}

void PanelViewNx::drawCartridgeLabel (juce::Graphics& g)
{
    // The label's text is made when a cartridge changes, not on every paint.
    const int32_t key = cartridgeKey();
    if (key != cartridgeTextKey)
    {
        const auto pick = [this] (float raw)
        {
            // One comparison covers both ends of the range, because a negative number turns into a
            // very large unsigned one. An unknown cartridge gets an empty name.
            const auto i = (unsigned) (int) raw;
            return i < (unsigned) cartridgeNames.size() ? cartridgeNames[(int) i] : juce::String();
        };
        const auto left = pick (link.panel (Param::fx_cart_l));
        const auto right = pick (link.panel (Param::fx_cart_r));
        // A name that is the same on both sides is written once.
        cartridgeText = left == right ? left.toUpperCase() : left.toUpperCase() + " / " + right.toUpperCase();
        cartridgeTextKey = key;
    }

    const float mm = skin->pxmm;
    const auto label = juce::Rectangle<float> (slotArea.getX() + 1.1f * mm, slotArea.getY() + mm,
                                               std::max (slotArea.getWidth() - 2.2f * mm, 0.0f),
                                               std::max (slotArea.getHeight() - 2.0f * mm, 0.0f));
    g.setColour (juce::Colour (0xffe8e2d4));
    g.fillRoundedRectangle (label, 1.5f);

    g.setColour (juce::Colour (0xff1a1a1a));
    g.setFont (uiFont (label.getHeight() * 0.42f, juce::Font::bold));
    g.drawText (cartridgeText,
                juce::Rectangle<float> (label.getX() + 2.0f, label.getY(),
                                        std::max (label.getWidth() - 4.0f, 0.0f), label.getHeight()),
                juce::Justification::centred, true);
}

const PanelViewNx::Control* PanelViewNx::readoutControl() const
{
    const Control* c = nullptr;
    // The knob being dragged comes before the one under the mouse, which shows its value only
    // until readoutTicks has run out.
    if (knobDragging)
        c = activeControl;
    else if (readoutTicks > 0)
        c = hoverControl;
    // The range test is what allows readoutFor to index kPanelParams without a check of its own.
    if (c == nullptr || c->kind != knob || c->param < 0 || c->param >= kNumPanelParams)
        return nullptr;
    return c;
}

// The readout's texts and width, measured again only when its knob or value changes.
const PanelViewNx::Readout& PanelViewNx::readoutFor (const Control& c) const
{
    // Fills a single cached entry, so the returned reference describes this control only until the
    // method is called for another one.
    const float value = link.panel (c.param);
    if (readout.param != c.param || readout.value != value)
    {
        readout.param = c.param;
        readout.value = value;
        readout.name = kPanelParams[c.param].name;
        readout.text = formatPanelValue (c.param, value);
        // Fits the wider of the two lines plus 22 pixels of margin: lines of 60 and 45 make a
        // bubble of 82. The fonts must be those drawValueReadout uses.
        readout.width = std::max (uiFont (13.0f, juce::Font::bold).getStringWidthFloat (readout.text),
                                  uiFont (11.0f, juce::Font::bold).getStringWidthFloat (readout.name)) +
                        22.0f;
    }
    return readout;
}

juce::Rectangle<float> PanelViewNx::readoutArea (const Control& c) const
{
    const float w = readoutFor (c).width;
    const float W = std::max ((float) getWidth() - 8.0f, 0.0f),
                H = std::max ((float) getHeight() - 8.0f, 0.0f);
    // Centred over the knob, with a gap of 4 pixels below a bubble 40 high, then pushed back to
    // stay 4 pixels inside the view. A knob at 10 with a width of 48 and a bubble of 82 would
    // start at -7 and is moved to 4.
    float x = c.hit.getX() + c.hit.getWidth() / 2.0f - w / 2.0f;
    float y = c.hit.getY() - 44.0f;
    // The inner maximum keeps the upper limit from falling below the lower one when the bubble is
    // wider than the view.
    x = juce::jlimit (4.0f, 4.0f + std::max (W - w, 0.0f), x);
    y = juce::jlimit (4.0f, 4.0f + std::max (H - 40.0f, 0.0f), y);
    return { x, y, std::min (w, W), std::min (H, 40.0f) };
}

void PanelViewNx::drawValueReadout (juce::Graphics& g)
{
    auto* c = readoutControl();
    if (c == nullptr)
        return;
    const auto& texts = readoutFor (*c);
    const auto r = readoutArea (*c);
    g.setColour (rgbByte (0x161617, 240));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (juce::Colour (0xff3a3a3d));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    g.setFont (uiFont (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xffb9b6ad));
    g.drawText (texts.name.toUpperCase(),
                juce::Rectangle<float> (r.getX(), r.getY() + 2.0f, r.getWidth(), 20.0f),
                juce::Justification::centred, true);
    g.setFont (uiFont (13.0f, juce::Font::bold));
    g.setColour (juce::Colours::white);
    // The value's line begins 18 pixels down and takes the remaining height, overlapping the
    // name's line by 2 pixels.
    g.drawText (texts.text,
                juce::Rectangle<float> (r.getX(), r.getY() + 18.0f, r.getWidth(),
                                        std::max (r.getHeight() - 18.0f, 0.0f)),
                juce::Justification::centred, true);
}

//==============================================================================
// The 25 ms tick

void PanelViewNx::markIfChanged (juce::RectangleList<int>& dirty, std::vector<int32_t>& keys, size_t index,
                                 int32_t key, juce::Rectangle<float> area)
{
    // The list grows on demand, and new places hold noKey, so an element seen for the first time
    // is marked as changed.
    if (keys.size() <= index)
        keys.resize (index + 1, noKey);
    if (keys[index] == key)
        return;
    // Storing the key is what stops the same change from being marked again at the next tick.
    keys[index] = key;
    dirty.add ({ juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                 juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()) });
}

// While the view is hidden its timer is stopped, so trigger and clip flags set meanwhile stay in
// the meters until the first tick after it is shown.
void PanelViewNx::visibilityChanged()
{
    // Showing the view repaints it whole; the ropes swing on from where they were hidden.
    if (isVisible())
    {
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (25);
    }
    else
        stopTimer();
}

void PanelViewNx::timerCallback()
{
    tickAt (juce::Time::getMillisecondCounterHiRes());
}

void PanelViewNx::tickAt (double now)
{
    double dt = (now - lastTickMs) * 0.001;
    // Written as a negation to catch NaN along with zero and a clock that went backwards.
    if (!(dt >= 0.001))
        dt = 0.001;
    // After a stall of three seconds the ropes still move on by only 50 ms, twice a normal step,
    // instead of making one huge jump.
    dt = std::min (dt, 0.05);
    lastTickMs = now;

    lastRepaint.clear();
    const int colour = panelColourIndex();
    // A new colour changes the whole picture, so marking single elements would be wasted. The
    // flags are not taken in this tick and remain for the next one.
    if (colour != lastPanelColour)
    {
        lastPanelColour = colour;
        repaint();
        return;
    }

    // Reading and clearing in one step loses no trigger that arrives in between. The result holds
    // until the next tick, so a short trigger lights its LED for one tick. This must come before
    // markElements, which reads these copies through ledLevel.
    for (int i = 0; i < 7; ++i)
        shSeen[i] = processor.meters.shTrigger[i].exchange (0) != 0;
    clipSeen = processor.meters.preClip.exchange (0) != 0;

    juce::RectangleList<int> dirty;
    // Elements go first because markReadout uses the control keys brought up to date here.
    markElements (dirty);
    stepCables (dirty, (float) dt);
    markReadout (dirty);

    // markReadout has still seen the bubble in this tick, so the whole view is repainted once when
    // its time runs out.
    if (readoutTicks > 0 && --readoutTicks == 0)
        repaint();

    repaintDirty (dirty);
}

// Each element's key, from what it shows (Layout), against the key the last tick saw.
void PanelViewNx::markElements (juce::RectangleList<int>& dirty)
{
    // True after a new layout was parsed, since that empties both lists. Indexing them below is
    // only valid once the sizes match.
    if (controlAreas.size() != controls.size() || droneKeyAreas.size() != droneKeys.size())
        buildRepaintAreas();

    for (size_t i = 0; i < controls.size(); ++i)
        markIfChanged (dirty, controlKeys, i, controlKey (controls[i]), controlAreas[i]);

    for (size_t i = 0; i < leds.size(); ++i)
    {
        // The square of 24 pixels leaves a margin of 3 around the halo that drawLed paints.
        const auto& led = leds[i];
        markIfChanged (dirty, ledKeys, i, drawKey (ledLevel (led), 24.0),
                       { led.pos.x - 12.0f, led.pos.y - 12.0f, 24.0f, 24.0f });
    }

    for (size_t i = 0; i < orbs.size(); ++i)
    {
        const auto& o = orbs[i];
        const auto light = orbLight (o);
        // Glow and shade are folded into one key, with the glow weighted by 100 so that a change
        // in either one shows.
        const int32_t key = drawKey (light.shade, 40.0) + 100 * drawKey (std::min (light.glow, 1.0e6f), 40.0);
        markIfChanged (dirty, orbKeys, i, key,
                       juce::Rectangle<float> (2.6f * o.radius, 2.4f * o.radius).withCentre (o.centre));
    }

    for (size_t i = 0; i < bars.size(); ++i)
    {
        const auto& b = bars[i];
        const auto light = barLight (b);
        // The five on and off states are appended as binary digits below the level. A level key of
        // 3 with all five sounding gives 3 * 32 + 31 = 127.
        int32_t key = drawKey (std::min (light.level, 1.0e6f), 20.0);
        for (bool sounding : light.sounding)
            key = 2 * key + (sounding ? 1 : 0);
        const auto area =
            juce::Rectangle<float> (skin->project (b.x0, b.y0, 0.0f), skin->project (b.x1, b.y1, 0.0f))
                .expanded (3.0f);
        markIfChanged (dirty, barKeys, i, key, area);
    }

    for (size_t i = 0; i < plates.size(); ++i)
        markIfChanged (dirty, plateKeys, i, plateLit (plates[i]) ? 1 : 0, plates[i].area.expanded (3.0f));

    for (size_t i = 0; i < droneKeys.size(); ++i)
        markIfChanged (dirty, droneKeyKeys, i, droneKeyDown (droneKeys[i]) ? 1 : 0, droneKeyAreas[i]);

    const int32_t joystickKey =
        drawKey (link.panel (Param::joy_y), 500.0) + 1000 * drawKey (link.panel (Param::joy_x), 500.0);
    // The three single elements have fixed places in miscKeys: 0 the joystick, 1 the display, 2
    // the cartridge label.
    markIfChanged (dirty, miscKeys, 0, joystickKey, joystickRepaintArea);
    markIfChanged (dirty, miscKeys, 1, displayKey(), displayArea.expanded (2.0f));
    markIfChanged (dirty, miscKeys, 2, cartridgeKey(), slotArea.expanded (2.0f));
}

// The ropes that move, and the dragged one with its free plug.
void PanelViewNx::stepCables (juce::RectangleList<int>& dirty, float dt)
{
    for (auto& d : drawnCables)
    {
        // A rope that has settled costs nothing, but during a drag all ropes are stepped, whether
        // at rest or not.
        if (d.rope.motion < kRopeAtRest && !cableDragging)
            continue;
        // Checks both ends at once before they are used as indices; a cable with a jack number
        // outside the table stays where it is.
        if ((size_t) std::max (d.src, d.dst) >= jackPoints.size() || std::min (d.src, d.dst) < 0)
            continue;
        // The bounds are added before and after the step, so the old rope is erased and the new
        // one drawn.
        dirty.add (cableBounds (d.rope));
        stepCable (d.rope, jackPoints[(size_t) d.src].plugTop, jackPoints[(size_t) d.dst].plugTop, dt);
        dirty.add (cableBounds (d.rope));
    }

    if (cableDragging && dragFromJack >= 0 && (size_t) dragFromJack < jackPoints.size())
    {
        dirty.add (cableBounds (dragRope));
        dirty.add (lastFreePlugArea);
        // One end is held at the jack the drag started from and the other follows the mouse
        // position.
        stepCable (dragRope, jackPoints[(size_t) dragFromJack].plugTop, dragPos, dt);
        dirty.add (cableBounds (dragRope));
        lastFreePlugArea = freePlugArea();
        dirty.add (lastFreePlugArea);
    }
    else if (!lastFreePlugArea.isEmpty())
    {
        // The drag is over: the free plug is erased one last time, and the empty area prevents
        // this from repeating.
        dirty.add (lastFreePlugArea);
        lastFreePlugArea = {};
    }
}

// The readout bubble follows its knob's value; cover both the old bubble and the new.
void PanelViewNx::markReadout (juce::RectangleList<int>& dirty)
{
    if (auto* c = readoutControl())
    {
        const auto area = readoutArea (*c).expanded (2.0f).getSmallestIntegerContainer();
        // Works because the readout's control is a pointer into the controls list.
        const auto index = (size_t) (c - controls.data());
        // The control's index fills the upper half and its value key is added below it: index 2
        // with key 2000 gives 8589936592. So the bubble is refreshed both when its value changes
        // and when another knob takes it over.
        const int64_t key = index < controlKeys.size() ? ((int64_t) index << 32) + controlKeys[index] : -1;
        if (area != lastReadoutArea || key != lastReadoutKey)
        {
            dirty.add (lastReadoutArea);
            dirty.add (area);
            lastReadoutArea = area;
            lastReadoutKey = key;
        }
    }
    else if (!lastReadoutArea.isEmpty())
    {
        dirty.add (lastReadoutArea);
        lastReadoutArea = {};
        lastReadoutKey = -1;
    }
}

void PanelViewNx::repaintDirty (juce::RectangleList<int>& dirty)
{
    // Merging many rectangles costs more than painting their common bounds (a preset load marks
    // every element at once).
    if (dirty.getNumRectangles() > kMaxDirtyRectangles)
    {
        // The bounds must be taken before the list is cleared.
        const auto all = dirty.getBounds();
        dirty.clear();
        dirty.add (all);
    }
    dirty.consolidate();
    lastRepaint.clear();
    const auto bounds = getLocalBounds();
    for (auto r : dirty)
    {
        // Parts outside the view are cut off, and lastRepaint records just the rectangles that
        // were really asked for.
        r = r.getIntersection (bounds);
        if (!r.isEmpty())
        {
            lastRepaint.add (r);
            repaint (r);
        }
    }
}
} // namespace qd

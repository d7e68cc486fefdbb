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
const PanelViewNx::DisplayPage PanelViewNx::kDisplayPages[kNumDisplayPages] = {
    { "MODE", "kb_mode" },         { "SCALE", "kb_scale" },   { "ROOT", "kb_root" },
    { "OCTAVE", "kb_octave" },     { "ARP DIR", "kb_dir" },   { "ARP HOLD", "kb_hold" },
    { "CLOCK", "kb_div" },         { "TEMPO", "kb_bpm" },     { "PORTAMENTO", "kb_porta" },
    { "LEGATO", "kb_legato" },     { "VIBRATO", "kb_vib" },   { "VIB SPEED", "kb_vibspd" },
    { "PRESSURE", "kb_press" },    { "RISE", "kb_rise" },     { "FALL", "kb_fall" },
    { "SEQ LENGTH", "kb_seqlen" }, { "SEQ RECORD", nullptr },
};

namespace
{
    constexpr int32_t noKey = std::numeric_limits<int32_t>::min();
    constexpr int kMaxDirtyRectangles = 24;
    constexpr size_t kMaxCachedSprites = 1000;

    float finiteOr0 (float v) noexcept
    {
        return std::isfinite (v) ? v : 0.0f;
    }

    float load (const std::atomic<float>& a) noexcept
    {
        return finiteOr0 (a.load (std::memory_order_relaxed));
    }

    bool isSet (const std::atomic<uint8_t>& a) noexcept
    {
        return a.load (std::memory_order_relaxed) != 0;
    }

    juce::Colour rgbAlpha (uint32_t rgb, float fraction)
    {
        return juce::Colour (
            (juce::uint8) ((rgb >> 16) & 0xff), (juce::uint8) ((rgb >> 8) & 0xff), (juce::uint8) (rgb & 0xff),
            (juce::uint8) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, finiteOr0 (fraction))));
    }

    juce::Colour rgbByte (uint32_t rgb, int alpha)
    {
        return juce::Colour ((juce::uint8) ((rgb >> 16) & 0xff), (juce::uint8) ((rgb >> 8) & 0xff),
                             (juce::uint8) (rgb & 0xff), (juce::uint8) alpha);
    }

    const SettingSpec* findSetting (const char* id)
    {
        if (id == nullptr)
            return nullptr;
        for (auto& s : settingSpecs())
            if (std::strcmp (s.id, id) == 0)
                return &s;
        return nullptr;
    }

    int wrapPage (int page) noexcept
    {
        return ((page % PanelViewNx::kNumDisplayPages) + PanelViewNx::kNumDisplayPages) %
               PanelViewNx::kNumDisplayPages;
    }

    juce::Colour flatPanelColour (int index)
    {
        switch (index)
        {
            case 1: return juce::Colour (0xff1e1e20);
            case 2: return juce::Colour (0xffd99a22);
            case 3: return juce::Colour (0xff2c5a88);
            default: return juce::Colour (0xffe6d8c4);
        }
    }
} // namespace

// A panel parameter's plain value straight from the processor's table: the paint and the tick read
// hundreds of them, and a lookup by id each time would cost more than the rest of the tick.
float PanelViewNx::rawPanel (int row) const noexcept
{
    if (row < 0 || row >= kNumPanelParams || processor.rawValues[row] == nullptr)
        return 0.0f;
    return finiteOr0 (processor.rawValues[row]->load (std::memory_order_relaxed));
}

juce::Rectangle<float> PanelViewNx::spriteArea (const SpriteSheet* sheet, juce::Point<float> at,
                                                float scale) const
{
    if (sheet == nullptr || sheet->size <= 0 || !sheet->image.isValid())
        return {};
    const float s = scale * 0.5f;
    return { at.x - s * sheet->anchorX, at.y - s * sheet->anchorY, (float) sheet->size * s,
             (float) sheet->size * s };
}

const SpriteSheet* PanelViewNx::controlSheet (const Control& c) const
{
    const auto& sheets = c.kind == knob ? skin->knobs : skin->buttons;
    auto it = sheets.find (c.sprite);
    return it != sheets.end() ? &it->second : nullptr;
}

void PanelViewNx::buildRepaintAreas()
{
    const float s = skin->pxmm * 0.5f;
    controlAreas.clear();
    for (auto& c : controls)
    {
        const float q = (c.d + 12.0f) * s;
        const auto centre = skin->project (c.x, c.y, 3.0f);
        auto area = juce::Rectangle<float> (centre.x - q / 2.0f, centre.y - (q + 8.0f) / 2.0f, q, q + 8.0f);
        const auto floor = skin->project (c.x, c.y, 0.0f);
        if (c.kind == toggle)
        {
            for (auto* bat : { &skin->batUp, &skin->batMid, &skin->batDown })
                area = area.getUnion (spriteArea (bat, floor, 1.0f));
        }
        else
        {
            const auto at =
                c.kind == button ? skin->project (c.x, c.y, c.colour == "red" ? 1.0f : 0.0f) : floor;
            area = area.getUnion (spriteArea (controlSheet (c), at, 1.0f));
        }
        controlAreas.push_back (area);
    }

    droneKeyAreas.clear();
    for (auto& k : droneKeys)
    {
        auto area = juce::Rectangle<float> (k.area.getX() - 8.0f, k.area.getY() - 14.0f,
                                            std::max (k.area.getWidth() + 16.0f, 0.0f),
                                            std::max (k.area.getHeight() + 28.0f, 0.0f));
        area = area.getUnion (spriteArea (&skin->droneKeyDown, skin->project (k.x, k.y, 0.0f), 1.0f));
        const auto lamp = skin->project (k.x, k.y - 7.6f, 4.3f);
        area = area.getUnion ({ lamp.x - 9.0f, lamp.y - 9.0f, 18.0f, 18.0f });
        droneKeyAreas.push_back (area);
    }

    // The cap may stand anywhere within its travel.
    const float lift = 4.5f * skin->sinT * skin->pxmm;
    const auto cap = spriteArea (&skin->joystickCap, joystickCentre.translated (0.0f, lift), 1.0f);
    joystickRepaintArea = joystickArea.expanded (20.0f).getUnion (cap.expanded (joystickTravel));
}

// Painting

void PanelViewNx::drawBackground (juce::Graphics& g)
{
    const int index = panelColourIndex();
    const auto& image = skin->backgrounds[index];
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * scale);
    const int h = juce::roundToInt ((float) getHeight() * scale);
    if (w <= 0 || h <= 0)
        return;

    // Resampling the whole panel picture costs far more than a frame may; keep it at the scale it is
    // shown at and copy it pixel for pixel.
    if (backgroundCacheColour != index || backgroundCache.getWidth() != w || backgroundCache.getHeight() != h)
    {
        backgroundCache = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics cg (backgroundCache);
        cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        cg.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                      juce::RectanglePlacement::stretchToFit);
        backgroundCacheColour = index;
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale ((float) getWidth() / (float) w,
                                                                           (float) getHeight() / (float) h));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
}

void PanelViewNx::drawSprite (juce::Graphics& g, const SpriteSheet& sheet, juce::Point<float> at, int frame)
{
    if (!sheet.image.isValid() || sheet.size <= 0 || !std::isfinite (at.x) || !std::isfinite (at.y))
        return;

    // Each cell is resampled once at the scale the view is shown at, then copied pixel for pixel.
    auto& cell = spriteCache[{ &sheet, sheet.cellIndex (frame) }];
    const float s = 0.5f * spriteCacheScale;
    if (!cell.isValid())
    {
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
    g.drawImageTransformed (cell, juce::AffineTransform::scale (1.0f / spriteCacheScale)
                                      .translated (at.x - 0.5f * sheet.anchorX, at.y - 0.5f * sheet.anchorY));
}

void PanelViewNx::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != spriteCacheScale || spriteCache.size() > kMaxCachedSprites)
    {
        spriteCache.clear();
        spriteCacheScale = scale > 0.0f && std::isfinite (scale) ? scale : 1.0f;
    }

    const int colourIndex = panelColourIndex();
    if (!skin->backgrounds[colourIndex].isValid())
    {
        g.fillAll (flatPanelColour (colourIndex));
        return;
    }
    drawBackground (g);

    drawBars (g);
    drawOrbs (g);

    for (auto& p : plates)
    {
        const bool lit = (p.index >= 0 && p.index < 12 && isSet (processor.meters.plateHeld[p.index])) ||
                         p.index == heldPlate;
        if (!lit)
            continue;
        const auto r = juce::Rectangle<float> (p.area.getX() + 1.0f, p.area.getY() + 1.0f,
                                               std::max (p.area.getWidth() - 2.0f, 0.0f),
                                               std::max (p.area.getHeight() - 2.0f, 0.0f));
        g.setColour (rgbByte (0xffd29a, 56));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (rgbByte (0xffb040, 204));
        g.drawRoundedRectangle (r, 2.0f, 1.4f);
    }

    drawDisplay (g);
    drawCartridgeLabel (g);

    for (auto& led : leds)
        drawLed (g, led.pos, led.colour.getARGB(), ledLevel (led));

    for (auto& c : controls)
    {
        const auto floor = skin->project (c.x, c.y, 0.0f);
        if (c.kind == knob)
        {
            auto* sheet = controlSheet (c);
            if (sheet == nullptr)
                continue;
            double angle;
            if (c.id == "kb_enc")
                angle = encoderAngle;
            else if (c.steps > 0)
            {
                const float t = c.steps > 1
                                    ? juce::jlimit (0.0f, 1.0f, rawPanel (c.param) / (float) (c.steps - 1))
                                    : 0.0f;
                angle = c.a0 + (c.a1 - c.a0) * t;
            }
            else
                angle = c.a0 + (c.a1 - c.a0) * rawPanel (c.param);
            drawSprite (g, *sheet, floor, sheet->frameForAngle (angle));
        }
        else if (c.kind == button)
        {
            const bool lit = c.momentary ? pressedButton == &c : rawPanel (c.param) > 0.5f;
            if (!lit)
                continue;
            if (auto* sheet = controlSheet (c))
                drawSprite (g, *sheet, skin->project (c.x, c.y, c.colour == "red" ? 1.0f : 0.0f), 0);
        }
        else
        {
            const long n = std::lround (rawPanel (c.param));
            const SpriteSheet* bat = &skin->batDown;
            if (n == 0)
                bat = &skin->batUp;
            else if (c.positions == 3 && n != 2)
                bat = &skin->batMid;
            drawSprite (g, *bat, floor, 0);
        }
    }

    for (auto& k : droneKeys)
    {
        if (k.key < 0 || k.key > 6 || !isSet (processor.meters.droneGate[k.key]))
            continue;
        drawSprite (g, skin->droneKeyDown, skin->project (k.x, k.y, 0.0f), 0);
        drawLed (g, skin->project (k.x, k.y - 7.6f, 4.3f), 0xffff3020, 1.0f);
    }

    {
        const float jx = rawPanel (Param::joy_x), jy = rawPanel (Param::joy_y);
        const juce::Point<float> cap (joystickCentre.x + (2.0f * jx - 1.0f) * joystickTravel,
                                      joystickCentre.y + (2.0f * jy - 1.0f) * joystickTravel +
                                          4.5f * skin->sinT * skin->pxmm);
        drawSprite (g, skin->joystickCap, cap, 0);
    }

    // Cables: shadows, plugs, bodies, each layer over the last. The resting ropes come from their
    // layers; stroking 36 ropes costs several frames' worth of time in the software renderer.
    const size_t resting = prepareCableLayers (spriteCacheScale);

    // The moving ropes, each only where it meets what is being repainted.
    const auto clip = g.getClipBounds();
    std::vector<juce::Path> paths (drawnCables.size() - resting);
    for (size_t i = resting; i < drawnCables.size(); ++i)
    {
        auto path = buildCablePath (drawnCables[i].rope);
        if (cableArea (path.getBounds()).intersects (clip))
            paths[i - resting] = std::move (path);
    }
    juce::Path dragPath;
    if (cableDragging)
        dragPath = buildCablePath (dragRope);

    blitCableLayer (g, cableLayers.shadows, cableLayers.shadowTiles);
    for (size_t i = resting; i < drawnCables.size(); ++i)
        drawCable (g, paths[i - resting], drawnCables[i].colour, true);
    if (cableDragging)
        drawCable (g, dragPath, dragColour, true);

    if (resting > 0)
        blitCableLayer (g, cableLayers.bodies, cableLayers.bodyTiles);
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
        drawCable (g, paths[i - resting], drawnCables[i].colour, false);
    if (cableDragging)
    {
        drawCable (g, dragPath, dragColour, false);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        if (auto* sheet = plugSheet (dragColour))
            skin->drawFrame (g, *sheet,
                             { dragPos.x, dragPos.y + skin->plugTopZ * skin->sinT * skin->pxmm * 0.5f }, 0,
                             1.06f);
    }

    if (cableTarget >= 0 && (size_t) cableTarget < jackPoints.size())
    {
        const auto socket = jackPoints[(size_t) cableTarget].socket;
        g.setColour (rgbByte (0xffc040, 204));
        g.drawEllipse (socket.x - 8.0f, socket.y - 8.0f, 16.0f, 16.0f, 2.0f);
    }

    drawValueReadout (g);
}

float PanelViewNx::ledLevel (const Led& led) const
{
    const auto& id = led.id;
    const int voice = id.length() > 1 ? id[1] - '0' : -1;
    const bool voiceOk = voice >= 0 && voice <= 6;

    float level = 0.0f;
    if (id.startsWith ("d") && id.endsWith ("_gate"))
        level = voiceOk ? load (processor.meters.voiceLevel[voice]) : 0.0f;
    else if (id.endsWith ("_sh"))
        level = voiceOk && shSeen[voice] ? 1.0f : 0.0f;
    else if (id == "ega")
        level = load (processor.meters.envALevel);
    else if (id == "egb")
        level = load (processor.meters.envBLevel);
    else if (id == "lfoa")
        level = load (processor.meters.lfoALevel);
    else if (id == "lfob")
        level = load (processor.meters.lfoBLevel);
    else if (id == "joy_x")
        level = std::abs (rawPanel (Param::joy_x) - 0.5f) * 2.0f;
    else if (id == "joy_y")
        level = std::abs (rawPanel (Param::joy_y) - 0.5f) * 2.0f;
    else if (id.startsWith ("seq_step"))
        level = processor.meters.seqStep.load (std::memory_order_relaxed) == id.getLastCharacter() - '0' - 1
                    ? 1.0f
                    : 0.0f;
    else if (id == "pre_clip")
        level = clipSeen ? 1.0f : 0.0f;
    else if (id == "ef_env")
        level = juce::jlimit (0.0f, 1.0f, finiteOr0 (load (processor.meters.followerLevel) * 4.0f));
    else if (id == "ef_gate")
        level = isSet (processor.meters.followerGate) ? 1.0f : 0.0f;
    return finiteOr0 (level);
}

void PanelViewNx::drawLed (juce::Graphics& g, juce::Point<float> c, uint32_t argb, float level)
{
    if (!(level > 0.01f))
        return;
    const auto colour = juce::Colour (argb);
    const float glow = level * 0.55f;
    const int a = glow <= 0.0f ? 0 : glow >= 1.0f ? 255 : juce::roundToInt (glow * 255.0f);
    g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) a), c.x, c.y,
                                             colour.withAlpha ((juce::uint8) 0), c.x + 9.0f, c.y, true));
    g.fillEllipse (c.x - 9.0f, c.y - 9.0f, 18.0f, 18.0f);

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
        const float level = b.voice >= 0 && b.voice <= 6 ? load (processor.meters.voiceLevel[b.voice]) : 0.0f;
        const float w = (b.x1 - b.x0 - 2.4f) * 0.2f;
        const int base = b.voice == 1 ? 119 : b.voice == 2 ? 130 : b.voice == 4 ? 141 : 152;
        for (int k = 0; k < 5; ++k)
        {
            const float xa = b.x0 + 1.2f + (float) k * w + 0.35f;
            const float xb = b.x0 + 1.2f + (float) k * w + w - 0.35f;
            const auto r = juce::Rectangle<float> (skin->project (xa, b.y0 + 1.3f, 0.3f),
                                                   skin->project (xb, b.y1 - 1.3f, 0.3f));
            if (rawPanel (base + 2 * k) < 0.5f)
            {
                g.setColour (rgbAlpha (0xff2f1a, 0.55f + 0.45f * level));
                g.fillRect (r);
                g.setColour (rgbAlpha (0xff2f1a, 0.125f + 0.25f * level));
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
        const int v = o.voice;
        const float glow = v >= 0 && v <= 6 ? load (processor.meters.orbLed[v]) : 0.0f;
        const int si = v <= 2 ? v - 1 : v - 2;
        const float shade = si >= 0 && si < 4 ? load (processor.editorInput.orbShade[si]) : 0.0f;
        const float x = o.centre.x, y = o.centre.y, r = o.radius;
        if (glow > 0.01f)
        {
            const float alpha = std::min (0.9f * glow, 0.85f);
            g.setGradientFill (juce::ColourGradient (rgbAlpha (0xff4a2a, alpha), x, y + 0.1f * r,
                                                     rgbAlpha (0xff2a10, 0.0f), x + 1.15f * r, y, true));
            g.fillEllipse (x - 1.15f * r, y - 0.95f * r, 2.3f * r, 1.9f * r);
        }
        if (shade > 0.02f)
        {
            g.setColour (rgbAlpha (0x000000, 0.35f * shade));
            g.fillEllipse (x - r, y - 0.85f * r, 2.0f * r, 1.7f * r);
        }
    }
}

void PanelViewNx::drawDisplay (juce::Graphics& g)
{
    const auto a = displayArea;
    const float x = a.getX() + 2.0f, y = a.getY() + 1.5f;
    const float w = std::max (a.getWidth() - 4.0f, 0.0f), h = std::max (a.getHeight() - 3.0f, 0.0f);
    const auto& page = kDisplayPages[wrapPage (displayPage)];

    juce::String value;
    if (page.setting == nullptr)
        value = isSet (processor.meters.seqRecording)
                    ? "REC " +
                          juce::String (processor.meters.recordedSteps.load (std::memory_order_relaxed)) +
                          "/16"
                    : juce::String ("press enc");
    else if (auto* spec = findSetting (page.setting))
        value = formatSetting (*spec, processor.getSetting (page.setting));

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), h * 0.36f, juce::Font::bold));
    g.setColour (rgbByte (0x9fe1ff, 230));
    g.drawText (page.label, juce::Rectangle<float> (x, y, w, std::max (0.48f * h, 0.0f)),
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText (value.toUpperCase().substring (0, 14),
                juce::Rectangle<float> (x, y + 0.48f * h, w, std::max (h - 0.48f * h, 0.0f)),
                juce::Justification::centredLeft, true);
}

void PanelViewNx::drawCartridgeLabel (juce::Graphics& g)
{
    const auto names = panelChoices (Param::fx_cart_l);
    const auto pick = [&names] (float raw)
    {
        const auto i = (unsigned) (int) raw;
        return i < (unsigned) names.size() ? names[(int) i] : juce::String();
    };
    const auto left = pick (rawPanel (Param::fx_cart_l));
    const auto right = pick (rawPanel (Param::fx_cart_r));

    const float mm = skin->pxmm;
    const auto label = juce::Rectangle<float> (slotArea.getX() + 1.1f * mm, slotArea.getY() + mm,
                                               std::max (slotArea.getWidth() - 2.2f * mm, 0.0f),
                                               std::max (slotArea.getHeight() - 2.0f * mm, 0.0f));
    g.setColour (juce::Colour (0xffe8e2d4));
    g.fillRoundedRectangle (label, 1.5f);

    g.setColour (juce::Colour (0xff1a1a1a));
    g.setFont (uiFont (label.getHeight() * 0.42f, juce::Font::bold));
    const auto text = left == right ? left.toUpperCase() : left.toUpperCase() + " / " + right.toUpperCase();
    g.drawText (text,
                juce::Rectangle<float> (label.getX() + 2.0f, label.getY(),
                                        std::max (label.getWidth() - 4.0f, 0.0f), label.getHeight()),
                juce::Justification::centred, true);
}

const PanelViewNx::Control* PanelViewNx::readoutControl() const
{
    const Control* c = nullptr;
    if (knobDragging)
        c = activeControl;
    else if (readoutTicks > 0)
        c = hoverControl;
    if (c == nullptr || c->kind != knob || c->param < 0 || c->param >= kNumPanelParams)
        return nullptr;
    return c;
}

juce::Rectangle<float> PanelViewNx::readoutArea (const Control& c) const
{
    const auto name = juce::String (kPanelParams[c.param].name);
    const auto value = formatPanelValue (c.param, rawPanel (c.param));
    const float w = std::max (uiFont (13.0f, juce::Font::bold).getStringWidthFloat (value),
                              uiFont (11.0f, juce::Font::bold).getStringWidthFloat (name)) +
                    22.0f;
    const float W = std::max ((float) getWidth() - 8.0f, 0.0f),
                H = std::max ((float) getHeight() - 8.0f, 0.0f);
    float x = c.hit.getX() + c.hit.getWidth() / 2.0f - w / 2.0f;
    float y = c.hit.getY() - 44.0f;
    x = juce::jlimit (4.0f, 4.0f + std::max (W - w, 0.0f), x);
    y = juce::jlimit (4.0f, 4.0f + std::max (H - 40.0f, 0.0f), y);
    return { x, y, std::min (w, W), std::min (H, 40.0f) };
}

void PanelViewNx::drawValueReadout (juce::Graphics& g)
{
    auto* c = readoutControl();
    if (c == nullptr)
        return;
    const auto r = readoutArea (*c);
    g.setColour (rgbByte (0x161617, 240));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (juce::Colour (0xff3a3a3d));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    g.setFont (uiFont (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xffb9b6ad));
    g.drawText (juce::String (kPanelParams[c->param].name).toUpperCase(),
                juce::Rectangle<float> (r.getX(), r.getY() + 2.0f, r.getWidth(), 20.0f),
                juce::Justification::centred, true);
    g.setFont (uiFont (13.0f, juce::Font::bold));
    g.setColour (juce::Colours::white);
    g.drawText (formatPanelValue (c->param, rawPanel (c->param)),
                juce::Rectangle<float> (r.getX(), r.getY() + 18.0f, r.getWidth(),
                                        std::max (r.getHeight() - 18.0f, 0.0f)),
                juce::Justification::centred, true);
}

// The 25 ms tick

void PanelViewNx::markIfChanged (juce::RectangleList<int>& dirty, std::vector<int32_t>& keys, size_t index,
                                 int32_t key, juce::Rectangle<float> area)
{
    if (keys.size() <= index)
        keys.resize (index + 1, noKey);
    if (keys[index] == key)
        return;
    keys[index] = key;
    dirty.add ({ juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                 juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()) });
}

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
    const double now = juce::Time::getMillisecondCounterHiRes();
    double dt = (now - lastTickMs) * 0.001;
    if (!(dt >= 0.001))
        dt = 0.001;
    dt = std::min (dt, 0.05);
    lastTickMs = now;

    lastRepaint.clear();
    const int colour = panelColourIndex();
    if (colour != lastPanelColour)
    {
        lastPanelColour = colour;
        repaint();
        return;
    }

    for (int i = 0; i < 7; ++i)
        shSeen[i] = processor.meters.shTrigger[i].exchange (0) != 0;
    clipSeen = processor.meters.preClip.exchange (0) != 0;

    if (controlAreas.size() != controls.size() || droneKeyAreas.size() != droneKeys.size())
        buildRepaintAreas();

    juce::RectangleList<int> dirty;

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& c = controls[i];
        int32_t key;
        if (c.id == "kb_enc")
            key = drawKey (encoderAngle, 1.0);
        else if (c.kind == button && c.momentary)
            key = pressedButton == &c ? 1 : 0;
        else
        {
            const float v = rawPanel (c.param) * 4000.0f;
            key = std::abs (v) < 2.0e9f ? (int32_t) std::lround (v) : -1;
        }
        markIfChanged (dirty, controlKeys, i, key, controlAreas[i]);
    }

    for (size_t i = 0; i < leds.size(); ++i)
    {
        const auto& led = leds[i];
        markIfChanged (dirty, ledKeys, i, drawKey (ledLevel (led), 24.0),
                       { led.pos.x - 12.0f, led.pos.y - 12.0f, 24.0f, 24.0f });
    }

    for (size_t i = 0; i < orbs.size(); ++i)
    {
        const auto& o = orbs[i];
        const int v = o.voice;
        const float glow = v >= 0 && v <= 6 ? load (processor.meters.orbLed[v]) : 0.0f;
        const int si = v <= 2 ? v - 1 : v - 2;
        const float shade = si >= 0 && si < 4 ? load (processor.editorInput.orbShade[si]) : 0.0f;
        const int32_t key = drawKey (shade, 40.0) + 100 * drawKey (std::min (glow, 1.0e6f), 40.0);
        markIfChanged (dirty, orbKeys, i, key,
                       juce::Rectangle<float> (2.6f * o.radius, 2.4f * o.radius).withCentre (o.centre));
    }

    for (size_t i = 0; i < bars.size(); ++i)
    {
        const auto& b = bars[i];
        const float level = b.voice >= 0 && b.voice <= 6 ? load (processor.meters.voiceLevel[b.voice]) : 0.0f;
        int32_t key = drawKey (std::min (level, 1.0e6f), 20.0);
        const int base = b.voice == 1 ? 119 : b.voice == 2 ? 130 : b.voice == 4 ? 141 : 152;
        for (int k = 0; k < 5; ++k)
            key = 2 * key + (rawPanel (base + 2 * k) < 0.5f ? 1 : 0);
        const auto area =
            juce::Rectangle<float> (skin->project (b.x0, b.y0, 0.0f), skin->project (b.x1, b.y1, 0.0f))
                .expanded (3.0f);
        markIfChanged (dirty, barKeys, i, key, area);
    }

    for (size_t i = 0; i < plates.size(); ++i)
    {
        const auto& p = plates[i];
        const bool lit = (p.index >= 0 && p.index < 12 && isSet (processor.meters.plateHeld[p.index])) ||
                         p.index == heldPlate;
        markIfChanged (dirty, plateKeys, i, lit ? 1 : 0, p.area.expanded (3.0f));
    }

    for (size_t i = 0; i < droneKeys.size(); ++i)
    {
        const int k = droneKeys[i].key;
        const bool down = k >= 0 && k <= 6 && isSet (processor.meters.droneGate[k]);
        markIfChanged (dirty, droneKeyKeys, i, down ? 1 : 0, droneKeyAreas[i]);
    }

    {
        const int32_t key =
            drawKey (rawPanel (Param::joy_y), 500.0) + 1000 * drawKey (rawPanel (Param::joy_x), 500.0);
        markIfChanged (dirty, miscKeys, 0, key, joystickRepaintArea);
    }
    {
        const auto& page = kDisplayPages[wrapPage (displayPage)];
        int32_t v = 0;
        if (page.setting == nullptr)
            v = isSet (processor.meters.seqRecording)
                    ? processor.meters.recordedSteps.load (std::memory_order_relaxed) + 1000
                    : 0;
        else
            v = drawKey (processor.getSetting (page.setting), 100.0);
        markIfChanged (dirty, miscKeys, 1, wrapPage (displayPage) * 100000 + v, displayArea.expanded (2.0f));
    }
    markIfChanged (dirty, miscKeys, 2,
                   drawKey (rawPanel (Param::fx_cart_l), 1.0) * 100 +
                       drawKey (rawPanel (Param::fx_cart_r), 1.0),
                   slotArea.expanded (2.0f));

    for (auto& d : drawnCables)
    {
        if (d.rope.motion < kRopeAtRest && !cableDragging)
            continue;
        if ((size_t) std::max (d.src, d.dst) >= jackPoints.size() || std::min (d.src, d.dst) < 0)
            continue;
        dirty.add (cableBounds (d.rope));
        stepCable (d.rope, jackPoints[(size_t) d.src].plugTop, jackPoints[(size_t) d.dst].plugTop,
                   (float) dt);
        dirty.add (cableBounds (d.rope));
    }

    if (cableDragging && dragFromJack >= 0 && (size_t) dragFromJack < jackPoints.size())
    {
        dirty.add (cableBounds (dragRope));
        dirty.add (lastFreePlugArea);
        stepCable (dragRope, jackPoints[(size_t) dragFromJack].plugTop, dragPos, (float) dt);
        dirty.add (cableBounds (dragRope));
        lastFreePlugArea = freePlugArea();
        dirty.add (lastFreePlugArea);
    }
    else if (!lastFreePlugArea.isEmpty())
    {
        dirty.add (lastFreePlugArea);
        lastFreePlugArea = {};
    }

    // The readout bubble follows its knob's value; cover both the old bubble and the new.
    if (auto* c = readoutControl())
    {
        const auto area = readoutArea (*c).expanded (2.0f).getSmallestIntegerContainer();
        const auto index = (size_t) (c - controls.data());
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

    if (readoutTicks > 0 && --readoutTicks == 0)
        repaint();

    // Merging many rectangles costs more than painting their common bounds (a preset load marks
    // every element at once).
    if (dirty.getNumRectangles() > kMaxDirtyRectangles)
    {
        const auto all = dirty.getBounds();
        dirty.clear();
        dirty.add (all);
    }
    dirty.consolidate();
    lastRepaint.clear();
    const auto bounds = getLocalBounds();
    for (auto r : dirty)
    {
        r = r.getIntersection (bounds);
        if (!r.isEmpty())
        {
            lastRepaint.add (r);
            repaint (r);
        }
    }
}
} // namespace qd

/*
 * Shows a page of settings as cards of knobs and choice lists, and turns mouse input into
 * parameter changes. The cards are laid out once, with each item's parameter looked up then;
 * painting puts knob pictures, selected rows and value texts over a cached layer of all that does
 * not depend on the values. Mouse handlers find the item under the pointer and write through the
 * processor inside a change gesture. While the page is visible a timer hashes the shown values and
 * controller assignments and repaints when the hash differs. Drag state points into the item list
 * and the knob pictures share its indices, so a rebuild must reset both.
 */
#include "ExtViewNx.h"

#include "PanelSkin.h"
#include "UiFont.h"
#include "ValueTexts.h"
#include "VantorProcessor.h"

#include <cmath>

namespace qd
{
const SettingSpec* findSettingSpec (const juce::String& id)
{
    // A negative row means the id is unknown, and callers then get null. Otherwise the pointer
    // refers to the shared table, so nobody frees it.
    const int row = findSetting (id.toRawUTF8());
    return row >= 0 ? &settingSpecs()[(size_t) row] : nullptr;
}

namespace
{
    struct PanelColours
    {
        juce::Colour sheet, ink;
    };

    PanelColours coloursFor (int panel)
    {
        static const PanelColours table[] = { { juce::Colour (0xffe6d8c4), juce::Colour (0xff161616) },
                                              { juce::Colour (0xff1e1e20), juce::Colour (0xffeeece6) },
                                              { juce::Colour (0xffd99a22), juce::Colour (0xff161616) },
                                              { juce::Colour (0xff2c5a88), juce::Colour (0xffeeece6) } };
        // The clamp gives an out-of-range panel the nearest end of the table instead of reading
        // past it.
        return table[juce::jlimit (0, 3, panel)];
    }

    // Takes alpha as 0 to 1 and turns it into a byte: 0.55 becomes 140. Values outside that range
    // would wrap in the cast.
    juce::Colour inkAt (juce::Colour ink, float alpha)
    {
        return ink.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));
    }

    // Truncates, so 2.7 selects panel 2. The float is clamped before the cast because converting a
    // huge float to int is undefined; NaN and infinity select panel 0.
    int panelColourOf (float v)
    {
        return std::isfinite (v) ? juce::jlimit (0, 3, (int) juce::jlimit (-10.0f, 10.0f, v)) : 0;
    }

    // Drops the fraction of each number separately, so the right edge can move by more than one
    // pixel: x 10.6 and width 5.6 end at 15, not 16.2.
    juce::Rectangle<float> truncatedRect (float x, float y, float w, float h)
    {
        return { (float) (int) x, (float) (int) y, (float) (int) w, (float) (int) h };
    }

    // Grid shared by drawing and hit testing, so a click lands on the row that was painted.
    // Choices run down the first column and then the second: 13 choices give 2 columns of 7 rows.
    // Rows shrink below 17 pixels when the height is too small for them.
    struct ListGeometry
    {
        // The initialisers below build on each other and run in declaration order, so n, cols and
        // rows must stay declared before rh and cw.
        int n = 0, cols = 1, rows = 0;
        float rh = 17.0f, cw = 0.0f;

        ListGeometry (int count, float w, float h)
            : n (count)
            , cols (count > 8 ? 2 : 1)
            , rows ((count + cols - 1) / cols)
            , rh (rows > 0 ? std::min (h / (float) rows, 17.0f) : 17.0f)
            , cw (w / (float) cols)
        {
        }

        // Needs at least one row, since it divides by rows; callers stay below n. With 7 rows,
        // choice 9 falls in column 1, row 2.
        juce::Rectangle<float> row (const ExtViewNx::Item& item, int i) const
        {
            return { item.x + (float) (i / rows) * cw, item.y + (float) (i % rows) * rh, cw, rh };
        }
    };

    // The order of the table must match FontUse, whose values are the indices; which is not
    // range-checked. The fonts are built on the first call and kept.
    const juce::Font& font (int which)
    {
        static const juce::Font fonts[] = {
            uiFont (12.5f, juce::Font::bold),  uiFont (11.0f, juce::Font::bold),
            uiFont (10.0f, juce::Font::plain), uiFont (10.5f, juce::Font::bold),
            uiFont (10.5f, juce::Font::plain), uiFont (9.0f, juce::Font::bold),
            uiFont (11.0f, juce::Font::plain)
        };
        return fonts[which];
    }

    enum FontUse
    {
        titleFont,
        labelFont,
        valueFont,
        choiceOnFont,
        choiceOffFont,
        tagFont,
        hintFont
    };

    constexpr float kDragDeadZone = 2.0f; // pixels of hand tremor that do not move a knob

    const char* const hint =
        "Right-click a control for MIDI Learn. MIDI notes play the touch keyboard; C1 to F1 play "
        "the drone keys; the mod wheel moves the joystick Y.";
} // namespace

ExtViewNx::ExtViewNx (VantorProcessor& p)
    : processor (p)
{
    // An opaque component must cover its whole area itself; the static layer's full fill does that
    // here.
    setOpaque (true);
    const auto& skin = PanelSkin::get();
    setSize ((int) (skin.width * 0.5), (int) (skin.height * 0.5));
    buildCards();
}

ExtViewNx::~ExtViewNx()
{
    // The timer stops before the rest is torn down, and an open gesture is closed so that the host
    // is not left with a parameter held.
    stopTimer();
    endDrag();
}

void ExtViewNx::buildCards()
{
    // Must come before the clear, because dragItem points into items and would dangle.
    endDrag();
    items.clear();
    cards.clear();
    // The five lists below hold 7 + 6 + 7 + 8 + 5 = 33 items, so the vector does not reallocate
    // while it fills.
    items.reserve (33);

    // Each entry gives sprite, kind, label and setting id. Kind 0 is a knob, 1 a narrow list and 2
    // a wide list; the order is the order from left to right.
    const std::vector<ItemDef> character = {
        { "KM_teal", 0, "AMBIENT", "ambient" }, { "KM_teal", 0, "DRIFT", "drift" },
        { "KM_orange", 0, "L/R", "mismatch" },  { "KM_orange", 0, "DRIVE", "bus_drive" },
        { "KM_orange", 0, "NOISE", "vintage" }, { "", 1, "TUNING", "chromatic" },
        { "", 1, "RELEASE", "long_rel" }
    };
    const std::vector<ItemDef> sync = { { "", 1, "LFO A", "sync_lfoa" },    { "", 1, "CYCLE", "lfoa_beats" },
                                        { "", 1, "LFO B", "sync_lfob" },    { "", 1, "CYCLE", "lfob_beats" },
                                        { "", 1, "PULSER", "sync_pulser" }, { "", 1, "DIV", "pulser_div" } };
    const std::vector<ItemDef> keyboard = {
        { "", 1, "MODE", "kb_mode" },         { "", 2, "SCALE", "kb_scale" }, { "", 2, "ROOT", "kb_root" },
        { "", 1, "ARP DIRECTION", "kb_dir" }, { "", 1, "CLOCK", "kb_div" },   { "", 1, "SOURCE", "kb_clock" },
        { "KL_red", 0, "TEMPO", "kb_bpm" }
    };
    const std::vector<ItemDef> expression = {
        { "KM_green", 0, "PORTA", "kb_porta" },  { "KM_green", 0, "VIBRATO", "kb_vib" },
        { "KM_green", 0, "SPEED", "kb_vibspd" }, { "KM_green", 0, "RISE", "kb_rise" },
        { "KM_green", 0, "FALL", "kb_fall" },    { "", 1, "PRESSURE", "kb_press" },
        { "", 1, "ARP HOLD", "kb_hold" },        { "", 1, "LEGATO", "kb_legato" }
    };
    const std::vector<ItemDef> system = { { "", 1, "DRONE KEYS", "midi_drone" },
                                          { "", 2, "BEND", "bend_range" },
                                          { "", 1, "OVERSAMPLING", "quality" },
                                          { "KM_orange", 0, "OUTPUT", "output" },
                                          { "", 1, "PANEL", "panel" } };

    // addCard moves runningX past the card it adds, so setting it back to 30 starts a new row.
    // CHARACTER is 20 + 5 * 74 + 2 * 124 = 638 wide, which puts SYNC at 30 + 638 + 14 = 682.
    runningX = 30.0f;
    addCard ("CHARACTER", 34.0f, 230.0f, character);
    addCard ("SYNC", 34.0f, 230.0f, sync);
    runningX = 30.0f;
    addCard ("TOUCH KEYBOARD", 290.0f, 280.0f, keyboard);
    runningX = 30.0f;
    addCard ("EXPRESSION", 600.0f, 280.0f, expression);
    addCard ("MIDI AND SYSTEM", 600.0f, 280.0f, system);

    // No panel has colour -1, so the next paint redraws the static layer for the new items. The
    // knob pictures are replaced too, as they are found by item index.
    layerColour = -1;
    lastHash = 0;
    knobPictures.assign (items.size(), {});
}

void ExtViewNx::addCard (const juce::String& title, float y, float height, const std::vector<ItemDef>& defs)
{
    // Indexed by kind, which must be 0, 1 or 2.
    static constexpr float slotWidth[] = { 74.0f, 124.0f, 236.0f };

    // The 20 pixels are the 12 left of the first slot and 8 after the last.
    float width = 20.0f;
    for (auto& def : defs)
        width += slotWidth[def.kind];
    cards.push_back ({ title, runningX, y, width, height });

    float sx = runningX + 12.0f;
    for (auto& def : defs)
    {
        Item item;
        item.settingId = def.settingId;
        item.label = def.label;
        item.isList = def.kind != 0;
        item.sprite = item.isList ? juce::String() : juce::String (def.sprite);
        // A knob is centred in its slot, 13 + 48 + 13 = 74. A list keeps 48 pixels above it for
        // the title and label and 16 below, so a card 280 high leaves it 216.
        if (def.kind == 0)
            std::tie (item.x, item.y, item.w, item.h) = std::make_tuple (sx + 13.0f, y + 62.0f, 48.0f, 48.0f);
        else
            std::tie (item.x, item.y, item.w, item.h) =
                std::make_tuple (sx + 4.0f, y + 48.0f, def.kind == 2 ? 226.0f : 116.0f, height - 64.0f);
        // Looked up once here, so that painting and hashing need no search by id. An id missing
        // from paramIds gives -1, which controllerFor reports as unassigned.
        item.paramIndex = processor.paramIds.indexOf (item.settingId);
        item.value = processor.parameters.getRawParameterValue (item.settingId);
        item.spec = findSettingSpec (item.settingId);
        if (item.isList && item.spec != nullptr)
            item.choices = splitChoices (*item.spec);
        items.push_back (item);
        sx += slotWidth[def.kind];
    }
    runningX += width + 14.0f;
}

float ExtViewNx::rawValue (const juce::String& settingId) const
{
    if (auto* value = processor.parameters.getRawParameterValue (settingId))
        return value->load();
    return 0.0f;
}

// Reads through the pointer cached by addCard, without the string lookup of the other overload; an
// unknown parameter reads as 0.
float ExtViewNx::rawValue (const Item& item)
{
    return item.value != nullptr ? item.value->load() : 0.0f;
}

int ExtViewNx::controllerFor (const juce::String& settingId) const
{
    return controllerFor (processor.paramIds.indexOf (settingId));
}

int ExtViewNx::controllerFor (int k) const
{
    // Rejected before the scan, so that an unknown setting cannot match a map entry holding a
    // negative number.
    if (k < 0)
        return -1;
    // If several controllers map to the same parameter, the lowest number is the one shown.
    for (int c = 0; c < VantorProcessor::kNumControllers; ++c)
        if (processor.midiLearn.ccMap[c].load() == k)
            return c;
    return -1;
}

//==============================================================================
const juce::Image& ExtViewNx::staticLayer (int p, float scale)
{
    // Kept at the size it lands on the screen, so that showing it is a plain copy at any window scale.
    const int w = getWidth(), h = getHeight();
    // At least one pixel each way, so the image is valid and paint can divide by its size.
    const int iw = std::max (juce::roundToInt ((float) w * scale), 1);
    const int ih = std::max (juce::roundToInt ((float) h * scale), 1);
    // Panel colour and pixel size are the whole cache key. A change to the items or cards must
    // also reset layerColour, as buildCards does, or the old picture stays.
    if (p == layerColour && layer.getWidth() == iw && layer.getHeight() == ih)
        return layer;

    layerColour = p;
    layer = juce::Image (juce::Image::RGB, iw, ih, false);
    juce::Graphics g (layer);
    // Uses the rounded image size rather than scale, so the drawing ends exactly at the image's
    // edge: a width of 101 at 1.25 gives 126 pixels and a factor of 126 / 101.
    g.addTransform (juce::AffineTransform::scale ((float) iw / (float) std::max (w, 1),
                                                  (float) ih / (float) std::max (h, 1)));

    const auto [sheet, ink] = coloursFor (p);
    const auto& skin = PanelSkin::get();

    // The image was created uncleared, so this fill must come first and cover it all.
    g.fillAll (juce::Colour (0xff0e0e0f));
    if (skin.backgrounds[p].isValid())
        g.drawImage (skin.backgrounds[p], juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                     juce::RectanglePlacement::stretchToFit);
    g.setColour (sheet);
    g.fillRoundedRectangle (12.0f, 10.0f, (float) std::max (w - 24, 0), (float) std::max (h - 20, 0), 4.0f);

    for (auto& card : cards)
    {
        g.setColour (ink);
        g.drawRoundedRectangle (card.x, card.y, card.w, card.h, 4.0f, 1.2f);
        // Estimates the title's width from its length, with a floor of 90: SYNC would need 56.8
        // and gets 90, TOUCH KEYBOARD gets 138.8.
        const float tw = std::max ((float) card.title.length() * 8.2f + 24.0f, 90.0f);
        g.fillRoundedRectangle (card.x, card.y, tw, 18.0f, 3.0f);
        g.setColour (sheet);
        g.setFont (font (titleFont));
        g.drawText (card.title, juce::Rectangle<float> (card.x, card.y, tw, 18.0f),
                    juce::Justification::centred, true);
    }

    for (auto& item : items)
    {
        g.setColour (ink);
        g.setFont (font (labelFont));
        if (!item.isList)
        {
            if (skin.knobs.count (item.sprite) != 0)
            {
                juce::Path arc;
                const float cx = item.x + item.w / 2.0f, cy = item.y + item.h / 2.0f;
                // The arc runs 150 degrees to each side of the top, leaving the gap at the bottom.
                arc.addCentredArc (cx, cy - 2.0f, 25.0f, 25.0f, 0.0f, -2.6179938f, 2.6179938f, true);
                g.strokePath (arc, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered,
                                                         juce::PathStrokeType::butt));
            }
            g.drawText (item.label,
                        truncatedRect (item.x - 10.0f, item.y + item.h + 2.0f, item.w + 20.0f, 14.0f),
                        juce::Justification::centred, true);
            continue;
        }

        g.drawText (item.label, truncatedRect (item.x, item.y - 18.0f, item.w, 14.0f),
                    juce::Justification::centredLeft, true);

        // Every choice as it looks unselected; paint covers the selected row and draws it lit.
        const auto& names = item.choices;
        // Rows are counted from the split names here but from spec->steps in paint and mouseDown.
        // The two counts must agree, or the lit row and the clicks would not match these rows.
        const ListGeometry geo (names.size(), item.w, item.h);
        g.setFont (font (choiceOffFont));
        for (int i = 0; i < geo.n; ++i)
        {
            const auto row = geo.row (item, i);
            const float my = row.getY() + geo.rh / 2.0f;
            g.setColour (juce::Colour (0xff4a2020));
            g.fillEllipse (row.getX() + 3.0f, my - 3.0f, 6.0f, 6.0f);
            g.setColour (inkAt (ink, 0.55f));
            g.drawText (names[i],
                        juce::Rectangle<float> (row.getX() + 15.0f, row.getY(),
                                                std::max (geo.cw - 15.0f, 0.0f), geo.rh),
                        juce::Justification::centredLeft, true);
        }
    }

    // On a page at least 34 high the hint gets a box 18 high that starts 26 above the bottom edge;
    // the limits keep the sizes from going negative on a tiny page.
    const float b = (float) std::min (h, 34);
    g.setColour (inkAt (ink, 0.65f));
    g.setFont (font (hintFont));
    g.drawText (hint,
                juce::Rectangle<float> (30.0f, (float) h - b + 8.0f, (float) std::max (w - 60, 0),
                                        std::max (b - 16.0f, 0.0f)),
                juce::Justification::centred, true);
    return layer;
}

// Keeps one rendered frame for each knob, so a repaint redraws just the knobs whose frame changed.
// The item's sprite must exist in the skin, because at() throws otherwise; paint checks this
// first. The reference holds until buildCards replaces the pictures.
const ExtViewNx::KnobPicture& ExtViewNx::knobPicture (size_t itemIndex, int frame)
{
    auto& picture = knobPictures[itemIndex];
    if (picture.frame == frame)
        return picture;

    const auto& item = items[itemIndex];
    const auto& skin = PanelSkin::get();
    const auto& sheet = skin.knobs.at (item.sprite);
    constexpr float scale = 1.25f;
    const float s = scale * 0.5f;
    const juce::Point<float> centre (item.x + item.w / 2.0f, item.y + item.h / 2.0f + 3.0f);
    // The picture keeps the sub-pixel placement, so blitting it lands where drawing the frame would.
    const juce::Point<float> topLeft (centre.x - s * sheet.anchorX, centre.y - s * sheet.anchorY);
    // Whole pixels go into the origin and the fraction stays inside the picture: a left edge of
    // 43.4 gives origin 43 and a drawing shifted by 0.4. floor also rounds negative positions
    // down, which a cast would not.
    picture.origin = { (int) std::floor (topLeft.x), (int) std::floor (topLeft.y) };
    // Rounded up, plus two pixels so that the fractional shift does not cut off the edge: a sheet
    // size of 100 gives 63 + 2 = 65.
    const int side = (int) std::ceil ((float) sheet.size * s) + 2;
    picture.image = juce::Image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (picture.image);
    skin.drawFrame (g, sheet, centre - picture.origin.toFloat(), frame, scale);
    picture.frame = frame;
    return picture;
}

void ExtViewNx::paint (juce::Graphics& g)
{
    const int p = panelColourOf (rawValue ("panel"));
    const auto [sheet, ink] = coloursFor (p);
    const auto& skin = PanelSkin::get();

    const float scale = juce::jlimit (0.1f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // jlimit lets NaN through, so the finite check is still needed after the clamp. The clamp
    // itself bounds the layer's memory.
    const auto& back = staticLayer (p, std::isfinite (scale) ? scale : 1.0f);
    // At one pixel per view unit a direct copy is enough. Otherwise the transform undoes the
    // layer's scale, so its pixels fall on the screen's physical pixels.
    if (back.getWidth() == getWidth() && back.getHeight() == getHeight())
        g.drawImageAt (back, 0, 0);
    else
        g.drawImageTransformed (
            back, juce::AffineTransform::scale ((float) getWidth() / (float) back.getWidth(),
                                                (float) getHeight() / (float) back.getHeight()));

    for (size_t index = 0; index < items.size(); ++index)
    {
        const auto& item = items[index];
        const auto* spec = item.spec;
        if (spec == nullptr)
            continue;
        // Read once per paint, so the knob and its text agree even if the value changes meanwhile.
        const float v = rawValue (item);

        if (!item.isList)
        {
            if (skin.knobs.count (item.sprite) != 0)
            {
                // A spec with equal min and max gives NaN or infinity here, which falls back to
                // frame 0 below.
                const float t = (v - spec->min) / (spec->max - spec->min);
                long frame =
                    std::isfinite (t) ? lroundf (juce::jlimit (-4.0f, 4.0f, t) * 106.66667f - 53.333336f) : 0;
                // The remainder of a negative number is negative in C++, so 128 is added and the
                // remainder taken again. The minimum rounds to -53 and becomes frame 75, the
                // middle is frame 0 and the maximum frame 53.
                frame = ((frame % 128) + 128) % 128;
                const auto& picture = knobPicture (index, (int) frame);
                g.setOpacity (1.0f); // the text before left its alpha in the context
                g.drawImageAt (picture.image, picture.origin.x, picture.origin.y);
            }
            g.setColour (inkAt (ink, 0.6f));
            g.setFont (font (valueFont));
            g.drawText (formatSetting (*spec, v),
                        truncatedRect (item.x - 10.0f, item.y + item.h + 15.0f, item.w + 20.0f, 13.0f),
                        juce::Justification::centred, true);
        }
        else
        {
            const ListGeometry geo (spec->choices != nullptr ? spec->steps : 0, item.w, item.h);
            // Rounds to the nearest choice. A value that is not finite gives -1, and then no row
            // is lit; the clamp keeps lroundf within range.
            const long sel = std::isfinite (v) ? lroundf (juce::jlimit (-1.0f, 1000.0f, v)) : -1;
            if (sel >= 0 && sel < geo.n)
            {
                const auto row = geo.row (item, (int) sel);
                const float my = row.getY() + geo.rh / 2.0f;
                // Without this fill the dimmed name in the static layer would show through the
                // bold one.
                g.setColour (sheet);
                g.fillRect (row);
                g.setColour (juce::Colour (0x55ff3020));
                g.fillEllipse (row.getX(), my - 6.0f, 12.0f, 12.0f);
                g.setColour (juce::Colour (0xffff3a24));
                g.fillEllipse (row.getX() + 3.0f, my - 3.0f, 6.0f, 6.0f);
                g.setColour (ink);
                g.setFont (font (choiceOnFont));
                g.drawText (item.choices[(int) sel],
                            juce::Rectangle<float> (row.getX() + 15.0f, row.getY(),
                                                    std::max (geo.cw - 15.0f, 0.0f), geo.rh),
                            juce::Justification::centredLeft, true);
            }
        }

        const int c = controllerFor (item.paramIndex);
        if (c >= 0)
        {
            g.setColour (juce::Colour (0xffd8352b));
            g.setFont (font (tagFont));
            g.drawText ("CC" + juce::String (c),
                        truncatedRect (item.x + item.w - 30.0f, item.y - 16.0f, 30.0f, 12.0f),
                        juce::Justification::centredRight, true);
        }
    }
}

//==============================================================================
const ExtViewNx::Item* ExtViewNx::itemAt (juce::Point<float> pos) const
{
    for (auto& item : items)
    {
        // The margin takes in the label and value text. Neighbouring narrow lists overlap by 4
        // pixels, since 116 + 12 is wider than their 124 slot, and there the earlier item wins.
        const juce::Rectangle<float> grown (item.x - 6.0f, item.y - 18.0f, item.w + 12.0f, item.h + 36.0f);
        if (pos.x >= grown.getX() && pos.y >= grown.getY() && pos.x < grown.getRight() &&
            pos.y < grown.getBottom())
            return &item;
    }
    return nullptr;
}

// Takes a plain value, not a normalised one. The gesture lets the host treat the change as one
// complete edit.
void ExtViewNx::setWithGesture (const juce::String& settingId, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (settingId);
    if (parameter != nullptr)
        parameter->beginChangeGesture();
    processor.setParameterById (settingId, plainValue);
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

// Closes the gesture that mouseDown opened. Clearing the pointers makes repeated calls harmless,
// so it can be called whether or not a drag is running.
void ExtViewNx::endDrag()
{
    if (dragParameter != nullptr)
        dragParameter->endChangeGesture();
    dragParameter = nullptr;
    dragItem = nullptr;
}

void ExtViewNx::mouseDown (const juce::MouseEvent& e)
{
    endDrag();
    const auto pos = e.position;
    const auto* item = itemAt (pos);
    if (item == nullptr)
        return;

    if (e.mods.isRightButtonDown())
    {
        // The menu outlives this call, so the callback holds a copy of the id rather than the
        // item, and a SafePointer that turns null if the page is deleted first.
        const auto id = item->settingId;
        auto menu = buildMenu (id);
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                            [safe = juce::Component::SafePointer<ExtViewNx> (this), id] (int result)
                            {
                                if (auto* page = safe.getComponent())
                                    page->menuChosen (id, result);
                            });
        return;
    }

    const auto* spec = item->spec;
    if (spec == nullptr)
        return;

    if (item->isList)
    {
        const ListGeometry geo (spec->steps, item->w, item->h);
        // Inverse of ListGeometry::row. In a list 226 wide with 12 choices, a click 120 right and
        // 40 down gives column 1 and row 2, so index 1 * 6 + 2 = 8. Clicks in the margin, or below
        // the last row, go to the nearest cell.
        const int col = juce::jlimit (0, geo.cols - 1,
                                      (int) std::max (0.0f, (pos.x - item->x) * (float) geo.cols / item->w));
        const int row =
            juce::jlimit (0, std::max (geo.rows - 1, 0), (int) std::max (0.0f, (pos.y - item->y) / geo.rh));
        const int index = col * geo.rows + row;
        // With an odd count in two columns the last cell is empty: 13 choices leave index 13
        // without a choice, and a click there changes nothing.
        if (index < geo.n)
            setWithGesture (item->settingId, (float) index);
    }
    else if (e.getNumberOfClicks() < 2)
    {
        // The second press of a double-click starts no drag: the reset that follows must stand.
        dragItem = item;
        dragStartY = pos.y;
        // The drag works from this value and the total distance, so rounding does not build up
        // over many mouse events.
        dragStartValue = rawValue (item->settingId);
        dragMoved = false;
        dragParameter = processor.parameters.getParameter (item->settingId);
        if (dragParameter != nullptr)
            dragParameter->beginChangeGesture();
    }
    repaint();
}

void ExtViewNx::mouseDrag (const juce::MouseEvent& e)
{
    if (dragItem == nullptr)
        return;
    // The distance is a whole number, so movement starts at 3 pixels. After that dragMoved stays
    // set, and the knob can return to its starting value.
    if (!dragMoved && e.getDistanceFromDragStart() <= (int) kDragDeadZone)
        return;
    dragMoved = true;

    const auto* spec = dragItem->spec;
    if (spec == nullptr)
        return;
    // The full range takes 200 pixels, or about 1333 with shift held.
    const float k = e.mods.isShiftDown() ? 0.00075f : 0.005f;
    // Screen y grows downwards, so moving up raises the value. For a range of 40 to 240 starting
    // at 140, 20 pixels up give 0.1 + 0.5 = 0.6, or 160.
    float norm = (dragStartY - e.position.y) * k + (dragStartValue - spec->min) / (spec->max - spec->min);
    norm = std::isnan (norm) ? 0.0f : juce::jlimit (0.0f, 1.0f, norm);
    processor.setParameterById (dragItem->settingId, spec->min + norm * (spec->max - spec->min));
    repaint();
}

void ExtViewNx::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void ExtViewNx::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Tests the item's own bounds, not the larger area of itemAt. There is no repaint here,
    // because the timer's check picks up the new value.
    for (auto& item : items)
        if (!item.isList && item.bounds().contains (e.position))
            if (item.spec != nullptr)
                setWithGesture (item.settingId, item.spec->defaultValue);
}

//==============================================================================
juce::PopupMenu ExtViewNx::buildMenu (const juce::String& settingId) const
{
    juce::PopupMenu menu;
    menu.addItem (learnItem, "MIDI Learn");
    const int c = controllerFor (settingId);
    if (c >= 0)
        menu.addItem (clearItem, "Clear MIDI CC " + juce::String (c));
    else
        menu.addItem (clearItem, "No MIDI CC assigned", false);
    menu.addItem (resetItem, "Reset to default");
    return menu;
}

// A dismissed menu returns 0, which JUCE reserves for that, so nothing happens.
void ExtViewNx::menuChosen (const juce::String& settingId, int result)
{
    if (result == learnItem)
    {
        // The target is stored before armed, so a thread that sees armed set also sees the new
        // target.
        processor.midiLearn.target.store (processor.paramIds.indexOf (settingId));
        processor.midiLearn.armed.store (true);
    }
    else if (result == clearItem)
    {
        processor.clearMidiLearn (settingId);
    }
    else if (result == resetItem)
    {
        if (const auto* spec = findSettingSpec (settingId))
            setWithGesture (settingId, spec->defaultValue);
    }
}

//==============================================================================
uint64_t ExtViewNx::shownHash() const
{
    uint64_t hash = 0x14650fb0739d0383ull;
    for (auto& item : items)
    {
        const float v = rawValue (item);
        // Counts in steps of a thousandth, so smaller changes may go unnoticed. The offset keeps
        // values above -50 positive: -1.5 becomes 48500.
        const float u = v * 1000.0f + 50000.0f;
        // Converting a negative or too large float to an unsigned integer is undefined, so such
        // values count as 0. The upper limit lies just below 2 to the 64th.
        hash ^= std::isfinite (u) && u > 0.0f && u < 1.8e19f ? (uint64_t) u : 0;
        const int slot = controllerFor (item.paramIndex);
        // Multiplying after each item makes the order count, so two items swapping values also
        // change the hash. An unassigned slot enters as 1 and controller 0 as 2.
        hash = (hash ^ (uint64_t) (int64_t) (slot + 2)) * 0x100000001b3ull;
    }
    return hash;
}

bool ExtViewNx::checkForChanges()
{
    const auto hash = shownHash();
    if (hash == lastHash)
        return false;
    lastHash = hash;
    repaint();
    return true;
}

// JUCE calls this on the message thread, the same one that paints and handles the mouse, so the
// items need no lock.
void ExtViewNx::timerCallback()
{
    checkForChanges();
}

void ExtViewNx::visibilityChanged()
{
    // A hidden page has nothing to follow; showing it repaints it whole, so the tick starts from there.
    if (isVisible())
    {
        lastHash = shownHash();
        startTimer (50);
    }
    else
        stopTimer();
}
} // namespace qd

/*
 * Turns an embedded JSON description and a set of pictures into the sprite sheets, projection
 * constants and backgrounds the panel is drawn with. The constructor first collects the picture
 * names, decodes them in parallel, then pairs each picture with its JSON entry, so both passes
 * must build a name the same way. Missing or unusable numbers fall back to defaults, and a missing
 * picture becomes an empty image that drawFrame skips. When drawing, project gives a place in view
 * pixels and drawFrame puts a cell's anchor there.
 */
#include "PanelSkin.h"

#include "BinaryData.h"
#include "CableColours.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace qd
{
namespace
{
    // Decodes every named picture at once, spread over a few threads: the first editor opens faster.
    std::map<juce::String, juce::Image> decodeAll (const PanelSkin::Lookup& lookup,
                                                   const juce::StringArray& names)
    {
        std::vector<juce::Image> images ((size_t) names.size());
        std::atomic<int> next{ 0 };
        auto work = [&]
        {
            // Each thread claims the next index from the shared counter, so no picture is decoded
            // twice and each result goes to a slot of its own without a lock. The lookup runs on
            // several threads at once and must allow that.
            for (int i = next++; i < names.size(); i = next++)
            {
                int size = 0;
                const char* data = lookup (names[i].toRawUTF8(), size);
                if (data != nullptr && size > 0)
                    images[(size_t) i] = juce::ImageFileFormat::loadFrom (data, (size_t) size);
            }
        };
        // hardware_concurrency may return 0, which leaves no helpers and the calling thread does
        // all the work; with 8 cores there are 7 helpers beside it.
        const int helpers = juce::jlimit (0, 7, (int) std::thread::hardware_concurrency() - 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < helpers; ++t)
            threads.emplace_back (work);
        work();
        // The joins must come before the results are read, and before the locals the threads refer
        // to go out of scope.
        for (auto& t : threads)
            t.join();
        std::map<juce::String, juce::Image> out;
        for (int i = 0; i < names.size(); ++i)
            out[names[i]] = images[(size_t) i];
        return out;
    }

    // A number from the layout; anything absent, not numeric or not finite keeps the fallback.
    double number (const juce::var& v, double fallback)
    {
        // The type test comes first because a juce var would also convert a string or a bool to a
        // number.
        if (!(v.isInt() || v.isInt64() || v.isDouble()))
            return fallback;
        const double d = v;
        return std::isfinite (d) ? d : fallback;
    }

    int integer (const juce::var& v, int fallback)
    {
        const double d = number (v, fallback);
        // Casting a double outside int is undefined, so 3e9 gives the fallback; 12.9 is cut to 12.
        if (d <= (double) std::numeric_limits<int>::min() || d >= (double) std::numeric_limits<int>::max())
            return fallback;
        return (int) d;
    }
} // namespace

int SpriteSheet::cellIndex (int frame) const noexcept
{
    const int n = std::max (1, frames);
    // C++'s remainder keeps the sign of the dividend, so n is added before the second one: with 8
    // frames, -1 gives 7 and 9 gives 1.
    return ((frame % n) + n) % n;
}

juce::Rectangle<int> SpriteSheet::cellArea (int frame) const noexcept
{
    const int i = cellIndex (frame);
    const int c = std::max (1, cols);
    // With cells of 64 pixels in 4 columns, frame 6 lies in column 2 of row 1, at (128, 64).
    return { size * (i % c), size * (i / c), size, size };
}

int SpriteSheet::frameForAngle (double degrees) const noexcept
{
    if (!std::isfinite (degrees))
        return 0;
    const int n = std::max (1, frames);
    // Whole turns are dropped first, so that a huge angle still fits in a long. With 60 frames, 90
    // degrees gives 15, -6 gives 59, and 359 rounds up to 60, which wraps to 0.
    const double turns = std::fmod (degrees / 360.0, 1.0);
    const long f = std::lround (turns * n);
    return (int) (((f % n) + n) % n);
}

int drawKey (double value, double scale) noexcept
{
    const double v = value * scale;
    if (!std::isfinite (v) || v <= (double) std::numeric_limits<int>::min() ||
        v >= (double) std::numeric_limits<int>::max())
        return -1;
    return (int) v;
}

const PanelSkin& PanelSkin::get()
{
    // The first call does all the decoding; other threads calling meanwhile wait for it, as C++
    // guarantees for a static local.
    static const PanelSkin skin ([] (const char* name, int& size)
                                 { return BinaryData::getNamedResource (name, size); });
    return skin;
}

PanelSkin::PanelSkin (const Lookup& lookup)
{
    int jsonSize = 0;
    const char* jsonData = lookup ("ui_json", jsonSize);
    const auto text =
        jsonData != nullptr && jsonSize > 0 ? juce::String::fromUTF8 (jsonData, jsonSize) : juce::String();
    const auto root = juce::JSON::parse (text);

    // Each member's own default is passed as its fallback, so an absent or unparsable text leaves
    // the constants as declared.
    const auto bg = root["background"];
    x0 = (float) number (bg["x0"], x0);
    y0 = (float) number (bg["y0"], y0);
    cosT = (float) number (bg["cosT"], cosT);
    sinT = (float) number (bg["sinT"], sinT);
    pxmm = (float) number (bg["pxmm"], pxmm);
    width = integer (bg["width"], width);
    height = integer (bg["height"], height);

    layout = root["layout"];

    const auto sprites = root["sprites"];
    const char* backgroundNames[] = { "bg_cream_jpg", "bg_black_jpg", "bg_maize_jpg", "bg_blue_jpg" };
    juce::StringArray names (backgroundNames, 4);
    if (auto* set = sprites["knobs"].getDynamicObject())
        for (auto& entry : set->getProperties())
            names.add ("knob_" + entry.name.toString() + "_png");
    if (auto* set = sprites["buttons"].getDynamicObject())
        for (auto& entry : set->getProperties())
            names.add (entry.value["file"].toString() + "_png");
    names.addArray ({ "bat_up_png", "bat_mid_png", "bat_down_png", "dkey_down_png", "joy_cap_png" });
    for (auto& colour : kCableColours)
        names.add (juce::String ("plug_") + colour.name + "_png");
    // Several buttons may name the same file; it is decoded once and the copies of a juce Image
    // share its pixels.
    names.removeDuplicates (false);
    const auto pictures = decodeAll (lookup, names);
    auto picture = [&pictures] (const juce::String& name)
    {
        auto it = pictures.find (name);
        return it != pictures.end() ? it->second : juce::Image();
    };

    for (int i = 0; i < 4; ++i)
        backgrounds[i] = picture (backgroundNames[i]);
    if (auto* set = sprites["knobs"].getDynamicObject())
        for (auto& entry : set->getProperties())
            readSheet (knobs[entry.name.toString()], entry.value,
                       picture ("knob_" + entry.name.toString() + "_png"));
    if (auto* set = sprites["buttons"].getDynamicObject())
        for (auto& entry : set->getProperties())
            readSheet (buttons[entry.name.toString()], entry.value,
                       picture (entry.value["file"].toString() + "_png"));

    // The three bat pictures share one entry, so they need the same cell size, frame count and
    // anchor.
    readSheet (batUp, sprites["bat"], picture ("bat_up_png"));
    readSheet (batMid, sprites["bat"], picture ("bat_mid_png"));
    readSheet (batDown, sprites["bat"], picture ("bat_down_png"));
    readSheet (droneKeyDown, sprites["dkey"], picture ("dkey_down_png"));
    readSheet (joystickCap, sprites["joy"], picture ("joy_cap_png"));

    const auto plugEntry = sprites["plugs"];
    plugTopZ = (float) number (plugEntry["topZ"], 13.0);
    for (auto& colour : kCableColours)
        readSheet (plugs[colour.name], plugEntry, picture (juce::String ("plug_") + colour.name + "_png"));
}

void PanelSkin::readSheet (SpriteSheet& out, const juce::var& entry, juce::Image image)
{
    out.image = image;
    // A sheet that cannot be indexed (no cells, or a size below zero) keeps one cell of size 0 and
    // draws nothing.
    out.size = std::max (0, integer (entry["size"], image.isValid() ? image.getWidth() : 0));
    out.frames = std::max (1, integer (entry["frames"], 1));
    out.cols = std::max (1, integer (entry["cols"], 1));
    // The default anchor is the cell's centre, so the size has to be settled first.
    out.anchorX = (float) number (entry["anchorX"], out.size * 0.5);
    out.anchorY = (float) number (entry["anchorY"], out.size * 0.5);
    out.d = (float) number (entry["d"], 0.0);
}

juce::Point<float> PanelSkin::project (float x, float y, float z) const noexcept
{
    // Half the artwork's resolution: 6 pixels per mm give 3 in the view. With the default
    // constants, (3, 3) raised by 10 mm lands at x = 30 and y = (9.9 - 1.39) * 3 = 25.53; height
    // moves a point up.
    const float s = pxmm * 0.5f;
    return { (x - x0) * s, ((y - y0) * cosT - z * sinT) * s };
}

void PanelSkin::drawFrame (juce::Graphics& g, const SpriteSheet& sheet, juce::Point<float> centre, int frame,
                           float scale) const
{
    if (!sheet.image.isValid() || sheet.size <= 0)
        return;
    // The graphics context's opacity also applies to images, so one left by an earlier colour
    // would fade the sprite.
    g.setOpacity (1.0f);
    const float s = scale * 0.5f;
    // Scaling comes before the move, so the anchor is scaled too: at scale 1 an anchor of 40 and a
    // centre of 100 put the cell's left edge at 80.
    const auto transform = juce::AffineTransform::scale (s).translated (centre.x - s * sheet.anchorX,
                                                                        centre.y - s * sheet.anchorY);
    // A sub-image shares the sheet's pixels: drawing a frame copies none.
    const auto cell = sheet.image.getClippedImage (sheet.cellArea (frame));
    if (cell.isValid() && !g.getClipBounds().isEmpty() && std::isfinite (centre.x) &&
        std::isfinite (centre.y))
        g.drawImageTransformed (cell, transform);
    // The context is left at full opacity, not at what the caller had set.
    g.setOpacity (1.0f);
}
} // namespace qd

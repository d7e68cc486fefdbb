/*
 * Checks how the panel's pictures are loaded, addressed and drawn. It starts with the shipped
 * skin, goes on to the arithmetic that turns frame numbers, angles and values into whole numbers,
 * and ends with skins built from small layouts and pictures made in the tests. For those, the
 * fixture keeps named resources in a map, and make() gives the skin a lookup into it, so the
 * resources must be added before make() is called. Drawing is checked by reading pixels back from
 * a target image.
 */
#include "PanelSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
using qd::PanelSkin;
using qd::SpriteSheet;

TEST (PanelSkin, ShippedSkinHoldsEverySheetAtItsSize)
{
    const auto& skin = PanelSkin::get();
    // Both calls must give the same object, so the skin is shared rather than built again for each
    // caller.
    EXPECT_EQ (&skin, &PanelSkin::get());
    EXPECT_EQ (skin.width, 3054);
    EXPECT_EQ (skin.height, 1984);
    EXPECT_EQ (skin.knobs.size(), 12u);
    EXPECT_EQ (skin.buttons.size(), 6u);
    EXPECT_EQ (skin.plugs.size(), 6u);
    for (auto& bg : skin.backgrounds)
        EXPECT_EQ (bg.getBounds(), juce::Rectangle<int> (0, 0, 3054, 1984));

    auto expectSheet = [] (const SpriteSheet& s, const juce::String& what)
    {
        // A failed ASSERT leaves just this lambda, so the remaining sheets are still checked.
        ASSERT_TRUE (s.image.isValid()) << what;
        // Rounds up, so a last row that is partly filled still counts: 128 frames in 16 columns
        // give 143 / 16 = 8 rows.
        const int rows = (s.frames + s.cols - 1) / s.cols;
        EXPECT_EQ (s.image.getWidth(), s.size * s.cols) << what;
        EXPECT_EQ (s.image.getHeight(), s.size * rows) << what;
        EXPECT_TRUE (s.image.hasAlphaChannel()) << what;
    };
    for (auto& [key, sheet] : skin.knobs)
    {
        EXPECT_EQ (sheet.frames, 128) << key;
        EXPECT_EQ (sheet.cols, 16) << key;
        EXPECT_GT (sheet.d, 0.0f) << key;
        expectSheet (sheet, key);
    }
    for (auto& [key, sheet] : skin.buttons)
        expectSheet (sheet, key);
    for (auto& [key, sheet] : skin.plugs)
        expectSheet (sheet, key);
    for (auto* s : { &skin.batUp, &skin.batMid, &skin.batDown, &skin.droneKeyDown, &skin.joystickCap })
        expectSheet (*s, "single sheet");
    EXPECT_FLOAT_EQ (skin.plugTopZ, 13.0f);
}

TEST (PanelSkin, FramesWrapIntoTheSheet)
{
    SpriteSheet s;
    s.size = 10;
    s.frames = 128;
    s.cols = 16;
    const std::pair<int, int> cases[] = { { 0, 0 },
                                          { 127, 127 },
                                          { 128, 0 },
                                          { -1, 127 },
                                          { -128, 0 },
                                          { 300, 44 },
                                          { std::numeric_limits<int>::min(), 0 },
                                          { std::numeric_limits<int>::max(), 127 } };
    // Frames wrap in both directions: 300 - 2 * 128 = 44, and -1 is the last cell. The smallest
    // int is a multiple of 128 and gives 0; it has no positive counterpart, so wrapping must not
    // rely on negating it.
    for (auto [frame, cell] : cases)
        EXPECT_EQ (s.cellIndex (frame), cell) << frame;
    // Frame -1 wraps to 127, which is row 7, column 15; with cells of 10 px that is x = 150, y =
    // 70.
    EXPECT_EQ (s.cellArea (-1), juce::Rectangle<int> (150, 70, 10, 10));
    EXPECT_EQ (s.cellArea (17), juce::Rectangle<int> (10, 10, 10, 10));

    // The painter's frame for a knob angle; angles that are not numbers show the first frame.
    const std::pair<double, int> angles[] = { { 0.0, 0 },      { 150.0, 53 },         { -150.0, 75 },
                                              { 360.0, 0 },    { 720.0 + 150.0, 53 }, { std::nan (""), 0 },
                                              { INFINITY, 0 }, { -INFINITY, 0 },      { 1.0e300, -1 } };
    // A full turn spans the 128 frames: 150 degrees is 53.3, so frame 53, and -150 is -53, which
    // wraps to 75.
    for (auto [deg, frame] : angles)
    {
        const int f = s.frameForAngle (deg);
        EXPECT_GE (f, 0) << deg;
        EXPECT_LT (f, 128) << deg;
        // An expected frame of -1 means that just the range is checked, as for 1.0e300, where no
        // exact frame is asked for.
        if (frame >= 0)
        {
            EXPECT_EQ (f, frame) << deg;
        }
    }
    // The key is the value times the steps, cut towards zero: 0.99 * 24 = 23.76 gives 23, and -5.5
    // gives -5. Not-a-number and products too large for an int give the fixed key -1, so such a
    // value compares equal to itself from tick to tick.
    EXPECT_EQ (qd::drawKey (0.5, 4000.0), 2000);
    EXPECT_EQ (qd::drawKey (0.99, 24.0), 23);
    EXPECT_EQ (qd::drawKey (-0.55, 10.0), -5);
    EXPECT_EQ (qd::drawKey (std::nan (""), 4000.0), -1);
    EXPECT_EQ (qd::drawKey (1.0e30, 4000.0), -1);
}

// A skin read from a hand-made layout and pictures made here.
struct SkinFixture : testing::Test
{
    // Owns the bytes the lookup hands out as bare pointers; replacing an entry makes the pointers
    // to its old data invalid.
    std::map<std::string, juce::MemoryBlock> resources;

    void addPicture (const std::string& name, int w, int h, std::function<juce::Colour (int x, int y)> colour)
    {
        juce::Image img (juce::Image::ARGB, w, h, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixelAt (x, y, colour (x, y));
        // The picture is stored as PNG, so the skin has to decode it; PNG is lossless, which lets
        // tests compare exact colours.
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (img, out);
        resources[name] = out.getMemoryBlock();
    }

    void setJson (const juce::String& text)
    {
        // The byte count leaves out the closing zero, so a reader must go by the size and not look
        // for an end mark.
        resources["ui_json"] = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    PanelSkin make() const
    {
        return PanelSkin (
            [this] (const char* name, int& size) -> const char*
            {
                // Set first, so that both early returns report a size of 0 along with the null
                // pointer.
                size = 0;
                // Checked before the lookup, because building a std::string key from a null
                // pointer is undefined.
                if (name == nullptr)
                    return nullptr;
                auto it = resources.find (name);
                if (it == resources.end())
                    return nullptr;
                size = (int) it->second.getSize();
                return static_cast<const char*> (it->second.getData());
            });
    }
};

TEST_F (SkinFixture, MissingKeysTakeTheirDefaults)
{
    addPicture ("bat_up_png", 20, 20, [] (int, int) { return juce::Colours::red; });
    setJson (R"({"background":{"width":100,"pxmm":4},"sprites":{"bat":{},"buttons":{"plain":{"size":8}}}})");
    const auto skin = make();
    EXPECT_EQ (skin.width, 100);
    EXPECT_EQ (skin.height, 1913);
    EXPECT_FLOAT_EQ (skin.pxmm, 4.0f);
    EXPECT_FLOAT_EQ (skin.x0, -7.0f);
    // The layout gives no size, so it comes from the 20 px picture, and the anchor falls on its
    // middle at 10.
    EXPECT_EQ (skin.batUp.size, 20);
    EXPECT_FLOAT_EQ (skin.batUp.anchorX, 10.0f);
    EXPECT_FLOAT_EQ (skin.batUp.anchorY, 10.0f);
    // With neither a size nor a picture to take one from, the size stays 0.
    EXPECT_EQ (skin.batMid.size, 0);
    ASSERT_EQ (skin.buttons.count ("plain"), 1u);
    // An entry in the layout is kept even when its picture is absent, so having the key doesn't
    // mean there is an image to draw.
    EXPECT_FALSE (skin.buttons.at ("plain").image.isValid());
    EXPECT_TRUE (skin.knobs.empty());
    EXPECT_TRUE (skin.layout.isVoid());
}

TEST_F (SkinFixture, NumbersThatAreNotFiniteKeepTheirDefaults)
{
    addPicture ("bat_up_png", 20, 20, [] (int, int) { return juce::Colours::red; });
    // 1e999 is beyond the range of a double and reads as infinity. -5e20 is finite but doesn't fit
    // an int, and the height must fall back for that as well.
    setJson (
        R"({"background":{"x0":1e999,"cosT":-1e999,"width":1e999,"height":-5e20},)"
        R"("sprites":{"bat":{"size":1e999,"frames":-1e999,"cols":0,"anchorX":1e999,"d":1e999},"plugs":{"topZ":1e999}}})");
    const auto skin = make();
    EXPECT_FLOAT_EQ (skin.x0, -7.0f);
    EXPECT_FLOAT_EQ (skin.cosT, 0.99f);
    EXPECT_EQ (skin.width, 3054);
    EXPECT_EQ (skin.height, 1913);
    EXPECT_EQ (skin.batUp.size, 20);
    EXPECT_EQ (skin.batUp.frames, 1);
    // A column count of 0 becomes 1; finding a cell's row and column divides by this number.
    EXPECT_EQ (skin.batUp.cols, 1);
    EXPECT_FLOAT_EQ (skin.batUp.anchorX, 10.0f);
    EXPECT_FLOAT_EQ (skin.batUp.d, 0.0f);
    EXPECT_FLOAT_EQ (skin.plugTopZ, 13.0f);
}

TEST_F (SkinFixture, DrawFrameDrawsTheWrappedCellAtItsAnchor)
{
    // Four cells of 8 px in two columns, each its own colour.
    const juce::Colour cellColours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                         juce::Colours::yellow };
    // Numbers the cells row by row: the pixel at (9, 9) lies in cell 1 * 2 + 1 = 3, which is
    // yellow.
    addPicture ("knob_T_png", 16, 16, [&] (int x, int y) { return cellColours[(y / 8) * 2 + x / 8]; });
    setJson (R"({"sprites":{"knobs":{"T":{"size":8,"frames":4,"cols":2,"anchorX":4,"anchorY":4}}}})");
    const auto skin = make();
    ASSERT_EQ (skin.knobs.count ("T"), 1u);

    // With four frames, 4 wraps to 0 and -6 to 2.
    const std::pair<int, int> frames[] = { { 0, 0 }, { 1, 1 }, { 3, 3 }, { -1, 3 }, { 4, 0 }, { -6, 2 } };
    for (auto [frame, cell] : frames)
    {
        juce::Image target (juce::Image::ARGB, 40, 40, true);
        {
            // The inner block ends the Graphics object before the pixels are read.
            juce::Graphics g (target);
            // Scale 2 draws the cell at its own pixel size, its anchor on the point.
            skin.drawFrame (g, skin.knobs.at ("T"), { 20.0f, 20.0f }, frame, 2.0f);
        }
        // An 8 px cell with its anchor at (4, 4) on the point (20, 20) covers 16 to 23 both ways,
        // so 17 and 20 are inside and 25 must stay clear.
        EXPECT_EQ (target.getPixelAt (20, 20).getARGB(), cellColours[cell].getARGB()) << frame;
        EXPECT_EQ (target.getPixelAt (17, 17).getARGB(), cellColours[cell].getARGB()) << frame;
        EXPECT_EQ (target.getPixelAt (25, 25).getAlpha(), 0) << frame;
    }

    // Nothing is drawn for a sheet without a picture or with cells of size 0.
    SpriteSheet empty;
    // Keeps its valid picture and loses just the cell size, so the two conditions are tested
    // apart.
    SpriteSheet zero = skin.knobs.at ("T");
    zero.size = 0;
    for (auto* sheet : { &empty, &zero })
    {
        juce::Image target (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (target);
        skin.drawFrame (g, *sheet, { 20.0f, 20.0f }, 0, 2.0f);
        EXPECT_EQ (target.getPixelAt (20, 20).getAlpha(), 0);
    }
}

TEST_F (SkinFixture, CellsShareTheSheetsPixels)
{
    addPicture ("knob_T_png", 16, 16, [] (int, int) { return juce::Colours::white; });
    setJson (R"({"sprites":{"knobs":{"T":{"size":8,"frames":4,"cols":2}}}})");
    const auto skin = make();
    const auto& sheet = skin.knobs.at ("T");
    const auto cell = sheet.image.getClippedImage (sheet.cellArea (3));
    const juce::Image::BitmapData whole (sheet.image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData part (cell, juce::Image::BitmapData::readOnly);
    // Cell 3 of two columns starts at (8, 8). Equal addresses prove that the clipped image refers
    // to the sheet's own memory and that cutting out a cell copies no pixels.
    EXPECT_EQ (part.getPixelPointer (0, 0), whole.getPixelPointer (8, 8));
}
} // namespace

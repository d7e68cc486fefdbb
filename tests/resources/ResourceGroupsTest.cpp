/*
 * Checks the resources compiled into the program through the lists and lookup that BinaryData
 * offers. The tests walk namedResourceList and originalFilenames side by side, one index standing
 * for one resource, and fetch the bytes with getNamedResource, which returns a pointer and sets a
 * size. From there they compare names, bytes, order, picture formats and the layout text with what
 * is expected. No test changes anything another one reads, so they can run in any order.
 */
#include "BinaryData.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#if __has_include("ManualData.h")
#include "ManualData.h"
// Set only when the second group's header can be found, so the test that compares both groups is
// compiled only in builds that have it.
#define VANTOR_HAS_MANUAL 1
#endif

#include <cctype>
#include <string>

namespace
{
// The name a resource gets from its file name.
std::string resourceName (const std::string& file)
{
    std::string out;
    for (char ch : file)
    {
        // A dot turns into an underscore, letters, digits and underscores stay, and other
        // characters are dropped: "bg_cream.jpg" gives "bg_cream_jpg", "a-b.png" gives "ab_png".
        if (ch == '.')
            out += '_';
        else if (std::isalnum ((unsigned char) ch) || ch == '_')
            out += ch;
    }
    // A C++ identifier cannot start with a digit, so "01 x.y" becomes "_01x_y". The cast matters
    // because isdigit is undefined for negative char values.
    if (!out.empty() && std::isdigit ((unsigned char) out[0]))
        out = "_" + out;
    return out;
}

const juce::File panelFolder{ VANTOR_PANEL_ASSETS };

TEST (ResourceGroups, LookupRejectsWhatNamesNoResource)
{
    // Near misses: no name, an empty one, file names in place of resource names, wrong case and a
    // trailing space. The last differs from knob_KM_grey_png only in case.
    const char* misses[] = { nullptr,   "",         "ui.json",      "UI_JSON",
                             "Ui_json", "ui_json ", "bg_cream.jpg", "knob_km_grey_png" };
    for (auto* name : misses)
    {
        // Starts nonzero, so the 0 expected below proves that the lookup itself cleared the size.
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ (size, 0) << (name ? name : "(null)");
    }
}

TEST (ResourceGroups, EveryResourceMatchesItsFileAndEndsInAZeroByte)
{
    // With an empty list the loop would check nothing and still pass.
    ASSERT_GT (BinaryData::namedResourceListSize, 0);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string name = BinaryData::namedResourceList[i];
        const std::string file = BinaryData::originalFilenames[i];
        EXPECT_EQ (name, resourceName (file));

        int size = -1;
        const char* data = BinaryData::getNamedResource (name.c_str(), size);
        ASSERT_NE (data, nullptr) << name;
        // The closing zero lies just past the counted bytes and is not part of size.
        EXPECT_EQ (data[size], 0) << name;

        const auto onDisk = panelFolder.getChildFile (file);
        // A resource without a file of that name in the panel folder gets only the name and zero
        // byte checks.
        if (onDisk.existsAsFile())
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (onDisk.loadFileAsData (bytes));
            // Must stop the test on a mismatch, or memcmp would read past the shorter block.
            ASSERT_EQ ((size_t) size, bytes.getSize()) << name;
            EXPECT_EQ (std::memcmp (data, bytes.getData(), bytes.getSize()), 0) << name;
        }
    }
}

TEST (ResourceGroups, PanelResourcesComeInNameOrderAfterThePresets)
{
    std::vector<std::string> panel;
    bool seenPanel = false;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string file = BinaryData::originalFilenames[i];
        // Two leading digits mark a preset: "01_x.y" is one, "bat_up.png" is not.
        const bool isPreset = file.size() > 2 && std::isdigit ((unsigned char) file[0]) &&
                              std::isdigit ((unsigned char) file[1]);
        // Once one panel asset has been seen, a later preset fails, which keeps the presets
        // together at the front.
        EXPECT_FALSE (isPreset && seenPanel) << file << " follows the panel assets";
        if (!isPreset)
        {
            seenPanel = true;
            panel.push_back (BinaryData::namedResourceList[i]);
        }
    }
    // Compared as a whole, so an asset that is added, removed, renamed or moved must be changed
    // here too. The order is by character code.
    const std::vector<std::string> expected = {
        "bat_down_png",        "bat_mid_png",
        "bat_up_png",          "bg_black_jpg",
        "bg_blue_jpg",         "bg_cream_jpg",
        "bg_maize_jpg",        "btn_black_5_0_png",
        "btn_black_5_5_png",   "btn_black_6_5_png",
        "btn_grey_6_5_png",    "btn_light_6_5_png",
        "btn_red_9_5_png",     "dkey_down_png",
        "joy_cap_png",         "knob_KL_green_png",
        "knob_KL_red_png",     "knob_KM_black_png",
        "knob_KM_green_png",   "knob_KM_grey_png",
        "knob_KM_orange_png",  "knob_KM_red_png",
        "knob_KM_teal_png",    "knob_KS_black_png",
        "knob_KXL_orange_png", "knob_RSO_black_png",
        "knob_RSW_green_png",  "plug_black_png",
        "plug_blue_png",       "plug_green_png",
        "plug_red_png",        "plug_white_png",
        "plug_yellow_png",     "ui_json",
    };
    EXPECT_EQ (panel, expected);
}

// The name is the resource name; its ending also chooses which format check runs.
struct Picture
{
    const char* name;
    int width, height;
};

TEST (ResourceGroups, PanelPicturesHaveTheirFormatAndSize)
{
    const Picture pictures[] = {
        { "bat_down_png", 108, 108 },
        { "bat_mid_png", 108, 108 },
        { "bat_up_png", 108, 108 },
        { "bg_black_jpg", 3054, 1984 },
        { "bg_blue_jpg", 3054, 1984 },
        { "bg_cream_jpg", 3054, 1984 },
        { "bg_maize_jpg", 3054, 1984 },
        { "btn_black_5_0_png", 66, 66 },
        { "btn_black_5_5_png", 69, 69 },
        { "btn_black_6_5_png", 75, 75 },
        { "btn_grey_6_5_png", 75, 75 },
        { "btn_light_6_5_png", 75, 75 },
        { "btn_red_9_5_png", 93, 93 },
        { "dkey_down_png", 144, 144 },
        { "joy_cap_png", 120, 120 },
        { "knob_KL_green_png", 2208, 1104 },
        { "knob_KL_red_png", 2208, 1104 },
        { "knob_KM_black_png", 2032, 1016 },
        { "knob_KM_green_png", 2032, 1016 },
        { "knob_KM_grey_png", 2032, 1016 },
        { "knob_KM_orange_png", 2032, 1016 },
        { "knob_KM_red_png", 2032, 1016 },
        { "knob_KM_teal_png", 2032, 1016 },
        { "knob_KS_black_png", 1632, 816 },
        { "knob_KXL_orange_png", 2576, 1288 },
        { "knob_RSO_black_png", 2208, 1104 },
        { "knob_RSW_green_png", 2672, 1336 },
        { "plug_black_png", 108, 108 },
        { "plug_blue_png", 108, 108 },
        { "plug_green_png", 108, 108 },
        { "plug_red_png", 108, 108 },
        { "plug_white_png", 108, 108 },
        { "plug_yellow_png", 108, 108 },
    };
    for (auto& p : pictures)
    {
        int size = 0;
        // Bytes are read as unsigned because a signed char holding 0xff would be -1 and never
        // equal 0xff in the marker scan.
        const auto* data =
            reinterpret_cast<const unsigned char*> (BinaryData::getNamedResource (p.name, size));
        ASSERT_NE (data, nullptr) << p.name;
        const std::string name = p.name;
        if (name.size() > 4 && name.substr (name.size() - 4) == "_png")
        {
            // IHDR: 8 bits per channel, colour type 6 (RGBA).
            ASSERT_GT (size, 26);
            // The 8-byte signature and a 4-byte chunk length come first, so the chunk type is at
            // 12. Width and height take 16 to 23, which puts depth at 24 and colour type at 25.
            EXPECT_EQ (std::memcmp (data + 12, "IHDR", 4), 0) << p.name;
            EXPECT_EQ (data[24], 8) << p.name;
            EXPECT_EQ (data[25], 6) << p.name;
        }
        else
        {
            // Baseline JPEG: a SOF0 frame and no progressive SOF2.
            bool sof0 = false, sof2 = false;
            // Within compressed scan data a 0xff is followed by 0x00 or a restart marker, so
            // picture content cannot look like either frame marker.
            for (int i = 0; i + 1 < size; ++i)
                if (data[i] == 0xff)
                {
                    sof0 = sof0 || data[i + 1] == 0xc0;
                    sof2 = sof2 || data[i + 1] == 0xc2;
                }
            EXPECT_TRUE (sof0 && !sof2) << p.name;
        }
        // Data that cannot be decoded gives an image of width 0, which fails the size checks.
        const auto img = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        EXPECT_EQ (img.getWidth(), p.width) << p.name;
        EXPECT_EQ (img.getHeight(), p.height) << p.name;
    }
}

TEST (ResourceGroups, UiJsonIsOneLineOfJsonWithItsThreeSections)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("ui_json", size);
    ASSERT_NE (data, nullptr);
    const auto text = juce::String::fromUTF8 (data, size);
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_EQ (text, juce::String::fromUTF8 (data)); // the 0 byte ends the text
    const auto root = juce::JSON::parse (text);
    // A missing key, or text that does not parse, yields a void value, and that is no object.
    for (auto* key : { "background", "layout", "sprites" })
        EXPECT_TRUE (root[key].isObject()) << key;
}

#ifdef VANTOR_HAS_MANUAL
TEST (ResourceGroups, NamesOfOneGroupAreUnknownToTheOther)
{
    // Checked in both directions, since a lookup that falls through to the other group could exist
    // on one side only.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 1;
        EXPECT_EQ (ManualData::getNamedResource (BinaryData::namedResourceList[i], size), nullptr);
        EXPECT_EQ (size, 0);
    }
    for (int i = 0; i < ManualData::namedResourceListSize; ++i)
    {
        int size = 1;
        EXPECT_EQ (BinaryData::getNamedResource (ManualData::namedResourceList[i], size), nullptr);
        EXPECT_EQ (size, 0);
    }
}
#endif
} // namespace

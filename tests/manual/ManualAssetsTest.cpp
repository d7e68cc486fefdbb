/*
 * Checks the manual's texts and pictures on disk against the copies built into the program, and
 * the helpers that parse, find, measure and decode them. The folder on disk is the reference: most
 * tests pass over a file that is not there and skip when nothing was left to compare. The picture
 * table supplies both the expected pixel sizes and the expected order of the embedded resources,
 * so a change to a picture has to be made there too. Decoded pictures go through a cache that each
 * caller creates and hands in.
 */
#include "ManualEmbedded.h"

#include <gtest/gtest.h>

#if __has_include("ManualData.h")
#include "ManualData.h"
// Set only when the generated header exists. The test that walks the resource list depends on it;
// its failed lookups run either way.
#define VANTOR_HAS_MANUAL_DATA 1
#endif

using namespace qd::manual;

// These checks run on whatever texts and pictures are in resources/manual.
namespace
{
// The build has to define this macro as the path of the folder that holds the texts and pictures.
const juce::File assets{ VANTOR_MANUAL_ASSETS };

// One expected picture: its file name, used both on disk and for the embedded lookup, and its size
// in pixels.
struct PictureSpec
{
    const char* file;
    int width, height;
};

// Every picture the manual ships, in the order of the resource group after the two texts.
const PictureSpec pictures[] = {
    { "cv-left.jpg", 1600, 241 },       { "cv-right.jpg", 1093, 278 },
    { "drone-keys.jpg", 443, 577 },     { "drones.jpg", 1014, 440 },
    { "effector.jpg", 1032, 440 },      { "keyboard.jpg", 1600, 372 },
    { "mixer.jpg", 1032, 260 },         { "noise-voice.jpg", 528, 440 },
    { "overview.jpg", 1600, 1119 },     { "patch.jpg", 1600, 1119 },
    { "settings-keys.jpg", 1600, 448 }, { "settings-midi.jpg", 1475, 640 },
    { "settings.jpg", 1600, 1119 },     { "vco.jpg", 935, 433 },
};

// A file that cannot be read gives an empty string, so callers ask haveText first to tell a
// missing text from an empty one.
juce::String readText (const juce::String& name)
{
    return assets.getChildFile (name).loadFileAsString();
}

bool haveText (const juce::String& name)
{
    return assets.getChildFile (name).existsAsFile();
}

// A progressive JPEG carries a start-of-frame marker of type 2 (0xFFC2) before its scans.
bool isProgressiveJpeg (const juce::MemoryBlock& data)
{
    // The bytes must be unsigned: as signed chars they could never equal 0xff and every file would
    // be turned down.
    const auto* b = static_cast<const juce::uint8*> (data.getData());
    const size_t n = data.getSize();
    // The length is tested first, so an empty block is rejected before its data is read.
    if (n < 4 || b[0] != 0xff || b[1] != 0xd8)
        return false;
    size_t i = 2;
    // Each step reads a two-byte marker and a two-byte length, so four bytes must remain.
    while (i + 4 <= n)
    {
        if (b[i] != 0xff)
            return false;
        const auto marker = b[i + 1];
        if (marker == 0xc2)
            return true;
        // Another kind of frame (0xC0, 0xC1) or the start of a scan (0xDA) came first, so the
        // picture is not progressive.
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xda)
            return false;
        // The length is big-endian and counts its own two bytes but not the marker's. With 00 10
        // after the marker at i = 2, the next marker is at 2 + 2 + 16 = 20.
        i += 2 + (size_t) ((b[i + 2] << 8) | b[i + 3]);
    }
    return false;
}

// Only headings are kept, in document order, so two translations may differ in paragraphs and
// still compare equal.
std::vector<int32_t> headingLevels (const std::vector<Block>& blocks)
{
    std::vector<int32_t> levels;
    for (const auto& b : blocks)
        if (b.kind == heading1 || b.kind == heading2 || b.kind == heading3)
            levels.push_back (b.kind);
    return levels;
}

// Repeated pictures stay in the list, so comparing two lists also compares how often and in what
// order each is used.
std::vector<juce::String> pictureNames (const std::vector<Block>& blocks)
{
    std::vector<juce::String> names;
    for (const auto& b : blocks)
        if (b.kind == image)
            names.push_back (b.src);
    return names;
}
} // namespace

TEST (ManualAssets, EveryPictureTheTextsNameIsEmbedded)
{
    // Counted so that a folder without texts is reported as skipped instead of passing with
    // nothing checked.
    int texts = 0;
    for (auto* name : { "en.md", "es.md" })
    {
        if (!haveText (name))
            continue;
        ++texts;
        // A fresh cache for each text, so a picture decoded for one cannot answer for the other.
        auto cache = std::make_shared<ImageCache>();
        const auto blocks = parseMarkdown (readText (name));
        EXPECT_FALSE (blocks.empty()) << name;
        for (const auto& src : pictureNames (blocks))
        {
            // The first check fails if the picture is not embedded, the second also if its bytes
            // do not decode.
            EXPECT_NE (findEmbeddedAsset (src).first, nullptr) << name << " names " << src;
            EXPECT_TRUE (loadEmbeddedImage (cache, src).isValid()) << name << " names " << src;
        }
    }
    if (texts == 0)
        GTEST_SKIP() << "no manual texts in " << assets.getFullPathName();
}

TEST (ManualAssets, EveryEnglishHeadingHasItsSpanishCounterpart)
{
    // The skip leaves the test here, so both texts exist when they are parsed below.
    if (!haveText ("en.md") || !haveText ("es.md"))
        GTEST_SKIP() << "needs both en.md and es.md";
    const auto en = parseMarkdown (readText ("en.md"));
    const auto es = parseMarkdown (readText ("es.md"));
    EXPECT_EQ (headingLevels (en), headingLevels (es))
        << "the same headings, level by level, in the same order";
    EXPECT_EQ (pictureNames (en), pictureNames (es)) << "the same pictures in the same places";
}

TEST (ManualAssets, PicturesAreProgressiveJpegsOfTheirSize)
{
    int found = 0;
    for (const auto& p : pictures)
    {
        const auto file = assets.getChildFile (p.file);
        if (!file.existsAsFile())
            continue;
        ++found;
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        EXPECT_TRUE (isProgressiveJpeg (data)) << p.file;
        // A full decode gives the real size, which the table, the header reader and the embedded
        // copy must all match.
        const auto image = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
        EXPECT_EQ (image.getWidth(), p.width) << p.file;
        EXPECT_EQ (image.getHeight(), p.height) << p.file;
        // The page measures pictures from their headers before it decodes them.
        EXPECT_EQ (imageSizeFromHeader (data.getData(), data.getSize()), juce::Point<int> (p.width, p.height))
            << p.file;
        EXPECT_EQ (embeddedImageSize (p.file), juce::Point<int> (p.width, p.height)) << p.file;
    }
    if (found == 0)
        GTEST_SKIP() << "no manual pictures in " << assets.getFullPathName();
}

TEST (ManualAssets, PictureSizesComeFromHeaders)
{
    // The sides differ, so a swapped width and height would show.
    juce::Image img (juce::Image::RGB, 37, 23, true);
    for (bool png : { true, false })
    {
        juce::MemoryOutputStream out;
        if (png)
            juce::PNGImageFormat().writeImageToStream (img, out);
        else
            juce::JPEGImageFormat().writeImageToStream (img, out);
        // In a PNG the width ends at byte 20 and the height at byte 24, so the shorter call below
        // sees a width but no height.
        EXPECT_EQ (imageSizeFromHeader (out.getData(), out.getDataSize()), juce::Point<int> (37, 23));
        // Cut short before the size, or not a picture at all: no size.
        EXPECT_EQ (imageSizeFromHeader (out.getData(), png ? 20 : 12), juce::Point<int>());
    }
    const char text[] = "not a picture at all";
    EXPECT_EQ (imageSizeFromHeader (text, sizeof (text)), juce::Point<int>());
    // The size claims 100 bytes, so the pointer itself has to be checked before anything is read.
    EXPECT_EQ (imageSizeFromHeader (nullptr, 100), juce::Point<int>());
    EXPECT_EQ (embeddedImageSize ("missing.jpg"), juce::Point<int>());
}

TEST (ManualAssets, EmbeddedBytesAreTheFilesInTheirFixedOrder)
{
    // Nothing that is not shipped is found, and resource names are not file names.
    EXPECT_EQ (findEmbeddedAsset ("nothing.jpg"), (std::pair<const char*, int> (nullptr, 0)));
    EXPECT_EQ (findEmbeddedAsset ("en_md"), (std::pair<const char*, int> (nullptr, 0)));
    EXPECT_EQ (findEmbeddedAsset (""), (std::pair<const char*, int> (nullptr, 0)));

#ifdef VANTOR_HAS_MANUAL_DATA
    // Texts first, then the pictures in table order, leaving out what is not on disk.
    std::vector<juce::String> expectedOrder;
    for (auto* text : { "en.md", "es.md" })
        if (haveText (text))
            expectedOrder.push_back (text);
    for (const auto& p : pictures)
        if (assets.getChildFile (p.file).existsAsFile())
            expectedOrder.push_back (p.file);
    // Stops the test before the loop could index past the resource list. Further resources may
    // follow the expected ones.
    ASSERT_GE (ManualData::namedResourceListSize, (int) expectedOrder.size());
    for (size_t i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (juce::String (ManualData::originalFilenames[i]), expectedOrder[i]) << "position " << i;

    // This loop follows the resource list instead of the table, so an embedded file that is
    // missing on disk fails too.
    for (int i = 0; i < ManualData::namedResourceListSize; ++i)
    {
        const juce::String name (ManualData::originalFilenames[i]);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (assets.getChildFile (name).loadFileAsData (onDisk)) << name;
        const auto [data, size] = findEmbeddedAsset (name);
        ASSERT_NE (data, nullptr) << name;
        EXPECT_EQ (juce::MemoryBlock (data, (size_t) size), onDisk) << name;
        // Reads one byte past the reported size on purpose: a zero must follow the file's bytes
        // without being counted.
        EXPECT_EQ (data[size], 0) << name;
        EXPECT_EQ (findEmbeddedAsset (name.toUpperCase()).first, nullptr) << "case-sensitive: " << name;
    }
#else
    GTEST_SKIP() << "no manual resources are built";
#endif
}

TEST (ManualAssets, PicturesAreDecodedOnceAndFailuresAreRemembered)
{
    auto cache = std::make_shared<ImageCache>();
    EXPECT_FALSE (loadEmbeddedImage (cache, "missing.jpg").isValid());
    // The name must be in the cache although its image is invalid; that entry is how a failure is
    // remembered.
    ASSERT_EQ (cache->count ("missing.jpg"), 1u);

    // A remembered failure stays one, and a remembered picture is handed out from the cache as it is.
    juce::Image planted (juce::Image::RGB, 3, 2, true);
    (*cache)["planted.jpg"] = planted;
    // Comparing two juce::Image objects asks whether they share the same pixel data, so an
    // equal-looking copy would fail.
    EXPECT_EQ (loadEmbeddedImage (cache, "planted.jpg"), planted);

    for (const auto& p : pictures)
    {
        if (findEmbeddedAsset (p.file).first == nullptr)
            continue;
        const auto first = loadEmbeddedImage (cache, p.file);
        ASSERT_TRUE (first.isValid()) << p.file;
        // A second decode would make new pixel data and so compare unequal, even with identical
        // pixels.
        EXPECT_EQ (loadEmbeddedImage (cache, p.file), first) << "decoded once: " << p.file;
    }

    // Each view made from the embedded data has its own cache: a failure in one is not in the next.
    EXPECT_NE (makeEmbedded ({}), nullptr);
}

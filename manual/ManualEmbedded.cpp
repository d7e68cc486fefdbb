/*
 * Finds manual texts and pictures compiled into the program and builds a view over them. Texts are
 * read at once, while pictures reach the view through two callbacks: one reads a size from the
 * file's header for layout, the other decodes the picture itself and caches it. Both go through
 * the same lookup by file name, which finds nothing when the build has no generated data header.
 */
#include "ManualEmbedded.h"

#if __has_include("ManualData.h")
#include "ManualData.h"
#define VANTOR_HAS_MANUAL_DATA 1
#endif

#include <cstring>

namespace qd::manual
{
std::pair<const char*, int> findEmbeddedAsset (const juce::String& fileName)
{
#ifdef VANTOR_HAS_MANUAL_DATA
    // Resource names drop the "-" of file names, so the file name is matched instead.
    const char* wanted = fileName.toRawUTF8();
    for (int i = 0; i < ManualData::namedResourceListSize; ++i)
    {
        if (std::strcmp (ManualData::originalFilenames[i], wanted) == 0)
        {
            int size = 0;
            const char* data = ManualData::getNamedResource (ManualData::namedResourceList[i], size);
            return { data, data != nullptr ? size : 0 };
        }
    }
#else
    juce::ignoreUnused (fileName);
#endif
    return { nullptr, 0 };
}

juce::Image loadEmbeddedImage (const std::shared_ptr<ImageCache>& cache, const juce::String& fileName)
{
    if (cache != nullptr)
        if (auto found = cache->find (fileName); found != cache->end())
            return found->second;

    juce::Image picture;
    const auto [data, size] = findEmbeddedAsset (fileName);
    if (data != nullptr && size > 0)
        picture = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    if (cache != nullptr)
        (*cache)[fileName] = picture;
    return picture;
}

juce::Point<int> imageSizeFromHeader (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    auto be16 = [b] (size_t i) { return (int) ((b[i] << 8) | b[i + 1]); };
    auto be32 = [b] (size_t i)
    {
        return (int) (((juce::uint32) b[i] << 24) | ((juce::uint32) b[i + 1] << 16) |
                      ((juce::uint32) b[i + 2] << 8) | b[i + 3]);
    };

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (b == nullptr)
        return {};
    // 24 bytes reach to the end of the IHDR height: signature 0-7, chunk length 8-11, type 12-15,
    // width 16-19, height 20-23.
    if (size >= 24 && std::memcmp (b, pngSignature, 8) == 0 && std::memcmp (b + 12, "IHDR", 4) == 0)
        return { be32 (16), be32 (20) };

    if (size < 4 || b[0] != 0xff || b[1] != 0xd8)
        return {};
    // Walk the JPEG's segments up to its frame header.
    size_t i = 2;
    // Nine bytes run from the 0xff through the frame's width field, so the reads below, the length
    // included, stay inside the data.
    while (i + 9 <= size)
    {
        if (b[i] != 0xff)
            return {};
        const auto marker = b[i + 1];
        if (marker == 0xff)
        {
            ++i; // fill byte
            continue;
        }
        // Codes c4, c8 and cc sit inside the frame range but do not start a frame.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        // The height is stored before the width.
        if (frame)
            return { be16 (i + 7), be16 (i + 5) };
        if (marker == 0xda || marker == 0xd9)
            return {};
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts i at 20. A zero length still moves i forward, so the walk ends.
        i += 2 + (size_t) be16 (i + 2);
    }
    return {};
}

juce::Point<int> embeddedImageSize (const juce::String& fileName)
{
    const auto [data, size] = findEmbeddedAsset (fileName);
    return data != nullptr ? imageSizeFromHeader (data, (size_t) size) : juce::Point<int>();
}

std::unique_ptr<ManualView> makeEmbedded (Theme theme)
{
    std::map<juce::String, juce::String> texts;
    for (auto* code : { "en", "es" })
    {
        const auto [data, size] = findEmbeddedAsset (juce::String (code) + ".md");
        if (data != nullptr)
            texts[code] = juce::String::fromUTF8 (data, size);
    }

    auto cache = std::make_shared<ImageCache>();
    // The loader shares ownership of the cache, which therefore outlives this function.
    auto loader = [cache] (const juce::String& name) { return loadEmbeddedImage (cache, name); };
    auto view = std::make_unique<ManualView> (std::move (texts), std::move (loader), theme);
    // Nothing is laid out before the view first gets a size, so the sizer is in place in time.
    view->getPage().setPictureSizer (embeddedImageSize);
    return view;
}
} // namespace qd::manual

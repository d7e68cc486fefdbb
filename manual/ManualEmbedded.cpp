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
    auto loader = [cache] (const juce::String& name) { return loadEmbeddedImage (cache, name); };
    return std::make_unique<ManualView> (std::move (texts), std::move (loader), theme);
}
} // namespace qd::manual

#pragma once

#include "ManualView.h"

#include <map>
#include <memory>
#include <utility>

namespace qd::manual
{
using ImageCache = std::map<juce::String, juce::Image>;

// The bytes of the embedded resource made from that asset file ("en.md", "overview.jpg"), or
// (nullptr, 0) when there is none.
std::pair<const char*, int> findEmbeddedAsset (const juce::String& fileName);

// The picture made from that file, decoded on first use and kept in the cache; an invalid image
// when it cannot be found or decoded, which is cached too so it is never looked for again.
juce::Image loadEmbeddedImage (const std::shared_ptr<ImageCache>& cache, const juce::String& fileName);

// The pixel size a PNG or JPEG file's header gives, without decoding it; (0, 0) when it gives none.
juce::Point<int> imageSizeFromHeader (const void* data, size_t size);

// The size of an embedded picture, from its header.
juce::Point<int> embeddedImageSize (const juce::String& fileName);

// A view over the embedded texts and pictures, with its own empty picture cache. Pictures are
// measured from their headers and decoded when they first come into sight.
std::unique_ptr<ManualView> makeEmbedded (Theme theme);
} // namespace qd::manual

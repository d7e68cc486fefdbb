/*
 * Measures how long a complete panel skin takes to construct from the embedded pictures, and how
 * much pixel memory it then holds. Each iteration builds a skin of its own, and the byte count of
 * the last one becomes the decoded_MB counter.
 */
#include "BinaryData.h"
#include "PanelSkin.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
size_t pixelBytes (const juce::Image& img)
{
    if (!img.isValid())
        return 0;
    const juce::Image::BitmapData data (img, juce::Image::BitmapData::readOnly);
    // The stride counts any padding at the end of a row, so this is memory held rather than width
    // times pixel size.
    return (size_t) data.lineStride * (size_t) img.getHeight();
}

size_t skinBytes (const qd::PanelSkin& skin)
{
    size_t total = 0;
    for (auto& bg : skin.backgrounds)
        total += pixelBytes (bg);
    for (auto* set : { &skin.knobs, &skin.buttons, &skin.plugs })
        for (auto& [key, sheet] : *set)
            total += pixelBytes (sheet.image);
    for (auto* s : { &skin.batUp, &skin.batMid, &skin.batDown, &skin.droneKeyDown, &skin.joystickCap })
        total += pixelBytes (s->image);
    return total;
}

// The first use of the skin: every picture decoded. The image cache is emptied each time so every
// iteration decodes afresh.
void buildSkin (benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        // Only images that nothing else refers to are dropped. The skin of the previous iteration
        // has already gone out of scope here, so it keeps none of them alive.
        juce::ImageCache::releaseUnusedImages();
        qd::PanelSkin skin ([] (const char* name, int& size)
                            { return BinaryData::getNamedResource (name, size); });
        bytes = skinBytes (skin);
        benchmark::DoNotOptimize (skin.width);
    }
    state.counters["decoded_MB"] = (double) bytes / (1024.0 * 1024.0);
}
BENCHMARK (buildSkin)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

#include "ManualEmbedded.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace qd::manual;

const Theme theme{ juce::Colour (0xff15161a), juce::Colour (0xff1d1f24), juce::Colour (0xffe9e6df),
                   juce::Colour (0xff9a968e), juce::Colour (0xffea8c3f), juce::Colour (0x22ffffff) };

// The manual window at the editor's opening size.
constexpr int viewWidth = 1099, viewHeight = 768;

// Stands in for the English manual while it is not shipped: every kind of block, about as long.
juce::String generatedManual()
{
    juce::String text =
        "# Vantor\n\nAn ambient drone synthesizer with **eight** voices and a `patch bay`.\n\n";
    for (int s = 1; s <= 40; ++s)
    {
        text << "## Section " << s << "\n\n";
        for (int p = 0; p < 5; ++p)
            text << "This paragraph explains a part of the instrument in the plain words a manual uses: what "
                    "the knob does, how the **voltage** moves, where the `jack` sends it and how the sound "
                    "changes while you turn it slowly.\n\n";
        text << "### Controls\n\n- first control, with `code`\n- second control\n1. one\n2. two\n\n";
        text << "| Control | Range | Meaning |\n|---|---|---|\n| **Rate** | 0.01 to 20 Hz | how fast |\n"
                "| Depth | 0 to 100 % | how far |\n\n";
        text << "> A note about the section, worth a box of its own.\n\n";
    }
    return text;
}

juce::String englishText()
{
    const auto [data, size] = findEmbeddedAsset ("en.md");
    return data != nullptr ? juce::String::fromUTF8 (data, size) : generatedManual();
}

bool shippedEnglish()
{
    return findEmbeddedAsset ("en.md").first != nullptr;
}

Page::Loader embeddedLoader()
{
    auto cache = std::make_shared<ImageCache>();
    return [cache] (const juce::String& name) { return loadEmbeddedImage (cache, name); };
}

void parseEnglish (benchmark::State& state)
{
    const auto text = englishText();
    size_t blocks = 0;
    for (auto _ : state)
        blocks = parseMarkdown (text).size();
    state.counters["blocks"] = (double) blocks;
    state.counters["KB"] = (double) text.getNumBytesAsUTF8() / 1024.0;
    state.counters["shipped_text"] = shippedEnglish() ? 1 : 0;
}
BENCHMARK (parseEnglish)->Unit (benchmark::kMillisecond);

// Every block measured: text laid out, pictures taken from the cache (decoded before the loop).
void layoutWholePage (benchmark::State& state)
{
    Page page (theme, embeddedLoader());
    const auto blocks = parseMarkdown (englishText());
    const int width = viewWidth - ManualView::sidebarWidth - 8;
    page.setBlocks (blocks);
    page.layout (width);
    for (auto _ : state)
    {
        page.setBlocks (blocks);
        benchmark::DoNotOptimize (page.layout (width));
    }
    state.counters["height_px"] = (double) page.getHeight();
}
BENCHMARK (layoutWholePage)->Unit (benchmark::kMillisecond);

// One screenful of the page, as the viewport paints it, at the top, the middle and the end.
void paintAtScroll (benchmark::State& state)
{
    Page page (theme, embeddedLoader());
    page.setBlocks (parseMarkdown (englishText()));
    const int width = viewWidth - ManualView::sidebarWidth - 8;
    const int height = page.layout (width);
    const int maxScroll = std::max (0, height - viewHeight);
    const int scroll = (int) ((int64_t) maxScroll * state.range (0) / 2);

    juce::Image screen (juce::Image::RGB, width, viewHeight, false);
    auto paintOnce = [&]
    {
        juce::Graphics g (screen);
        g.setOrigin (0, -scroll);
        g.reduceClipRegion (0, scroll, width, viewHeight);
        page.paintEntireComponent (g, false);
    };
    paintOnce(); // pictures are scaled to their drawn size on their first paint
    for (auto _ : state)
        paintOnce();
    state.counters["scroll_px"] = scroll;
}
BENCHMARK (paintAtScroll)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// From nothing to the first picture on screen: texts found, the page parsed and laid out with
// every picture decoded, and the whole view painted once.
void openManual (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto view = makeEmbedded (theme);
        view->setBounds (0, 0, viewWidth, viewHeight);
        benchmark::DoNotOptimize (view->createComponentSnapshot (view->getLocalBounds()));
    }
    state.counters["shipped_text"] = shippedEnglish() ? 1 : 0;
}
BENCHMARK (openManual)->Unit (benchmark::kMillisecond)->Iterations (10);

// Every picture the manual ships decoded from its JPEG, as scrolling through the whole page does.
void decodeEveryPicture (benchmark::State& state)
{
    int pictures = 0;
    for (auto _ : state)
    {
        auto cache = std::make_shared<ImageCache>();
        pictures = 0;
        for (const auto& block : parseMarkdown (englishText()))
            if (block.kind == image && loadEmbeddedImage (cache, block.src).isValid())
                ++pictures;
    }
    state.counters["pictures"] = pictures;
}
BENCHMARK (decodeEveryPicture)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

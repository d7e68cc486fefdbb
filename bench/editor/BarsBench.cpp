#include "ExtViewNx.h"
#include "LowerBarNx.h"
#include "TopBarNx.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// One view painted whole into an image of its natural size, as a repaint of the view does.
template <typename View>
void paintView (benchmark::State& state, View& view)
{
    // Opaque views land in an opaque window buffer.
    juce::Image target (juce::Image::RGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics warm (target);
        view.paintEntireComponent (warm, true); // the first paint builds what later ones reuse
    }
    for (auto _ : state)
    {
        juce::Graphics g (target);
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (1, 1));
    }
}

void paintSettingsPage (benchmark::State& state)
{
    VantorProcessor processor;
    processor.loadPreset (3);
    qd::ExtViewNx page (processor);
    paintView (state, page);
}
BENCHMARK (paintSettingsPage)->Unit (benchmark::kMillisecond);

void paintStatusBar (benchmark::State& state)
{
    VantorProcessor processor;
    qd::LowerBarNx bar (processor);
    bar.setSize (1527, 30);
    paintView (state, bar);
}
BENCHMARK (paintStatusBar)->Unit (benchmark::kMillisecond);

void paintTopBar (benchmark::State& state)
{
    VantorProcessor processor;
    qd::TopBarNx bar (processor);
    bar.setSize (1527, 46);
    paintView (state, bar);
}
BENCHMARK (paintTopBar)->Unit (benchmark::kMillisecond);

// The whole window as it opens (72 % of the natural size) showing the settings page: the page's
// pictures are drawn through the window's scale.
void paintWindowWithSettingsPage (benchmark::State& state)
{
    VantorProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& window = dynamic_cast<VantorEditor&> (*editor);
    window.getTopBar().setTab (1);
    paintView (state, window);
}
BENCHMARK (paintWindowWithSettingsPage)->Unit (benchmark::kMillisecond);

} // namespace

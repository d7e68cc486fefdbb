#include "ExtViewNx.h"
#include "LowerBarNx.h"
#include "TopBarNx.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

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

// The timers at rest: one settings-page tick (every 50 ms) and one status-bar tick (every 83 ms) with
// nothing changed. core_percent is the share of one core the two take together.
void idleTimers (benchmark::State& state)
{
    VantorProcessor processor;
    qd::ExtViewNx page (processor);
    qd::LowerBarNx bar (processor);
    bar.setSize (1527, 30);
    page.checkForChanges();
    bar.poll();

    using Clock = std::chrono::steady_clock;
    Clock::duration pageTime{}, barTime{};
    int repaints = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        repaints += page.checkForChanges() ? 1 : 0;
        const auto t1 = Clock::now();
        bar.poll();
        barTime += Clock::now() - t1;
        pageTime += t1 - t0;
    }
    const auto perTick = [&] (Clock::duration d)
    { return std::chrono::duration<double> (d).count() / (double) state.iterations(); };
    state.counters["repaints"] = repaints;
    state.counters["page_tick_us"] = perTick (pageTime) * 1.0e6;
    state.counters["bar_tick_us"] = perTick (barTime) * 1.0e6;
    state.counters["core_percent"] = (perTick (pageTime) * 20.0 + perTick (barTime) * 12.0) * 100.0;
}
BENCHMARK (idleTimers)->Unit (benchmark::kMicrosecond);
} // namespace

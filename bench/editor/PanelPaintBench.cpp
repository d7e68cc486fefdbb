#include "Jacks.h"
#include "PanelParams.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One cable into every input, from the outputs in turn.
std::vector<Cable> everyInputPatched()
{
    std::vector<int> outputs, inputs;
    for (int j = 0; j < kNumJacks; ++j)
        (kJacks[j].isOutput ? outputs : inputs).push_back (j);
    std::vector<Cable> cables;
    for (size_t i = 0; i < inputs.size(); ++i)
        cables.push_back ({ outputs[i % outputs.size()], inputs[i], qd::PanelViewNx::kCableColours[i % 6] });
    return cables;
}

struct Window
{
    VantorProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> owner{ processor.createEditor() };
    VantorEditor& editor = dynamic_cast<VantorEditor&> (*owner);
    qd::PanelViewNx& view = editor.getPanelView();

    Window (double scale, bool cables)
    {
        if (cables)
            processor.setCables (everyInputPatched());
        editor.setSize ((int) (editor.getNaturalWidth() * scale), (int) (editor.getNaturalHeight() * scale));
        // Two ticks: the first takes the panel colour, the second every element's key.
        view.timerCallback();
        view.timerCallback();
    }
};

// The whole window painted as the windowing system asks for it after an expose.
void fullRepaint (benchmark::State& state)
{
    const double scale = state.range (0) / 100.0;
    Window w (scale, state.range (1) != 0);
    juce::Image image (juce::Image::RGB, w.editor.getWidth(), w.editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        w.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["cables"] = (double) w.view.getDrawnCables().size();
}
// 50: the smallest window, 100: natural size, 140: the largest.
BENCHMARK (fullRepaint)
    ->ArgsProduct ({ { 50, 100, 140 }, { 0, 1 } })
    ->ArgNames ({ "scale%", "cables" })
    ->Unit (benchmark::kMillisecond);

// A live resize: every frame comes at a new scale, so the background and the sprite cells are
// resampled anew before they are copied.
void repaintWhileResizing (benchmark::State& state)
{
    Window w (0.72, false);
    const int widths[] = { 1099, 1101 };
    int i = 0;
    for (auto _ : state)
    {
        const int width = widths[i++ & 1];
        w.editor.setSize (width, (int) std::lround (width * 1068.0 / 1527.0));
        juce::Image image (juce::Image::RGB, w.editor.getWidth(), w.editor.getHeight(), false);
        juce::Graphics g (image);
        w.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (repaintWhileResizing)->Unit (benchmark::kMillisecond);

void timerIdle (benchmark::State& state)
{
    Window w (0.72, true);
    // Let the new ropes come to rest so that nothing moves.
    for (int i = 0; i < 2000; ++i)
        w.view.timerCallback();
    for (auto _ : state)
        w.view.timerCallback();
    state.counters["rects"] = (double) w.view.getLastRepaint().getNumRectangles();
}
BENCHMARK (timerIdle)->Unit (benchmark::kMicrosecond);

void timerDuringKnobDrag (benchmark::State& state)
{
    Window w (0.72, false);
    auto* parameter = w.processor.parameters.getParameter (kPanelParams[Param::master].id);
    float v = 0.0f;
    for (auto _ : state)
    {
        v = v >= 1.0f ? 0.0f : v + 0.01f;
        parameter->setValueNotifyingHost (v);
        w.view.timerCallback();
    }
}
BENCHMARK (timerDuringKnobDrag)->Unit (benchmark::kMicrosecond);

void ropeStep (benchmark::State& state)
{
    qd::PanelViewNx::Rope rope;
    const juce::Point<float> a (100.0f, 100.0f), b (400.0f, 160.0f);
    qd::PanelViewNx::initCable (rope, a, b, 1.12f, 26.0f);
    for (auto _ : state)
    {
        qd::PanelViewNx::stepCable (rope, a, b, 0.025f);
        benchmark::DoNotOptimize (rope.points[10]);
    }
}
BENCHMARK (ropeStep)->Unit (benchmark::kMicrosecond);
} // namespace

#include "CableColours.h"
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
        cables.push_back ({ outputs[i % outputs.size()], inputs[i], kCableColours[i % 6].name });
    return cables;
}

struct Window
{
    VantorProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> owner{ processor.createEditor() };
    VantorEditor& editor = dynamic_cast<VantorEditor&> (*owner);
    qd::PanelViewNx& view = editor.getPanelView();

    Window (double scale, bool cables, bool swinging = false)
    {
        if (cables)
            processor.setCables (everyInputPatched());
        editor.setSize ((int) (editor.getNaturalWidth() * scale), (int) (editor.getNaturalHeight() * scale));
        // Two ticks: the first takes the panel colour, the second every element's key.
        view.timerCallback();
        view.timerCallback();
        if (swinging)
        {
            // A tick a timer period later swings the ropes as a freshly loaded patch does.
            juce::Thread::sleep (25);
            view.timerCallback();
        }
        else
        {
            // The ropes come to rest, as a patch has once it has hung for a few seconds; ticks a
            // timer period apart swing them as the running editor does.
            for (int i = 0; i < 400 && movingRopes() > 0; ++i)
            {
                juce::Thread::sleep (25);
                view.timerCallback();
            }
        }
    }

    int movingRopes() const
    {
        int moving = 0;
        for (auto& d : view.getDrawnCables())
            moving += d.rope.motion >= 0.02f ? 1 : 0;
        return moving;
    }
};

// The whole window painted as the windowing system asks for it after an expose.
void fullRepaint (benchmark::State& state)
{
    const double scale = state.range (0) / 100.0;
    Window w (scale, state.range (1) != 0);
    juce::Image image (juce::Image::RGB, w.editor.getWidth(), w.editor.getHeight(), true);
    {
        // The window was on screen before: what is kept between paints is in place.
        juce::Graphics g (image);
        w.editor.paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        w.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["cables"] = (double) w.view.getDrawnCables().size();
    state.counters["moving"] = (double) w.movingRopes();
}
// 50: the smallest window, 100: natural size, 140: the largest.
BENCHMARK (fullRepaint)
    ->ArgsProduct ({ { 50, 100, 140 }, { 0, 1 } })
    ->ArgNames ({ "scale%", "cables" })
    ->Unit (benchmark::kMillisecond);

// The same with every rope still swinging, as just after a patch is loaded: all are stroked live.
void fullRepaintSwinging (benchmark::State& state)
{
    const double scale = state.range (0) / 100.0;
    Window w (scale, true, true);
    juce::Image image (juce::Image::RGB, w.editor.getWidth(), w.editor.getHeight(), true);
    const int moving = w.movingRopes();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        w.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["moving"] = (double) moving;
}
BENCHMARK (fullRepaintSwinging)
    ->Arg (50)
    ->Arg (100)
    ->Arg (140)
    ->ArgName ("scale%")
    ->Unit (benchmark::kMillisecond);

// One timer period of a patch that is swinging: the tick steps every rope and the repaint covers
// what they swept.
void swingingFrame (benchmark::State& state)
{
    Window w (1.0, true, true);
    juce::Image image (juce::Image::RGB, w.editor.getWidth(), w.editor.getHeight(), true);
    const auto origin = w.view.getPosition();
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::Thread::sleep (25);
        state.ResumeTiming();
        w.view.timerCallback();
        juce::Graphics g (image);
        const auto area = w.view.getLastRepaint().getBounds();
        g.reduceClipRegion (area + origin);
        w.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (swingingFrame)->Unit (benchmark::kMillisecond)->Iterations (40);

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

// One timer period of a drag over a patch at rest: every rope is stepped and repainted with the
// dragged one.
void dragFrame (benchmark::State& state)
{
    Window w (1.0, true);
    juce::Image image (juce::Image::RGB, w.editor.getWidth(), w.editor.getHeight(), true);
    const auto origin = w.view.getPosition();
    const auto from = w.view.getJackPoints()[(size_t) Jack::lfoa_out].socket;
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &w.view, &w.view, now, from, now, 1, false);
    };
    {
        // The window is on screen before the drag starts.
        juce::Graphics g (image);
        w.editor.paintEntireComponent (g, true);
    }
    w.view.beginCableDrag (Jack::lfoa_out, event (from, juce::ModifierKeys::shiftModifier));
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::Thread::sleep (25);
        state.ResumeTiming();
        const float t = (float) (i++ % 80) / 80.0f;
        w.view.mouseDrag (event (from + juce::Point<float> (600.0f * t, 200.0f * t), {}));
        w.view.timerCallback();
        juce::Graphics g (image);
        g.reduceClipRegion (w.view.getLastRepaint().getBounds() + origin);
        w.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (dragFrame)->Unit (benchmark::kMillisecond)->Iterations (80);

void timerIdle (benchmark::State& state)
{
    Window w (0.72, true);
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

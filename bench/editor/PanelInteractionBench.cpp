// The cost of playing the panel: one mouse event through JUCE's dispatch into the panel view (the
// view in a window on the X display), the parameter write it makes with the host notification, and
// the repaint it asks for, painted in software as the window would paint it. The X server's blit is
// left out: on Linux JUCE paces those to the display, so it would measure the pacing, not the panel.
// Needs a display (run under xvfb-run).
#include "../../tests/support/WindowManagerAtoms.h"
#include "PanelViewNx.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
const bool haveDisplay = vantor::test::createWindowManagerAtoms();

// Takes the view's repaint requests instead of its window, so that the benchmark paints exactly them.
struct RepaintRecorder : juce::CachedComponentImage
{
    juce::RectangleList<int> requested;
    bool wholeView = false;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        wholeView = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        requested.add (area);
        return false;
    }
    void releaseResources() override {}
};

struct ShownPanel
{
    VantorProcessor processor;
    std::unique_ptr<qd::PanelViewNx> view = std::make_unique<qd::PanelViewNx> (processor);
    RepaintRecorder* recorder = new RepaintRecorder();
    juce::Image canvas{ juce::Image::RGB, view->getWidth(), view->getHeight(), true };
    juce::int64 clock = juce::Time::currentTimeMillis();
    juce::int64 pixelsPainted = 0;

    ShownPanel()
    {
        view->setTopLeftPosition (0, 0);
        view->addToDesktop (0);
        view->setVisible (true);
        send ({ 1.0f, 1.0f }, {});
        view->setCachedComponentImage (recorder);
        // The first paint builds the cached background; later ones only blit it.
        recorder->wholeView = true;
        paintRequested();
    }

    ~ShownPanel() { view->setCachedComponentImage (nullptr); }

    void send (juce::Point<float> pos, juce::ModifierKeys mods)
    {
        clock += 10;
        view->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, clock);
    }

    // Paints what the view asked to repaint since the last call; false when it asked for nothing.
    bool paintRequested()
    {
        juce::RectangleList<int> area;
        if (recorder->wholeView)
            area.add (view->getLocalBounds());
        else
            area = recorder->requested;
        recorder->requested.clear();
        recorder->wholeView = false;
        area.clipTo (view->getLocalBounds());
        if (area.isEmpty())
            return false;

        juce::Graphics g (canvas);
        g.reduceClipRegion (area);
        view->paint (g);
        for (auto& r : area)
            pixelsPainted += (juce::int64) r.getWidth() * r.getHeight();
        return true;
    }

    juce::Point<float> centreOf (const char* id) const
    {
        for (auto& c : view->getControls())
            if (c.id == id)
                return c.hit.getCentre();
        return {};
    }
};

// Drags a knob up and down by one pixel per event, 100 px each way, so that every event moves it.
void knobDragEvent (benchmark::State& state)
{
    if (!haveDisplay)
    {
        state.SkipWithError ("needs an X display");
        return;
    }
    ShownPanel panel;
    panel.processor.setParameterById ("master", 0.5f);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    auto pos = panel.centreOf ("master");
    const float top = pos.y - 100.0f, bottom = pos.y + 100.0f;
    float step = -1.0f;
    panel.send (pos, left);
    panel.paintRequested();
    panel.pixelsPainted = 0;

    for (auto _ : state)
    {
        if (pos.y <= top || pos.y >= bottom)
            step = -step;
        pos.y += step;
        panel.send (pos, left);
        if (!panel.paintRequested())
        {
            state.SkipWithError ("a drag event asked for no repaint");
            break;
        }
    }
    panel.send (pos, {});
    state.counters["pixels_per_event"] = (double) panel.pixelsPainted / (double) state.iterations();
}
BENCHMARK (knobDragEvent)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

// For scale: the whole panel painted, which is what each event would cost if it repainted the view.
void wholePanelPaint (benchmark::State& state)
{
    if (!haveDisplay)
    {
        state.SkipWithError ("needs an X display");
        return;
    }
    ShownPanel panel;
    for (auto _ : state)
    {
        panel.recorder->wholeView = true;
        panel.paintRequested();
    }
}
BENCHMARK (wholePanelPaint)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
} // namespace

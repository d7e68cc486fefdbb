#include "../ThreadActivity.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// The real editor in a window on the screen, as the standalone program shows it, left at rest for
// five seconds with the message loop running: the whole process's share of a core and wake-ups
// per second, by thread. No audio runs, so nothing the editor shows changes. Arguments: the page
// shown (0 the panel, 1 the settings page), and where the pointer rests (0 away from the window,
// 1 over the panel).
void idleWindow (benchmark::State& state)
{
    juce::Desktop::setMousePosition ({ 1900, 1180 });
    VantorProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> owner (processor.createEditor());
    auto& editor = dynamic_cast<VantorEditor&> (*owner);
    editor.setTopLeftPosition (40, 40);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    editor.getTopBar().setTab ((int) state.range (0));
    vantor::bench::runMessageLoopFor (300);
    if (state.range (1) != 0)
        juce::Desktop::setMousePosition (editor.getScreenBounds().getCentre());

    // The first paints and whatever settles after them are not rest.
    vantor::bench::runMessageLoopFor (1500);
    vantor::bench::measureIdle (state, 5000);

    editor.removeFromDesktop();
}
BENCHMARK (idleWindow)
    ->ArgNames ({ "page", "pointer" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 0, 1 })
    ->Iterations (1)
    ->Repetitions (3)
    ->Unit (benchmark::kSecond);

// JUCE's own floor for comparison: an empty window of the same size beside an idle processor,
// alone and with a tooltip window like the editor's (argument 1); the pointer away from it.
void idleEmptyWindow (benchmark::State& state)
{
    VantorProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> sizeOf (processor.createEditor());
    juce::Component window;
    window.setOpaque (true);
    window.setBounds (40, 40, sizeOf->getWidth(), sizeOf->getHeight());
    sizeOf.reset();
    juce::Desktop::setMousePosition ({ 1900, 1180 });
    std::unique_ptr<juce::TooltipWindow> tooltips;
    if (state.range (0) != 0)
        tooltips = std::make_unique<juce::TooltipWindow> (&window, 600);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    vantor::bench::runMessageLoopFor (1500);
    vantor::bench::measureIdle (state, 5000);

    tooltips.reset();
    window.removeFromDesktop();
}
BENCHMARK (idleEmptyWindow)
    ->ArgName ("tooltips")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (1)
    ->Repetitions (3)
    ->Unit (benchmark::kSecond);
} // namespace

#include "../ThreadActivity.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// The real editor in a window on the screen, as the standalone program shows it, left at rest for
// five seconds with the message loop running: the whole process's share of a core and wake-ups
// per second, by thread. No audio runs, so nothing the editor shows changes. Argument: the page
// shown (0 the panel, 1 the settings page).
void idleWindow (benchmark::State& state)
{
    VantorProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> owner (processor.createEditor());
    auto& editor = dynamic_cast<VantorEditor&> (*owner);
    editor.setTopLeftPosition (40, 40);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    editor.getTopBar().setTab ((int) state.range (0));

    // The first paints and whatever settles after them are not rest.
    vantor::bench::runMessageLoopFor (1500);
    vantor::bench::measureIdle (state, 5000);

    editor.removeFromDesktop();
}
BENCHMARK (idleWindow)
    ->ArgName ("page")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (1)
    ->Repetitions (3)
    ->Unit (benchmark::kSecond);
} // namespace

#include "../ThreadActivity.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// An instance at rest with no editor, prepared as a host leaves it between blocks: no thread of
// the instrument's own may wake. Threads named "Vantor ..." are ours.
void idleInstanceWithoutEditor (benchmark::State& state)
{
    VantorProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    vantor::bench::runMessageLoopFor (300);
    vantor::bench::measureIdle (state, 3000);
}
BENCHMARK (idleInstanceWithoutEditor)->Iterations (1)->Repetitions (3)->Unit (benchmark::kSecond);
} // namespace

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// The main of every JUCE-level benchmark program: this thread is the message thread, as the
// processor's parameter tree and the editor's components need.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

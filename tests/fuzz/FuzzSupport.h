#pragma once

#include "VantorProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: one prepared processor for the whole run (making one per input
// would leave the fuzzer little time for anything else) and the checks every input must pass.
namespace vantor::fuzz
{
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check (bool condition, const char* what)
{
    if (!condition)
        fail (what);
}

inline VantorProcessor& processor()
{
    // Neither is ever destroyed: JUCE's shutdown at exit, after the fuzzer's last input, would
    // only race the static destructors.
    static VantorProcessor* p = []
    {
        new juce::ScopedJuceInitialiser_GUI();
        auto* made = new VantorProcessor();
        made->setPlayConfigDetails (0, 2, 48000.0, 64);
        made->prepareToPlay (48000.0, 64);
        return made;
    }();
    return *p;
}

// Every parameter holds a finite value inside its range.
inline void checkParameters (VantorProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        check (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "a parameter left its range");
    }
}

// A short block renders with a note held, and every sample is finite. Short, since rendering
// under the sanitizers costs more than all the reading.
inline void checkRenders (VantorProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 63);
    buffer.clear();
    p.processBlock (buffer, midi);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            check (std::isfinite (buffer.getSample (channel, i)), "the output is not finite");
}
} // namespace vantor::fuzz

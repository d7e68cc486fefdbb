#pragma once

#include "VantorProcessor.h"

#include <cmath>

// Reaches the processor's private state, so tests can look at what the audio thread did.
struct VantorProcessorTestAccess
{
    static SynthEngine& engine (VantorProcessor& p) { return p.engine; }
    static float smoothed (const VantorProcessor& p, int i) { return p.smoothedValues[i]; }
    static double beatPosition (const VantorProcessor& p) { return p.beatPosition; }
    static uint8_t midiDroneKey (const VantorProcessor& p, int d) { return p.midiDroneKeys[d]; }
    static int touchEventsWaiting (const VantorProcessor& p) { return p.touchFifo.getNumReady(); }
    static const std::vector<float>& scratchIn (const VantorProcessor& p) { return p.scratchIn; }
    static int learnedCc (const VantorProcessor& p) { return p.learnedCc.load(); }

    // Whether no program the audio thread asked for still waits to load, and none it loaded still
    // has its name and cables to hand over.
    static bool programLoadsDone (VantorProcessor& p)
    {
        const std::lock_guard<std::mutex> lock (p.programLock);
        return p.parkedProgram.load() < 0 && p.listedPatch.load() == nullptr;
    }

    // Holds the patch as a state read or a restore does while it works, until let go.
    class HeldPatch
    {
    public:
        explicit HeldPatch (VantorProcessor& p)
            : scope (std::make_unique<VantorProcessor::PatchScope> (p))
        {
        }
        void letGo() { scope.reset(); }

    private:
        std::unique_ptr<VantorProcessor::PatchScope> scope;
    };
};

namespace vantor::test
{
// The raw value behind a parameter id, written directly, as a broken host or state could leave it.
inline void setRawValue (VantorProcessor& p, const char* id, float value)
{
    p.parameters.getRawParameterValue (id)->store (value);
}

inline bool programLoadsDone (VantorProcessor& p)
{
    return VantorProcessorTestAccess::programLoadsDone (p);
}

inline float plainValue (VantorProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// One block of MIDI a player might send: drone keys, keyboard notes, bend.
inline juce::MidiBuffer playingBlock (int block)
{
    juce::MidiBuffer midi;
    const int note = 48 + block % 24;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 977) % 16384), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, note), 300);
    midi.addEvent (juce::MidiMessage::noteOn (1, 24 + block % 6, (juce::uint8) 90), 310);
    midi.addEvent (juce::MidiMessage::noteOff (1, 24 + (block + 3) % 6), 311);
    return midi;
}

// Whether every sample of the block is a number.
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// A processor prepared at 48 kHz for 512-sample blocks, with helpers to run blocks.
struct ProcessorFixture
{
    explicit ProcessorFixture (double sampleRate = 48000.0, int blockSize = 512)
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void render (int numSamples, juce::MidiBuffer midi = {}, int numChannels = 2)
    {
        buffer.setSize (numChannels, numSamples, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    void note (int noteNumber, int velocity, int samplePosition = 0, int numSamples = 32)
    {
        juce::MidiBuffer midi;
        // Velocity 0 sends a note-on with velocity 0, which counts as a note-off.
        midi.addEvent (juce::MidiMessage::noteOn (1, noteNumber, (juce::uint8) velocity), samplePosition);
        render (numSamples, midi);
    }

    void controller (int number, int value, int numSamples = 32)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
        render (numSamples, midi);
    }

    SynthEngine& engine() { return VantorProcessorTestAccess::engine (processor); }
    TouchKeyboard& keys() { return engine().keyboard; }

    VantorProcessor processor;
    juce::AudioBuffer<float> buffer;
};
} // namespace vantor::test

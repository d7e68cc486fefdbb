#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// The built Vantor.vst3 as a JUCE host sees it: loading, rendering and the instrument's own state
// block inside the host's project state.
namespace hosted
{
// The plug-in built beside the tests, or the one VANTOR_TEST_VST3 names (to compare with another build).
inline juce::String pluginPath()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("VANTOR_TEST_VST3", {});
    return chosen.isNotEmpty() ? chosen : juce::String (VANTOR_VST3_PATH);
}

inline juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginPath());
    if (types.size() != 1)
        return {};
    return *types[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// What JUCE's VST3 client adds beside the instrument's own parameters.
inline bool isWrapperParameter (juce::AudioProcessorParameter& parameter)
{
    const auto name = parameter.getName (100);
    return name == "Bypass" || name == "Program" || name.startsWith ("MIDI CC ");
}

inline juce::MidiBuffer oneMessage (const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    return midi;
}

// Renders numSamples in blocks of blockSize; returns the peak of every channel, or -1 when any
// sample was not finite.
inline float render (juce::AudioPluginInstance& instance, int blockSize, int numSamples,
                     juce::MidiBuffer firstMidi = {})
{
    const int channels =
        juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    float peak = 0.0f;
    for (int done = 0; done < numSamples; done += blockSize)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (done == 0)
            midi = firstMidi;
        instance.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = buffer.getSample (c, i);
                if (!std::isfinite (x))
                    return -1.0f;
                peak = std::max (peak, std::abs (x));
            }
    }
    return peak;
}

// The instrument's own state block inside a JUCE host's VST3 state: the component's chunk begins
// with it; JUCE's client adds its private data behind it.
inline juce::MemoryBlock instrumentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    if (chunk.getSize() < 9 || std::memcmp (chunk.getData(), "VC2!", 4) != 0)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
    return juce::MemoryBlock (chunk.getData(), juce::jmin ((size_t) length + 9, chunk.getSize()));
}

// Hands a state block to the plug-in the way a host restores a project.
inline void restoreInstrumentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*xml, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}
} // namespace hosted

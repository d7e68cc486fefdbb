/*
 * Reads a plugin's saved state into a plain value that can be compared as a whole: the binary
 * overload unpacks the XML and passes it to the XML overload, which copies the attributes.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace vantor::test
{
// A patch as a saved state holds it: name, cables, key sequence, program and every value by id.
struct SavedPatch
{
    juce::String name, cables, keyseq;
    int program = -1;
    std::map<juce::String, double> values;

    bool operator== (const SavedPatch& other) const
    {
        return name == other.name && cables == other.cables && keyseq == other.keyseq &&
               program == other.program && values == other.values;
    }
};

inline SavedPatch readPatch (const juce::XmlElement* xml)
{
    SavedPatch patch;
    // No XML, as when the binary data cannot be decoded, gives an empty patch with program -1.
    if (xml == nullptr)
        return patch;
    patch.name = xml->getStringAttribute ("presetName");
    patch.cables = xml->getStringAttribute ("cables");
    patch.keyseq = xml->getStringAttribute ("keyseq");
    patch.program = xml->getIntAttribute ("program", -1);
    // A repeated id keeps its last value; a child without a value reads as 0.
    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute ("id"))
            patch.values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return patch;
}

inline SavedPatch readPatch (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return readPatch (xml.get());
}
} // namespace vantor::test

#pragma once

#include <juce_core/juce_core.h>

namespace vantor::test
{
// The first file of this name in a folder on PATH, as a shell finds a command; no file when none.
inline juce::File findOnPath (const juce::String& name)
{
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (const auto candidate = juce::File (folder).getChildFile (name); candidate.existsAsFile())
            return candidate;
    return {};
}
} // namespace vantor::test

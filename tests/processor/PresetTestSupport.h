#pragma once

#include "../support/MessagePump.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

namespace vantor::test
{
// Every test starts and ends with an empty user preset folder (HOME is a throw-away folder).
struct UserPresetFolder : ::testing::Test
{
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        const auto folder = VantorProcessor::userPresetFolder();
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
        if (folder.existsAsFile())
            folder.deleteFile();
    }

    static juce::File write (const juce::String& fileName, const juce::String& text)
    {
        const auto file = VantorProcessor::userPresetFolder().getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    static juce::StringArray names (const VantorProcessor& p, bool userOnly = true)
    {
        juce::StringArray result;
        for (const auto& entry : *p.presets())
            if (!userOnly || !entry.isFactory)
                result.add (entry.name);
        return result;
    }
};

inline float plainOf (VantorProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// The value a parameter holds after being set to plain value v.
inline float storedValue (VantorProcessor& p, const char* id, float v)
{
    auto* parameter = p.parameters.getParameter (id);
    const auto& range = parameter->getNormalisableRange();
    return parameter->convertFrom0to1 (parameter->convertTo0to1 (range.snapToLegalValue (v)));
}
} // namespace vantor::test

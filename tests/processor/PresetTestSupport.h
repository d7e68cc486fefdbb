#pragma once

#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's own step of the message loop on Linux; the tests run it to deliver posted calls and timers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vantor::test
{
// Runs the message loop on this (the message) thread until the condition holds or time runs out.
template <typename Condition>
bool pumpMessagesUntil (Condition condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

inline void pumpMessagesFor (int ms)
{
    pumpMessagesUntil ([] { return false; }, ms);
}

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

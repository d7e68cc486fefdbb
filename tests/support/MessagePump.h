#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of the message loop on Linux: delivers X events, posted calls and timers.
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
} // namespace vantor::test

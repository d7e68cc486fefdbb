#pragma once

#include "Patience.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace juce
{
// JUCE's own step of the message loop on Linux: delivers X events, posted calls and timers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vantor::test
{
// Runs the message loop on this (the message) thread until the condition holds or time runs out.
template <typename Condition>
bool pumpMessagesUntil (Condition condition, int timeoutMs = kPatientMs)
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

// Runs the message loop until every call posted to it before this one has run: the loop keeps its
// posted calls in order, so a call posted now runs after them. Whether it got there in time.
inline bool runPostedCalls (int timeoutMs = kPatientMs)
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return pumpMessagesUntil ([reached] { return *reached; }, timeoutMs);
}

// Keeps the loop running for a while. Not a wait for something to have happened: a test that needs
// an effect waits for the effect.
inline void pumpMessagesFor (int ms)
{
    pumpMessagesUntil ([] { return false; }, ms);
}
} // namespace vantor::test

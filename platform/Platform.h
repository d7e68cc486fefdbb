#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <semaphore.h>
#endif

// The few things the instrument asks of the operating system, in one place.
namespace vantor::platform
{
// The current user's application-data folder (empty when the system reports none); not created.
juce::File applicationDataFolder();

// The variable's value, or fallback when it is not set.
juce::String environmentVariable (const char* name, const juce::String& fallback);

// The variable read as atoi reads text, or fallback when it is not set.
int environmentInt (const char* name, int fallback);

// Milliseconds from a steady, high-resolution clock; only differences mean anything.
double highResolutionMillis() noexcept;

// Reads a decimal integer the way atoi does (leading white space, an optional sign, then digits up
// to the first non-digit; 0 without digits), but saturates at the int range instead of overflowing.
int parseLeadingInt (const char* text) noexcept;
int parseLeadingInt (const juce::String& text) noexcept;

// Asks the system to put the folder's entries (a file just renamed into it) on the disk; whether it
// could. Where the system has no such call, true.
bool syncFolder (const juce::File& folder);

// A signal one thread sleeps on until another raises it; a raise made while nobody waits is kept for
// the next wait. On Linux raising is a POSIX semaphore post: an atomic step, and a futex wake only
// while the waiter sleeps, with no lock and no allocation, so the audio thread may raise it.
class Wakeup
{
public:
    Wakeup() noexcept;
    ~Wakeup();

    void raise() noexcept;
    void wait() noexcept;

private:
#if JUCE_LINUX || JUCE_BSD
    sem_t semaphore;
#else
    juce::WaitableEvent event;
#endif

    JUCE_DECLARE_NON_COPYABLE (Wakeup)
};
} // namespace vantor::platform

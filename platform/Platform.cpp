/*
 * Wraps a few system services behind one interface, choosing the implementation by platform at
 * compile time. Environment numbers go through the same saturating parser as other text, and
 * Wakeup pairs a raising thread with a waiting one.
 */
#include "Platform.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantor::platform
{
juce::File applicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::String environmentVariable (const char* name, const juce::String& fallback)
{
    const char* value = std::getenv (name);
    // A variable that is set but empty gives an empty string, not the fallback.
    return value != nullptr ? juce::String::fromUTF8 (value) : fallback;
}

int environmentInt (const char* name, int fallback)
{
    const char* value = std::getenv (name);
    // Text without leading digits gives 0 here; the fallback is only for an unset variable.
    return value != nullptr ? parseLeadingInt (value) : fallback;
}

double highResolutionMillis() noexcept
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

int parseLeadingInt (const char* text) noexcept
{
    if (text == nullptr)
        return 0;

    auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (isSpace (*text))
        ++text;

    bool negative = false;
    // Takes one sign at most, so "+-5" stops at the second sign and gives 0.
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';

    // Capped one past INT_MAX, so INT_MIN still fits and long digit runs cannot overflow.
    long long magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > (long long) INT_MAX + 1)
            magnitude = (long long) INT_MAX + 1;
    }

    if (negative)
        return (int) -magnitude;
    return magnitude > INT_MAX ? INT_MAX : (int) magnitude;
}

int parseLeadingInt (const juce::String& text) noexcept
{
    return parseLeadingInt (text.toRawUTF8());
}

#if JUCE_LINUX || JUCE_BSD
Wakeup::Wakeup() noexcept
{
    // Shared between this process's threads only, with a count of 0 so that the first wait sleeps
    // until a raise.
    sem_init (&semaphore, 0, 0);
}

Wakeup::~Wakeup()
{
    sem_destroy (&semaphore);
}

void Wakeup::raise() noexcept
{
    sem_post (&semaphore);
}

void Wakeup::wait() noexcept
{
    // A signal handler can interrupt the wait without any raise, so that case sleeps again.
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}
#else
Wakeup::Wakeup() noexcept = default;
Wakeup::~Wakeup() = default;

void Wakeup::raise() noexcept
{
    event.signal();
}

void Wakeup::wait() noexcept
{
    event.wait();
}
#endif

bool syncFolder (const juce::File& folder)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // O_DIRECTORY makes the open fail if the path is not a folder.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
#else
    juce::ignoreUnused (folder);
    return true;
#endif
}
} // namespace vantor::platform

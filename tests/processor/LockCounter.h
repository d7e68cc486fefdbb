#pragma once

#include <cstddef>

namespace vantor::test
{
// Counts pthread mutex locks (JUCE's CriticalSection, std::mutex) taken by the current thread while
// a scope is armed. The counting wrapper replaces pthread_mutex_lock for the whole test program.
class LockScope
{
public:
    LockScope();
    ~LockScope();
    LockScope (const LockScope&) = delete;
    LockScope& operator= (const LockScope&) = delete;

    std::size_t count() const;

private:
    std::size_t startCount = 0;
    bool wasArmed = false;
};
} // namespace vantor::test

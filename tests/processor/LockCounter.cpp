/*
 * Defines pthread_mutex_lock and pthread_mutex_trylock, so calls that bind here raise a per-thread
 * tally while a scope is armed and then go on to the next definition that dlsym finds.
 */
#include "LockCounter.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local bool armed = false;
thread_local std::size_t locks = 0;

using LockFunction = int (*) (pthread_mutex_t*);
std::atomic<LockFunction> realLock{ nullptr };
std::atomic<LockFunction> realTryLock{ nullptr };

// Threads that race on an empty slot look up the same name, so storing twice does no harm.
LockFunction resolve (std::atomic<LockFunction>& slot, const char* name)
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++locks;
    return resolve (realLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (armed)
        ++locks;
    return resolve (realTryLock, "pthread_mutex_trylock") (mutex);
}

namespace vantor::test
{
LockScope::LockScope()
    : startCount (locks)
    , wasArmed (armed)
{
    armed = true;
}

LockScope::~LockScope()
{
    // Restoring the earlier flag, not clearing it, keeps an outer scope counting after a nested
    // one ends.
    armed = wasArmed;
}

std::size_t LockScope::count() const
{
    return locks - startCount;
}
} // namespace vantor::test

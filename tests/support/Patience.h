#pragma once

#include <chrono>
#include <thread>

namespace vantor::test
{
// How long a test waits for something it expects before calling it missing. Only a fault spends
// it: a wait ends as soon as its condition holds, so it can be generous for a machine whose every
// core is busy.
constexpr int kPatientMs = 30000;

// Polls the condition from this thread, every pollMs, until it holds or the patience runs out;
// whether it held.
template <typename Condition>
bool waitUntil (Condition condition, int timeoutMs = kPatientMs, int pollMs = 1)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
    return true;
}
} // namespace vantor::test

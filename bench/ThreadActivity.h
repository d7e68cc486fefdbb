#pragma once

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace juce
{
// JUCE's own step of the message loop on Linux; without returnIfNoPendingMessages it sleeps until a
// message, an X event or a timer arrives, as a program's message thread does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// What each thread of this process does over a stretch of time, read from /proc: its wake-ups (the
// voluntary context switches, one for every sleep that something ended) and its CPU time.
namespace vantor::bench
{
struct ThreadSample
{
    std::string name;
    long long wakeups = 0;
    long long cpuNanoseconds = 0;
};

inline std::map<int, ThreadSample> sampleThreads()
{
    std::map<int, ThreadSample> threads;
    const auto pid = (int) getpid();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        const int tid = folder.getFileName().getIntValue();
        ThreadSample sample;
        sample.name = tid == pid ? std::string ("message thread")
                                 : folder.getChildFile ("comm").loadFileAsString().trim().toStdString();

        std::ifstream status (folder.getChildFile ("status").getFullPathName().toStdString());
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                sample.wakeups = std::stoll (line.substr (line.find (':') + 1));

        std::ifstream schedstat (folder.getChildFile ("schedstat").getFullPathName().toStdString());
        schedstat >> sample.cpuNanoseconds;
        threads[tid] = sample;
    }
    return threads;
}

struct Activity
{
    double wakeupsPerSecond = 0.0;
    double corePercent = 0.0;
};

// The activity between two samples by thread name (threads of one name add up), and the whole
// process's under "process". Threads that ended in between are missing.
inline std::map<std::string, Activity> activityBetween (const std::map<int, ThreadSample>& before,
                                                        const std::map<int, ThreadSample>& after,
                                                        double seconds)
{
    std::map<std::string, Activity> rows;
    for (const auto& [tid, last] : after)
    {
        const auto first = before.find (tid);
        const auto start = first != before.end() ? first->second : ThreadSample{ last.name, 0, 0 };
        for (auto* row : { &rows[last.name], &rows["process"] })
        {
            row->wakeupsPerSecond += (double) (last.wakeups - start.wakeups) / seconds;
            row->corePercent += (double) (last.cpuNanoseconds - start.cpuNanoseconds) * 1.0e-7 / seconds;
        }
    }
    return rows;
}

// Runs the message loop on this (the message) thread for the given time. An alarm thread of its
// own posts the end; it wakes once.
inline void runMessageLoopFor (int milliseconds)
{
    std::atomic<bool> done{ false };
    std::thread alarm (
        [&]
        {
            juce::Thread::setCurrentThreadName ("bench alarm");
            std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
            juce::MessageManager::callAsync ([&] { done.store (true); });
        });
    while (!done.load())
        juce::dispatchNextMessageOnSystemQueue (false);
    alarm.join();
}

// Measures the process with the message loop running for the given time, and reports wake-ups per
// second and the share of a core in percent, for each thread and for the whole process.
inline void measureIdle (benchmark::State& state, int milliseconds)
{
    std::map<std::string, Activity> rows;
    for (auto _ : state)
    {
        const auto before = sampleThreads();
        const auto start = std::chrono::steady_clock::now();
        runMessageLoopFor (milliseconds);
        const double seconds =
            std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        rows = activityBetween (before, sampleThreads(), seconds);
    }
    for (const auto& [name, row] : rows)
    {
        auto key = juce::String (name).replaceCharacter (' ', '_').toStdString();
        state.counters[key + ":wakeups/s"] = row.wakeupsPerSecond;
        state.counters[key + ":core%"] = row.corePercent;
    }
}
} // namespace vantor::bench

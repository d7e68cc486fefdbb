#include "../support/Patience.h"
#include "AllocCounter.h"
#include "LockCounter.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using vantor::test::AllocationScope;
using vantor::test::LockScope;
using vantor::test::ProcessorFixture;

namespace
{
using vantor::test::playingBlock;

juce::MidiBuffer controllerBlock (int block)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (block * 8 + i) % 128), i * 60);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, (block + i * 16) % 128), i * 60 + 1);
    }
    return midi;
}
} // namespace

TEST (RealTime, SteadyStateAllocatesNothingAndTakesNoLock)
{
    ProcessorFixture f;
    for (int d : { 1, 2, 4, 5 })
        f.processor.editorInput.droneKeys[d].store (1);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 8; ++block)
    {
        auto midi = playingBlock (block);
        f.processor.processBlock (buffer, midi);
    }

    std::vector<juce::MidiBuffer> blocks;
    for (int block = 0; block < 64; ++block)
        blocks.push_back (playingBlock (block));

    AllocationScope allocations;
    LockScope locks;
    for (int block = 0; block < 64; ++block)
    {
        if (block % 8 == 0)
        {
            f.processor.pushTouch (block % 12, 0.7f);
            f.processor.pushTouch (block % 12, -1.0f);
        }
        f.processor.processBlock (buffer, blocks[(size_t) block]);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (locks.count(), 0u);
}

TEST (RealTime, LearnedControllersAllocateNothing)
{
    ProcessorFixture f;
    auto& p = f.processor;
    p.midiLearn.ccMap[7].store (p.paramIds.indexOf ("master"));
    p.midiLearn.ccMap[74].store (p.paramIds.indexOf ("kb_scale"));

    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 4; ++block)
    {
        auto midi = controllerBlock (block);
        p.processBlock (buffer, midi);
    }

    std::vector<juce::MidiBuffer> blocks;
    for (int block = 0; block < 32; ++block)
        blocks.push_back (controllerBlock (block));

    // What JUCE's own notification costs for one parameter change on this thread.
    std::size_t locksPerNotification = 0;
    {
        auto* master = p.parameters.getParameter ("master");
        LockScope baseline;
        master->setValueNotifyingHost (0.25f);
        locksPerNotification = baseline.count();
    }

    AllocationScope allocations;
    LockScope locks;
    for (auto& midi : blocks)
        p.processBlock (buffer, midi);
    const auto locksTaken = locks.count();

    EXPECT_EQ (allocations.count(), 0u);
    // Every lock taken is one of JUCE's listener locks inside setValueNotifyingHost; the processor
    // adds none of its own.
    EXPECT_EQ (locksTaken, 32u * 16u * locksPerNotification);
    std::cout << "JUCE takes " << locksPerNotification << " locks per parameter notification" << std::endl;
}

namespace
{
// The threads of this process with the given name, each with its voluntary context switches: one
// for every time the thread went to sleep.
std::map<int, long long> sleepsOfThreadsNamed (const juce::String& name)
{
    std::map<int, long long> threads;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (folder.getChildFile ("comm").loadFileAsString().trim() != name)
            continue;
        juce::StringArray lines;
        folder.getChildFile ("status").readLines (lines);
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                threads[folder.getFileName().getIntValue()] =
                    line.fromFirstOccurrenceOf (":", false, false).getLargeIntValue();
    }
    return threads;
}

// Whether the thread is asleep (blocked in a wait) rather than running or ready to run.
bool isAsleep (int tid)
{
    const auto stat = juce::File ("/proc/self/task/" + juce::String (tid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('S');
}

// The locks JUCE itself takes on this thread to say whether it is the message thread.
std::size_t locksToAskForTheMessageThreadHere()
{
    LockScope baseline;
    juce::ignoreUnused (juce::MessageManager::getInstance()->isThisTheMessageThread());
    return baseline.count();
}

// The locks JUCE itself takes on this thread to tell the listeners of a change of every value, as
// host automation changes them; the values are put back afterwards.
std::size_t locksToNotifyEveryValueHere (juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    std::size_t locks = 0;
    {
        LockScope baseline;
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
        locks = baseline.count();
    }
    for (size_t i = 0; i < values.size(); ++i)
        p.getParameters()[(int) i]->setValueNotifyingHost (values[i]);
    return locks;
}
} // namespace

// The program loader sleeps until the audio thread hands it a program change, which wakes it
// without a lock or an allocation of the processor's own; it loads the program and sleeps again.
TEST (RealTime, TheProgramLoaderSleepsUntilTheAudioThreadWakesIt)
{
    const auto before = sleepsOfThreadsNamed ("Vantor programs");
    ProcessorFixture f;
    auto& p = f.processor;
    int loader = -1;
    ASSERT_TRUE (vantor::test::waitUntil (
        [&]
        {
            for (const auto& [tid, sleeps] : sleepsOfThreadsNamed ("Vantor programs"))
                if (before.count (tid) == 0)
                    loader = tid;
            return loader > 0;
        }));
    const auto sleepsOfLoader = [loader] { return sleepsOfThreadsNamed ("Vantor programs")[loader]; };

    // At rest it does not wake at all: once it has gone to sleep, it stays asleep.
    ASSERT_TRUE (vantor::test::waitUntil ([&] { return isAsleep (loader); }));
    const auto atRest = sleepsOfLoader();
    juce::Thread::sleep (400);
    EXPECT_EQ (sleepsOfLoader(), atRest);

    const int program = 7;
    const auto name = (*p.presets())[(size_t) program].name;
    std::size_t locks = 0, locksToAskForTheMessageThread = 0, locksToNotifyEveryValue = 0, allocations = 0;
    std::thread audio (
        [&]
        {
            // A thread that renders and is not the message thread is the audio thread.
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            locksToAskForTheMessageThread = locksToAskForTheMessageThreadHere();
            locksToNotifyEveryValue = locksToNotifyEveryValueHere (p);
            AllocationScope allocationScope;
            LockScope lockScope;
            p.setCurrentProgram (program);
            locks = lockScope.count();
            allocations = allocationScope.count();
        });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_LE (locks, locksToAskForTheMessageThread + locksToNotifyEveryValue) << "no lock of our own";

    EXPECT_TRUE (vantor::test::waitUntil ([&] { return p.getPresetName() == name; }));
    EXPECT_EQ (p.getCurrentProgram(), program);

    // It has woken to take over the name and cables, goes back to sleep and stays there.
    ASSERT_TRUE (
        vantor::test::waitUntil ([&] { return isAsleep (loader) && vantor::test::programLoadsDone (p); }));
    EXPECT_GT (sleepsOfLoader(), atRest);
    const auto loaded = sleepsOfLoader();
    juce::Thread::sleep (400);
    EXPECT_EQ (sleepsOfLoader(), loaded);
}

namespace
{
// A host that renders from two threads in turn, as some hosts spread their blocks: each step runs on
// the thread it names, one at a time, in order.
class TwoAudioThreads
{
public:
    void run (int thread, std::function<void()> step)
    {
        std::unique_lock<std::mutex> lock (jobLock);
        job = std::move (step);
        jobFor = thread;
        wake.notify_all();
        wake.wait (lock, [this] { return job == nullptr; });
    }

    ~TwoAudioThreads()
    {
        {
            const std::lock_guard<std::mutex> lock (jobLock);
            stop = true;
        }
        wake.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

private:
    void serve (int self)
    {
        std::unique_lock<std::mutex> lock (jobLock);
        for (;;)
        {
            wake.wait (lock, [&] { return stop || (job != nullptr && jobFor == self); });
            if (stop)
                return;
            job();
            job = nullptr;
            wake.notify_all();
        }
    }

    std::mutex jobLock;
    std::condition_variable wake;
    std::function<void()> job;
    int jobFor = -1;
    bool stop = false;
    std::thread threads[2] = { std::thread ([this] { serve (0); }), std::thread ([this] { serve (1); }) };
};
} // namespace

// Blocks come from two threads in turn; a program change made on either, also on the one that did not
// render the block before, loads there without allocating or taking a lock of ours.
TEST (RealTime, AProgramChangeOnEitherOfTwoAudioThreadsAllocatesNothingAndTakesNoLockOfOurs)
{
    ProcessorFixture f;
    auto& p = f.processor;
    TwoAudioThreads host;
    juce::AudioBuffer<float> buffer (2, 512);
    const auto block = [&]
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    };

    // What JUCE itself takes to say whether a thread is its message thread, and to tell its listeners
    // of a change of every value, on these threads.
    std::size_t juceLocks = 0;
    host.run (0,
              [&]
              {
                  block();
                  juceLocks = locksToAskForTheMessageThreadHere() + locksToNotifyEveryValueHere (p);
              });
    host.run (1, block);

    struct Case
    {
        int renders; // the thread that renders the block before the change
        int changes; // the thread that changes the program
        int program;
    };
    const Case cases[] = { { 0, 0, 7 }, { 1, 1, 12 }, { 0, 1, 20 }, { 1, 0, 3 }, { 1, 0, 24 }, { 0, 1, 17 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rendered on " + juce::String (c.renders) + ", changed on " + juce::String (c.changes));
        host.run (c.renders, block);
        std::size_t allocations = 0, locks = 0;
        host.run (c.changes,
                  [&]
                  {
                      AllocationScope allocationScope;
                      LockScope lockScope;
                      p.setCurrentProgram (c.program);
                      allocations = allocationScope.count();
                      locks = lockScope.count();
                  });
        EXPECT_EQ (allocations, 0u);
        EXPECT_LE (locks, juceLocks) << "no lock of our own";
        EXPECT_EQ (p.getCurrentProgram(), c.program);
        host.run (c.renders, block);
        EXPECT_TRUE (vantor::test::waitUntil ([&] { return vantor::test::programLoadsDone (p); }));
        EXPECT_EQ (p.getPresetName(), (*p.presets())[(size_t) c.program].name);
    }
}

// A thread that has never rendered is no audio thread, even where it follows one that did and has
// ended (the system may give it that thread's id): its program change is a host's, made whole before
// it returns, name and cables included.
TEST (RealTime, AThreadThatNeverRenderedLoadsAsAHostThread)
{
    ProcessorFixture f;
    auto& p = f.processor;
    const auto list = p.presets();

    for (const int program : { 17, 24, 5, 17 })
    {
        std::thread ([&] { f.render (64); }).join();
        std::size_t cables = 999;
        juce::String name;
        std::thread (
            [&]
            {
                p.setCurrentProgram (program);
                name = p.getPresetName();
                const juce::SpinLock::ScopedLockType lock (p.patchBay.lock);
                cables = p.patchBay.cables.size();
            })
            .join();
        EXPECT_EQ (name, (*list)[(size_t) program].name);
        EXPECT_EQ (cables, parsePreset ((*list)[(size_t) program].json).cables.size());
        EXPECT_TRUE (vantor::test::programLoadsDone (p));
    }
}

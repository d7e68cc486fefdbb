#include "../support/Patience.h"
#include "AllocCounter.h"
#include "LockCounter.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using vantor::test::AllocationScope;
using vantor::test::LockScope;
using vantor::test::ProcessorFixture;

namespace
{
// One block of MIDI a player might send: drone keys, keyboard notes, bend.
juce::MidiBuffer playingBlock (int block)
{
    juce::MidiBuffer midi;
    const int note = 48 + block % 24;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 977) % 16384), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, note), 300);
    midi.addEvent (juce::MidiMessage::noteOn (1, 24 + block % 6, (juce::uint8) 90), 310);
    midi.addEvent (juce::MidiMessage::noteOff (1, 24 + (block + 3) % 6), 311);
    return midi;
}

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
            {
                // JUCE guards the message thread's id with a lock of its own.
                LockScope baseline;
                juce::MessageManager::getInstance()->isThisTheMessageThread();
                locksToAskForTheMessageThread = baseline.count();
            }
            {
                // And what it takes to tell its listeners of a change of every value, as host
                // automation does; the values are put back afterwards.
                std::vector<float> values;
                for (auto* parameter : p.getParameters())
                    values.push_back (parameter->getValue());
                {
                    LockScope baseline;
                    for (auto* parameter : p.getParameters())
                        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
                    locksToNotifyEveryValue = baseline.count();
                }
                for (size_t i = 0; i < values.size(); ++i)
                    p.getParameters()[(int) i]->setValueNotifyingHost (values[i]);
            }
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
    EXPECT_GT (sleepsOfLoader(), atRest);

    // Loaded, it goes back to sleep and stays there.
    ASSERT_TRUE (
        vantor::test::waitUntil ([&] { return isAsleep (loader) && vantor::test::programLoadsDone (p); }));
    const auto loaded = sleepsOfLoader();
    juce::Thread::sleep (400);
    EXPECT_EQ (sleepsOfLoader(), loaded);
}

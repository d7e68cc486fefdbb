#include "AllocCounter.h"
#include "LockCounter.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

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

#include "AllocCounter.h"
#include "Jacks.h"
#include "LockCounter.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using Access = VantorProcessorTestAccess;

struct PresetStress : vantor::test::UserPresetFolder
{
};

namespace
{
std::vector<Cable> someCables (int seed)
{
    juce::Random random (seed);
    std::vector<Cable> result;
    const int count = random.nextInt (6);
    for (int i = 0; i < count; ++i)
    {
        int src = 0, dst = 0;
        do
            src = random.nextInt (kNumJacks);
        while (kJacks[src].isOutput == 0);
        do
            dst = random.nextInt (kNumJacks);
        while (kJacks[dst].isOutput != 0);
        result.push_back ({ src, dst, "white" });
    }
    return result;
}

int programIn (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml != nullptr ? xml->getIntAttribute ("program", -1) : -1;
}
} // namespace

// The audio thread renders without pause while the message thread churns cables, touches, presets
// and random patches and a host thread saves and restores the state and changes programs. The output
// stays finite, nothing waits, and afterwards the last of everything is what the instrument holds.
TEST_F (PresetStress, AudioKeepsRunningWhileEverythingChanges)
{
    vantor::test::ProcessorFixture f (48000.0, 256);
    auto& p = f.processor;
    std::atomic<int> presetNotes{ 0 }, cableNotes{ 0 };
    p.onPresetChanged = [&] { ++presetNotes; };
    p.onCablesChanged = [&] { ++cableNotes; };

    p.loadPreset (17);
    p.midiLearn.ccMap[7].store (p.paramIds.indexOf ("master"));
    juce::MemoryBlock savedState;
    p.getStateInformation (savedState);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 }, badBlocks{ 0 }, hostRounds{ 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            for (int block = 0; !stop; ++block)
            {
                juce::MidiBuffer midi;
                if (block % 4 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 90), 10);
                if (block % 4 == 2)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                p.editorInput.droneKeys[1 + block % 6].store ((uint8_t) (block / 6 % 2));
                buffer.clear();
                p.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (!std::isfinite (buffer.getSample (c, i)) ||
                            std::abs (buffer.getSample (c, i)) > 1.05f)
                        {
                            ++badBlocks;
                            c = 2;
                            break;
                        }
                ++blocks;
            }
        });

    std::thread host (
        [&]
        {
            for (int round = 0; !stop; ++round)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                const auto& restored = round % 3 == 0 ? savedState : state;
                p.setStateInformation (restored.getData(), (int) restored.getSize());
                // Sending the program the state names again rightly changes nothing: use another.
                const int program = round % 29 == programIn (restored) ? (round + 1) % 29 : round % 29;
                p.setCurrentProgram (program);
                juce::ignoreUnused (p.getProgramName (round % 40), p.getNumPrograms());
                ++hostRounds;
            }
        });

    // What the message thread itself does, to count the notifications that must arrive.
    int touches = 0, ownPresetNotes = 1, ownCableNotes = 1; // loading Berlin Five above
    for (int round = 0; round < 400; ++round)
    {
        p.setCables (someCables (round));
        ++ownCableNotes;
        if (Access::touchEventsWaiting (p) < 60)
        {
            p.pushTouch (round % 12, 0.8f);
            p.pushTouch (round % 12, -1.0f);
            touches += 2;
        }
        switch (round % 5)
        {
            case 0: p.loadPreset (round % 29); break;
            case 1: p.randomPatch(); break;
            case 2: p.applyPreset (parsePreset (presetToJson (p.capturePreset ("Copy", "User")))); break;
            case 3: juce::ignoreUnused (p.presets()->size()); break;
            case 4:
                if (round % 100 == 4)
                {
                    EXPECT_TRUE (p.saveUserPreset ("Stress " + juce::String (round)));
                    ++ownPresetNotes;
                }
                break;
        }
        if (round % 5 <= 2)
            ++ownPresetNotes, ++ownCableNotes;
        vantor::test::pumpMessagesFor (1);
    }
    // However little time a busy machine gave the other two threads, each has done its share.
    EXPECT_TRUE (vantor::test::pumpMessagesUntil ([&] { return blocks > 50 && hostRounds > 10; }));
    stop = true;
    audio.join();
    host.join();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (hostRounds.load(), 10);
    EXPECT_GT (touches, 100);
    // Each host round restored a state and changed the program: two of each notification, posted.
    const int expectedPresetNotes = ownPresetNotes + 2 * hostRounds;
    const int expectedCableNotes = ownCableNotes + 2 * hostRounds;
    vantor::test::pumpMessagesUntil (
        [&] { return presetNotes >= expectedPresetNotes && cableNotes >= expectedCableNotes; });
    // Every note was posted before the threads ended; all of them have run now.
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_EQ (presetNotes.load(), expectedPresetNotes);
    EXPECT_EQ (cableNotes.load(), expectedCableNotes);
    EXPECT_EQ (p.presets()->size(), 29u + 4u);

    // The last of everything is what the instrument holds.
    const auto lastCables = someCables (12345);
    p.setStateInformation (savedState.getData(), (int) savedState.getSize());
    p.setCables (std::vector<Cable> (lastCables));
    f.render (256);
    EXPECT_EQ (Access::touchEventsWaiting (p), 0) << "every touch reached the audio thread";
    for (const auto& held : p.meters.plateHeld)
        EXPECT_EQ (held.load(), 0) << "every release reached the audio thread";
    for (int j = 0; j < kNumJacks; ++j)
    {
        int expected = 255;
        for (const auto& cable : lastCables)
            if (cable.dst == j)
                expected = cable.src;
        EXPECT_EQ (p.patchBay.jackSources[j].load(), expected) << kJacks[j].id;
    }
    EXPECT_EQ (p.getPresetName(), "Berlin Five");
    EXPECT_EQ (p.midiLearn.ccMap[7].load(), p.paramIds.indexOf ("master"));
    juce::MemoryBlock finalState;
    p.getStateInformation (finalState);
    p.setStateInformation (finalState.getData(), (int) finalState.getSize());
    juce::MemoryBlock again;
    p.getStateInformation (again);
    EXPECT_EQ (again, finalState);
}

// The block after a preset, a random patch or a restored state takes the new controls, cables and
// keyboard sequence without allocating or taking a lock.
TEST_F (PresetStress, TheAudioThreadTakesANewPatchWithoutWaiting)
{
    vantor::test::ProcessorFixture f (48000.0, 256);
    auto& p = f.processor;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    p.loadPreset (24);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    for (int block = 0; block < 4; ++block)
        p.processBlock (buffer, midi);

    for (int round = 0; round < 6; ++round)
    {
        switch (round % 3)
        {
            case 0: p.loadPreset (17 + round); break;
            case 1: p.randomPatch(); break;
            case 2: p.setStateInformation (state.getData(), (int) state.getSize()); break;
        }
        ASSERT_GE (p.editorInput.keySeqPending.load(), 0);

        vantor::test::AllocationScope allocations;
        vantor::test::LockScope locks;
        p.processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 0u) << round;
        EXPECT_EQ (locks.count(), 0u) << round;
        EXPECT_EQ (p.editorInput.keySeqPending.load(), -1);
    }
}

/*
 * Drives one shared processor from three threads until the time is up, then checks it in peace.
 * The audio and host threads loop on the stop flag and report through atomic counters, while the
 * test's own thread acts as the message thread and pumps its queue between actions. Once both
 * threads are joined, queued calls are run, the counters are judged, and one last program change
 * must be complete in the saved state.
 */
#include "../../support/MessagePump.h"
#include "../ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// Everything that changes or reads the patch, at once, for a long while: the audio thread renders and
// changes programs between its blocks, a host thread changes programs, restores, saves states and
// rescans the presets (each rescan adopts a new list), and the message thread loads, applies and
// patches while editors open and close. Built on its own (label "stress") so that the sanitizer
// builds run it; VANTOR_STRESS_SECONDS sets how long (60 by default).
namespace
{
// Text that is not a number reads as 0 and is raised to 1, so the loop on the message thread gets
// time to run.
int stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("VANTOR_STRESS_SECONDS", "60");
    return juce::jmax (1, text.getIntValue());
}

// Gives 0 to 4 cables that depend on the round alone, so a round repeats the same patch. Round 3
// yields 21 to 34, 24 to 39 and 27 to 44, each taken modulo kNumJacks to stay a valid index.
std::vector<Cable> someCables (int round)
{
    std::vector<Cable> cables;
    for (int i = 0; i < round % 5; ++i)
    {
        Cable cable;
        cable.src = (round * 7 + i * 3) % kNumJacks;
        cable.dst = (round * 11 + i * 5 + 1) % kNumJacks;
        cables.push_back (cable);
    }
    return cables;
}

juce::String nameIn (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml != nullptr ? xml->getStringAttribute ("presetName") : juce::String ("(unreadable)");
}
} // namespace

TEST (ProgramStress, EverythingAtOnceForAWhile)
{
    vantor::test::ProcessorFixture f (48000.0, 128);
    auto& p = f.processor;
    const int programs = p.getNumPrograms();
    // The test uses fixed programs up to 19 (5, 12 and 19 for the states, 12 at the end), so the
    // list must reach that far.
    ASSERT_GE (programs, 29);

    // A few user presets, so that rescans list more than the factory.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (p.saveUserPreset ("Stress " + juce::String (i)));

    // Filled before the threads start and afterwards read by the host thread alone, so these need
    // no lock.
    std::vector<juce::MemoryBlock> states (3);
    for (size_t i = 0; i < states.size(); ++i)
    {
        p.loadPreset ((int) (5 + 7 * i));
        p.setCables (someCables ((int) i + 1));
        p.getStateInformation (states[i]);
    }

    // Written on one thread and read on another, hence atomic. The Google Test checks on them wait
    // until both threads have been joined.
    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 }, badBlocks{ 0 }, hostRounds{ 0 }, unreadable{ 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            // Each thread owns a generator with its own fixed seed: juce::Random is not meant to
            // be shared, and the choices repeat even though the interleaving does not.
            juce::Random random (1);
            for (int block = 0; !stop; ++block)
            {
                juce::MidiBuffer midi;
                // A note starts at blocks 0, 16, 32 and is released 8 blocks later, so program
                // changes fall on sounding voices as well as on released ones.
                if (block % 16 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block % 24, (juce::uint8) 90), 0);
                if (block % 16 == 8)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                if (!vantor::test::allFinite (buffer))
                    ++badBlocks;
                if (block % 5 == 0)
                    p.setCurrentProgram (random.nextInt (programs));
                ++blocks;
                if (block % 64 == 0)
                    std::this_thread::yield();
            }
        });

    std::thread host (
        [&]
        {
            juce::Random random (2);
            for (int round = 0; !stop; ++round)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                // A state saved in the middle of another thread's change must still parse.
                if (nameIn (state) == "(unreadable)")
                    ++unreadable;
                switch (round % 6)
                {
                    case 0:
                    {
                        const auto& restored = states[(size_t) random.nextInt ((int) states.size())];
                        p.setStateInformation (restored.getData(), (int) restored.getSize());
                        break;
                    }
                    // Restores the state taken at the top of this round, which may be out of date
                    // by now because the other threads kept going.
                    case 1: p.setStateInformation (state.getData(), (int) state.getSize()); break;
                    case 2: p.rescanUserPresets(); break;
                    default: p.setCurrentProgram (random.nextInt (programs)); break;
                }
                // The results don't matter; the calls are here to read the names and the list
                // while other threads replace them.
                juce::ignoreUnused (p.getProgramName (round % 40), p.getNumPrograms(), p.getPresetName(),
                                    p.getCurrentProgram());
                ++hostRounds;
            }
        });

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Random random (3);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * stressSeconds();
    for (int round = 0; juce::Time::getMillisecondCounterHiRes() < end; ++round)
    {
        switch (round % 7)
        {
            case 0: p.loadPreset (random.nextInt (programs)); break;
            case 1: p.setCables (someCables (round)); break;
            case 2: p.applyPreset (p.capturePreset ("Copy", "User")); break;
            case 3: p.randomPatch(); break;
            case 4:
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                break;
            }
            case 5: p.setCurrentProgram (random.nextInt (programs)); break;
            case 6:
                // Acts in rounds 6, 41, 76 and so on, opening the editor one time and closing it
                // the next, so it stays open across many patch changes.
                if (round % 35 == 6)
                    editor.reset (editor == nullptr ? p.createEditor() : nullptr);
                break;
        }
        // Lets calls posted by the other threads run here. Every tenth round pumps for 5 ms, the
        // others pass 0.
        vantor::test::pumpMessagesFor (round % 10 == 0 ? 5 : 0);
    }
    // Must come before the joins, since both threads loop until they see it.
    stop = true;
    audio.join();
    host.join();
    editor.reset();
    ASSERT_TRUE (vantor::test::runPostedCalls());

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_EQ (unreadable.load(), 0);
    // Guards the zero counts above, which would mean nothing if a thread had hardly run.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (hostRounds.load(), 100);

    // Afterwards the last word holds, whole.
    p.setCurrentProgram (12);
    f.render (128);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_EQ (nameIn (state), (*p.presets())[12].name);
    EXPECT_TRUE (vantor::test::programLoadsDone (p));
    std::cout << blocks.load() << " blocks, " << hostRounds.load() << " host rounds" << std::endl;
}

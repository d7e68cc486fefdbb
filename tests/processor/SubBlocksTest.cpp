/*
 * Runs forEachSubBlock over a MIDI buffer with a maximum length of 32 samples and records both
 * callbacks in one list of strings. One shared trace is what makes the order testable: an event
 * must be handed over after the samples before it and ahead of the samples from its own position
 * on. The tables compare whole traces, so a missing, empty or doubled sub-block fails as well.
 */
#include "SubBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// "e40" for an event at sample 40, "[0,32)" for a sub-block, in the order they happened.
std::vector<std::string> walk (int numSamples, std::vector<int> eventPositions)
{
    juce::MidiBuffer midi;
    for (int pos : eventPositions)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), pos);

    std::vector<std::string> trace;
    forEachSubBlock (
        midi, numSamples, 32,
        [&] (const juce::MidiMessageMetadata& event)
        { trace.push_back ("e" + std::to_string (event.samplePosition)); },
        [&] (int from, int to)
        { trace.push_back ("[" + std::to_string (from) + "," + std::to_string (to) + ")"); });
    return trace;
}

struct Case
{
    const char* name;
    int numSamples;
    std::vector<int> events;
    std::vector<std::string> expected;
};
} // namespace

TEST (SubBlocks, SplitAtEventsAndEvery32Samples)
{
    // An event restarts the 32-sample count: after the note at 40 the next cut is 40 + 32 = 72,
    // not 64. Events outside the block are kept: -5 comes first, while 32 and 500 follow the last
    // sub-block of a 32-sample block.
    const Case cases[] = {
        { "note at 40", 100, { 40 }, { "[0,32)", "[32,40)", "e40", "[40,72)", "[72,100)" } },
        { "two notes at 40", 100, { 40, 40 }, { "[0,32)", "[32,40)", "e40", "e40", "[40,72)", "[72,100)" } },
        { "note at 0", 40, { 0 }, { "e0", "[0,32)", "[32,40)" } },
        { "short block", 20, {}, { "[0,20)" } },
        { "no events", 96, {}, { "[0,32)", "[32,64)", "[64,96)" } },
        { "one sample", 1, { 0 }, { "e0", "[0,1)" } },
        { "adjacent events", 8, { 3, 4 }, { "[0,3)", "e3", "[3,4)", "e4", "[4,8)" } },
        { "event on a boundary", 64, { 32 }, { "[0,32)", "e32", "[32,64)" } },
        { "event on the last sample", 32, { 31 }, { "[0,31)", "e31", "[31,32)" } },
        { "events past the block", 32, { 10, 32, 500 }, { "[0,10)", "e10", "[10,32)", "e32", "e500" } },
        { "event before the block", 16, { -5 }, { "e-5", "[0,16)" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (walk (c.numSamples, c.events), c.expected) << c.name;
}

TEST (SubBlocks, EmptyBlockStillHandsOverEvents)
{
    EXPECT_EQ (walk (0, { 0, 3 }), (std::vector<std::string>{ "e0", "e3" }));
}

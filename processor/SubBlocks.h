#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// Walks a block of numSamples in sub-blocks of at most maxLength samples that also end at every MIDI
// event time, so that an event takes effect at its own sample. Before each sub-block every event at or
// before its start goes to onEvent (in buffer order); then onSubBlock (start, end) runs. Events at or
// past the block's end go to onEvent after the last sub-block. A sub-block is never empty.
template <typename OnEvent, typename OnSubBlock>
void forEachSubBlock (const juce::MidiBuffer& midi, int numSamples, int maxLength, OnEvent&& onEvent,
                      OnSubBlock&& onSubBlock)
{
    auto event = midi.cbegin();
    const auto last = midi.cend();

    for (int pos = 0; pos < numSamples;)
    {
        int end = std::min (pos + maxLength, numSamples);

        for (; event != last && (*event).samplePosition <= pos; ++event)
            onEvent (*event);

        if (event != last)
            end = std::min (end, std::max ((*event).samplePosition, pos + 1));

        onSubBlock (pos, end);
        pos = end;
    }

    for (; event != last; ++event)
        onEvent (*event);
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// One patch cable, from an output jack to an input jack (indices into kJacks).
struct Cable
{
    int32_t src = 0;
    int32_t dst = 0;
    juce::String colour{ "red" };
};

// One entry of the preset list: factory entries come first, then the user's files.
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::var json;
    bool isFactory = false;
    juce::String file;
};

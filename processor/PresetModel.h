#pragma once

#include "PanelParams.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One patch cable, from an output jack to an input jack (indices into kJacks).
struct Cable
{
    int32_t src = 0;
    int32_t dst = 0;
    juce::String colour{ "red" };
};

// A whole patch. Default-constructed it is the default patch: every panel row at its table default,
// no settings, no cables and an empty keyboard sequence.
struct PresetState
{
    static constexpr int kSequenceSlots = 16;

    PresetState();

    juce::String name{ "Init" };
    juce::String category;
    float panel[kNumPanelParams]; // plain values in kPanelParams order
    juce::NamedValueSet settings; // only what the patch sets, by setting id
    std::vector<Cable> cables;
    std::array<int32_t, kSequenceSlots> keyseq; // -1 = empty slot; other negatives are rests
    int32_t keyseqLength = 0;
};

// A preset read once, when the list is built, into the plain values a load sets: loading it then
// parses and allocates nothing, so the audio thread can apply it where a host selects it.
struct PresetValues
{
    PresetState state;                        // the whole patch, name and cables included
    std::array<float, kNumPanelParams> panel; // finite plain values, in kPanelParams order
    std::vector<float> settings; // per settingSpecs row: the value a load sets; NaN where it sets none
};

// One entry of the preset list: factory entries come first, then the user's files.
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::var json; // the whole document as read
    bool isFactory = false;
    juce::String file;                          // full path of a user file; empty for factory entries
    std::shared_ptr<const PresetValues> values; // json read once; set for every listed entry
};

// Longest preset name kept from a file, a state or a save, in characters: far beyond any name a
// person gives, so every real name stays whole and two names never become one, yet a document
// holding a name of a million characters gives no view more than it can lay out. (The file name is
// cut to fit the file system on its own.)
constexpr int kMaxPresetNameLength = 4096;
// Longest name typed into the save dialog.
constexpr int kMaxTypedPresetNameLength = 64;

// A preset name as the instrument keeps it: cut to kMaxPresetNameLength characters.
juce::String boundedPresetName (const juce::String& name);

// The name a preset document gives: its "name" when that is text or a number, bounded; otherwise
// (absent, an object, an array, null) the fallback.
juce::String presetNameOf (const juce::var& document, const juce::String& fallback);

// Reads a preset document. Never fails: missing or unusable parts keep their defaults, cables that
// name unknown jacks or run the wrong way are dropped, and numbers that are not finite are skipped.
PresetState parsePreset (const juce::var& json);

// A preset document read into the plain values a load sets.
std::shared_ptr<const PresetValues> presetValuesOf (const juce::var& json);

// The preset document for a state whose cables name valid jacks and whose sequence length is 0..16.
juce::var presetToJson (const PresetState& state);

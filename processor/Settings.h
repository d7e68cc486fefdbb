#pragma once

#include <juce_core/juce_core.h>

#include <array>

// How a setting's value reads as text: knob 0..10, "+0.0 dB", "120 BPM" or a choice's label.
enum class SettingUnit
{
    knob,
    decibels,
    bpm,
    choice
};

// One instrument setting: an automatable parameter shown on the settings page.
struct SettingSpec
{
    const char* id;
    const char* name;
    int steps; // 0 = continuous, otherwise the number of choices
    float min;
    float max;
    float defaultValue;  // a choice index for stepped settings
    const char* choices; // "|"-separated, null for continuous settings
    bool global;         // belongs to the instrument, never stored in or applied from presets
    SettingUnit unit;
};

// One row per setting, in parameter order: X (id, name, steps, min, max, default, choices, global,
// unit, reading). The reading says what the audio thread does with the value before every block:
// settings (field, how) stores it, read as value, on, index, ... (see readSettings), into that field
// of the engine's EngineSettings, keyboard (field, how) into that field of the engine's keyboard;
// processorOnly settings are used by the processor itself.
// clang-format off
#define VANTOR_SETTINGS(X) \
    X (ambient, "Ambient Light", 0, 0.0f, 1.0f, 0.18f, nullptr, false, knob, settings (ambient, value)) \
    X (drift, "Drone Drift", 0, 0.0f, 1.0f, 0.3f, nullptr, false, knob, settings (drift, value)) \
    X (mismatch, "L/R Mismatch", 0, 0.0f, 1.0f, 0.5f, nullptr, false, knob, settings (mismatch, value)) \
    X (bus_drive, "Mixer Drive", 0, 0.0f, 1.0f, 0.35f, nullptr, false, knob, settings (busDrive, value)) \
    X (vintage, "Effector Noise", 0, 0.0f, 1.0f, 0.0f, nullptr, false, knob, settings (vintage, value)) \
    X (chromatic, "Drone Tuning", 2, 0.0f, 1.0f, 0.0f, "Analog|Chromatic", false, choice, settings (chromatic, on)) \
    X (long_rel, "Drone Release", 2, 0.0f, 1.0f, 0.0f, "8 s|30 s", false, choice, settings (longRelease, on)) \
    X (sync_lfoa, "LFO A Sync", 2, 0.0f, 1.0f, 0.0f, "Free|Host", false, choice, settings (syncLfoA, on)) \
    X (lfoa_beats, "LFO A Cycle", 6, 0.0f, 5.0f, 3.0f, "1/4|1/2|1 bar|2 bars|4 bars|8 bars", false, choice, settings (lfoABeats, lfoACycle)) \
    X (sync_lfob, "LFO B Sync", 2, 0.0f, 1.0f, 0.0f, "Free|Host", false, choice, settings (syncLfoB, on)) \
    X (lfob_beats, "LFO B Cycle", 6, 0.0f, 5.0f, 2.0f, "1/16|1/8|1/4|1/2|1 bar|2 bars", false, choice, settings (lfoBBeats, lfoBCycle)) \
    X (sync_pulser, "Pulser Sync", 2, 0.0f, 1.0f, 0.0f, "Free|Host", false, choice, settings (syncPulser, on)) \
    X (pulser_div, "Pulser Division", 6, 0.0f, 5.0f, 3.0f, "1/4|1/8|1/8 T|1/16|1/16 T|1/32", false, choice, settings (pulserBeats, pulserCycle)) \
    X (kb_clock, "Keys Clock", 2, 0.0f, 1.0f, 0.0f, "Internal|Host", false, choice, settings (keysHostClock, on)) \
    X (kb_mode, "Keys Mode", 3, 0.0f, 2.0f, 0.0f, "Keyboard|Arpeggiator|Sequencer", false, choice, keyboard (mode, index)) \
    X (kb_scale, "Keys Scale", 19, 0.0f, 18.0f, 0.0f, \
       "Semitones|Ionian|Dorian|Phrygian|Lydian|Mixolydian|Aeolian|Locrian|Blues major|Blues minor|" \
       "Pentatonic major|Pentatonic minor|Folk|Japanese|Gamelan|Gypsy|Arabian|Flamenco|Whole tone", false, choice, keyboard (scale, index)) \
    X (kb_root, "Keys Root", 12, 0.0f, 11.0f, 0.0f, "C|C#|D|D#|E|F|F#|G|G#|A|A#|B", false, choice, keyboard (root, index)) \
    X (kb_octave, "Keys Octave", 7, 0.0f, 6.0f, 2.0f, "-2|-1|0|+1|+2|+3|+4", false, choice, keyboard (octave, index)) \
    X (kb_dir, "Arp Direction", 5, 0.0f, 4.0f, 0.0f, "Forward|Backward|Ping-pong|Random|Order", false, choice, keyboard (arpDirection, index)) \
    X (kb_hold, "Arp Hold", 2, 0.0f, 1.0f, 0.0f, "Off|On", false, choice, keyboard (arpHold, on)) \
    X (kb_div, "Keys Clock Div", 4, 0.0f, 3.0f, 2.0f, "1/4|1/8|1/16|1/32", false, choice, keyboard (clockDivision, index)) \
    X (kb_bpm, "Keys Tempo", 0, 10.0f, 300.0f, 120.0f, nullptr, false, bpm, keyboard (bpm, value)) \
    X (kb_porta, "Portamento", 0, 0.0f, 1.0f, 0.0f, nullptr, false, knob, keyboard (portamento, value)) \
    X (kb_legato, "Legato", 2, 0.0f, 1.0f, 0.0f, "Off|On", false, choice, keyboard (legato, on)) \
    X (kb_vib, "Vibrato Depth", 0, 0.0f, 1.0f, 0.0f, nullptr, false, knob, keyboard (vibratoDepth, value)) \
    X (kb_vibspd, "Vibrato Speed", 0, 0.0f, 1.0f, 0.4f, nullptr, false, knob, keyboard (vibratoSpeed, value)) \
    X (kb_press, "Pressure Mode", 5, 0.0f, 4.0f, 0.0f, "Pressure|ASR|AD|Loop|Random", false, choice, keyboard (pressureMode, index)) \
    X (kb_rise, "Pressure Rise", 0, 0.0f, 1.0f, 0.3f, nullptr, false, knob, keyboard (rise, value)) \
    X (kb_fall, "Pressure Fall", 0, 0.0f, 1.0f, 0.4f, nullptr, false, knob, keyboard (fall, value)) \
    X (kb_seqlen, "Keys Seq Length", 15, 0.0f, 14.0f, 14.0f, "2|3|4|5|6|7|8|9|10|11|12|13|14|15|16", false, choice, keyboard (seqLength, sequenceLength)) \
    X (midi_drone, "MIDI Drone Keys", 2, 0.0f, 1.0f, 1.0f, "Off|C1-F1", true, choice, processorOnly) \
    X (bend_range, "Pitch Bend Range", 13, 0.0f, 12.0f, 2.0f, "0|1|2|3|4|5|6|7|8|9|10|11|12", true, choice, processorOnly) \
    X (quality, "Oversampling", 3, 0.0f, 2.0f, 1.0f, "1x|2x|4x", true, choice, processorOnly) \
    X (output, "Output", 0, -24.0f, 6.0f, 0.0f, nullptr, true, decibels, settings (outputGain, gain)) \
    X (panel, "Panel Colour", 4, 0.0f, 3.0f, 0.0f, "Cream|Black|Maize|Blue", true, choice, processorOnly)
// clang-format on

// Row numbers of the settings table, named after their ids (Setting::kb_bpm).
namespace Setting
{
// clang-format off
enum Index : int
{
#define VANTOR_SETTING_INDEX(id, name, steps, min, max, defaultValue, choices, global, unit, reading) id,
    VANTOR_SETTINGS (VANTOR_SETTING_INDEX)
#undef VANTOR_SETTING_INDEX
    count
};
// clang-format on
} // namespace Setting

// The settings in parameter order. A constant table, never destroyed: the audio thread may still read
// it while the process exits.
using SettingTable = std::array<SettingSpec, Setting::count>;
const SettingTable& settingSpecs() noexcept;

// The setting's choices split at "|"; empty for continuous settings.
juce::StringArray splitChoices (const SettingSpec& spec);

// Row of the setting with exactly this id, or -1.
int findSetting (const char* id);

/*
 * Sorts one incoming MIDI message into note, pitch wheel or controller handling. Notes go to the
 * drone keys or to the engine's keyboard. Controllers pass a fixed order of tests: the two
 * silencing messages, a waiting MIDI learn, the learned map, and last a fallback for the mod
 * wheel.
 */
#include "VantorProcessor.h"

namespace
{
constexpr int kFirstDroneNote = 24; // C1 is drone key 1 ... F1 drone key 6
constexpr int kLastDroneNote = 29;
constexpr int kKeyboardNoteOffset = 48; // the keyboard's note 0 is C3
constexpr int kFirstRightHalfNote = 60;
constexpr int kSustainPedal = 64;
constexpr int kFirstModeController = 120;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;
constexpr int kModWheel = 1;
} // namespace

void VantorProcessor::handleMidi (const juce::MidiMessage& message)
{
    const bool dronesFromMidi = settingValue (Setting::midi_drone) > 0.5f;
    auto& keys = engine.keyboard;

    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        if (dronesFromMidi && note >= kFirstDroneNote && note <= kLastDroneNote)
            midiDroneKeys[note - kFirstDroneNote + 1] = 1;
        else
            keys.noteOn (note - kKeyboardNoteOffset, message.getFloatVelocity(), note >= kFirstRightHalfNote);
    }
    else if (message.isNoteOff())
    {
        const int note = message.getNoteNumber();
        // Cleared whatever the setting says now, and the keyboard gets the note-off too, so a
        // setting changed while the key is down leaves no note hanging.
        if (note >= kFirstDroneNote && note <= kLastDroneNote)
            midiDroneKeys[note - kFirstDroneNote + 1] = 0;
        keys.noteOff (note - kKeyboardNoteOffset);
    }
    else if (message.isPitchWheel())
    {
        const int bend = message.getPitchWheelValue() - 8192;
        // The factors are 1/8192 and 1/12: a wheel at 12288 gives 4096, so a range of 2 yields 0.5
        // * 2 / 12, about 0.083.
        keys.bend = (float) bend * 0.0001220703125f * settingValue (Setting::bend_range) * 0.083333336f;
    }
    else if (message.isController())
    {
        const int cc = message.getControllerNumber();
        const int value = message.getControllerValue();
        if (cc >= kNumControllers) // only a broken message carries a data byte above 127
            return;

        if (cc == kAllSoundOff || cc == kAllNotesOff)
        {
            keys.releaseAll();
            std::fill (std::begin (midiDroneKeys), std::end (midiDroneKeys), uint8_t{ 0 });
            return;
        }

        // The learned controller moves nothing this time; its number is stored before the flag
        // drops.
        if (midiLearn.armed.load() && cc != kSustainPedal && cc < kFirstModeController)
        {
            learnedCc.exchange (cc);
            midiLearn.armed.exchange (false);
            return;
        }

        const float x = (float) juce::jmin (value, 127) * 0.007874016f;
        const int target = midiLearn.ccMap[cc].load();

        // A slot of -1 is unmapped; controller 1 reaches joy_y only then.
        if (target >= 0 && target < kNumParameters)
        {
            if (auto* parameter = parameterObjects[target])
                parameter->setValueNotifyingHost (x);
        }
        else if (cc == kModWheel)
        {
            setPanelParameter (Param::joy_y, x);
        }
    }
}

#pragma once

#include "MeterMirror.h"
#include "Platform.h"
#include "PresetLibrary.h"
#include "PresetModel.h"
#include "Settings.h"
#include "SynthEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A touch-plate press (pressure >= 0) or release (negative pressure) on its way to the audio thread.
struct TouchEvent
{
    int32_t plate = 0;
    float pressure = 0.0f;
};

// What the audio thread publishes at the end of every block for the editor: a mirror of every
// engine meter (VANTOR_ENGINE_METERS in EngineIo.h), the drone gates the engine played, then the
// keyboard's and the processor's own. Any thread reads; the reader clears the latches.
struct ProcessorMeters
{
#define VANTOR_METER_MEMBER(kind, type, name, extent) vantor::AtomicMirror<type extent> name{};
    VANTOR_ENGINE_METERS (VANTOR_METER_MEMBER)
#undef VANTOR_METER_MEMBER
    std::atomic<uint8_t> droneGate[kEngineDroneSlots]{};
    std::atomic<uint8_t> seqRecording{ 0 };
    std::atomic<int32_t> recordedSteps{ 0 };
    std::atomic<int32_t> recordedSequence[TouchKeyboard::kSequenceSlots]{}; // valid up to recordedSteps
    std::atomic<uint8_t> plateHeld[12]{};
    std::atomic<float> cpuLoad{ 0.0f };
    std::atomic<bool> midiActivity{ false }; // set by a block with MIDI in it; the reader clears it
};

// What the editor hands the audio thread, which takes it at the start of every block. The touch
// plates have a queue of their own (VantorProcessor::pushTouch).
struct EditorInput
{
    std::atomic<uint8_t> droneKeys[kEngineDroneSlots]{}; // by drone number
    std::atomic<float> orbShade[kEngineOrbs]{};
    std::atomic<int32_t> command{ 0 }; // 1 toggles the keyboard sequencer's recording; taken once

    // A keyboard sequence waiting for the audio thread: the slots, then the step count (-1 = none).
    // The slots are atomics so that a second hand-over racing the audio thread's copy tears at worst
    // one block's sequence; its own count, stored after its slots, makes the next block right.
    std::atomic<int32_t> keySeq[TouchKeyboard::kSequenceSlots]{};
    std::atomic<int32_t> keySeqPending{ -1 };
};

// MIDI learn. The editor arms it and names the target; the audio thread captures the next
// controller and maps it at the start of the following block. Any thread reads the map.
struct MidiLearn
{
    static constexpr int kNumControllers = 128;

    std::atomic<int32_t> ccMap[kNumControllers]{}; // parameter index (in paramIds order), -1 for none
    std::atomic<bool> armed{ false };
    std::atomic<int32_t> target{ -1 };

    MidiLearn()
    {
        for (auto& slot : ccMap)
            slot.store (-1);
    }

    // Learns the next controller for this parameter: the target is stored before learning is armed,
    // so the audio thread never maps a controller to the previous target.
    void arm (int parameterIndex) noexcept
    {
        target.store (parameterIndex);
        armed.store (true);
    }

    // The lowest controller mapped to this parameter, or -1.
    int controllerOf (int parameterIndex) const noexcept
    {
        if (parameterIndex < 0)
            return -1;
        for (int cc = 0; cc < kNumControllers; ++cc)
            if (ccMap[cc].load() == parameterIndex)
                return cc;
        return -1;
    }
};

// The patch cables and, for each input jack, the output patched into it (255 = none), derived from
// them by VantorProcessor::setCables. The list is read and written under the lock, never by the audio
// thread, which reads jackSources alone.
struct PatchBay
{
    std::vector<Cable> cables;
    juce::SpinLock lock;
    std::atomic<uint8_t> jackSources[kNumJacks]{};

    PatchBay()
    {
        for (auto& source : jackSources)
            source.store (255);
    }
};

class VantorProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kNumSettings = Setting::count;
    static constexpr int kNumParameters = kNumPanelParams + kNumSettings;
    static constexpr int kMaxSubBlock = 32;
    static constexpr int kTouchFifoSize = 64;
    static constexpr int kNumControllers = MidiLearn::kNumControllers;
    static constexpr int kNoPlateNote = -1000;

    VantorProcessor();
    ~VantorProcessor() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    const juce::String getName() const override { return "Vantor"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    double getTailLengthSeconds() const override { return 8.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Current plain value of the setting with this id (exact match), 0 when there is none. Any thread.
    float getSetting (const char* id) const;

    // Set a parameter from a plain value, snapped to its range, notifying the host. A value that is
    // not a number, or an index or id that names no parameter, changes nothing. Any thread.
    void setPanelParameter (int panelIndex, float plainValue);
    void setParameterById (const juce::String& id, float plainValue);

    // Queues a touch-plate event for the audio thread; dropped when the queue is full. Message thread.
    void pushTouch (int plate, float pressure);

    // Removes every controller mapped to that parameter. Message thread.
    void clearMidiLearn (const juce::String& paramId);

    // Replaces the cable list (left empty), recomputes the jack sources and tells the editor.
    // Message thread or a host thread. Cables that name no jack are skipped.
    void setCables (std::vector<Cable>&& newCables);

    // The current preset's name, under nameLock.
    void setPresetName (const juce::String& name);
    juce::String getPresetName() const;

    // The preset list (see PresetLibrary): factory entries first, then the user's files.
    using PresetList = PresetLibrary::List;
    std::shared_ptr<const PresetList> presets() const;

    // The folder of user preset files ("Halvane/Vantor/Presets" in the application-data folder).
    static juce::File userPresetFolder();

    // Lists the user's preset files again after the factory entries.
    void rescanUserPresets();

    // Makes entry index current and applies it; an index outside the list changes nothing.
    void loadPreset (int index);
    // Puts a whole patch into the instrument; the current program stays.
    void applyPreset (const PresetState& state);
    // The current sound as a patch.
    PresetState capturePreset (const juce::String& name, const juce::String& category) const;
    // Writes the current sound as a user preset file and selects it; false when nothing was written,
    // in which case the files, the list, the name and the current program are as they were.
    bool saveUserPreset (const juce::String& name);

    // Draws new values for the sound-shaping controls and applies the result as "Random".
    void randomPatch();

    juce::AudioProcessorValueTreeState parameters;

    // Set by the editor; called on the message thread after the cables or the preset changed.
    std::function<void()> onCablesChanged;
    std::function<void()> onPresetChanged;

    // The editor's hand-over to the audio thread, and what the audio thread publishes for it.
    EditorInput editorInput;
    ProcessorMeters meters;

    MidiLearn midiLearn;
    PatchBay patchBay;

    // The parameter tree's plain values, in kPanelParams order.
    std::atomic<float>* rawValues[kNumPanelParams]{};

    // Ids of all parameters: the panel parameters in table order, then the settings.
    juce::StringArray paramIds;

private:
    friend struct VantorProcessorTestAccess;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    void prepareEngine (int factor);
    int requestedOversampling() const noexcept;
    void readSettings() noexcept;
    void handleMidi (const juce::MidiMessage& message);
    void takeTouchEvents() noexcept;
    void publishMeters() noexcept;
    float settingValue (int row) const noexcept;

    // Calls a callback member on the message thread: at once when already there, else posted, and
    // then only if this processor and the callback still exist when the post arrives.
    void notifyUi (std::function<void()>& callback);
    void startProgramLoader();
    void stopProgramLoaderThread();
    void loadOnAudioThread (int index) noexcept;
    void completeHandOff();
    void keepValuesBeforeLoad() noexcept;
    void tellHostAfterNextBlock() noexcept;
    void tellHostOnceBlockRan() noexcept;
    void postTelling();
    void tellHostChangedValues();
    void announceValues() noexcept;
    void adoptPresetList();
    bool isAudioThread() const noexcept;

    SynthEngine engine;
    float smoothedValues[kNumPanelParams]{};

    // The settings' plain values in settingSpecs order.
    std::vector<std::atomic<float>*> settingValues;

    juce::String presetName{ "Init" };
    juce::SpinLock nameLock;

    bool wasBypassed = false;
    double currentSampleRate = 48000.0;
    double beatPosition = 0.0;
    int32_t preparedBlockSize = 512;
    std::vector<float> scratchL, scratchR, scratchIn;

    juce::AbstractFifo touchFifo{ kTouchFifoSize };
    TouchEvent touchEvents[kTouchFifoSize]{};
    int32_t plateNotes[128]{};
    uint8_t midiDroneKeys[7]{};

    std::atomic<int32_t> learnedCc{ -1 };

    PresetLibrary library;
    std::atomic<int32_t> currentProgram{ 0 };

    // The preset list as the audio thread reads it: a plain pointer, so that reading it neither
    // locks nor counts references. Every list it may point to stays in heldPresetLists until no
    // reader is inside one (presetListReaders) and no hand-off points into one.
    std::atomic<const PresetList*> audioPresetList{ nullptr };
    std::atomic<int32_t> presetListReaders{ 0 };
    std::vector<std::shared_ptr<const PresetList>> heldPresetLists;
    std::mutex heldPresetListsLock;

    // A program loaded on the audio thread hands its name and cables to the programs thread, which
    // sets them unless a newer load or a restore came since (patchGeneration counts both).
    std::atomic<const PresetValues*> handOffValues{ nullptr };
    std::atomic<uint32_t> handOffGeneration{ 0 };
    std::atomic<uint32_t> patchGeneration{ 0 };

    // Telling the host. A load made off the message thread reaches a VST3 host as the output
    // changes of the next block; once that block has run, the message thread also tells the host
    // each value the load changed, for hosts whose own view follows only what the plug-in tells it
    // there. A restore in between has told the host its own values, and the telling is dropped.
    std::atomic<float> valuesBeforeLoad[kNumParameters]{};
    std::atomic<bool> valuesBeforeLoadKept{ false };
    std::atomic<bool> tellAfterBlock{ false };
    std::atomic<bool> tellingWanted{ false };
    std::atomic<uint32_t> restoresAtLoad{ 0 };

    std::atomic<bool> stopProgramLoader{ false };
    vantor::platform::Wakeup programLoaderWake;
    // What a call posted to the message thread after a load finds: the processor while it lives.
    struct PostedToMessageThread;
    std::shared_ptr<PostedToMessageThread> postedToMessageThread;
    // Counts restores, so that a telling knows one came after its load.
    std::atomic<uint32_t> restoreCount{ 0 };
    // Restores under way: the block that tells the host every value waits until none is, since a
    // VST3 wrapper drops what it is told while it restores.
    std::atomic<int32_t> restoresRunning{ 0 };
    // Held by whole program loads, hand-offs and restores (never on the audio thread), so that a
    // choice or a restore that comes later is never interleaved with an earlier one.
    std::mutex programLoadLock;
    std::atomic<std::thread::id> audioThread{};
    std::thread programLoader;

    // Set when a restored state named the current program; a host that sends that program again
    // then changes nothing. Any load clears it.
    std::atomic<bool> programFromState{ false };

    // Set by every load and restore in the VST3 plug-in. Notifications made off the message
    // thread wait in JUCE's wrapper until its next process call reports them, by which time the
    // host may have set a newer value that the wrapper did not hear of; telling every value again
    // from inside that call makes the report current.
    std::atomic<bool> announceBeforeNextBlock{ false };

    // The parameter behind each entry of paramIds, found once at construction.
    juce::RangedAudioParameter* parameterObjects[kNumParameters]{};

    JUCE_DECLARE_WEAK_REFERENCEABLE (VantorProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};

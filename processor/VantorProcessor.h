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
    // Written by patch changes and taken by the audio thread, both through the processor's patch
    // gate, so a copy never meets a second hand-over.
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
    int getCurrentProgram() override;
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
    // then only if this processor and the callback still exist when the post arrives. Off the
    // message thread the member is read only there.
    void notifyUi (std::function<void()>& callback);

    // Programs, restores and the patch they make: see "The patch and its hand-off" below.
    class PatchScope;
    bool isAudioThread() const noexcept;
    void closeGate() noexcept;
    void openGate();
    void settle();
    void takeParkedProgram() noexcept;
    void loadListed (int index, bool tellHostLater) noexcept;
    void loadProgram (int index, bool tellHostLater);
    void applyPatch (const PresetState& state);
    void adoptPresetList();
    void storeName (const juce::String& name);
    void storeCables (std::vector<Cable>&& cables);
    void storeJackSources (const std::vector<Cable>& cables) noexcept;
    void storeSequence (const std::array<int32_t, PresetState::kSequenceSlots>& steps,
                        int32_t length) noexcept;
    void startMessenger();
    void stopMessengerThread();
    void postTelling();
    void tellHostChangedValues();
    void reportChangedValues (bool beforeRendering) noexcept;
    void tellHostOnceBlockRan() noexcept;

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

    /* The patch and its hand-off.

       A program load, a restore, a preset applied or cables set each change the patch as a whole:
       values, name, cables and key sequence. Loads come from any thread, the audio thread included,
       which neither waits, locks nor allocates; everything else reads and writes the patch under one
       lock. The parts, and what each is for:

       programLock      Held by every change of the patch and by every reading of it for the host
                        (getStateInformation), on any thread but the audio thread: two of them never
                        interleave, and the one that takes it later wins whole.
       patchGate        Two-party gate between a holder of programLock and the audio thread: open,
                        held by the audio thread for one load (or while a block takes a handed-over
                        key sequence), or held by the lock holder while it works. The holder waits for
                        the audio thread's turn to end (a few microseconds); the audio thread never
                        waits. PatchScope takes the lock, then the gate, and lets go in reverse.
       parkedProgram    A program the audio thread asked for while the gate was held: one slot, the
                        later request overwrites it. Loaded by whoever opens the gate, or by the next
                        block, so that it lands after the work that held the gate.
       listedPatch      Name, cables and key sequence of the program the audio thread loaded last,
                        until a lock holder copies them into presetName and patchBay (the audio thread
                        may not take their spin locks). Points into a kept preset list; the audio
                        thread only stores it. Anything else that sets the patch clears it.
       presetList       The list the audio thread loads from. Every list it ever pointed to stays in
       keptLists        keptLists until the processor goes (rescans are rare; a list is a few KB), so
                        no reader is counted and no pointer outlives its list.
       messenger        A thread of ours that sleeps until the audio thread has loaded a program or run
                        the block after one: it copies the name and cables in under the lock (telling
                        the editor) and posts the telling below. Posting allocates and locks, so the
                        audio thread cannot do it.
       telling          JUCE's VST3 wrapper hands a change made off the message thread to the host only
                        as an output change of the next block, which a host need not take into its own
                        view, so the message thread tells the host each value a load changed since
                        the last telling (changedByLoad: compared as each value is set, so that one
                        the host changed while the load ran, which the load set back, counts). It is
                        posted once the block after the load has run, never before and never waited
                        for: by then the host's edits made before that block have arrived, and a host
                        reopening a project has restored its state after selecting its program. A
                        restore since the load drops it (restoreCount), as does a telling since
                        (toldAtLoad).
       told, loadValues The host sends told values back with its next block. When a load came between
       echoDue          the telling and that block, those values are older than the load: the block puts
                        the load's value back where the host sent exactly the told one.
       reportedValues   VST3 only, audio thread only: the values as last reported. Any value changed
                        since is reported again before the next block renders and after, so the last
                        output change of each value is its current value; JUCE's host applies a stale
                        one otherwise, after the user's edit. Not while a restore runs (restoresRunning):
                        the wrapper drops what it is told then. The block after a restore reports every
                        value (reportAllDue): what a load told the wrapper before the restore would
                        otherwise reach the host after it, over the restored values.
       rendersHere      (AudioPath.cpp) A thread_local set by every block: an audio thread is a thread
                        that renders, whichever of the host's threads that is, and a new thread never
                        inherits an ended one's mark.
    */
    std::mutex programLock;
    static constexpr int kGateOpen = 0, kGateAudio = 1, kGateHeld = 2;
    std::atomic<int32_t> patchGate{ kGateOpen };
    std::atomic<int32_t> parkedProgram{ -1 };
    std::atomic<const PresetState*> listedPatch{ nullptr };
    std::atomic<const PresetList*> presetList{ nullptr };
    std::vector<std::shared_ptr<const PresetList>> keptLists; // under programLock
    std::atomic<int32_t> currentProgram{ 0 };
    // Set when a restored state named the current program; a host that sends that program again
    // then changes nothing. Any load clears it.
    std::atomic<bool> programFromState{ false };
    // What a patch change has to tell the editor once the lock is let go (under programLock).
    enum PatchNotes
    {
        cablesNote = 1,
        presetNote = 2
    };
    int pendingNotes = 0;

    std::thread messenger;
    vantor::platform::Wakeup messengerWake;
    std::atomic<bool> stopMessenger{ false };

    std::atomic<bool> tellAfterBlock{ false };
    std::atomic<bool> tellingWanted{ false };
    std::atomic<uint32_t> restoresAtLoad{ 0 };
    std::atomic<uint32_t> restoreCount{ 0 };
    std::atomic<int32_t> restoresRunning{ 0 };
    // What a call posted to the message thread finds: the processor while it lives.
    struct PostedToMessageThread;
    std::shared_ptr<PostedToMessageThread> postedToMessageThread;

    std::atomic<bool> changedByLoad[kNumParameters]{};
    std::atomic<float> toldValues[kNumParameters]{}; // NaN where the last telling told nothing
    std::atomic<float> loadValues[kNumParameters]{}; // as the last load left them
    std::atomic<uint32_t> loadCount{ 0 };
    std::atomic<uint32_t> toldAtLoad{ 0 };
    std::atomic<bool> echoDue{ false };

    float reportedValues[kNumParameters]{};
    std::atomic<bool> reportAllDue{ false };

    // The parameter behind each entry of paramIds, found once at construction.
    juce::RangedAudioParameter* parameterObjects[kNumParameters]{};

    JUCE_DECLARE_WEAK_REFERENCEABLE (VantorProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};

// The patch held still for one thread that is not the audio thread: the program lock, then the gate.
// On the way in it takes over what an audio-thread load left; on the way out it loads what the audio
// thread asked for meanwhile, lets go, and then tells the editor what changed.
class VantorProcessor::PatchScope
{
public:
    explicit PatchScope (VantorProcessor& p);
    ~PatchScope();

private:
    VantorProcessor& processor;
    std::unique_lock<std::mutex> lock;

    JUCE_DECLARE_NON_COPYABLE (PatchScope)
};

#pragma once

#include "PresetModel.h"
#include "Settings.h"
#include "SynthEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// A touch-plate press (pressure >= 0) or release (negative pressure) on its way to the audio thread.
struct TouchEvent
{
    int32_t plate = 0;
    float pressure = 0.0f;
};

class VantorProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kNumSettings = Setting::count;
    static constexpr int kNumParameters = kNumPanelParams + kNumSettings;
    static constexpr int kMaxSubBlock = 32;
    static constexpr int kTouchFifoSize = 64;
    static constexpr int kNumControllers = 128;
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
    int getCurrentProgram() override { return currentProgram; }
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

    juce::AudioProcessorValueTreeState parameters;

    std::function<void()> onCablesChanged;
    std::function<void()> onPresetChanged;

    // Inputs from the editor.
    std::atomic<uint8_t> droneKeysUi[7]{};
    std::atomic<float> orbShade[4]{};

    // Published by the audio thread at the end of every block.
    std::atomic<float> voiceLevel[7]{};
    std::atomic<float> orbLight[7]{};
    std::atomic<float> orbLed[7]{};
    std::atomic<uint8_t> shTrigger[7]{};
    std::atomic<float> envALevel{ 0.0f };
    std::atomic<float> envBLevel{ 0.0f };
    std::atomic<float> lfoALevel{ 0.0f };
    std::atomic<float> lfoBLevel{ 0.0f };
    std::atomic<float> followerLevel{ 0.0f };
    std::atomic<uint8_t> followerGate{ 0 };
    std::atomic<uint8_t> preClip{ 0 };
    std::atomic<uint8_t> seqRecording{ 0 };
    std::atomic<int32_t> seqStep{ 0 };
    std::atomic<int32_t> recordedSteps{ 0 };
    std::atomic<uint8_t> plateHeld[12]{};
    std::atomic<uint8_t> droneGate[7]{};
    std::atomic<float> cpuLoad{ 0.0f };
    std::atomic<bool> midiActivity{ false };

    juce::String presetName{ "Init" };
    juce::SpinLock nameLock;

    // The parameter tree's plain values, in kPanelParams order and in settingSpecs order.
    std::atomic<float>* rawValues[kNumPanelParams]{};
    std::vector<std::atomic<float>*> settingValues;

    // Patch cables, and for each jack the output patched into it (255 = none), derived from them.
    std::vector<Cable> cables;
    juce::SpinLock cableLock;
    std::atomic<uint8_t> jackSources[kNumJacks]{};

    // 1 toggles the keyboard sequencer's recording; taken by the audio thread.
    std::atomic<int32_t> uiCommand{ 0 };

    // A keyboard sequence waiting for the audio thread: the slots, then the step count (-1 = none).
    std::array<int32_t, 16> keySeq{};
    std::atomic<int32_t> keySeqPending{ -1 };

    // Controller number to parameter index (0..228 in paramIds order), -1 for none.
    std::atomic<int32_t> ccMap[kNumControllers]{};
    std::atomic<bool> learnArmed{ false };
    std::atomic<int32_t> learnTarget{ -1 };

    // Ids of all parameters: the panel parameters in table order, then the settings.
    juce::StringArray paramIds;

    std::vector<PresetEntry> presets;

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

    SynthEngine engine;
    float smoothedValues[kNumPanelParams]{};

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
    int32_t currentProgram = 0;

    // The parameter behind each entry of paramIds, found once at construction.
    juce::RangedAudioParameter* parameterObjects[kNumParameters]{};

    JUCE_DECLARE_WEAK_REFERENCEABLE (VantorProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};

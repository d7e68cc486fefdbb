// The processor's side of presets and programs: putting a patch into the parameters, taking the
// current sound out, and program changes, which load where the host makes them.
#include "VantorProcessor.h"

#include <cmath>

namespace
{
constexpr float kCaptureTolerance = 0.0001f;

void setPlainValue (juce::RangedAudioParameter* parameter, float plainValue) noexcept
{
    if (parameter == nullptr || !std::isfinite (plainValue))
        return;
    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
}
} // namespace

struct VantorProcessor::PostedToMessageThread
{
    std::mutex lock;
    VantorProcessor* processor = nullptr;
};

std::shared_ptr<const VantorProcessor::PresetList> VantorProcessor::presets() const
{
    return library.list();
}

juce::File VantorProcessor::userPresetFolder()
{
    return PresetLibrary::userFolder();
}

void VantorProcessor::rescanUserPresets()
{
    library.rescanUser();
    adoptPresetList();
}

// Makes the library's current list the one the audio thread reads, and lets go of older ones that
// nothing can be reading any more. A reader counts itself in before it reads the pointer, so once
// the new pointer is stored, a count of 0 means no reader still holds an old one.
void VantorProcessor::adoptPresetList()
{
    const std::lock_guard<std::mutex> lock (heldPresetListsLock);
    auto current = library.list();
    if (!heldPresetLists.empty() && heldPresetLists.back() == current)
        return;

    heldPresetLists.push_back (current);
    audioPresetList.store (current.get());
    if (presetListReaders.load() == 0 && handOffValues.load() == nullptr)
        heldPresetLists.erase (heldPresetLists.begin(), heldPresetLists.end() - 1);
}

void VantorProcessor::loadPreset (int index)
{
    const auto state = library.stateAt (index);
    if (!state)
        return;

    // A choice made here is newer than one still being handed over from the audio thread.
    const std::lock_guard<std::mutex> lock (programLoadLock);
    patchGeneration.fetch_add (1);
    programFromState.store (false);
    currentProgram.store (index);
    applyPreset (*state);
}

void VantorProcessor::applyPreset (const PresetState& state)
{
    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const float value = state.panel[i];
        setPanelParameter (i, std::isfinite (value) ? value : kPanelParams[i].defaultValue);
    }

    const auto& specs = settingSpecs();
    for (size_t row = 0; row < specs.size(); ++row)
    {
        const auto& spec = specs[row];
        if (spec.global)
            continue;

        float value = spec.defaultValue;
        if (const auto* stored = state.settings.getVarPointer (spec.id))
        {
            const auto v = (float) (double) *stored;
            if (std::isfinite (v))
                value = v;
        }
        setParameterById (spec.id, value);
    }

    for (size_t i = 0; i < std::size (editorInput.keySeq); ++i)
        editorInput.keySeq[i].store (state.keyseq[i], std::memory_order_relaxed);
    editorInput.keySeqPending.store (juce::jlimit (0, PresetState::kSequenceSlots, state.keyseqLength));

    setPresetName (state.name);
    setCables (std::vector<Cable> (state.cables));
    announceBeforeNextBlock.store (wrapperType == wrapperType_VST3);
    notifyUi (onPresetChanged);
}

PresetState VantorProcessor::capturePreset (const juce::String& name, const juce::String& category) const
{
    PresetState state;
    state.name = name;
    state.category = category;

    for (int i = 0; i < kNumPanelParams; ++i)
        state.panel[i] = rawValues[i]->load (std::memory_order_relaxed);

    const auto& specs = settingSpecs();
    for (size_t row = 0; row < specs.size(); ++row)
    {
        const auto& spec = specs[row];
        const float value = settingValues[row]->load (std::memory_order_relaxed);
        if (!spec.global && std::abs (value - spec.defaultValue) > kCaptureTolerance)
            state.settings.set (spec.id, (double) value);
    }

    {
        const juce::SpinLock::ScopedLockType lock (patchBay.lock);
        state.cables = patchBay.cables;
    }

    // A sequence handed over and not yet taken by the audio thread is the current one.
    const int pending = editorInput.keySeqPending.load();
    const bool handedOver = pending >= 0;
    state.keyseqLength =
        juce::jlimit (0, PresetState::kSequenceSlots, handedOver ? pending : meters.recordedSteps.load());
    for (size_t i = 0; i < state.keyseq.size(); ++i)
        state.keyseq[i] = (handedOver ? editorInput.keySeq[i] : meters.recordedSequence[i])
                              .load (std::memory_order_relaxed);

    return state;
}

bool VantorProcessor::saveUserPreset (const juce::String& name)
{
    const auto index = library.saveUser (capturePreset (name, "User"));
    adoptPresetList();
    if (!index)
        return false;

    setPresetName (name);
    if (*index >= 0)
    {
        currentProgram.store ((int32_t) *index);
        programFromState.store (false);
    }

    notifyUi (onPresetChanged);
    return true;
}

int VantorProcessor::getNumPrograms()
{
    const auto count = presets()->size();
    return count < 2 ? 1 : (int) count;
}

const juce::String VantorProcessor::getProgramName (int index)
{
    const auto list = presets();
    if (index >= 0 && (size_t) index < list->size())
        return (*list)[(size_t) index].name;
    return "Init";
}

void VantorProcessor::setCurrentProgram (int index)
{
    // A host that sends the program a restored state named again, as hosts do after a restore,
    // must not load it over the restored values.
    if (index == currentProgram.load() && programFromState.load())
        return;

    if (isAudioThread())
    {
        loadOnAudioThread (index);
        return;
    }

    if ((size_t) (unsigned) index >= presets()->size())
        return;

    // Here JUCE's wrapper tells the host each value as it is set; elsewhere the host is told later.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = messageManager != nullptr && messageManager->isThisTheMessageThread();
    if (!onMessageThread)
        keepValuesBeforeLoad();
    loadPreset (index);
    if (!onMessageThread)
        tellHostAfterNextBlock();
}

bool VantorProcessor::isAudioThread() const noexcept
{
    if (std::this_thread::get_id() != audioThread.load (std::memory_order_relaxed))
        return false;

    // Asked only here: JUCE guards the message thread's id with a lock of its own.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || !messageManager->isThisTheMessageThread();
}

// The whole load, as the audio thread makes it where the host selects a program: the values were
// read when the list was built, the parameters are set as host automation sets them, and the key
// sequence goes through its atomics. Nothing here allocates or takes a lock of ours; the name and
// the cables, which live under spin locks, are handed to the programs thread.
void VantorProcessor::loadOnAudioThread (int index) noexcept
{
    presetListReaders.fetch_add (1);
    const auto* list = audioPresetList.load();
    const PresetValues* values = nullptr;
    if (list != nullptr && (size_t) (unsigned) index < list->size())
        values = (*list)[(size_t) index].values.get();

    if (values != nullptr)
    {
        keepValuesBeforeLoad();
        for (int i = 0; i < kNumPanelParams; ++i)
            setPlainValue (parameterObjects[i], values->panel[(size_t) i]);
        for (size_t row = 0; row < values->settings.size() && row < (size_t) kNumSettings; ++row)
            setPlainValue (parameterObjects[kNumPanelParams + (int) row], values->settings[row]);

        const auto& state = values->state;
        for (size_t i = 0; i < std::size (editorInput.keySeq); ++i)
            editorInput.keySeq[i].store (state.keyseq[i], std::memory_order_relaxed);
        editorInput.keySeqPending.store (juce::jlimit (0, PresetState::kSequenceSlots, state.keyseqLength));

        programFromState.store (false);
        currentProgram.store (index);
        handOffGeneration.store (patchGeneration.fetch_add (1) + 1);
        handOffValues.store (values);
        announceBeforeNextBlock.store (wrapperType == wrapperType_VST3);
        tellHostAfterNextBlock();
        programLoaderWake.raise();
    }
    presetListReaders.fetch_sub (1);
}

// Sets the name and cables of the program the audio thread loaded last, unless a load or a restore
// came after it. Called by the programs thread, and by anything that reads them for the host.
void VantorProcessor::completeHandOff()
{
    presetListReaders.fetch_add (1);
    if (const auto* values = handOffValues.exchange (nullptr))
    {
        const std::lock_guard<std::mutex> lock (programLoadLock);
        if (handOffGeneration.load() == patchGeneration.load())
        {
            setPresetName (values->state.name);
            setCables (std::vector<Cable> (values->state.cables));
            notifyUi (onPresetChanged);
        }
    }
    presetListReaders.fetch_sub (1);
}

// The values before the first load that the host has not yet been told of.
void VantorProcessor::keepValuesBeforeLoad() noexcept
{
    if (wrapperType != wrapperType_VST3 || valuesBeforeLoadKept.exchange (true))
        return;
    for (int i = 0; i < kNumParameters; ++i)
        valuesBeforeLoad[i].store (parameterObjects[i] != nullptr ? parameterObjects[i]->getValue() : 0.0f,
                                   std::memory_order_relaxed);
}

void VantorProcessor::tellHostAfterNextBlock() noexcept
{
    if (wrapperType != wrapperType_VST3)
        return;
    restoresAtLoad.store (restoreCount.load());
    tellAfterBlock.store (true);
}

// JUCE's VST3 wrapper hands a change made on the message thread to the controller and the host
// (performEdit), but one made on any other thread only as an output change of the next block,
// which a host need not take into its own copy of the values. So once that block has run, the
// message thread tells the host each value the load changed, as it is by then. Waiting for the
// block orders the telling after whatever the host does before it processes again: a host reopening
// a project may select its program and restore its state right after, and told the program's values
// in between, it would send them back over the restored ones.
void VantorProcessor::postTelling()
{
    if (!tellingWanted.exchange (false))
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;

    juce::MessageManager::callAsync (
        [posted = postedToMessageThread, restores = restoresAtLoad.load()]
        {
            // Held while it runs: the destructor waits for it, and a later call finds no processor.
            const std::lock_guard<std::mutex> lock (posted->lock);
            auto* processor = posted->processor;
            if (processor != nullptr && processor->restoreCount.load() == restores)
                processor->tellHostChangedValues();
        });
}

void VantorProcessor::tellHostChangedValues()
{
    valuesBeforeLoadKept.store (false);
    for (int i = 0; i < kNumParameters; ++i)
        if (auto* parameter = parameterObjects[i])
            if (const float value = parameter->getValue();
                value != valuesBeforeLoad[i].load (std::memory_order_relaxed))
                parameter->sendValueChangedMessageToListeners (value);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void VantorProcessor::announceValues() noexcept
{
    for (auto* parameter : parameterObjects)
        if (parameter != nullptr)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// The audio thread may neither lock nor post to the message thread (JUCE's queue does both), and a
// Linux host may service the plug-in's message thread late, so a thread of our own sets what a load
// on the audio thread hands over and posts the telling once the block has run. It sleeps until then.
void VantorProcessor::startProgramLoader()
{
    postedToMessageThread = std::make_shared<PostedToMessageThread>();
    postedToMessageThread->processor = this;

    programLoader = std::thread (
        [this]
        {
            juce::Thread::setCurrentThreadName ("Vantor programs");
            for (;;)
            {
                programLoaderWake.wait();
                if (stopProgramLoader.load())
                    return;
                completeHandOff();
                postTelling();
            }
        });
}

void VantorProcessor::stopProgramLoaderThread()
{
    stopProgramLoader.store (true);
    programLoaderWake.raise();
    if (programLoader.joinable())
        programLoader.join();

    const std::lock_guard<std::mutex> lock (postedToMessageThread->lock);
    postedToMessageThread->processor = nullptr;
}

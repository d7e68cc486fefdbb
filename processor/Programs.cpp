// The processor's side of presets and programs: putting a patch into the parameters, taking the
// current sound out, and program changes, including those the audio thread hands to the loader.
#include "VantorProcessor.h"

#include <chrono>
#include <cmath>

namespace
{
constexpr float kCaptureTolerance = 0.0001f;
// Ample for the rest of a host's restore call after the state is in.
constexpr auto kRestoreSettles = std::chrono::milliseconds (10);
// How long the host's view waits after a load made off the message thread. A host reopening a
// project may select its program first and restore the state right after; told the program's
// values in between, it would send them back over the restored ones.
constexpr int kTellHostAfterMs = 60;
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
}

void VantorProcessor::loadPreset (int index)
{
    const auto state = library.stateAt (index);
    if (!state)
        return;

    // A choice made here is newer than one still waiting from the audio thread.
    const std::lock_guard<std::mutex> lock (programLoadLock);
    deferredProgram.store (-1);
    programFromState.store (false);
    currentProgram.store (index);
    applyPresetValues (*state, nullptr);
}

void VantorProcessor::loadPresetKeepingMoved (int index, const float* snapshot)
{
    const auto state = library.stateAt (index);
    if (!state)
        return;

    programFromState.store (false);
    currentProgram.store (index);
    applyPresetValues (*state, snapshot);
}

void VantorProcessor::applyPreset (const PresetState& state)
{
    applyPresetValues (state, nullptr);
}

void VantorProcessor::applyPresetValues (const PresetState& state, const float* snapshot)
{
    // With a snapshot, a parameter whose value is no longer the one it had when the program was
    // requested was set by the host since; that later edit wins.
    const auto movedSince = [&] (int index, const std::atomic<float>* raw)
    { return snapshot != nullptr && raw->load (std::memory_order_relaxed) != snapshot[index]; };

    for (int i = 0; i < kNumPanelParams; ++i)
    {
        if (movedSince (i, rawValues[i]))
            continue;
        const float value = state.panel[i];
        setPanelParameter (i, std::isfinite (value) ? value : kPanelParams[i].defaultValue);
    }

    const auto& specs = settingSpecs();
    for (size_t row = 0; row < specs.size(); ++row)
    {
        const auto& spec = specs[row];
        if (spec.global || movedSince (kNumPanelParams + (int) row, settingValues[row]))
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

    // Loading sets every parameter, notifies the host and allocates: never on the audio thread.
    // Nor does this look at the preset list, whose snapshot could be the last owner of a list.
    if (isAudioThread())
    {
        if (index < 0)
            return;
        for (int i = 0; i < kNumParameters; ++i)
        {
            const auto* raw =
                i < kNumPanelParams ? rawValues[i] : settingValues[(size_t) (i - kNumPanelParams)];
            deferredSnapshot[i].store (raw->load (std::memory_order_relaxed), std::memory_order_relaxed);
        }
        // The loader takes the newest index; only a change it has not yet seen needs to wake it.
        if (deferredProgram.exchange (index, std::memory_order_acq_rel) < 0)
            programLoaderWake.raise();
        return;
    }

    std::vector<float> before ((size_t) kNumParameters);
    for (int i = 0; i < kNumParameters; ++i)
        before[(size_t) i] = parameterObjects[i]->getValue();
    loadPreset (index);
    tellHostAfterLoad (std::move (before));
}

bool VantorProcessor::isAudioThread() const noexcept
{
    if (std::this_thread::get_id() != audioThread.load (std::memory_order_relaxed))
        return false;

    // Asked only here: JUCE guards the message thread's id with a lock of its own.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || !messageManager->isThisTheMessageThread();
}

void VantorProcessor::loadDeferredProgram()
{
    const std::lock_guard<std::mutex> lock (programLoadLock);
    const int index = deferredProgram.exchange (-1, std::memory_order_acq_rel);
    if (index < 0)
        return;

    float snapshot[kNumParameters];
    std::vector<float> before ((size_t) kNumParameters);
    for (int i = 0; i < kNumParameters; ++i)
    {
        snapshot[i] = deferredSnapshot[i].load (std::memory_order_relaxed);
        before[(size_t) i] = parameterObjects[i]->getValue();
    }
    loadPresetKeepingMoved (index, snapshot);
    tellHostAfterLoad (std::move (before));
}

// JUCE's VST3 wrapper hands a change made on the message thread to the controller and the host
// (performEdit), but one made on any other thread only as an output change of the next block,
// which a host need not take into its own copy of the values; nor does a program notification
// make the host read them again unless the program differs. So after a load made elsewhere the
// message thread tells the host each value that the load changed, then the program, unless a restore
// came first. (A JUCE host
// whose own message thread is another one keeps what it is told there until its next flush, about
// 16 ms later; an edit it makes in between on that thread is then replaced.)
void VantorProcessor::tellHostAfterLoad (std::vector<float> before)
{
    if (wrapperType != wrapperType_VST3)
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;

    auto tell = [posted = postedToMessageThread, before = std::move (before), restores = restoreCount.load()]
    {
        // Held while it runs: the destructor waits for it, and a later call finds no processor.
        const std::lock_guard<std::mutex> lock (posted->lock);
        auto* processor = posted->processor;
        // A restore since the load has told the host its own values.
        if (processor == nullptr || processor->restoreCount.load() != restores)
            return;
        for (int i = 0; i < kNumParameters; ++i)
            if (auto* parameter = processor->parameterObjects[i])
                if (const float value = parameter->getValue(); value != before[(size_t) i])
                    parameter->sendValueChangedMessageToListeners (value);
        processor->updateHostDisplay (ChangeDetails().withProgramChanged (true));
    };
    juce::MessageManager::callAsync ([tell = std::move (tell)]
                                     { juce::Timer::callAfterDelay (kTellHostAfterMs, tell); });
}

void VantorProcessor::announceValuesAfterRestore()
{
    if (!announceRestoredValues.exchange (false))
        return;

    // The wrapper drops what is said while it restores, so this waits until the restore is over.
    // Then the next block tells the values as they are by then: said from here, they would wait in
    // the wrapper for that block and could undo an edit the host made meanwhile.
    std::this_thread::sleep_for (kRestoreSettles);
    announceBeforeNextBlock.store (true);
}

void VantorProcessor::announceValues() noexcept
{
    for (auto* parameter : parameterObjects)
        if (parameter != nullptr)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// The host's message thread may be serviced late (a Linux host runs it from its own loop), so
// program changes from the audio thread are loaded here instead, as soon as they are asked for.
// The thread sleeps until then: a program change or a restore wakes it.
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
                loadDeferredProgram();
                announceValuesAfterRestore();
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

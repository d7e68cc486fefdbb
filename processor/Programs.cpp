// The processor's side of presets and programs: putting a patch into the parameters, taking the
// current sound out, and program changes, which load where the host makes them. How the parts work
// together is written down in VantorProcessor.h ("The patch and its hand-off").
#include "VantorProcessor.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float kCaptureTolerance = 0.0001f;
constexpr float kSameValue = 1.0e-6f;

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

VantorProcessor::PatchScope::PatchScope (VantorProcessor& p)
    : processor (p)
    , lock (p.programLock)
{
    processor.closeGate();
    processor.settle();
}

VantorProcessor::PatchScope::~PatchScope()
{
    processor.openGate();
    const int notes = std::exchange (processor.pendingNotes, 0);
    lock.unlock();
    if ((notes & cablesNote) != 0)
        processor.notifyUi (processor.onCablesChanged);
    if ((notes & presetNote) != 0)
        processor.notifyUi (processor.onPresetChanged);
}

void VantorProcessor::closeGate() noexcept
{
    for (int32_t open = kGateOpen; !patchGate.compare_exchange_weak (open, kGateHeld); open = kGateOpen)
        std::this_thread::yield();
}

// Opens the gate; a program the audio thread parked before that is loaded first, and one parked
// while it opens is loaded by taking the gate again, unless the audio thread took it and loads it.
void VantorProcessor::openGate()
{
    for (;;)
    {
        settle();
        patchGate.store (kGateOpen);
        if (parkedProgram.load() < 0)
            return;
        int32_t open = kGateOpen;
        if (!patchGate.compare_exchange_strong (open, kGateHeld))
            return;
    }
}

// Under the lock and the gate: loads a parked program and copies in the name and cables of the
// program the audio thread loaded last.
void VantorProcessor::settle()
{
    if (const int parked = parkedProgram.exchange (-1); parked >= 0)
        loadListed (parked, wrapperType == wrapperType_VST3);
    if (const auto* patch = listedPatch.exchange (nullptr))
    {
        storeName (patch->name);
        storeCables (std::vector<Cable> (patch->cables));
        pendingNotes |= cablesNote | presetNote;
    }
}

// On the audio thread: loads a parked program unless another thread holds the gate, which then
// loads it as it lets go.
void VantorProcessor::takeParkedProgram() noexcept
{
    if (parkedProgram.load() < 0)
        return;
    int32_t open = kGateOpen;
    if (!patchGate.compare_exchange_strong (open, kGateAudio))
        return;
    const int parked = parkedProgram.exchange (-1);
    if (parked >= 0)
        loadListed (parked, true);
    patchGate.store (kGateOpen);
    if (parked >= 0)
        messengerWake.raise();
}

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
    // Under the lock, so that a rescan and a save never interleave.
    const std::lock_guard<std::mutex> lock (programLock);
    library.rescanUser();
    adoptPresetList();
}

// Under the lock: makes the library's current list the one loads read. Lists are kept, never freed.
void VantorProcessor::adoptPresetList()
{
    auto current = library.list();
    if (!keptLists.empty() && keptLists.back() == current)
        return;
    keptLists.push_back (current);
    presetList.store (current.get());
}

void VantorProcessor::loadPreset (int index)
{
    loadProgram (index, false);
}

void VantorProcessor::loadProgram (int index, bool tellHostLater)
{
    const PatchScope scope (*this);
    adoptPresetList();
    const auto* list = presetList.load();
    if ((size_t) (unsigned) index >= list->size())
        return;
    loadListed (index, tellHostLater);
}

// The whole load of a listed program, the same on every thread: the values were read when the list
// was built and are set as host automation sets them; the sequence and the jack sources go through
// atomics. Nothing here allocates or takes a lock of ours; the name and the cables are left in
// listedPatch. The caller holds the gate.
void VantorProcessor::loadListed (int index, bool tellHostLater) noexcept
{
    const auto* list = presetList.load();
    if (list == nullptr || (size_t) (unsigned) index >= list->size())
        return;
    const auto* values = (*list)[(size_t) index].values.get();
    if (values == nullptr)
        return;

    const bool vst3 = wrapperType == wrapperType_VST3;
    const bool flagChanges = vst3 && tellHostLater;
    const auto set = [this, flagChanges] (int i, float plainValue)
    {
        auto* parameter = parameterObjects[i];
        const float before = parameter != nullptr ? parameter->getValue() : 0.0f;
        setPlainValue (parameter, plainValue);
        if (flagChanges && parameter != nullptr && parameter->getValue() != before)
            changedByLoad[i].store (true, std::memory_order_relaxed);
    };
    for (int i = 0; i < kNumPanelParams; ++i)
        set (i, values->panel[(size_t) i]);
    for (size_t row = 0; row < values->settings.size() && row < (size_t) kNumSettings; ++row)
        set (kNumPanelParams + (int) row, values->settings[row]);

    const auto& state = values->state;
    storeSequence (state.keyseq, state.keyseqLength);
    storeJackSources (state.cables);
    listedPatch.store (&state);
    programFromState.store (false);
    currentProgram.store (index);

    if (vst3)
    {
        for (int i = 0; i < kNumParameters; ++i)
            loadValues[i].store (parameterObjects[i] != nullptr ? parameterObjects[i]->getValue() : 0.0f,
                                 std::memory_order_relaxed);
        loadCount.fetch_add (1);
        if (tellHostLater)
        {
            restoresAtLoad.store (restoreCount.load());
            tellAfterBlock.store (true);
        }
    }
}

void VantorProcessor::applyPreset (const PresetState& state)
{
    const PatchScope scope (*this);
    applyPatch (state);
}

// Under the lock and the gate: a whole patch that is no listed program.
void VantorProcessor::applyPatch (const PresetState& state)
{
    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const float value = state.panel[i];
        setPanelParameter (i, std::isfinite (value) ? value : kPanelParams[i].defaultValue);
    }

    const auto& specs = settingSpecs();
    for (int row = 0; row < kNumSettings; ++row)
    {
        const auto& spec = specs[(size_t) row];
        if (spec.global)
            continue;

        float value = spec.defaultValue;
        if (const auto* stored = state.settings.getVarPointer (spec.id))
        {
            const auto v = (float) (double) *stored;
            if (std::isfinite (v))
                value = v;
        }
        setPlainValue (parameterObjects[kNumPanelParams + row], value);
    }

    storeSequence (state.keyseq, juce::jlimit (0, PresetState::kSequenceSlots, state.keyseqLength));
    listedPatch.store (nullptr);
    storeName (state.name);
    storeCables (std::vector<Cable> (state.cables));
    pendingNotes |= cablesNote | presetNote;
}

void VantorProcessor::storeSequence (const std::array<int32_t, PresetState::kSequenceSlots>& steps,
                                     int32_t length) noexcept
{
    for (size_t i = 0; i < std::size (editorInput.keySeq); ++i)
        editorInput.keySeq[i].store (steps[i], std::memory_order_relaxed);
    editorInput.keySeqPending.store (juce::jlimit (0, PresetState::kSequenceSlots, length));
}

PresetState VantorProcessor::capturePreset (const juce::String& name, const juce::String& category) const
{
    PresetState state;
    state.name = name;
    state.category = category;

    for (int i = 0; i < kNumPanelParams; ++i)
        state.panel[i] = rawValues[i]->load (std::memory_order_relaxed);

    const auto& specs = settingSpecs();
    for (int row = 0; row < kNumSettings; ++row)
    {
        const auto& spec = specs[(size_t) row];
        const float value = settingValues[(size_t) row]->load (std::memory_order_relaxed);
        if (!spec.global && std::abs (value - spec.defaultValue) > kCaptureTolerance)
            state.settings.set (spec.id, (double) value);
    }

    // The cables of a program the audio thread loaded, until they are copied in.
    if (const auto* patch = listedPatch.load())
    {
        state.cables = patch->cables;
    }
    else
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
    const PatchScope scope (*this);
    const auto index = library.saveUser (capturePreset (name, "User"));
    adoptPresetList();
    if (!index)
        return false;

    storeName (name);
    if (*index >= 0)
    {
        currentProgram.store ((int32_t) *index);
        programFromState.store (false);
    }

    pendingNotes |= presetNote;
    return true;
}

int VantorProcessor::getNumPrograms()
{
    const auto count = presets()->size();
    return count < 2 ? 1 : (int) count;
}

int VantorProcessor::getCurrentProgram()
{
    // A program the audio thread asked for is current from then on, though it may wait a moment.
    const int parked = parkedProgram.load();
    return parked >= 0 ? parked : currentProgram.load();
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
        // Loaded now unless another thread holds the patch; it then loads this as it lets go.
        parkedProgram.store (index);
        takeParkedProgram();
        return;
    }

    // On the message thread JUCE's wrapper tells the host each value as it is set. Elsewhere the host
    // is told once the next block has run, never before and never waited for: a host reopening a
    // project selects its program and restores its state right after, and told the program's values
    // in between, it sends them back over the restored ones; the calling thread may also hold what
    // the message thread needs to tell it.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = messageManager != nullptr && messageManager->isThisTheMessageThread();
    loadProgram (index, !onMessageThread);
}

// Posts the telling to the message thread. There it is dropped if a restore came after the load, or
// if a telling since has told the host of this load already.
void VantorProcessor::postTelling()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    juce::MessageManager::callAsync (
        [posted = postedToMessageThread, restores = restoresAtLoad.load(), loads = loadCount.load()]
        {
            // Held while it runs: the destructor waits for it, and a later call finds no processor.
            const std::lock_guard<std::mutex> lock (posted->lock);
            auto* processor = posted->processor;
            if (processor != nullptr && processor->restoreCount.load() == restores &&
                processor->toldAtLoad.load() != loads)
                processor->tellHostChangedValues();
        });
}

// On the message thread: tells the host each value a load changed since the last telling, as it is
// now, and keeps what it told for the next block (see echoDue).
void VantorProcessor::tellHostChangedValues()
{
    const auto loads = loadCount.load();
    for (int i = 0; i < kNumParameters; ++i)
    {
        auto* parameter = parameterObjects[i];
        const bool changed = changedByLoad[i].exchange (false) && parameter != nullptr;
        const float value = changed ? parameter->getValue() : std::numeric_limits<float>::quiet_NaN();
        toldValues[i].store (value, std::memory_order_relaxed);
        if (changed)
            parameter->sendValueChangedMessageToListeners (value);
    }
    toldAtLoad.store (loads);
    echoDue.store (true);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

// On the audio thread, VST3 only, before the block renders and again after. First, before it, where a
// load came after the last telling, a value the host sent back exactly as told is older than the load:
// the load's value goes back. Then every value changed since the last report is reported again, so
// that the output change the host sees last for it is its current value, also where another thread
// changed it while the block rendered; after a restore, every value is.
void VantorProcessor::reportChangedValues (bool beforeRendering) noexcept
{
    if (restoresRunning.load() != 0)
        return;

    if (beforeRendering && echoDue.exchange (false) && loadCount.load() != toldAtLoad.load() &&
        restoreCount.load() == restoresAtLoad.load())
    {
        for (int i = 0; i < kNumParameters; ++i)
        {
            auto* parameter = parameterObjects[i];
            const float told = toldValues[i].load (std::memory_order_relaxed);
            if (parameter == nullptr || !std::isfinite (told))
                continue;
            const float loaded = loadValues[i].load (std::memory_order_relaxed);
            const float value = parameter->getValue();
            if (std::abs (value - told) < kSameValue && std::abs (value - loaded) > kSameValue)
                parameter->setValueNotifyingHost (loaded);
        }
    }

    const bool all = reportAllDue.exchange (false);
    for (int i = 0; i < kNumParameters; ++i)
        if (auto* parameter = parameterObjects[i])
            if (const float value = parameter->getValue(); all || value != reportedValues[i])
            {
                reportedValues[i] = value;
                parameter->sendValueChangedMessageToListeners (value);
            }
}

// The block after a load off the message thread has run: the host's edits made before it have
// arrived, and the messenger may post the telling. Raising it neither locks nor allocates.
void VantorProcessor::tellHostOnceBlockRan() noexcept
{
    if (tellAfterBlock.exchange (false))
    {
        tellingWanted.store (true);
        messengerWake.raise();
    }
}

void VantorProcessor::startMessenger()
{
    postedToMessageThread = std::make_shared<PostedToMessageThread>();
    postedToMessageThread->processor = this;

    messenger = std::thread (
        [this]
        {
            juce::Thread::setCurrentThreadName ("Vantor programs");
            for (;;)
            {
                messengerWake.wait();
                if (stopMessenger.load())
                    return;
                {
                    // Takes over what an audio-thread load left.
                    const PatchScope scope (*this);
                }
                if (tellingWanted.exchange (false))
                    postTelling();
            }
        });
}

void VantorProcessor::stopMessengerThread()
{
    stopMessenger.store (true);
    messengerWake.raise();
    if (messenger.joinable())
        messenger.join();

    const std::lock_guard<std::mutex> lock (postedToMessageThread->lock);
    postedToMessageThread->processor = nullptr;
}

#include "VantorProcessor.h"

void VantorProcessor::setCables (std::vector<Cable>&& newCables)
{
    const PatchScope scope (*this);
    storeCables (std::move (newCables));
    pendingNotes |= cablesNote;
}

// Under the program lock: the cable list and the jack sources derived from it.
void VantorProcessor::storeCables (std::vector<Cable>&& newCables)
{
    std::vector<Cable> retired;
    {
        const juce::SpinLock::ScopedLockType lock (patchBay.lock);
        retired.swap (patchBay.cables);
        patchBay.cables.swap (newCables);
    }
    // The old list is freed outside the lock; the new one changes only under the program lock.
    retired.clear();
    storeJackSources (patchBay.cables);
}

void VantorProcessor::storeJackSources (const std::vector<Cable>& cables) noexcept
{
    uint8_t sources[kNumJacks];
    std::fill (std::begin (sources), std::end (sources), uint8_t{ 255 });
    for (const auto& cable : cables)
        if (cable.src >= 0 && cable.src < kNumJacks && cable.dst >= 0 && cable.dst < kNumJacks)
            sources[cable.dst] = (uint8_t) cable.src;

    for (int j = 0; j < kNumJacks; ++j)
        patchBay.jackSources[j].store (sources[j]);
}

void VantorProcessor::setPresetName (const juce::String& name)
{
    const PatchScope scope (*this);
    storeName (name);
}

void VantorProcessor::storeName (const juce::String& name)
{
    // Every road in (a preset, a restored state, a save) is bounded here, so no view is ever
    // handed a name longer than it can lay out.
    const auto bounded = boundedPresetName (name);
    juce::String previous;
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        previous = std::exchange (presetName, bounded);
    }
}

juce::String VantorProcessor::getPresetName() const
{
    // The name of a program the audio thread loaded, until it is copied in.
    if (const auto* patch = listedPatch.load())
        return boundedPresetName (patch->name);
    // A copy with text of its own: the text storeName lets go of is then never shared with another
    // thread, whose reference counting the thread sanitizer cannot follow into juce_core.
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return juce::String (presetName.getCharPointer());
}

void VantorProcessor::notifyUi (std::function<void()>& callback)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;

    if (messageManager->isThisTheMessageThread())
    {
        if (callback)
            callback();
        return;
    }

    // The editor sets and clears the member on the message thread, so it is read only there. Its
    // address stays valid exactly as long as the processor, which the weak reference tells.
    juce::MessageManager::callAsync (
        [processor = juce::WeakReference<VantorProcessor> (this), member = &callback]
        {
            if (processor.get() != nullptr && *member)
                (*member)();
        });
}

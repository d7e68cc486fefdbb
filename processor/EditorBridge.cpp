#include "VantorProcessor.h"

void VantorProcessor::setCables (std::vector<Cable>&& newCables)
{
    std::vector<Cable> retired;
    {
        const juce::SpinLock::ScopedLockType lock (patchBay.lock);
        retired.swap (patchBay.cables);
        patchBay.cables.swap (newCables);
    }
    // The old list is freed outside the lock.
    retired.clear();

    std::vector<Cable> current;
    {
        const juce::SpinLock::ScopedLockType lock (patchBay.lock);
        current = patchBay.cables;
    }

    uint8_t sources[kNumJacks];
    std::fill (std::begin (sources), std::end (sources), uint8_t{ 255 });
    for (const auto& cable : current)
        if (cable.src >= 0 && cable.src < kNumJacks && cable.dst >= 0 && cable.dst < kNumJacks)
            sources[cable.dst] = (uint8_t) cable.src;

    for (int j = 0; j < kNumJacks; ++j)
        patchBay.jackSources[j].store (sources[j]);

    notifyUi (onCablesChanged);
}

void VantorProcessor::setPresetName (const juce::String& name)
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
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return presetName;
}

void VantorProcessor::notifyUi (std::function<void()>& callback)
{
    if (!callback)
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;

    if (messageManager->isThisTheMessageThread())
    {
        callback();
        return;
    }

    // The member's address stays valid exactly as long as the processor, which the weak reference
    // tells; what the member holds is read only when the call arrives.
    juce::MessageManager::callAsync (
        [processor = juce::WeakReference<VantorProcessor> (this), member = &callback]
        {
            if (processor.get() != nullptr && *member)
                (*member)();
        });
}

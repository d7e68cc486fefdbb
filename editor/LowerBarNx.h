#pragma once

#include "ProcessorLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class VantorProcessor;

namespace qd
{
// The status strip under the panel: keyboard mode, scale and root, the MIDI IN light, the loaded
// cartridges, the CPU load and the version. It only reads the processor.
class LowerBarNx
    : public juce::Component
    , private juce::Timer
{
public:
    explicit LowerBarNx (VantorProcessor& processor);
    ~LowerBarNx() override;

    void paint (juce::Graphics& g) override;

    // One timer tick: takes the MIDI flag and repaints when anything shown has changed.
    void poll();

    bool isMidiLightOn() const noexcept { return midiLightTicks > 0; }
    juce::String keysText() const;
    juce::String cartridgesText() const;
    juce::String cpuText() const;
    static juce::String versionText();

private:
    void timerCallback() override;
    juce::String settingText (int settingRow) const;
    uint64_t shownKey() const; // all but the CPU figure
    int64_t cpuKey() const;

    VantorProcessor& processor;
    ProcessorLink link;
    int midiLightTicks = 0;
    uint64_t lastKey = 0;
    int64_t lastCpuKey = -2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LowerBarNx)
};
} // namespace qd

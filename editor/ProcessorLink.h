#pragma once

#include "PanelParams.h"
#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class VantorProcessor;

namespace qd
{
// A panel colour's flat sheet and the ink drawn on it.
struct PanelPalette
{
    juce::Colour sheet, ink;
};

// The editor's one reader and writer of the processor's parameters: values by row, writes that carry
// their own change gesture unless one is open, the gestures a press holds, MIDI learn, and the panel
// colour. Parameters are found once, when the link is made. Message thread.
class ProcessorLink
{
public:
    explicit ProcessorLink (VantorProcessor& processor);
    // Ends the gestures still open.
    ~ProcessorLink();

    VantorProcessor& getProcessor() const noexcept { return processor; }

    // A panel parameter's plain value by kPanelParams row: finite, 0 for a row without a parameter.
    float panel (int row) const noexcept;
    // A setting's plain value by settingSpecs row, as stored; 0 for a row without a parameter.
    float setting (int row) const noexcept;

    juce::RangedAudioParameter* panelParameter (int row) const noexcept;
    juce::RangedAudioParameter* settingParameter (int row) const noexcept;

    // Write a plain value through the processor's setters. Inside a gesture this link holds open for
    // the parameter the write joins it; otherwise it is wrapped in a gesture of its own, so that the
    // host always sees begin, value, end. A row without a parameter writes nothing.
    void writePanel (int row, float plainValue);
    void writeSetting (int row, float plainValue);

    // Gestures held open across a press: a knob, or the joystick's two axes.
    void beginGesture (juce::RangedAudioParameter* parameter);
    void endGestures();
    bool gestureOpen (const juce::RangedAudioParameter* parameter) const noexcept;

    // MIDI learn by parameter index (the processor's paramIds: panel rows, then setting rows).
    static int parameterIndexOfSetting (int settingRow) noexcept;
    int learnedController (int parameterIndex) const noexcept; // the lowest mapped, or -1
    bool learning() const noexcept;                            // armed, waiting for a controller
    void learn (int parameterIndex);
    void forget (int parameterIndex);

    // The setting "panel" as a colour index 0..3, and each colour's palette.
    int panelColour() const noexcept;
    static PanelPalette palette (int colour) noexcept;

private:
    template <typename Write>
    void writeInGesture (juce::RangedAudioParameter* parameter, Write&& write);

    VantorProcessor& processor;
    std::array<juce::RangedAudioParameter*, kNumPanelParams> panelParameters{};
    std::array<juce::RangedAudioParameter*, Setting::count> settingParameters{};
    std::array<std::atomic<float>*, Setting::count> settingValues{};
    std::array<juce::RangedAudioParameter*, 2> openGestures{};

    JUCE_DECLARE_NON_COPYABLE (ProcessorLink)
};
} // namespace qd

/*
 * Connects the editor to the processor's parameters by table row. The constructor looks each
 * parameter up once by id and keeps the pointers, which the later reads, writes and gestures go
 * through, so the processor has to outlive the link. Reads load atomics directly, while writes go
 * through the processor's setters inside a change gesture. The slots in openGestures decide
 * whether a write opens its own gesture or joins one begun earlier, until endGestures empties
 * them.
 */
#include "ProcessorLink.h"

#include "VantorProcessor.h"

#include <algorithm>
#include <cmath>

namespace qd
{
ProcessorLink::ProcessorLink (VantorProcessor& p)
    : processor (p)
{
    for (int row = 0; row < kNumPanelParams; ++row)
        panelParameters[(size_t) row] = processor.parameters.getParameter (kPanelParams[row].id);
    const auto& specs = settingSpecs();
    // Bounded by both sizes, so rows beyond the shorter table keep their null pointers, which the
    // accessors check for.
    for (size_t row = 0; row < settingParameters.size() && row < specs.size(); ++row)
    {
        settingParameters[row] = processor.parameters.getParameter (specs[row].id);
        settingValues[row] = processor.parameters.getRawParameterValue (specs[row].id);
    }
}

ProcessorLink::~ProcessorLink()
{
    // A link destroyed in mid-press still sends the end that matches each begin.
    endGestures();
}

float ProcessorLink::panel (int row) const noexcept
{
    if (row < 0 || row >= kNumPanelParams || processor.rawValues[row] == nullptr)
        return 0.0f;
    const float v = processor.rawValues[row]->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : 0.0f;
}

float ProcessorLink::setting (int row) const noexcept
{
    if (row < 0 || row >= Setting::count || settingValues[(size_t) row] == nullptr)
        return 0.0f;
    return settingValues[(size_t) row]->load (std::memory_order_relaxed);
}

juce::RangedAudioParameter* ProcessorLink::panelParameter (int row) const noexcept
{
    return row >= 0 && row < kNumPanelParams ? panelParameters[(size_t) row] : nullptr;
}

juce::RangedAudioParameter* ProcessorLink::settingParameter (int row) const noexcept
{
    return row >= 0 && row < Setting::count ? settingParameters[(size_t) row] : nullptr;
}

// Runs write inside a change gesture of its own, unless one is open on the parameter already.
template <typename Write>
void ProcessorLink::writeInGesture (juce::RangedAudioParameter* p, Write&& write)
{
    if (p == nullptr)
        return;
    // Decided before the write, so the end below is sent exactly when the begin was.
    const bool own = !gestureOpen (p);
    if (own)
        p->beginChangeGesture();
    write();
    if (own)
        p->endChangeGesture();
}

void ProcessorLink::writePanel (int row, float plainValue)
{
    writeInGesture (panelParameter (row), [&] { processor.setPanelParameter (row, plainValue); });
}

void ProcessorLink::writeSetting (int row, float plainValue)
{
    // The unchecked index is in range because the lambda runs only when settingParameter found a
    // parameter for this row.
    writeInGesture (settingParameter (row),
                    [&] { processor.setParameterById (settingSpecs()[(size_t) row].id, plainValue); });
}

bool ProcessorLink::gestureOpen (const juce::RangedAudioParameter* p) const noexcept
{
    // Empty slots hold null, so a null p would match one; callers here test for null first.
    return std::find (openGestures.begin(), openGestures.end(), p) != openGestures.end();
}

void ProcessorLink::beginGesture (juce::RangedAudioParameter* p)
{
    if (p == nullptr || gestureOpen (p))
        return;
    // With both slots taken, a further parameter gets no begin, and its writes then wrap
    // themselves one by one.
    for (auto*& slot : openGestures)
        if (slot == nullptr)
        {
            slot = p;
            p->beginChangeGesture();
            return;
        }
}

void ProcessorLink::endGestures()
{
    // Each slot is emptied before its end is sent, so a nested call cannot end the same gesture
    // twice.
    for (auto*& slot : openGestures)
        if (auto* p = std::exchange (slot, nullptr))
            p->endChangeGesture();
}

int ProcessorLink::parameterIndexOfSetting (int settingRow) noexcept
{
    // Setting rows follow the panel rows: setting row 2 is kNumPanelParams + 2.
    return settingRow >= 0 && settingRow < Setting::count ? kNumPanelParams + settingRow : -1;
}

int ProcessorLink::learnedController (int parameterIndex) const noexcept
{
    return processor.midiLearn.controllerOf (parameterIndex);
}

bool ProcessorLink::learning() const noexcept
{
    return processor.midiLearn.armed.load();
}

void ProcessorLink::learn (int parameterIndex)
{
    processor.midiLearn.arm (parameterIndex);
}

void ProcessorLink::forget (int parameterIndex)
{
    if (parameterIndex >= 0 && parameterIndex < processor.paramIds.size())
        processor.clearMidiLearn (processor.paramIds[parameterIndex]);
}

int ProcessorLink::panelColour() const noexcept
{
    const float v = setting (Setting::panel);
    // The inner limit keeps the float within int range before the cast, which truncates: 2.7 gives
    // 2, and 1e12 becomes 10, then 3.
    return std::isfinite (v) ? juce::jlimit (0, 3, (int) juce::jlimit (-10.0f, 10.0f, v)) : 0;
}

PanelPalette ProcessorLink::palette (int colour) noexcept
{
    static const PanelPalette table[] = { { juce::Colour (0xffe6d8c4), juce::Colour (0xff161616) },
                                          { juce::Colour (0xff1e1e20), juce::Colour (0xffeeece6) },
                                          { juce::Colour (0xffd99a22), juce::Colour (0xff161616) },
                                          { juce::Colour (0xff2c5a88), juce::Colour (0xffeeece6) } };
    return table[juce::jlimit (0, 3, colour)];
}
} // namespace qd

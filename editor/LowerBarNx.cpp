/*
 * Draws a one-line status strip and repaints it only where its content has moved. A timer polls
 * the processor about twelve times a second, folds the shown values into one key and the CPU
 * figure into a second, and compares both with those of the last tick. A new first key repaints
 * the whole strip, a new second key alone just the CPU cell. Painting reads the values afresh
 * through the text methods, so a changing value added to the picture also needs a place in a key.
 */
#include "LowerBarNx.h"

#include "ValueTexts.h"
#include "VantorProcessor.h"

#include <cmath>

namespace qd
{
namespace
{
    const juce::Colour labelColour (0xff86837b);
    const juce::Colour valueColour (0xffe2ded3);

    // The CPU figure's cell, this far left of the right edge: it changes on most ticks while audio runs.
    constexpr int kCpuLeft = 300, kCpuWidth = 220;

    int truncated (float v) noexcept
    {
        // Converting a NaN or a float beyond int is undefined in C++, so those give -1; 2.9 gives
        // 2.
        return std::isfinite (v) && std::abs (v) < 1.0e6f ? (int) v : -1;
    }
} // namespace

LowerBarNx::LowerBarNx (VantorProcessor& p)
    : processor (p)
    , link (p)
{
    // paint fills the whole area, so JUCE need not draw what lies behind the strip.
    setOpaque (true);
    startTimer (83);
}

LowerBarNx::~LowerBarNx()
{
    stopTimer();
}

void LowerBarNx::timerCallback()
{
    poll();
}

void LowerBarNx::poll()
{
    // The exchange reads and clears the flag in one step, so activity set between two ticks waits
    // for the next one. Three ticks of 83 ms keep the light on for about a quarter of a second
    // after the last activity.
    if (processor.meters.midiActivity.exchange (false))
        midiLightTicks = 3;
    else if (midiLightTicks > 0)
        --midiLightTicks;

    // Only what is shown decides: a bar at rest costs no painting, and a new CPU figure alone
    // repaints its own cell.
    const auto key = shownKey();
    const auto cpu = cpuKey();
    if (key != lastKey)
        repaint();
    else if (cpu != lastCpuKey)
        repaint (juce::Rectangle<int> (getWidth() - kCpuLeft, 0, kCpuWidth, getHeight()).expanded (2, 0));
    lastKey = key;
    lastCpuKey = cpu;
}

uint64_t LowerBarNx::shownKey() const
{
    uint64_t key = 0xcbf29ce484222325ull;
    const auto mix = [&key] (int64_t v) { key = (key ^ (uint64_t) v) * 0x100000001b3ull; };
    // The light counts as on or off here, so the countdown from 3 to 2 causes no repaint.
    mix (midiLightTicks > 0 ? 1 : 0);
    for (int row : { Setting::kb_mode, Setting::kb_scale, Setting::kb_root })
        mix (llroundf (link.setting (row) * 1000.0f));
    mix (truncated (processor.rawValues[Param::fx_cart_l]->load()));
    mix (truncated (processor.rawValues[Param::fx_cart_r]->load()));
    mix (getWidth());
    return key;
}

int64_t LowerBarNx::cpuKey() const
{
    const float load = processor.meters.cpuLoad.load() * 100.0f;
    // Tenths of a percent, the precision cpuText prints: a load of 0.1234 gives 123 and reads
    // 12.3. A load that is not finite gives -1, which still differs from the starting -2.
    return std::isfinite (load) ? llround ((double) load * 10.0) : -1;
}

juce::String LowerBarNx::settingText (int row) const
{
    return formatSetting (settingSpecs()[(size_t) row], link.setting (row));
}

juce::String LowerBarNx::keysText() const
{
    return settingText (Setting::kb_mode) + "  " + settingText (Setting::kb_scale) + " " +
           settingText (Setting::kb_root);
}

juce::String LowerBarNx::cartridgesText() const
{
    static const juce::StringArray names = panelChoices (Param::fx_cart_l);
    // A value that truncated turns into -1 shows as an empty name, since StringArray returns an
    // empty string for an index out of range.
    const int l = truncated (processor.rawValues[Param::fx_cart_l]->load());
    const int r = truncated (processor.rawValues[Param::fx_cart_r]->load());
    return names[l] + " / " + names[r];
}

juce::String LowerBarNx::cpuText() const
{
    return "CPU " + juce::String ((double) (processor.meters.cpuLoad.load() * 100.0f), 1) + " %";
}

juce::String LowerBarNx::versionText()
{
    return juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString + "  " + JucePlugin_Manufacturer;
}

void LowerBarNx::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17171a), 0.0f, 0.0f, juce::Colour (0xff0f0f11),
                                             0.0f, h, false));
    g.fillAll();
    g.setColour (juce::Colour (0xff2a2a2e));
    g.fillRect (0, 0, getWidth(), 1);

    static const juce::Font plain (12.0f, juce::Font::plain);
    static const juce::Font bold (12.0f, juce::Font::bold);

    const auto cell = [&] (const juce::String& text, float x, float cw, const juce::Font& font,
                           juce::Colour colour, juce::Justification just)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, juce::Rectangle<float> (x, 0.0f, cw, h), just, true);
    };

    const auto left = juce::Justification::centredLeft;
    cell ("KEYS", 14.0f, 220.0f, bold, labelColour, left);
    cell (keysText(), 56.0f, 300.0f, plain, valueColour, left);

    g.setColour (juce::Colour (midiLightTicks > 0 ? 0xffff5a3c : 0xff3a3a3e));
    g.fillEllipse (360.0f, h / 2.0f - 4.0f, 8.0f, 8.0f);
    cell ("MIDI IN", 373.0f, 80.0f, bold, labelColour, left);

    cell ("CARTRIDGES", 470.0f, 220.0f, bold, labelColour, left);
    cell (cartridgesText(), 560.0f, 260.0f, plain, valueColour, left);

    cell (cpuText(), w - (float) kCpuLeft, (float) kCpuWidth, bold, labelColour, left);
    cell (versionText(), w - 200.0f, 186.0f, plain, labelColour, juce::Justification::centredRight);
}
} // namespace qd

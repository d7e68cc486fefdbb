#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qd
{
// The top bar's look: bold 12 px button captions and 13.5 px menu items in the bar's colours.
class BarLookAndFeelNx : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
};
} // namespace qd

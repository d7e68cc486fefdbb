#include "BarLookAndFeelNx.h"

namespace qd
{
juce::Font BarLookAndFeelNx::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (12.0f, juce::Font::bold);
}

juce::Font BarLookAndFeelNx::getPopupMenuFont()
{
    return juce::Font (13.5f, juce::Font::plain);
}
} // namespace qd

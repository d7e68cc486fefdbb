#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>
#include <vector>

namespace qd
{
// The top bar's look: bold 12 px button captions and 13.5 px menu items in the bar's colours.
// Names with characters that the caption font lacks (Chinese, Japanese, emoji...) are drawn with an
// installed font that has them; text the caption font covers is drawn exactly as before.
class BarLookAndFeelNx : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    using Run = std::pair<juce::String, juce::Font>;
    // The text cut into runs, each with a font that has its characters: font itself wherever it
    // has them. One run in font when it covers the whole text.
    std::vector<Run> fontRuns (const juce::String& text, const juce::Font& font);

    // Whether the font draws the character as itself rather than as its missing-glyph box.
    static bool hasGlyph (const juce::Font& font, juce::juce_wchar c);

private:
    bool covers (const juce::Font& font, juce::juce_wchar c);
    juce::Font fallbackFor (const juce::Font& font, juce::juce_wchar c);
    static void drawRuns (juce::Graphics&, const std::vector<Run>& runs, juce::Rectangle<int> area,
                          juce::Justification justification);

    // What is known per typeface (name and style) and character; the fallback family per style
    // and character (empty when no installed font has it).
    std::map<std::pair<juce::String, juce::juce_wchar>, bool> coverage;
    std::map<std::pair<juce::String, juce::juce_wchar>, juce::String> fallbackFamilies;
    juce::StringArray families;
};
} // namespace qd

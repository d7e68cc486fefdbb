/*
 * Draws button captions and popup menu items whose text needs more than one font. Text is cut into
 * runs character by character: the requested font is kept where it has the glyph, otherwise the
 * first installed family that has it is looked up. A text that stays one run in its own font goes
 * to the stock JUCE drawing; anything else is laid out and drawn here, in the area the stock
 * drawing would use. Both lookups are remembered in maps of the look-and-feel object, so repaints
 * don't repeat the glyph tests or the font search.
 */
#include "BarLookAndFeelNx.h"

namespace qd
{
namespace
{
    // Looked at first, in this order; then every other installed family.
    const char* const kPreferredFallbacks[] = {
        "Noto Sans CJK SC",    "Noto Sans CJK JP",  "Noto Sans CJK TC",
        "Noto Sans CJK KR",    "Source Han Sans",   "Droid Sans Fallback",
        "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans",
        "DejaVu Sans",         "Symbola",           "Noto Sans Symbols2",
        "Noto Emoji",          "Unifont",
    };

    // Size is left out of the key, so one answer serves a typeface at every height. The line break
    // keeps name and style from running together.
    juce::String typefaceKey (const juce::Font& font)
    {
        return font.getTypefacePtr()->getName() + "\n" + font.getTypefacePtr()->getStyle();
    }
} // namespace

juce::Font BarLookAndFeelNx::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (12.0f, juce::Font::bold);
}

juce::Font BarLookAndFeelNx::getPopupMenuFont()
{
    return juce::Font (13.5f, juce::Font::plain);
}

bool BarLookAndFeelNx::hasGlyph (const juce::Font& font, juce::juce_wchar c)
{
    // Blanks and control characters have no outline and would otherwise count as missing,
    // splitting a caption at each space.
    if (juce::CharacterFunctions::isWhitespace (c) || c < 32)
        return true;

    // A character the typeface lacks comes back as its missing-glyph shape, the same shape that a
    // non-character gives.
    auto typeface = font.getTypefacePtr();
    juce::Path shape, missing;
    typeface->getOutlineForGlyph ((int) c, shape);
    typeface->getOutlineForGlyph (0xffff, missing);
    return !shape.isEmpty() && !(shape == missing);
}

bool BarLookAndFeelNx::covers (const juce::Font& font, juce::juce_wchar c)
{
    const auto key = std::make_pair (typefaceKey (font), c);
    const auto known = coverage.find (key);
    if (known != coverage.end())
        return known->second;
    return coverage[key] = hasGlyph (font, c);
}

// Only the family name is remembered, never a font, so a hit is rebuilt with the height and
// horizontal scale of the font passed in.
juce::Font BarLookAndFeelNx::fallbackFor (const juce::Font& font, juce::juce_wchar c)
{
    const bool bold = font.isBold();
    const auto styleFor = [bold] (const juce::String& family)
    {
        // A family may have neither Bold nor Regular; then its first listed style is used.
        const auto styles = juce::Font::findAllTypefaceStyles (family);
        return bold && styles.contains ("Bold") ? juce::String ("Bold")
               : styles.contains ("Regular")    ? juce::String ("Regular")
                                                : styles[0];
    };
    const auto make = [&] (const juce::String& family)
    {
        return juce::Font (family, styleFor (family), font.getHeight())
            .withHorizontalScale (font.getHorizontalScale());
    };

    const auto key = std::make_pair (juce::String (bold ? "bold" : "plain"), c);
    auto known = fallbackFamilies.find (key);
    if (known == fallbackFamilies.end())
    {
        // The list is built at the first character that needs a fallback and then kept, so
        // families installed later are not considered.
        if (families.isEmpty())
        {
            const auto installed = juce::Font::findAllTypefaceNames();
            for (const auto* name : kPreferredFallbacks)
                if (installed.contains (name))
                    families.add (name);
            // Preferred families already added keep their place at the front, which decides the
            // winner when several families have the character.
            for (const auto& name : installed)
                families.addIfNotAlreadyThere (name);
        }

        juce::String found;
        for (const auto& family : families)
            if (covers (make (family), c))
            {
                found = family;
                break;
            }
        // An empty name is stored as well, so a character that no family has costs the full search
        // only once.
        known = fallbackFamilies.emplace (key, found).first;
    }

    return known->second.isEmpty() ? font : make (known->second);
}

std::vector<BarLookAndFeelNx::Run> BarLookAndFeelNx::fontRuns (const juce::String& text,
                                                               const juce::Font& font)
{
    std::vector<Run> runs;
    // The pointer steps by whole code points, so an emoji outside the 16-bit range stays one
    // character.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto runFont = covers (font, c) ? font : fallbackFor (font, c);
        // Neighbours with equal fonts share a run: two Latin letters, a Chinese character and
        // another Latin letter give three runs.
        const bool sameFont = !runs.empty() && runs.back().second == runFont;
        if (sameFont)
            runs.back().first += juce::String::charToString (c);
        else
            runs.emplace_back (juce::String::charToString (c), runFont);
    }
    // Empty text still yields one run in the requested font, which sends callers down their stock
    // drawing path.
    if (runs.empty())
        runs.emplace_back (juce::String(), font);
    return runs;
}

void BarLookAndFeelNx::drawRuns (juce::Graphics& g, const std::vector<Run>& runs, juce::Rectangle<int> area,
                                 juce::Justification justification)
{
    float width = 0.0f;
    for (const auto& run : runs)
        width += run.second.getStringWidthFloat (run.first);

    // Squeezed as the fitted text of the plain captions is, down to 70 %, then clipped.
    const float scale = width > (float) area.getWidth() && width > 0.0f
                            ? juce::jmax (0.7f, (float) area.getWidth() / width)
                            : 1.0f;

    juce::GlyphArrangement glyphs;
    float x = 0.0f;
    for (const auto& run : runs)
    {
        // With 80 px available, text 100 px wide is scaled by 0.8 and fits; text 200 px wide stops
        // at 0.7, takes 140 px and is clipped.
        const auto font = run.second.withHorizontalScale (run.second.getHorizontalScale() * scale);
        glyphs.addLineOfText (font, run.first, x, 0.0f);
        // The advance is measured with the squeezed font, so the next run starts where this one
        // ends.
        x += font.getStringWidthFloat (run.first);
    }
    // The runs were placed from the origin as a single line; here they move into the area
    // together, keeping their spacing.
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) area.getX(), (float) area.getY(),
                          (float) area.getWidth(), (float) area.getHeight(), justification);

    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    glyphs.draw (g);
}

void BarLookAndFeelNx::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted,
                                       bool isDown)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto runs = fontRuns (button.getButtonText(), font);
    if (runs.size() == 1 && runs[0].second == font)
    {
        LookAndFeel_V4::drawButtonText (g, button, isHighlighted, isDown);
        return;
    }

    // The area the plain caption would take.
    g.setColour (button
                     .findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                          : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // For a free-standing 100 by 24 button with the 12 px font, yIndent is 4 and both side indents
    // are min (7, 2 + 12 / 2) = 7, leaving 86 by 16 for text. A connected side divides by 4
    // instead, giving 5.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        drawRuns (g, runs, { leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2 },
                  juce::Justification::centred);
}

void BarLookAndFeelNx::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                          bool hasSubMenu, const juce::String& text,
                                          const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                          const juce::Colour* textColour)
{
    auto font = getPopupMenuFont();
    auto r = area.reduced (1);
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    // A row 16 px high leaves 14 after the inset, so the font shrinks from 13.5 to about 10.8. The
    // unshrunk limit also sets the width of the left column below.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    const auto runs = isSeparator ? std::vector<Run>() : fontRuns (text, font);
    if (isSeparator || (runs.size() == 1 && runs[0].second == font))
    {
        LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked,
                                           hasSubMenu, text, shortcutKeyText, icon, textColour);
        return;
    }

    // Everything but the text as usual, then the text where the plain one would go.
    LookAndFeel_V4::drawPopupMenuItem (g, area, false, isActive, isHighlighted, isTicked, hasSubMenu, {},
                                       shortcutKeyText, icon, textColour);
    // The tick or icon column is taken off even when it is blank, so that mixed-font items line up
    // with plain ones.
    r.removeFromLeft (juce::roundToInt (maxFontHeight));
    if (icon != nullptr)
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    if (hasSubMenu)
        r.removeFromRight ((int) (0.6f * getPopupMenuFont().getAscent()));
    r.removeFromRight (3);

    const auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    // An inactive item keeps its half-strength colour even while highlighted.
    g.setColour (isHighlighted && isActive ? findColour (juce::PopupMenu::highlightedTextColourId)
                                           : colour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    drawRuns (g, runs, r, juce::Justification::centredLeft);
}
} // namespace qd

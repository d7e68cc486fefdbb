#pragma once

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{
// JUCE 8's description of a font, for code written the JUCE 8 way on JUCE 7.
class FontOptions
{
public:
    FontOptions() = default;
    FontOptions (const String& typefaceName, float fontHeight, int styleFlags)
        : name (typefaceName)
        , height (fontHeight)
        , style (styleFlags)
    {
    }

    [[nodiscard]] FontOptions withName (const String& x) const { return { x, height, style }; }
    [[nodiscard]] FontOptions withHeight (float x) const { return { name, x, style }; }

    String getName() const { return name; }
    float getHeight() const { return height; }
    int getStyleFlags() const { return style; }

private:
    String name;
    float height = 14.0f;
    int style = Font::plain;
};
} // namespace juce
#endif

namespace qd
{
// The font a FontOptions describes; a typeface the system lacks gives way to an installed sans face
// of similar metrics.
juce::Font fontFrom (const juce::FontOptions& options);

// The editor's interface font: "Helvetica Neue" at the given height and JUCE style flags.
juce::Font uiFont (float height, int styleFlags);
} // namespace qd

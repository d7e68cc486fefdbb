/*
 * Builds fonts on installed typefaces only where it can: uiFont asks fontFrom, which swaps a
 * missing face for a substitute.
 */
#include "UiFont.h"

namespace qd
{
namespace
{
    juce::String installedFace (const juce::String& wanted)
    {
        // Read once, on the first call, so a typeface installed later goes unseen.
        static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
        // An empty name passes through unchanged rather than becoming a sans face.
        if (wanted.isEmpty() || installed.contains (wanted))
            return wanted;
        // Metric twins of the Helvetica family first, then any good sans face.
        for (auto* face :
             { "Helvetica Neue", "Helvetica", "Liberation Sans", "Arimo", "Arial", "DejaVu Sans" })
            if (installed.contains (face))
                return face;
        return juce::Font::getDefaultSansSerifFontName();
    }
} // namespace

juce::Font fontFrom (const juce::FontOptions& options)
{
#if JUCE_MAJOR_VERSION < 8
    return juce::Font (installedFace (options.getName()), options.getHeight(), options.getStyleFlags());
#else
    // Only the name changes; height and style carry over.
    return juce::Font (options.withName (installedFace (options.getName())));
#endif
}

juce::Font uiFont (float height, int styleFlags)
{
    return fontFrom (juce::FontOptions ("Helvetica Neue", height, styleFlags));
}
} // namespace qd

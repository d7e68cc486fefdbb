#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qd::manual
{
// The manual's six colours; its owner chooses them.
struct Theme
{
    juce::Colour background; // page and view; text of a language button that is on
    juce::Colour surface;    // sidebar, quote boxes, table header, button faces
    juce::Colour text;       // body text, top-level contents entries, button text
    juce::Colour dimText;    // captions, level-2 contents entries
    juce::Colour accent;     // level-3 headings, bullets, numbers, code, quote bar, current entry
    juce::Colour rule;       // line above level-2 headings, picture outlines, table row lines
};
} // namespace qd::manual

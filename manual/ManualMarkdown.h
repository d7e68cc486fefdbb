#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The manual's texts are written in a small line-oriented markdown dialect: headings, paragraphs,
// bullets, numbered items, pictures, tables and quotes, with bold and code spans inside. Nothing
// nests, and every line is classified by itself.
namespace qd::manual
{
// One styled piece of inline text; never empty.
struct Run
{
    juce::String text;
    bool bold = false;
    bool code = false;
};

// The values are stored in Block::kind; the page and the view choose gaps, fonts and contents
// entries by them.
enum BlockKind : int32_t
{
    heading1 = 0,
    heading2 = 1,
    heading3 = 2,
    paragraph = 3,
    bullet = 4,
    numbered = 5,
    image = 6,
    table = 7,
    quote = 8
};

struct Block
{
    int32_t kind = paragraph;
    std::vector<Run> runs;                       // headings, paragraphs, items, quotes
    int32_t number = 0;                          // numbered items
    juce::String src;                            // images: file name without folder
    juce::String alt;                            // images: caption
    std::vector<std::vector<juce::String>> rows; // tables: raw trimmed cells, row 0 is the header
};

// The blocks of a whole text, in document order. Any input gives a list, possibly empty.
std::vector<Block> parseMarkdown (const juce::String& text);

// The bold and code runs of a piece of text. A marker left open styles the rest of the text.
std::vector<Run> parseInline (const juce::String& text);
} // namespace qd::manual

#pragma once

#include "ManualMarkdown.h"
#include "ManualTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qd::manual
{
// How one kind of block is set: its text size and colour, where its text starts, how much narrower
// than the column it wraps, what it adds to its text height, the gap that follows it, the rule drawn
// above it and its level in the contents. A new heading level is a row of this table and a branch
// of the parser.
struct BlockStyle
{
    float size = 16.0f;
    float x = 36.0f;
    float narrower = 0.0f;
    float extra = 0.0f;
    float gap = 16.0f;
    juce::Colour Theme::*colour = &Theme::text;
    bool heading = false;   // set bold throughout, with tight lines
    float ruleAbove = 0.0f; // a rule this far above the block's top, in the gap before it; 0 for none
    int contentsLevel = 0;  // 1 a top-level contents entry, 2 a second-level one, 0 none
};

const BlockStyle& blockStyle (int32_t kind);

// One parsed document, measured for a width and stacked from top to bottom. Everything a paint needs
// (text layouts, pictures, table cells) is prepared by layout(), so a paint only draws the blocks
// that meet the clip.
class Page : public juce::Component
{
public:
    using Loader = std::function<juce::Image (const juce::String&)>;

    // A picture's size in pixels without decoding it; (0, 0) when it cannot tell.
    using Sizer = std::function<juce::Point<int> (const juce::String&)>;

    Page (const Theme& theme, Loader loader);
    ~Page() override;

    // With a sizer, layout measures pictures from it and a picture is decoded only when it is first
    // painted; without one (or where it cannot tell) layout decodes through the loader.
    void setPictureSizer (Sizer newSizer) { sizer = std::move (newSizer); }

    // Replaces the document. Its positions are empty until the next layout at a width of at least 1.
    void setBlocks (std::vector<Block> newBlocks);
    const std::vector<Block>& getBlocks() const noexcept { return blocks; }

    // The top of each block after the last layout; empty while the document has not been laid out.
    const std::vector<float>& getBlockY() const noexcept { return blockY; }

    // Lays the blocks out for a page this wide, sizes the page and returns its height. Below 1 pixel
    // it returns 0 and leaves the size alone.
    int layout (int width);

    // The area block i paints, the rule above it included; empty when out of range.
    juce::Rectangle<int> blockArea (size_t index) const;

    void paint (juce::Graphics& g) override;

    float blockHeight (const Block& block, float contentWidth) const;
    juce::TextLayout layoutRuns (const Block& block, float fontSize, juce::Colour colour, float width) const;
    juce::TextLayout layoutCaption (const juce::String& caption, juce::Colour colour, float width) const;
    static std::vector<float> tableColumnWidths (const Block& block, float contentWidth);
    float tableRowHeight (const std::vector<juce::String>& row, const std::vector<float>& widths,
                          bool header) const;

    static constexpr int margin = 36;
    static constexpr float maxColumnWidth = 760.0f;

    // The content column for a page this wide: never negative, however narrow the page.
    static float contentWidthFor (int pageWidth);

private:
    struct Table
    {
        std::vector<float> widths;
        std::vector<float> rowHeights;
        std::vector<std::vector<juce::TextLayout>> cells;
    };

    struct Prepared
    {
        float height = 0.0f;
        juce::TextLayout text; // runs, or an image's caption
        juce::GlyphArrangement number;
        juce::Image picture;
        bool decodeOnPaint = false; // measured by the sizer, not decoded yet
        float pictureWidth = 0.0f, pictureHeight = 0.0f;
        juce::Image scaledPicture; // made on first paint, at the size it is drawn
        Table table;
    };

    Prepared prepare (const Block& block, float contentWidth) const;
    std::vector<juce::TextLayout> layoutRow (const std::vector<juce::String>& row,
                                             const std::vector<float>& widths, bool header,
                                             juce::Colour colour) const;
    Table prepareTable (const Block& block, float contentWidth) const;
    void paintTable (juce::Graphics& g, const Table& t, float y, float contentWidth) const;
    void paintBlock (juce::Graphics& g, const Block& block, Prepared& p, float y, float contentWidth);

    Theme theme;
    Loader loader;
    Sizer sizer;
    std::vector<Block> blocks;
    std::vector<float> blockY;

    std::vector<Prepared> prepared; // one per block after a layout, else empty
    float preparedWidth = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Page)
};
} // namespace qd::manual

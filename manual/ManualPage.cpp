/*
 * Measures a parsed document for a width, stacks its blocks and draws those that meet the clip.
 * layout() turns each block into a Prepared holding its layouts and height, then derives the block
 * positions from those heights; paint() reads both. Blocks, positions and prepared data are
 * parallel lists sharing one index, and setBlocks empties the last two, so a new document needs a
 * layout before it shows. Pictures are the exception to preparing ahead: decoding may wait for the
 * first paint, and scaling does.
 */
#include "ManualPage.h"

#include <algorithm>
#include <iterator>

namespace qd::manual
{
namespace
{
    static_assert (Page::margin == 36, "the style table's text starts at the margin");

    constexpr float tableTextSize = 14.0f;
    constexpr float cellPadX = 8.0f, cellPadY = 7.0f;
    // Caps a cell's say in its column's width, so one long sentence cannot squeeze the other
    // columns to almost nothing.
    constexpr int maxColumnWeight = 60;
    constexpr juce::uint8 bodyRowAlpha = 235;
    constexpr float captionSize = 13.0f;

    // Wraps a raw cell as a paragraph so that layoutRuns can set it like other text. Header cells
    // get bold runs instead of a heading kind, which would also change the line spacing.
    Block cellBlock (const juce::String& cell, bool header)
    {
        Block block;
        block.kind = paragraph;
        block.runs = parseInline (cell);
        if (header)
            for (auto& run : block.runs)
                run.bold = true;
        return block;
    }

    // Image::rescaled leaves the copy of a picture without alpha uncleared, and the resampler only
    // partly covers its last column; a cleared copy keeps that column the same whatever the memory.
    juce::Image scaledTo (const juce::Image& picture, int w, int h)
    {
        // A picture already at the wanted size is shared, not copied.
        if (picture.getWidth() == w && picture.getHeight() == h)
            return picture;
        juce::Image scaled (picture.getFormat(), w, h, true, *picture.getPixelData()->createType());
        juce::Graphics g (scaled);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (picture,
                                juce::AffineTransform::scale ((float) w / (float) picture.getWidth(),
                                                              (float) h / (float) picture.getHeight()),
                                false);
        return scaled;
    }

    float rowHeight (const std::vector<juce::TextLayout>& cells)
    {
        float tallest = 0.0f;
        for (const auto& cell : cells)
            tallest = std::max (tallest, cell.getHeight());
        return tallest + 2.0f * cellPadY;
    }
} // namespace

// Indexed directly by BlockKind, so the rows must stay in the order of its values. Empty rows take
// the defaults of BlockStyle, and a kind outside the table is set as a paragraph.
const BlockStyle& blockStyle (int32_t kind)
{
    // clang-format off
    static const BlockStyle styles[] = {
        // size  x      narrower extra  gap    colour          heading rule   contents
        { 34.0f, 36.0f, 0.0f,    0.0f,  18.0f, &Theme::text,   true,   0.0f,  1 }, // heading1
        { 25.0f, 36.0f, 0.0f,    14.0f, 12.0f, &Theme::text,   true,   14.0f, 2 }, // heading2
        { 18.0f, 36.0f, 0.0f,    0.0f,  6.0f,  &Theme::accent, true,   0.0f,  0 }, // heading3
        {},                                                                        // paragraph
        { 16.0f, 58.0f, 22.0f,   0.0f,  6.0f },                                    // bullet
        { 16.0f, 64.0f, 28.0f,   0.0f,  6.0f },                                    // numbered
        {},                                                                        // image
        {},                                                                        // table
        { 15.0f, 54.0f, 28.0f,   20.0f, 16.0f },                                   // quote
    };
    // clang-format on
    static_assert (std::size (styles) == quote + 1, "one style per block kind");
    return kind >= 0 && kind <= quote ? styles[kind] : styles[paragraph];
}

Page::Page (const Theme& t, Loader l)
    : theme (t)
    , loader (std::move (l))
{
    // Holds because paint() fills the whole clip with the background first; JUCE may then skip
    // drawing what lies behind the page.
    setOpaque (true);
}

Page::~Page() = default;

float Page::contentWidthFor (int pageWidth)
{
    // A page of 500 gives 428, one of 900 is capped at 760, and one of 50 gives 0.
    return juce::jlimit (0.0f, maxColumnWidth, (float) (pageWidth - 2 * margin));
}

void Page::setBlocks (std::vector<Block> newBlocks)
{
    blocks = std::move (newBlocks);
    blockY.clear();
    prepared.clear();
    // A real column width is never negative, so -1 cannot match one and the next layout prepares
    // everything again.
    preparedWidth = -1.0f;
}

// Code runs ignore both the bold flag and the colour passed in: they use the plain monospaced font
// in the accent colour, slightly smaller than the text around them.
juce::TextLayout Page::layoutRuns (const Block& block, float fontSize, juce::Colour colour, float width) const
{
    juce::AttributedString text;
    const bool heading = blockStyle (block.kind).heading;
    for (const auto& run : block.runs)
    {
        if (run.code)
            text.append (
                run.text,
                juce::Font (juce::Font::getDefaultMonospacedFontName(), fontSize * 0.92f, juce::Font::plain),
                theme.accent);
        else
            text.append (run.text,
                         juce::Font (fontSize, run.bold || heading ? juce::Font::bold : juce::Font::plain),
                         colour);
    }
    text.setLineSpacing (heading ? 2.0f : fontSize * 0.45f);

    juce::TextLayout layout;
    // Cell padding or a style's narrowing can exceed a thin column, so a negative width is raised
    // to 0 here.
    layout.createLayout (text, std::max (0.0f, width));
    return layout;
}

juce::TextLayout Page::layoutCaption (const juce::String& caption, juce::Colour colour, float width) const
{
    juce::AttributedString text;
    text.append (caption, juce::Font (captionSize, juce::Font::plain), colour);
    text.setLineSpacing (3.0f);

    juce::TextLayout layout;
    layout.createLayout (text, std::max (0.0f, width));
    return layout;
}

// Shares the content width among the columns in proportion to their longest cell, counted in raw
// characters with any markers included. Rows "Key | Action" and "A | Move left" weigh 3 and 9, so
// a width of 600 splits into 150 and 450.
std::vector<float> Page::tableColumnWidths (const Block& block, float contentWidth)
{
    size_t columns = 0;
    for (const auto& row : block.rows)
        columns = std::max (columns, row.size());

    // Starting at 1 gives an all-empty column some width and keeps the total above zero whenever
    // there is a column to divide for.
    std::vector<int> weights (columns, 1);
    for (const auto& row : block.rows)
        for (size_t j = 0; j < row.size(); ++j)
            weights[j] = std::max (weights[j], std::min (row[j].length(), maxColumnWeight));

    int total = 0;
    for (int w : weights)
        total += w;

    std::vector<float> widths;
    widths.reserve (columns);
    for (int w : weights)
        widths.push_back (contentWidth * (float) w / (float) total);
    return widths;
}

std::vector<juce::TextLayout> Page::layoutRow (const std::vector<juce::String>& row,
                                               const std::vector<float>& widths, bool header,
                                               juce::Colour colour) const
{
    std::vector<juce::TextLayout> cells;
    // A row may have fewer cells than the table has columns; the missing ones are simply not laid
    // out.
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
        cells.push_back (
            layoutRuns (cellBlock (row[c], header), tableTextSize, colour, widths[c] - 2.0f * cellPadX));
    return cells;
}

float Page::tableRowHeight (const std::vector<juce::String>& row, const std::vector<float>& widths,
                            bool header) const
{
    // Colour has no effect on the height, so the body rows' fainter text need not be matched here.
    return rowHeight (layoutRow (row, widths, header, theme.text));
}

Page::Table Page::prepareTable (const Block& block, float contentWidth) const
{
    Table t;
    t.widths = tableColumnWidths (block, contentWidth);
    const auto bodyColour = theme.text.withAlpha (bodyRowAlpha);
    for (size_t r = 0; r < block.rows.size(); ++r)
    {
        const bool header = r == 0;
        auto cells = layoutRow (block.rows[r], t.widths, header, header ? theme.text : bodyColour);
        t.rowHeights.push_back (rowHeight (cells));
        t.cells.push_back (std::move (cells));
    }
    return t;
}

// Does the measuring for one block and records what paintBlock will need. Layout and blockHeight
// both rely on it, so a height cannot differ between them for the same block, width and sizer
// answer.
Page::Prepared Page::prepare (const Block& block, float cw) const
{
    Prepared p;
    if (block.kind == image)
    {
        juce::Point<int> size;
        if (sizer)
            size = sizer (block.src);
        // With a size from the sizer the loader is left alone until paint; otherwise the picture
        // is decoded now to learn its size.
        p.decodeOnPaint = size.x > 0 && size.y > 0;
        if (!p.decodeOnPaint)
        {
            p.picture = loader (block.src);
            size = { p.picture.getWidth(), p.picture.getHeight() };
        }
        // A picture with no usable size keeps height 0 and loses its caption, though layout still
        // adds the gap after it.
        if (size.x > 0 && size.y > 0)
        {
            const auto iw = (float) size.x, ih = (float) size.y;
            // Pictures shrink to the column but are never enlarged: 1520 x 600 in a column of 760
            // becomes 760 x 300, while 400 x 300 stays as it is.
            p.pictureWidth = std::min (iw, cw);
            p.pictureHeight = ih * p.pictureWidth / iw;
            p.text = layoutCaption (block.alt, theme.dimText, cw);
            p.height = p.pictureHeight + 10.0f + p.text.getHeight();
        }
        return p;
    }

    if (block.kind == table)
    {
        p.table = prepareTable (block, cw);
        for (float h : p.table.rowHeights)
            p.height += h;
        return p;
    }

    const auto& style = blockStyle (block.kind);
    p.text = layoutRuns (block, style.size, theme.*style.colour, cw - style.narrower);
    p.height = p.text.getHeight() + style.extra;

    if (block.kind == numbered)
    {
        // The number is curtailed to 24 pixels, then moved into a box at the margin with its top
        // at 0, so painting needs just a shift by the block's y.
        p.number.addCurtailedLineOfText (juce::Font (15.0f, juce::Font::bold),
                                         juce::String (block.number) + ".", 0.0f, 0.0f, 24.0f, true);
        if (p.number.getNumGlyphs() > 0)
            p.number.justifyGlyphs (0, p.number.getNumGlyphs(), (float) margin, 0.0f, 24.0f, 22.0f,
                                    juce::Justification::topLeft);
    }
    return p;
}

float Page::blockHeight (const Block& block, float contentWidth) const
{
    return prepare (block, std::max (0.0f, contentWidth)).height;
}

int Page::layout (int width)
{
    if (width < 1)
        return 0;

    const float cw = contentWidthFor (width);
    // Preparing is the costly part and depends on the column, not the page: widths of 900 and 1000
    // both give 760, so going from one to the other reuses the prepared blocks. Positions and page
    // size are still worked out again.
    if (preparedWidth != cw || prepared.size() != blocks.size())
    {
        prepared.clear();
        prepared.reserve (blocks.size());
        for (const auto& block : blocks)
            prepared.push_back (prepare (block, cw));
        preparedWidth = cw;
    }

    blockY.clear();
    blockY.reserve (blocks.size());
    float y = (float) margin;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        blockY.push_back (y);
        // The gap belongs to the block above it and is added after the last block too, before the
        // bottom margin.
        y += prepared[i].height + blockStyle (blocks[i].kind).gap;
    }

    const int height = (int) y + margin;
    setSize (width, height);
    return height;
}

juce::Rectangle<int> Page::blockArea (size_t index) const
{
    if (index >= blocks.size() || index >= blockY.size() || index >= prepared.size())
        return {};
    const float y = blockY[index];
    // A heading2 at y 100 has its rule 14 higher, so its area starts at 86. Rounding outward then
    // keeps partly covered pixels inside.
    const float top = y - blockStyle (blocks[index].kind).ruleAbove;
    return juce::Rectangle<float> (0.0f, top, (float) getWidth(), y + prepared[index].height - top)
        .getSmallestIntegerContainer();
}

void Page::paintTable (juce::Graphics& g, const Table& t, float y, float cw) const
{
    float rowY = y;
    for (size_t r = 0; r < t.rowHeights.size(); ++r)
    {
        const float rh = t.rowHeights[r];
        if (r == 0)
        {
            g.setColour (theme.surface);
            g.fillRect (juce::Rectangle<float> ((float) margin, rowY, cw, rh));
        }
        float x = (float) margin;
        // layoutRow never makes more cells than there are widths, so c is a valid index into both.
        for (size_t c = 0; c < t.cells[r].size(); ++c)
        {
            t.cells[r][c].draw (
                g, { x + cellPadX, rowY + cellPadY, std::max (0.0f, t.widths[c] - 2.0f * cellPadX), rh });
            x += t.widths[c];
        }
        g.setColour (theme.rule);
        // The rule takes the row's own last pixel, so it adds nothing to the table's height.
        g.fillRect (juce::Rectangle<float> ((float) margin, rowY + rh - 1.0f, cw, 1.0f));
        rowY += rh;
    }
}

// Takes the prepared block by non-const reference because painting a picture stores the decoded
// and scaled images in it for later paints.
void Page::paintBlock (juce::Graphics& g, const Block& block, Prepared& p, float y, float cw)
{
    const float h = p.height;
    const auto& style = blockStyle (block.kind);
    const float textWidth = std::max (cw - style.narrower, 0.0f);
    switch (block.kind)
    {
        case bullet:
            g.setColour (theme.accent);
            g.fillEllipse (40.0f, y + 9.0f, 5.0f, 5.0f);
            p.text.draw (g, { style.x, y, textWidth, h });
            break;

        case numbered:
            g.setColour (theme.accent);
            p.number.draw (g, juce::AffineTransform::translation (0.0f, y));
            p.text.draw (g, { style.x, y, textWidth, h });
            break;

        case image:
        {
            if (p.decodeOnPaint)
            {
                p.picture = loader (block.src);
                // Cleared even if the loader gave nothing, so a failed picture is not asked for
                // again on each paint.
                p.decodeOnPaint = false;
            }
            // The space layout reserved stays blank, without outline or caption.
            if (!p.picture.isValid())
                break;
            // Rounding can reach 0 for a very flat picture: 2000 x 1 in a column of 760 is 0.38
            // high. An image needs at least one pixel each way.
            const int w = std::max (1, juce::roundToInt (p.pictureWidth));
            const int ph = std::max (1, juce::roundToInt (p.pictureHeight));
            // Scaled once to the size it is drawn at: a paint then only copies pixels.
            if (p.scaledPicture.getWidth() != w || p.scaledPicture.getHeight() != ph)
                p.scaledPicture = scaledTo (p.picture, w, ph);
            // On whole pixels, so the picture is copied rather than resampled and its outline is sharp.
            const int top = juce::roundToInt (y);
            // JUCE draws images with the opacity of the current colour, so one left over from
            // earlier drawing would fade the picture.
            g.setOpacity (1.0f);
            g.drawImageAt (p.scaledPicture, margin, top);
            g.setColour (theme.rule);
            g.drawRect (juce::Rectangle<int> (margin, top, w, ph), 1);
            p.text.draw (g, { (float) margin, y + p.pictureHeight + 6.0f, cw, 40.0f });
            break;
        }

        case table: paintTable (g, p.table, y, cw); break;

        case quote:
            g.setColour (theme.surface);
            g.fillRoundedRectangle ((float) margin, y, cw, h, 6.0f);
            g.setColour (theme.accent);
            g.fillRect (juce::Rectangle<float> ((float) margin, y, 3.0f, h));
            // The box adds half its extra height above the text and half below.
            p.text.draw (g, { style.x, y + 0.5f * style.extra, std::max (textWidth - 4.0f, 0.0f),
                              std::max (h - style.extra, 0.0f) });
            break;

        // Headings and paragraphs land here; of these, heading2 has a rule above it.
        default:
            p.text.draw (g, { (float) margin, y, cw, h });
            if (style.ruleAbove > 0.0f)
            {
                g.setColour (theme.rule);
                g.fillRect (juce::Rectangle<float> ((float) margin, y - style.ruleAbove, cw, 1.0f));
            }
            break;
    }
}

void Page::paint (juce::Graphics& g)
{
    g.fillAll (theme.background);

    // The column the blocks were prepared for, should the page have been resized without a layout.
    const float cw = preparedWidth >= 0.0f ? preparedWidth : contentWidthFor (getWidth());
    const auto clip = g.getClipBounds();
    const auto top = (float) clip.getY(), bottom = (float) clip.getBottom();

    // Positions, prepared blocks and the document only agree after a layout; draw what they share.
    const size_t count = std::min ({ blocks.size(), blockY.size(), prepared.size() });
    for (size_t i = 0; i < count; ++i)
    {
        const float y = blockY[i];
        // The rule lies above y, so testing from y alone would leave it undrawn when the clip
        // touches nothing but the rule.
        const float areaTop = y - blockStyle (blocks[i].kind).ruleAbove;
        if (areaTop > bottom || y + prepared[i].height < top)
            continue;
        paintBlock (g, blocks[i], prepared[i], y, cw);
    }
}
} // namespace qd::manual

/*
 * Tests the manual page through the positions and heights it computes and the pixels it paints.
 * Blocks come from the markdown parser and pictures from memory, so no files are needed. Each test
 * sets the blocks, lays the page out at a width, and only then reads positions or takes a
 * snapshot, because new blocks discard the old positions. The expected numbers rest on a margin of
 * 36 on each side and a text column of the page width less 72, at most 760.
 */
#include "ManualPage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace qd::manual;

namespace
{
// The colours are far enough apart to be told from each other in a snapshot: the closest two,
// 0xff101010 and 0xff303030, differ by 32 in each channel, against the usual tolerance of 8.
Theme testTheme()
{
    return { juce::Colour (0xff101010), juce::Colour (0xff303030), juce::Colour (0xffe0e0e0),
             juce::Colour (0xff909090), juce::Colour (0xffff8000), juce::Colour (0xff00ff00) };
}

// Pictures made in memory, by file name; anything else is missing.
Page::Loader fixtureLoader (int* calls = nullptr)
{
    // Held by shared_ptr so the pictures outlive this function and all copies of the loader use
    // the same map.
    auto images = std::make_shared<std::map<juce::String, juce::Image>>();
    // Both are twice as wide as high. 400 fits the column at the usual test widths, while 2000 is
    // always wider than the column and has to be scaled down.
    juce::Image narrow (juce::Image::RGB, 400, 200, true), wide (juce::Image::RGB, 2000, 1000, true);
    narrow.clear (narrow.getBounds(), juce::Colours::red);
    wide.clear (wide.getBounds(), juce::Colours::blue);
    (*images)["narrow.jpg"] = narrow;
    (*images)["wide.jpg"] = wide;
    // The counter is captured as a plain pointer, so the caller's int must outlive every page that
    // uses this loader.
    return [images, calls] (const juce::String& name)
    {
        // Counted before the lookup, so requests for missing pictures count as well.
        if (calls != nullptr)
            ++*calls;
        auto found = images->find (name);
        return found != images->end() ? found->second : juce::Image();
    };
}

// At scale 1 a pixel of the snapshot is a pixel of the page, counted from the corner of the area
// and not of the page. The area is clipped to the page's bounds.
juce::Image snapshot (Page& page, juce::Rectangle<int> area)
{
    return page.createComponentSnapshot (area, true, 1.0f);
}

// Compares colour channels only; alpha is left out. The channels are promoted to int before the
// subtraction, so a negative difference does not wrap.
bool near (juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Parses to eleven blocks that tests address by index: 1 is the long paragraph, 2 the level 2
// heading, 7 the captioned picture, 8 the table and 9 the missing picture. The folder in
// pics/narrow.jpg is deliberate: the loader knows only the bare file name, so the folder must be
// dropped on the way. Adding or moving a line here shifts those indices.
const char* const everyKind =
    "# Title\n"
    "Some paragraph text that runs on for a while so that it wraps at narrow widths, and then a "
    "good deal longer still, so that it takes more than one line at any width we test.\n"
    "## Section\n"
    "### Detail\n"
    "- a bullet with `code` in it\n"
    "12. a numbered item\n"
    "> a quote that says something worth reading\n"
    "![A caption](pics/narrow.jpg)\n"
    "| Name | Value |\n|---|---|\n| `rate` | **fast** |\n"
    "![Missing](missing.jpg)\n"
    "After.";
} // namespace

TEST (ManualPage, EmptyPageIsMarginsOnlyAndShowsTheBackground)
{
    Page page (testTheme(), fixtureLoader());
    // 36 above and 36 below, with nothing between.
    EXPECT_EQ (page.layout (500), 72);
    EXPECT_EQ (page.getHeight(), 72);
    EXPECT_TRUE (page.getBlockY().empty());
    const auto img = snapshot (page, page.getLocalBounds());
    // The first pixel, the middle and the last pixel of the 500 by 72 page.
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (250, 36), juce::Point<int> (499, 71) })
        EXPECT_TRUE (near (img.getPixelAt (p.x, p.y), testTheme().background));
}

TEST (ManualPage, BlocksStackWithTheirTextLayoutHeightsAndGaps)
{
    Page page (testTheme(), fixtureLoader());
    page.setBlocks (parseMarkdown (everyKind));
    const int width = 600;
    const int height = page.layout (width);
    // 600 less two margins of 36, which is under the 760 limit.
    const float cw = 528.0f;
    const auto theme = testTheme();

    // The same TextLayout the page uses, built here the obvious way for one paragraph.
    {
        const auto& para = page.getBlocks()[1];
        juce::AttributedString s;
        // Taking the first run alone is enough because this paragraph has no inline markup.
        s.append (para.runs[0].text, juce::Font (16.0f), theme.text);
        s.setLineSpacing (16.0f * 0.45f);
        juce::TextLayout reference;
        reference.createLayout (s, cw);
        EXPECT_FLOAT_EQ (page.blockHeight (para, cw), reference.getHeight());
        // With a single line the comparison would say little about the spacing between lines.
        EXPECT_GT (reference.getNumLines(), 1);
    }

    const auto& blocks = page.getBlocks();
    // The indices below go up to 10, so the test must stop if the parser splits the text
    // differently.
    ASSERT_EQ (blocks.size(), 11u);
    // Height of each block without the gap after it. List items and quotes wrap in a narrower
    // column because of their indent, the quote adds 20 around its text, and the level 2 heading
    // adds 14 for its rule. The picture is 200 high, then 10, then its caption. Entry 8 is filled
    // in below, once the column widths are known, and entry 9 stays 0 for the missing picture.
    std::vector<float> expectedHeight = {
        page.layoutRuns (blocks[0], 34.0f, theme.text, cw).getHeight(),
        page.layoutRuns (blocks[1], 16.0f, theme.text, cw).getHeight(),
        page.layoutRuns (blocks[2], 25.0f, theme.text, cw).getHeight() + 14.0f,
        page.layoutRuns (blocks[3], 18.0f, theme.accent, cw).getHeight(),
        page.layoutRuns (blocks[4], 16.0f, theme.text, cw - 22.0f).getHeight(),
        page.layoutRuns (blocks[5], 16.0f, theme.text, cw - 28.0f).getHeight(),
        page.layoutRuns (blocks[6], 15.0f, theme.text, cw - 28.0f).getHeight() + 20.0f,
        200.0f + 10.0f + page.layoutCaption ("A caption", theme.dimText, cw).getHeight(),
        0.0f,
        0.0f,
        page.layoutRuns (blocks[10], 16.0f, theme.text, cw).getHeight(),
    };
    const auto widths = Page::tableColumnWidths (blocks[8], cw);
    // Only two rows: the line of dashes marks the first as a header and is not a row itself.
    expectedHeight[8] = page.tableRowHeight (blocks[8].rows[0], widths, true) +
                        page.tableRowHeight (blocks[8].rows[1], widths, false);
    // The space after each block, by its kind. The missing picture has no height but keeps its gap
    // of 16.
    const float gaps[] = { 18, 16, 12, 6, 6, 6, 16, 16, 16, 16, 16 };

    // Starts at the top margin and adds each height and gap in turn, so one wrong block also
    // shifts those after it.
    float y = 36.0f;
    ASSERT_EQ (page.getBlockY().size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_FLOAT_EQ (page.getBlockY()[i], y) << "block " << i;
        EXPECT_FLOAT_EQ (page.blockHeight (blocks[i], cw), expectedHeight[i]) << "block " << i;
        if (i != 9)
        {
            EXPECT_GT (expectedHeight[i], 0.0f) << "block " << i;
        }
        y += expectedHeight[i] + gaps[i];
    }
    // The gap after the last block is part of the height. The sum is cut to a whole number before
    // the bottom margin is added.
    EXPECT_EQ (height, (int) y + 36);
    EXPECT_EQ (page.getHeight(), height);
    EXPECT_EQ (page.getWidth(), width);

    // A heading lays out bold even where its runs are not; headings use a line spacing of 2.
    Block plainHeading;
    plainHeading.kind = heading1;
    plainHeading.runs = { { "Wide heading text", false, false } };
    auto bold = plainHeading;
    bold.runs[0].bold = true;
    // Bold text sets to a different width than regular, so equal widths show that both were laid
    // out bold.
    EXPECT_FLOAT_EQ (page.layoutRuns (plainHeading, 34.0f, theme.text, 500.0f).getWidth(),
                     page.layoutRuns (bold, 34.0f, theme.text, 500.0f).getWidth());
}

TEST (ManualPage, ColumnStopsAt760AndPicturesAreNeverEnlarged)
{
    Page page (testTheme(), fixtureLoader());
    page.setBlocks (parseMarkdown (juce::String (everyKind) + "\n\n![Wide](wide.jpg)"));
    // 832 is 760 plus both margins, the narrowest page with a full column. Anything wider must
    // give the same height and positions.
    const int at832 = page.layout (832);
    const auto y832 = page.getBlockY();
    EXPECT_EQ (page.layout (1500), at832);
    EXPECT_EQ (page.getBlockY(), y832);

    // The narrow picture keeps 400 x 200; the wide one is scaled to the 760 column: 380 high.
    const auto& blocks = page.getBlocks();
    const float captionH = page.layoutCaption ("Wide", testTheme().dimText, 760.0f).getHeight();
    EXPECT_FLOAT_EQ (page.blockHeight (blocks.back(), 760.0f), 380.0f + 10.0f + captionH);

    // The page is now 1500 wide, yet the column still starts at x = 36, so the samples below count
    // from there.
    const int pictureTop = juce::roundToInt (page.getBlockY()[7]);
    const auto img = snapshot (page, page.getLocalBounds());
    // 200 is the middle of the 400 px picture; 405 lies just past its right edge and would be red
    // if the picture were enlarged.
    EXPECT_TRUE (near (img.getPixelAt (36 + 200, pictureTop + 100), juce::Colours::red));
    EXPECT_TRUE (near (img.getPixelAt (36 + 405, pictureTop + 100), testTheme().background));
    const int wideTop = juce::roundToInt (page.getBlockY().back());
    // Row 190 is half of the scaled height of 380. 700 lies inside the 760 column and 765 just
    // outside it.
    EXPECT_TRUE (near (img.getPixelAt (36 + 700, wideTop + 190), juce::Colours::blue));
    EXPECT_TRUE (near (img.getPixelAt (36 + 765, wideTop + 190), testTheme().background));
    // The outline is drawn in the rule colour.
    EXPECT_TRUE (near (img.getPixelAt (36 + 200, pictureTop), testTheme().rule));
    EXPECT_TRUE (near (img.getPixelAt (36, pictureTop + 100), testTheme().rule));
}

TEST (ManualPage, MissingPictureTakesNoSpaceAndIsAskedForAtLayoutOnly)
{
    int calls = 0;
    Page page (testTheme(), fixtureLoader (&calls));
    page.setBlocks (parseMarkdown ("Before.\n\n![Gone](gone.jpg)\n\nAfter."));
    page.layout (600);
    const auto& ys = page.getBlockY();
    ASSERT_EQ (ys.size(), 3u);
    // Only the gap separates the missing picture from the next paragraph, so its height is 0 and
    // no caption is shown.
    EXPECT_FLOAT_EQ (ys[2] - ys[1], 16.0f);
    const int afterLayout = calls;
    // Without a sizer the page has to load a picture to learn its size, so the one request comes
    // during layout.
    EXPECT_EQ (afterLayout, 1);
    snapshot (page, page.getLocalBounds());
    EXPECT_EQ (calls, afterLayout); // painting reads what the layout prepared
}

TEST (ManualPage, NarrowPageNeverGoesNegative)
{
    Page page (testTheme(), fixtureLoader());
    page.setBlocks (parseMarkdown (juce::String (everyKind) + "\n\n![Wide](wide.jpg)"));
    // 72 leaves a column of exactly 0, and the smaller widths would go negative without a clamp:
    // 20 - 72 = -52. At 80 the column is 8, less than the 22 a bullet is indented.
    for (int width : { 1, 20, 50, 72, 80, 100 })
    {
        const int height = page.layout (width);
        const auto& ys = page.getBlockY();
        ASSERT_EQ (ys.size(), page.getBlocks().size());
        for (size_t i = 0; i < ys.size(); ++i)
        {
            EXPECT_GE (page.blockHeight (page.getBlocks()[i], Page::contentWidthFor (width)), 0.0f);
            if (i > 0)
            {
                // Equal positions are allowed, but a block may never start above the one before
                // it.
                EXPECT_GE (ys[i], ys[i - 1]) << "width " << width << " block " << i;
            }
        }
        EXPECT_GE (height, 72);
        EXPECT_GE (Page::contentWidthFor (width), 0.0f);
        for (float w : Page::tableColumnWidths (page.getBlocks()[8], Page::contentWidthFor (width)))
            EXPECT_GE (w, 0.0f);
        snapshot (page, page.getLocalBounds()); // paints without trouble
    }
    // A refused width returns 0 and leaves the size and positions of the last valid layout, here
    // 100, in place.
    EXPECT_EQ (page.layout (0), 0);
    EXPECT_EQ (page.layout (-5), 0);
    EXPECT_EQ (page.getWidth(), 100); // a width below 1 changes nothing
}

TEST (ManualPage, RuleAboveLevel2HeadingIsPaintedWhenOnlyItsLineIsRepainted)
{
    Page page (testTheme(), fixtureLoader());
    page.setBlocks (parseMarkdown ("A paragraph.\n\n## Heading"));
    page.layout (600);
    // The rule is 14 above the heading's position, while the gap after the paragraph is 16.
    const int ruleY = (int) page.getBlockY()[1] - 14;

    // The rule lies 2 px below the paragraph (gap 16), outside the heading's own text.
    EXPECT_TRUE (page.blockArea (1).contains (36, ruleY));
    // Only this one row is painted. If the page chose blocks to repaint by their text alone, the
    // heading would be skipped and its rule lost.
    const auto strip = snapshot (page, { 0, ruleY, 600, 1 });
    EXPECT_TRUE (near (strip.getPixelAt (100, 0), testTheme().rule));
    // x = 566 is 2 past the end of the column at 36 + 528 = 564, so the rule must not run on to
    // the page's edge.
    EXPECT_TRUE (near (strip.getPixelAt (36 + 528 + 2, 0), testTheme().background));
}

TEST (ManualPage, RuleOverlapsAPreviousListItem)
{
    Page page (testTheme(), fixtureLoader());
    page.setBlocks (parseMarkdown ("- item\n## Heading"));
    page.layout (600);
    const auto& ys = page.getBlockY();
    const float bulletBottom = ys[0] + page.blockHeight (page.getBlocks()[0], 528.0f);
    // A list item is followed by a gap of only 6, so a rule 14 above the heading falls 14 - 6 = 8
    // above the item's bottom. Repainting has to allow for this overlap.
    EXPECT_FLOAT_EQ (ys[1] - 14.0f, bulletBottom - 8.0f);
}

TEST (ManualPage, TableColumnsRowsAndColours)
{
    Page page (testTheme(), fixtureLoader());
    // The rows have one, three and two cells; the longest row decides the number of columns.
    const auto blocks = parseMarkdown ("| a |\n| b | c | d |\n| e | f |");
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_EQ (Page::tableColumnWidths (blocks[0], 300.0f).size(), 3u);

    // Weights: the longest raw cell, markers counted, capped at 60; an empty column weighs 1.
    Block t;
    t.kind = table;
    t.rows = { { juce::String::repeatedString ("x", 80), juce::String::repeatedString ("y", 60), "",
                 "**ab**" } };
    const auto w = Page::tableColumnWidths (t, 720.0f);
    ASSERT_EQ (w.size(), 4u);
    // The weights add up to 127, so a unit is 720 / 127, about 5.67, and the columns are about
    // 340, 340, 5.7 and 34 wide.
    const float unit = 720.0f / (60 + 60 + 1 + 6);
    EXPECT_FLOAT_EQ (w[0], 60 * unit);
    EXPECT_FLOAT_EQ (w[1], 60 * unit);
    EXPECT_FLOAT_EQ (w[2], unit);
    EXPECT_FLOAT_EQ (w[3], 6 * unit);

    // A table without rows has no columns and no height.
    Block none;
    none.kind = table;
    EXPECT_TRUE (Page::tableColumnWidths (none, 500.0f).empty());
    EXPECT_FLOAT_EQ (page.blockHeight (none, 500.0f), 0.0f);
    // A row without cells is still 14 high, which is the part of a row's height that does not come
    // from text.
    EXPECT_FLOAT_EQ (page.tableRowHeight ({}, { 100.0f }, false), 14.0f);

    // Header on the surface colour with a rule under it; the body row has no fill.
    page.setBlocks (parseMarkdown ("| Head | Other |\n|---|---|\n| body | text |"));
    page.layout (600);
    const auto widths = Page::tableColumnWidths (page.getBlocks()[0], 528.0f);
    const float headerH = page.tableRowHeight (page.getBlocks()[0].rows[0], widths, true);
    const auto img = snapshot (page, page.getLocalBounds());
    // x = 536 is near the right end of the second column, clear of its short text, so the samples
    // hit only fill, rule or background.
    EXPECT_TRUE (near (img.getPixelAt (36 + 500, 36 + 3), testTheme().surface));
    // The last pixel row of the header. The wide tolerance leaves room for a rule blended with its
    // neighbours when the header's height is not a whole number.
    EXPECT_TRUE (near (img.getPixelAt (36 + 500, 36 + (int) headerH - 1), testTheme().rule, 60));
    EXPECT_TRUE (near (img.getPixelAt (36 + 500, 36 + (int) headerH + 3), testTheme().background));
}

TEST (ManualPage, NewBlocksClearPositionsUntilTheNextLayout)
{
    Page page (testTheme(), fixtureLoader());
    page.setBlocks (parseMarkdown ("# A\n\ntext"));
    page.layout (400);
    EXPECT_EQ (page.getBlockY().size(), 2u);

    // Four blocks replace two, so positions kept from before would no longer match them.
    page.setBlocks (parseMarkdown ("# A\n\n## B\n\n## C\n\nmore"));
    EXPECT_TRUE (page.getBlockY().empty());
    EXPECT_EQ (page.layout (0), 0);
    EXPECT_TRUE (page.getBlockY().empty());
    // The page still has its size from the earlier layout, so there is an area to paint although
    // no block has a position.
    snapshot (page, page.getLocalBounds()); // paints the background only, indices checked

    page.layout (400);
    EXPECT_EQ (page.getBlockY().size(), 4u);
}

TEST (ManualPage, MeasuredPicturesAreDecodedWhenFirstInSight)
{
    int calls = 0;
    Page page (testTheme(), fixtureLoader (&calls));
    // The sizer gives a size without decoding. An empty point means it does not know, and the page
    // then asks the loader, as it does for gone.jpg.
    page.setPictureSizer (
        [] (const juce::String& name)
        { return name == "wide.jpg" ? juce::Point<int> (2000, 1000) : juce::Point<int>(); });
    juce::String text;
    // The 40 gaps alone take 640 px, so the picture lies well below the 300 px painted first. It
    // becomes block 40 and the missing one block 41.
    for (int i = 0; i < 40; ++i)
        text << "Paragraph " << i << " of text before the picture.\n\n";
    page.setBlocks (parseMarkdown (text + "![Wide](wide.jpg)\n\n![Gone](gone.jpg)"));
    page.layout (900);
    EXPECT_EQ (calls, 1) << "only the picture the sizer cannot tell is decoded at layout";
    const auto& ys = page.getBlockY();
    const float captionH = page.layoutCaption ("Wide", testTheme().dimText, 760.0f).getHeight();
    // The height comes from the sizer alone: 1000 * 760 / 2000 = 380, then the space, the caption
    // and the gap after the block.
    EXPECT_FLOAT_EQ (ys[41] - ys[40], 380.0f + 10.0f + captionH + 16.0f);

    snapshot (page, { 0, 0, 900, 300 });
    EXPECT_EQ (calls, 1) << "out of sight: not decoded";
    const int top = juce::roundToInt (ys[40]);
    // Brings the picture into view for the first time, which costs one more call. Row 190 is the
    // middle of its 380.
    const auto shown = snapshot (page, { 0, top, 900, 400 });
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (near (shown.getPixelAt (400, 190), juce::Colours::blue));
    snapshot (page, { 0, top, 900, 400 });
    EXPECT_EQ (calls, 2) << "decoded once";
}

// A picture without alpha, scaled down: its last column is only partly covered by the scaling, and
// must come out the same whatever memory the scaled copy happens to get.
TEST (ManualPage, ScaledPictureEdgeDoesNotDependOnStaleMemory)
{
    auto theme = testTheme();
    // An opaque outline would cover the edge column and hide any difference in the pixels beneath
    // it.
    theme.rule = juce::Colour (0x22ffffff); // a see-through outline, as the editor gives
    juce::Image picture (juce::Image::RGB, 301, 151, true);
    picture.clear (picture.getBounds(), juce::Colours::red);
    const Page::Loader loader = [picture] (const juce::String&) { return picture; };

    // w is 300 less both margins. 151 * 228 / 301 is about 114.4, so h is 114; the uneven ratio is
    // what leaves the last column partly covered.
    const int width = 300, w = 228, h = juce::roundToInt (151.0f * 228.0f / 301.0f);
    // Three bytes a pixel, with each row rounded up to a multiple of 4. Here 3 * 228 = 684 needs
    // no rounding. The block below can only stand in for the scaled copy's memory if the sizes
    // agree.
    const auto lineBytes = (size_t) ((3 * w + 3) & ~3);
    std::vector<juce::Colour> reference;
    for (int pass = 0; pass < 4; ++pass)
    {
        // A new page for each pass, so no scaled copy from the pass before is used again.
        Page page (theme, loader);
        page.setBlocks (parseMarkdown ("![P](p.jpg)"));
        page.layout (width);
        {
            // Memory of the scaled copy's size, left full of a pattern for it to pick up again.
            const size_t size = lineBytes * (size_t) h;
            auto stale = std::make_unique<juce::uint8[]> (size);
            // Writing through volatile keeps the compiler from dropping writes that nothing reads
            // before the memory is freed.
            auto* bytes = static_cast<volatile juce::uint8*> (stale.get());
            // The pattern starts from another value in each pass (0, 97, 194, 35), so leftover
            // bytes would give a different column. The block is freed right before the snapshot,
            // when the allocator is likely to hand it out again.
            for (size_t i = 0; i < size; ++i)
                bytes[i] = (juce::uint8) (pass * 97 + (int) i * 31);
        }
        const auto shot = snapshot (page, page.getLocalBounds());
        std::vector<juce::Colour> column;
        // The first and last rows are left out because the outline crosses the column there.
        for (int y = 1; y < h - 1; ++y)
            column.push_back (shot.getPixelAt (36 + w - 1, 36 + y));
        if (pass == 0)
            reference = column;
        else
            EXPECT_EQ (column, reference) << "pass " << pass;
    }
}

/*
 * Checks the Markdown parser by tables of input and expected output. Parsed blocks and runs are
 * first flattened into one short string, so a case compares kinds, styles, order and text in a
 * single step. Two last tests look at what the flat form hides: the split between neighbouring
 * plain runs, and fields that a block's kind does not use.
 */
#include "ManualMarkdown.h"

#include <gtest/gtest.h>

#include <climits>

using namespace qd::manual;

namespace
{
// A compact picture of parsed blocks, so that a case is one line: runs as plain text, {b:...} for
// bold, {c:...} for code, {bc:...} for both; blocks joined by " / ".
juce::String describeRuns (const std::vector<Run>& runs)
{
    // Plain neighbours are written without a mark between them, so "a" followed by "b" looks like
    // one run "ab". Tests that care about the split must look at the runs themselves.
    juce::String out;
    for (const auto& r : runs)
    {
        if (r.bold || r.code)
            out << "{" << (r.bold ? "b" : "") << (r.code ? "c" : "") << ":" << r.text << "}";
        else
            out << r.text;
    }
    return out;
}

// No blocks give an empty string, which is how the cases for empty and blank text are written.
juce::String describe (const std::vector<Block>& blocks)
{
    juce::StringArray parts;
    for (const auto& b : blocks)
    {
        switch (b.kind)
        {
            case heading1: parts.add ("H1 " + describeRuns (b.runs)); break;
            case heading2: parts.add ("H2 " + describeRuns (b.runs)); break;
            case heading3: parts.add ("H3 " + describeRuns (b.runs)); break;
            case paragraph: parts.add ("P " + describeRuns (b.runs)); break;
            case bullet: parts.add ("B " + describeRuns (b.runs)); break;
            case numbered: parts.add ("N" + juce::String (b.number) + " " + describeRuns (b.runs)); break;
            case quote: parts.add ("Q " + describeRuns (b.runs)); break;
            case image: parts.add ("IMG alt=" + b.alt + " src=" + b.src); break;
            case table:
            {
                // Rows are added after the letter, so a table without rows stays a bare "T" and
                // still differs from no block at all. An empty cell shows as two bars in a row:
                // "[a||b]".
                juce::String t = "T";
                for (const auto& row : b.rows)
                {
                    juce::StringArray cells;
                    for (const auto& c : row)
                        cells.add (c);
                    t << " [" << cells.joinIntoString ("|") << "]";
                }
                parts.add (t);
                break;
            }
            // A kind not listed here shows up as "?" and fails the comparison instead of vanishing
            // from it.
            default: parts.add ("?"); break;
        }
    }
    return parts.joinIntoString (" / ");
}

struct Case
{
    const char* name;
    const char* text;
    const char* expected;
};

// These rows fix the parser's choices where Markdown dialects differ. A marker counts only with a
// blank after it, indentation is dropped, and "*" starts no bullet. Item numbers are read as
// values, so "007." gives 7, and a number too large for an int stops at 2147483647. Of a picture's
// path only the file name is kept.
const Case markdownCases[] = {
    { "empty text", "", "" },
    { "blank lines only", "\n   \n\t\n", "" },
    { "headings", "# One\n## Two\n### Three", "H1 One / H2 Two / H3 Three" },
    { "marker needs a blank", "#Title\n\n####\n\n-item\n\n>note\n\n* item",
      "P #Title / P #### / P -item / P >note / P * item" },
    { "heading text keeps a second blank", "##  Title", "H2  Title" },
    { "lone markers are trimmed to text", "- \n\n> ", "P - / P >" },
    { "indentation never matters", "    ## Indented\n\t- item  ", "H2 Indented / B item" },
    { "paragraph lines join with one blank", "one\ntwo\nthree\n\nfour\nfive",
      "P one two three / P four five" },
    { "a bullet does not join the paragraph", "text\n- a", "P text / B a" },
    { "quote", "> **Note:** read this", "Q {b:Note:} read this" },
    { "numbered items", "12. Twelve\n007. Seven", "N12 Twelve / N7 Seven" },
    { "not numbered", "1.\n\n1.x\n\n1.2. x\n\n3.5 kHz", "P 1. / P 1.x / P 1.2. x / P 3.5 kHz" },
    { "too many digits saturate", "99999999999999999999. Far", "N2147483647 Far" },
    { "image with folder", "![Front panel](img/overview.jpg)", "IMG alt=Front panel src=overview.jpg" },
    { "image without path", "![Caption]", "IMG alt=Caption] src=" },
    { "image keeps up to the last parenthesis", "![a](b (1).jpg)", "IMG alt=a src=b (1).jpg" },
    { "table with separator", "| A | B |\n|---|:--:|\n| 1 | 2 |", "T [A|B] [1|2]" },
    { "table without closing bar", "| A | B\n| 1 | 2 |", "T [A|B] [1|2]" },
    { "empty middle cell", "| a || b |", "T [a||b]" },
    { "separator first still drops", "|---|\n| x |\n| y |", "T [x] [y]" },
    { "a lone bar is a table with no rows", "|", "T" },
    { "blank line splits tables", "| a |\n\n| b |", "T [a] / T [b]" },
    { "table ends a paragraph, next line classified", "text\n| a |\n# After", "P text / T [a] / H1 After" },
    { "line breaks are equivalent", "a\rb\r\nc\n\nd", "P a b c / P d" },
    { "inline styles in a heading", "## The `quality` **setting**", "H2 The {c:quality} {b:setting}" },
};

// Two asterisks switch bold on or off, and a backtick does the same for code; inside code,
// asterisks are ordinary text. A style left open runs to the end: "x**y" gives a plain x and a
// bold y.
const Case inlineCases[] = {
    { "plain, bold, blank, code", "plain **bold** `code`", "plain {b:bold} {c:code}" },
    { "code keeps asterisks", "`a**b`", "{c:a**b}" },
    { "bold around code", "**x `y` z**", "{b:x }{bc:y}{b: z}" },
    { "single asterisk is text", "a*b", "a*b" },
    { "empty code span gives no run", "``", "" },
    { "unclosed bold", "x**", "x" },
    { "unclosed bold styles the rest", "x**y", "x{b:y}" },
    { "unclosed code styles the rest", "a`b **c", "a{c:b **c}" },
    { "non-ASCII text", "Señal **añadida**", "Señal {b:añadida}" },
};
} // namespace

TEST (ManualMarkdown, LineKindsAndBlocks)
{
    // Both sides are decoded as UTF-8, since the literals hold accented letters. The row's name is
    // printed on failure, and the loop goes on to the next row.
    for (const auto& c : markdownCases)
        EXPECT_EQ (describe (parseMarkdown (juce::String::fromUTF8 (c.text))),
                   juce::String::fromUTF8 (c.expected))
            << c.name;
}

TEST (ManualMarkdown, InlineRuns)
{
    for (const auto& c : inlineCases)
        EXPECT_EQ (describeRuns (parseInline (juce::String::fromUTF8 (c.text))),
                   juce::String::fromUTF8 (c.expected))
            << c.name;
}

TEST (ManualMarkdown, RunsAreNeverEmptyAndAdjacentRunsAreKept)
{
    // The four asterisks are two switches, on and off. They cut the text into two runs although
    // both sides end up with the same style.
    const auto runs = parseInline ("a****b");
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].text, "a");
    EXPECT_EQ (runs[1].text, "b");
    EXPECT_FALSE (runs[0].bold);
    EXPECT_FALSE (runs[1].bold); // bold opened and closed again with nothing between
    for (const auto& r : parseInline ("**``**"))
        EXPECT_TRUE (r.text.isNotEmpty());
}

TEST (ManualMarkdown, FieldsOfOtherKindsStayEmpty)
{
    // One block of each of five kinds, in this order: heading, bullet, picture, table, numbered
    // item.
    const auto blocks = parseMarkdown ("# H\n\n- b\n\n![c](d.jpg)\n\n| x |\n\n3. n");
    ASSERT_EQ (blocks.size(), 5u);
    for (const auto& b : blocks)
    {
        // Comparing two truth values checks both directions: the field is filled for its own kind
        // and empty for the other four.
        EXPECT_EQ (b.number != 0, b.kind == numbered);
        EXPECT_EQ (b.src.isNotEmpty(), b.kind == image);
        EXPECT_EQ (!b.rows.empty(), b.kind == table);
        // Pictures and tables keep their text in fields of their own, so they are the two kinds
        // here without runs.
        EXPECT_EQ (b.runs.empty(), b.kind == image || b.kind == table);
    }
    EXPECT_EQ (blocks[4].number, 3);
}

/*
 * Turns the manual's markdown into a flat list of blocks holding styled runs, table cells or a
 * picture reference. parseMarkdown trims and classifies one line at a time by its prefix; lines
 * with no known prefix gather in a pending paragraph, which is flushed before another block is
 * added so that document order holds. Text blocks pass through parseInline for bold and code,
 * while table cells are kept raw.
 */
#include "ManualMarkdown.h"

#include "Platform.h"

namespace qd::manual
{
namespace
{
    constexpr juce::juce_wchar backquote = 0x60;

    bool isTableLine (const juce::String& trimmed)
    {
        return trimmed.startsWithChar ('|');
    }

    // Expects a line that starts with a bar, which is dropped without a check. "| a || b |" gives
    // "a", "" and "b".
    std::vector<juce::String> tableCells (juce::String line)
    {
        line = line.substring (1);
        if (line.endsWithChar ('|'))
            line = line.dropLastCharacters (1);

        // Split at every bar: two bars in a row make an empty cell.
        std::vector<juce::String> cells;
        for (;;)
        {
            const int bar = line.indexOfChar ('|');
            if (bar < 0)
                break;
            cells.push_back (line.substring (0, bar).trim());
            line = line.substring (bar + 1);
        }
        cells.push_back (line.trim());
        return cells;
    }

    // Bars, dashes, colons and blanks alone make a separator, so a row of empty cells such as "| |
    // |" counts as one.
    bool isSeparatorRow (const juce::String& line)
    {
        return line.removeCharacters ("|-: ").isEmpty();
    }

    // "12. text": digits, then a dot followed by a blank.
    bool isNumberedItem (const juce::String& line)
    {
        if (line.length() < 3 || !juce::CharacterFunctions::isDigit (line[0]))
            return false;
        const int dot = line.indexOfChar ('.');
        if (dot < 0 || !line.substring (0, dot).containsOnly ("0123456789"))
            return false;
        return line[dot + 1] == ' ';
    }

    Block imageBlock (const juce::String& line)
    {
        Block block;
        block.kind = image;
        const auto afterOpen = line.substring (2);
        // Without "](" the rest of the line becomes the caption and src stays empty.
        const int close = afterOpen.indexOf ("](");
        block.alt = close < 0 ? afterOpen : afterOpen.substring (0, close);
        if (close >= 0)
        {
            auto path = afterOpen.substring (close + 2);
            // The last parenthesis ends the path, so a file name may contain some itself:
            // "img/a(1).png)" gives "a(1).png".
            const int paren = path.lastIndexOfChar (')');
            if (paren >= 0)
                path = path.substring (0, paren);
            const int slash = path.lastIndexOfChar ('/');
            block.src = slash < 0 ? path : path.substring (slash + 1);
        }
        return block;
    }

    Block textBlock (int32_t kind, const juce::String& text)
    {
        Block block;
        block.kind = kind;
        block.runs = parseInline (text);
        return block;
    }
} // namespace

std::vector<Block> parseMarkdown (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);

    std::vector<Block> blocks;
    juce::String pending;

    auto flush = [&]
    {
        const auto trimmed = pending.trim();
        if (trimmed.isNotEmpty())
            blocks.push_back (textBlock (paragraph, trimmed));
        pending.clear();
    };

    for (int i = 0; i < lines.size(); ++i)
    {
        // Trimming removes the blank after a marker that has no text, so a bare "#" or "-" falls
        // through to paragraph text.
        const auto line = lines[i].trim();

        if (line.isEmpty())
        {
            flush();
        }
        else if (line.startsWith ("### "))
        {
            flush();
            blocks.push_back (textBlock (heading3, line.substring (4)));
        }
        else if (line.startsWith ("## "))
        {
            flush();
            blocks.push_back (textBlock (heading2, line.substring (3)));
        }
        else if (line.startsWith ("# "))
        {
            flush();
            blocks.push_back (textBlock (heading1, line.substring (2)));
        }
        else if (line.startsWith ("!["))
        {
            flush();
            blocks.push_back (imageBlock (line));
        }
        else if (line.startsWith ("> "))
        {
            flush();
            blocks.push_back (textBlock (quote, line.substring (2)));
        }
        else if (line.startsWith ("- "))
        {
            flush();
            blocks.push_back (textBlock (bullet, line.substring (2)));
        }
        else if (isNumberedItem (line))
        {
            flush();
            // The digits cannot hold ". ", so the first match is the item's own dot: "12. Press A.
            // Then B" keeps "Press A. Then B".
            auto block = textBlock (numbered, line.fromFirstOccurrenceOf (". ", false, false));
            // Saturates: a run of digits too long for an int reads as the largest one.
            block.number = vantor::platform::parseLeadingInt (line);
            blocks.push_back (std::move (block));
        }
        else if (isTableLine (line))
        {
            flush();
            Block block;
            block.kind = table;
            // Advances the outer loop's index itself, taking the whole table in one turn;
            // separator rows are left out of the block.
            for (; i < lines.size(); ++i)
            {
                const auto row = lines[i].trim();
                if (!isTableLine (row))
                    break;
                if (!isSeparatorRow (row))
                    block.rows.push_back (tableCells (row));
            }
            --i; // the line that ended the table is classified on the next turn
            blocks.push_back (std::move (block));
        }
        else
        {
            // A line break inside a paragraph becomes one blank.
            if (pending.isNotEmpty())
                pending << ' ';
            pending << line;
        }
    }
    flush();
    return blocks;
}

std::vector<Run> parseInline (const juce::String& text)
{
    std::vector<Run> runs;
    bool bold = false, code = false;
    juce::String current;

    auto emit = [&]
    {
        // Skipping empty text keeps the promise that a run is never empty: "****" yields none.
        if (current.isNotEmpty())
            runs.push_back ({ current, bold, code });
        current.clear();
    };

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // p already stands on the next character, so *p looks ahead without consuming it. A single
        // star, or a pair inside code, is kept as text.
        if (c == '*' && !code && *p == '*')
        {
            emit();
            bold = !bold;
            ++p;
        }
        else if (c == backquote)
        {
            emit();
            code = !code;
        }
        else
        {
            current += c;
        }
    }
    emit();
    return runs;
}
} // namespace qd::manual

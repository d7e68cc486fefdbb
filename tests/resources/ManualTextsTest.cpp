// The two manual texts as files: the Spanish one must mirror the English one's outline, both may
// only show pictures that the manual ships, their tables and contents must fit the viewer, and the
// numbers and names they take from the instrument's tables must match those tables.
#include "Jacks.h"
#include "PanelParams.h"
#include "Settings.h"
#include "ValueTexts.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The folder beside the panel assets. The macro must not end in a slash, or parent_path would
// merely drop the slash and stay in the same folder.
const std::filesystem::path manualFolder =
    std::filesystem::path (VANTOR_PANEL_ASSETS).parent_path() / "manual";

// A new picture must be added here and shown in both texts, because the picture test compares this
// set for equality.
const std::set<std::string> kPictures{
    "cv-left.jpg",       "cv-right.jpg",      "drone-keys.jpg",  "drones.jpg",   "effector.jpg",
    "keyboard.jpg",      "mixer.jpg",         "noise-voice.jpg", "overview.jpg", "patch.jpg",
    "settings-keys.jpg", "settings-midi.jpg", "settings.jpg",    "vco.jpg"
};

// Blank lines are kept as entries too, so the number matches the line an editor shows.
struct Line
{
    int number; // 1-based, for messages
    std::string text;
};

bool startsWith (const std::string& s, const std::string& prefix)
{
    // If s is shorter than the prefix, compare works on what there is and reports a difference, so
    // short and empty lines need no check of their own.
    return s.compare (0, prefix.size(), prefix) == 0;
}

// Lines as the viewer classifies them: trimmed, split at LF, CR or CR LF.
std::vector<Line> readLines (const std::string& file)
{
    // Binary mode keeps CR characters, which the loop below handles itself. A file that can't be
    // opened gives an empty text and thus no lines, which the size check in
    // BothLanguagesAreReadableText reports.
    std::ifstream in (manualFolder / file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto text = buffer.str();

    std::vector<Line> lines;
    std::string current;
    // Ends the current line: trims it, numbers it by its place in the list and starts the next. A
    // line of nothing but blanks becomes an empty string, since substr would throw on npos.
    const auto push = [&]
    {
        const auto first = current.find_first_not_of (" \t\f\v");
        const auto last = current.find_last_not_of (" \t\f\v");
        lines.push_back ({ (int) lines.size() + 1, first == std::string::npos
                                                       ? std::string()
                                                       : current.substr (first, last - first + 1) });
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r' || text[i] == '\n')
        {
            // Skips the LF of a CR LF pair. Otherwise "a\r\nb" would count as three lines and the
            // numbers in messages would drift.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            push();
        }
        else
            current += text[i];
    }
    // Adds a last line that has no line end. A file that does end in one gets no extra empty line.
    if (!current.empty())
        push();
    return lines;
}

// The space belongs to the prefix, so "### x" does not match "## " and the order of the checks is
// free. Text without a heading, and also "#x" or "#### x", gives 0.
int headingLevel (const std::string& line)
{
    if (startsWith (line, "### "))
        return 3;
    if (startsWith (line, "## "))
        return 2;
    if (startsWith (line, "# "))
        return 1;
    return 0;
}

// The picture a line shows, reduced to its file name as the viewer does; empty for other lines.
std::string pictureOf (const std::string& line)
{
    if (!startsWith (line, "!["))
        return {};
    // Takes "![Mixer](img/mixer.jpg)" apart in steps: "img/mixer.jpg)" after the bracket,
    // "img/mixer.jpg" up to the last parenthesis, "mixer.jpg" after the last slash.
    const auto open = line.find ("](");
    if (open == std::string::npos)
        return {};
    auto src = line.substr (open + 2);
    if (const auto close = src.rfind (')'); close != std::string::npos)
        src = src.substr (0, close);
    if (const auto slash = src.rfind ('/'); slash != std::string::npos)
        src = src.substr (slash + 1);
    return src;
}

bool isValidUtf8 (const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const auto c = (unsigned char) s[i];
        // The top bits of the first byte tell how many continuation bytes follow: 0 for ASCII, 1
        // for 110, 2 for 1110, 3 for 11110. Other patterns can't start a character and give -1.
        // For "é", bytes c3 a9, c3 >> 5 is 6, so one byte follows.
        const int extra = c < 0x80           ? 0
                          : (c >> 5) == 0x6  ? 1
                          : (c >> 4) == 0xe  ? 2
                          : (c >> 3) == 0x1e ? 3
                                             : -1;
        // Rejects a character cut off at the end of the line, which also keeps the loop below
        // inside the string.
        if (extra < 0 || i + (size_t) extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if (((unsigned char) s[i + (size_t) k] >> 6) != 0x2)
                return false;
        i += (size_t) extra + 1;
    }
    return true;
}

// Google Test builds a new fixture for each test, so each one reads both files afresh and gets its
// own copy.
class ManualTexts : public ::testing::Test
{
protected:
    std::vector<Line> en = readLines ("en.md");
    std::vector<Line> es = readLines ("es.md");
};

TEST_F (ManualTexts, BothLanguagesAreReadableText)
{
    for (const auto* text : { &en, &es })
    {
        // Stops at a missing or nearly empty file. The loops of several tests would otherwise pass
        // by having nothing to look at.
        ASSERT_GT (text->size(), 100u);
        for (const auto& line : *text)
            EXPECT_TRUE (isValidUtf8 (line.text)) << "line " << line.number;
    }
}

// The contents sidebar is built from the headings, so the two languages must share their outline.
TEST_F (ManualTexts, EverySpanishHeadingMirrorsAnEnglishOne)
{
    // Pointers into the fixture's vectors, which stay valid because nothing changes those vectors
    // during the test.
    std::vector<const Line*> enHeadings, esHeadings;
    for (const auto& line : en)
        if (headingLevel (line.text) > 0)
            enHeadings.push_back (&line);
    for (const auto& line : es)
        if (headingLevel (line.text) > 0)
            esHeadings.push_back (&line);

    ASSERT_FALSE (enHeadings.empty());
    EXPECT_EQ (headingLevel (enHeadings.front()->text), 1) << "the contents start with a chapter";
    // Has to stop the test, since the loop below uses one index for both lists.
    ASSERT_EQ (enHeadings.size(), esHeadings.size());
    // Compares levels position by position. The wording differs by language, so it appears just in
    // the message that helps to find the place.
    for (size_t i = 0; i < enHeadings.size(); ++i)
        EXPECT_EQ (headingLevel (enHeadings[i]->text), headingLevel (esHeadings[i]->text))
            << "en.md line " << enHeadings[i]->number << " \"" << enHeadings[i]->text
            << "\" against es.md line " << esHeadings[i]->number << " \"" << esHeadings[i]->text << "\"";
}

TEST_F (ManualTexts, PicturesAreShippedOnesInTheSameOrder)
{
    std::vector<std::string> enPictures, esPictures;
    for (const auto& line : en)
        if (startsWith (line.text, "!["))
        {
            enPictures.push_back (pictureOf (line.text));
            EXPECT_EQ (kPictures.count (enPictures.back()), 1u) << "en.md line " << line.number;
        }
    for (const auto& line : es)
        if (startsWith (line.text, "!["))
        {
            esPictures.push_back (pictureOf (line.text));
            EXPECT_EQ (kPictures.count (esPictures.back()), 1u) << "es.md line " << line.number;
        }

    // The lists compare order and repeats between the languages; the set below them then finds a
    // shipped picture that the text leaves out.
    EXPECT_EQ (enPictures, esPictures);
    EXPECT_EQ (std::set<std::string> (enPictures.begin(), enPictures.end()), kPictures)
        << "every picture is shown";
}

// A stray bar inside a cell would shift every later cell of its row into the wrong column.
TEST_F (ManualTexts, TableRowsHaveTheHeaderCellCount)
{
    // Counts cells by their inner bars: "| a | b |" loses its outer bars and becomes " a | b ",
    // one bar and so 2 cells. A row without the closing bar gives the same count.
    const auto cells = [] (std::string row)
    {
        row = row.substr (1);
        if (!row.empty() && row.back() == '|')
            row.pop_back();
        return (size_t) std::count (row.begin(), row.end(), '|') + 1;
    };
    // True for the rule under a header, such as "|---|:--|", which holds nothing but these
    // characters.
    const auto isSeparator = [] (const std::string& row)
    { return row.find_first_not_of ("|-: ") == std::string::npos; };

    for (const auto* text : { &en, &es })
    {
        // Zero means outside a table. The first row sets the count, and a line that isn't a row
        // clears it, so each table is measured by its own header. No row counts as zero cells, so
        // the value is free for this.
        size_t header = 0;
        for (const auto& line : *text)
        {
            if (!startsWith (line.text, "|"))
            {
                header = 0;
                continue;
            }
            if (isSeparator (line.text))
                continue;
            if (header == 0)
                header = cells (line.text);
            else
                EXPECT_EQ (cells (line.text), header)
                    << (text == &en ? "en.md" : "es.md") << " line " << line.number;
        }
    }
}

// The sidebar does not scroll: every chapter (36 px) and section (28 px) entry, drawn from 64 px down,
// must fit the 768 px high window in which the editor opens, on one line of about 200 px.
TEST_F (ManualTexts, ContentsFitTheSidebarAtTheOpeningSize)
{
    // Counts the bytes that are not UTF-8 continuation bytes, so "á" is one character although it
    // takes two bytes.
    const auto codePoints = [] (const std::string& s)
    { return std::count_if (s.begin(), s.end(), [] (char c) { return ((unsigned char) c >> 6) != 0x2; }); };

    for (const auto* text : { &en, &es })
    {
        // Where the next entry would start. One chapter with two sections ends at 64 + 36 + 2 * 28
        // = 156; headings of level 3 take no room.
        int bottom = 64;
        for (const auto& line : *text)
        {
            const int level = headingLevel (line.text);
            if (level == 1 || level == 2)
            {
                // Takes off the marks and the space after them: "## Mixer" has 8 characters, less
                // 2 and 1 leaves 5.
                EXPECT_LE (codePoints (line.text) - level - 1, 22) << line.text;
            }
            bottom += level == 1 ? 36 : level == 2 ? 28 : 0;
        }
        EXPECT_LE (bottom, 768) << (text == &en ? "en.md" : "es.md");
    }
}

// What the texts write differently from the program: a minus sign for "-", a decimal comma in Spanish.
std::string plain (std::string s)
{
    // The three bytes are the UTF-8 form of the minus sign. Each pass removes one and puts in no
    // new one, so the loop ends.
    for (size_t at; (at = s.find ("\xe2\x88\x92")) != std::string::npos;)
        s.replace (at, 3, "-");
    // A comma changes when it has a digit on both sides: "6,5" becomes "6.5", while "1, 2" keeps
    // its comma. Starting at 1 and stopping before the last character means both neighbours exist.
    for (size_t i = 1; i + 1 < s.size(); ++i)
        if (s[i] == ',' && std::isdigit ((unsigned char) s[i - 1]) && std::isdigit ((unsigned char) s[i + 1]))
            s[i] = '.';
    return s;
}

// Splits "| 1 | 16.4 Hz |" into "1" and "16.4 Hz". The row must not be empty, as substr (1) would
// throw. Nothing follows the closing bar of a trimmed line, so getline adds no empty cell after
// it.
std::vector<std::string> cellsOf (const std::string& row)
{
    std::vector<std::string> cells;
    std::stringstream in (row.substr (1));
    for (std::string cell; std::getline (in, cell, '|');)
    {
        const auto first = cell.find_first_not_of (' ');
        cells.push_back (first == std::string::npos
                             ? std::string()
                             : cell.substr (first, cell.find_last_not_of (' ') - first + 1));
    }
    return cells;
}

// The table rows of a text whose first cell satisfies the test.
template <typename Test>
std::vector<std::vector<std::string>> rowsWhere (const std::vector<Line>& text, size_t columns, Test&& test)
{
    // The cells are returned in the form plain gives them, so expected values have to use "-" and
    // a decimal point. The column count is checked before the test runs, which makes cells[0]
    // valid for it and tells apart tables whose first columns look alike.
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : text)
        if (startsWith (line.text, "|"))
            if (auto cells = cellsOf (plain (line.text)); cells.size() == columns && test (cells[0]))
                rows.push_back (std::move (cells));
    return rows;
}

// Reads "-24.0 to 6" as -24 and 6. A minus counts when it stands directly before the first digit;
// stod reads the number itself and reports its length, so the search goes on behind it and does
// not find the digits after the point again.
std::vector<double> numbersIn (const std::string& s)
{
    std::vector<double> numbers;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::isdigit ((unsigned char) s[i]) && (i == 0 || !std::isdigit ((unsigned char) s[i - 1])))
        {
            const bool negative = i > 0 && s[i - 1] == '-';
            size_t used = 0;
            numbers.push_back ((negative ? -1.0 : 1.0) * std::stod (s.substr (i), &used));
            i += used;
        }
    return numbers;
}

std::string textOf (const juce::String& s)
{
    return s.toStdString();
}

// The file name of a text and the words that the table checks look for in it. Translating one of
// these words differently in the manual means changing it here too.
struct Language
{
    const char* file;
    const char* silent; // a mixer channel that starts at zero
    const char* left;   // and one panned left
    const char* output; // the direction of an output jack
    const char* input;
};

const Language kLanguages[] = { { "en.md", "silent", "left", "output", "input" },
                                { "es.md", "silencio", "izquierda", "salida", "entrada" } };

// Adds the choice of the text by language to the loaded manuals, for the tests that compare both
// with the instrument's tables.
class ManualNumbers : public ManualTexts
{
protected:
    const std::vector<Line>& textOfLanguage (const Language& l) const
    {
        // Compares pointers, not characters, so l must be an entry of kLanguages or a copy of one.
        // Another literal "en.md" may have a different address and would then select the Spanish
        // text.
        return l.file == kLanguages[0].file ? en : es;
    }
};

// Every setting has one row in the settings tables, with the program's range and default.
TEST_F (ManualNumbers, SettingsTablesMatchTheSettings)
{
    for (const auto& language : kLanguages)
        for (const auto& spec : settingSpecs())
        {
            const std::string name = spec.name;
            // A setting is found by its program name, either in parentheses after a translated
            // name or alone in capitals. Those names are the same in both languages.
            const auto rows = rowsWhere (textOfLanguage (language), 4,
                                         [&] (const std::string& first)
                                         {
                                             return first.find ("(" + name + ")") != std::string::npos ||
                                                    first == juce::String (name).toUpperCase().toStdString();
                                         });
            // Stops on a missing row, which rows[0] needs, and on a setting listed twice.
            ASSERT_EQ (rows.size(), 1u) << language.file << ": " << name;
            const auto& row = rows[0];
            SCOPED_TRACE (std::string (language.file) + ": " + name);

            // Both sides have gone through plain, the cells inside rowsWhere, so a decimal comma
            // in the Spanish table equals the program's point.
            EXPECT_EQ (row[2], plain (textOf (formatSetting (spec, spec.defaultValue)))) << "default";

            const auto choices = splitChoices (spec);
            if (choices.isEmpty())
            {
                // Knobs are stored as 0 to 1 but shown as 0 to 10, as formatSetting does, so the
                // manual's range is ten times the stored one.
                const double scale = spec.unit == SettingUnit::knob ? 10.0 : 1.0;
                // An exact comparison: the cell must hold the two limits and no further number.
                // Limits have to be values that a float stores exactly, such as 0.5.
                EXPECT_EQ (numbersIn (row[1]), (std::vector<double>{ spec.min * scale, spec.max * scale }))
                    << "range \"" << row[1] << "\"";
            }
            else if (choices.size() <= 6)
                EXPECT_EQ (row[1], textOf (choices.joinIntoString (", "))) << "choices";
            else
            {
                const auto count = std::to_string (choices.size());
                const bool ends = row[1].find (textOf (choices[0])) != std::string::npos &&
                                  row[1].find (textOf (choices[choices.size() - 1])) != std::string::npos;
                EXPECT_TRUE (ends || row[1].find (count) != std::string::npos)
                    << "choices \"" << row[1] << "\"";
            }
        }
}

// The keyboard's scales and the effector's cartridges, by the names the panel and display show.
TEST_F (ManualNumbers, ScalesAndCartridgesAreAllNamed)
{
    const auto& scales = settingSpecs()[(size_t) Setting::kb_scale];
    const auto cartridges = juce::StringArray::fromTokens (kPanelParams[Param::fx_cart_l].choices, "|", "");
    for (const auto& language : kLanguages)
    {
        const auto& text = textOfLanguage (language);
        // One string for searches that don't care where a name stands. The line breaks keep a name
        // from matching across two lines.
        std::string all;
        for (const auto& line : text)
            all += plain (line.text) + "\n";

        for (const auto& scale : splitChoices (scales))
            EXPECT_NE (all.find (textOf (scale)), std::string::npos) << language.file << ": " << scale;
        // The trailing space makes the number stand before a word instead of matching the start of
        // a longer number.
        EXPECT_NE (all.find (std::to_string (scales.steps) + " "), std::string::npos) << language.file;

        // A heading per cartridge, each with a table of its three programs; the count in the text.
        for (const auto& cartridge : cartridges)
        {
            const auto heading =
                std::find_if (text.begin(), text.end(),
                              [&] (const Line& line) { return line.text == "### " + textOf (cartridge); });
            // Must stop the test here, because the loop below starts one line after the heading.
            ASSERT_NE (heading, text.end()) << language.file << ": " << cartridge;
            std::vector<std::string> programs;
            // Collects the first character of the rows that begin with a digit, up to the next
            // heading of levels 1 to 3. The header and the rule have no digit there and drop out,
            // and the comparison below also fixes the order of the programs.
            for (auto line = heading + 1; line != text.end() && headingLevel (line->text) == 0; ++line)
                if (startsWith (line->text, "| ") && std::isdigit ((unsigned char) line->text[2]))
                    programs.push_back (line->text.substr (2, 1));
            EXPECT_EQ (programs, (std::vector<std::string>{ "1", "2", "3" }))
                << language.file << ": " << cartridge;
        }
        // Three programs per cartridge, so 13 cartridges make 39. A level 2 heading has to carry
        // that total, while the number of cartridges may stand anywhere between spaces.
        const auto programCount = std::to_string (3 * cartridges.size());
        EXPECT_NE (all.find (" " + std::to_string (cartridges.size()) + " "), std::string::npos)
            << language.file;
        EXPECT_TRUE (std::any_of (text.begin(), text.end(),
                                  [&] (const Line& line) {
                                      return headingLevel (line.text) == 2 &&
                                             line.text.find (programCount) != std::string::npos;
                                  }))
            << language.file;
    }
}

// The drone oscillators' tuning table from the tuning law, the mixer's starting levels from the
// panel defaults, and the jack table's size and directions from the jack table.
TEST_F (ManualNumbers, TuningMixerAndJackTablesMatchThePanel)
{
    // Fixed notation keeps the zero, so 28 becomes "28.0 Hz" as the table writes it.
    const auto oneDecimal = [] (double v)
    {
        std::ostringstream out;
        out.setf (std::ios::fixed);
        out.precision (1);
        out << v << " Hz";
        return out.str();
    };

    // Normals are counted for inputs alone, so the inputs without one are inputs - normals further
    // down.
    int outputs = 0, normals = 0;
    for (const auto& jack : kJacks)
    {
        outputs += jack.isOutput != 0;
        normals += jack.isOutput == 0 && jack.normal != Normal::none;
    }
    const int inputs = kNumJacks - outputs;

    for (const auto& language : kLanguages)
    {
        const auto& text = textOfLanguage (language);
        SCOPED_TRACE (language.file);

        for (int k = 0; k < 5; ++k)
        {
            // Other tables with four columns may also have rows numbered 1 to 5. The "Hz" in the
            // second cell picks out the tuning table.
            const auto rows = rowsWhere (
                text, 4, [&] (const std::string& first) { return first == std::to_string (k + 1); });
            const auto tuning = std::find_if (
                rows.begin(), rows.end(),
                [] (const auto& r) { return r.size() == 4 && r[1].find ("Hz") != std::string::npos; });
            ASSERT_NE (tuning, rows.end()) << "oscillator " << k + 1;
            // The three columns are the knob at the bottom, in the middle and at the top of its
            // travel.
            EXPECT_EQ ((*tuning)[1], oneDecimal (droneTuneHz (k, 0.0f)));
            EXPECT_EQ ((*tuning)[2], oneDecimal (droneTuneHz (k, 0.5f)));
            EXPECT_EQ ((*tuning)[3], oneDecimal (droneTuneHz (k, 1.0f)));
        }

        for (int c = 0; c < 10; ++c)
        {
            // Volume and pan alternate in the panel table, so channel c lies 2 * c entries after
            // the first of each. Reordering those parameters would make this loop compare the
            // wrong rows.
            const auto& volume = kPanelParams[Param::mix_vol1 + 2 * c];
            const auto& pan = kPanelParams[Param::mix_pan1 + 2 * c];
            // Cuts a name of the form "Mixer X Volume" down to "X" in capitals, which is how the
            // first column names the channel.
            const auto channel = juce::String (volume.name)
                                     .fromFirstOccurrenceOf ("Mixer ", false, false)
                                     .upToLastOccurrenceOf (" Volume", false, false)
                                     .toUpperCase()
                                     .toStdString();
            const auto rows =
                rowsWhere (text, 3, [&] (const std::string& first) { return first == channel; });
            ASSERT_EQ (rows.size(), 1u) << channel;
            const auto& starts = rows[0][2];
            // Works both ways: a channel that starts at zero must carry the word, and one that
            // starts higher must not.
            EXPECT_EQ (starts.find (language.silent) != std::string::npos, volume.defaultValue == 0.0f)
                << channel;
            // The pan is compared for audible channels alone. A default below 0.5 is left of the
            // centre and needs the word; at 0.5 or above the word must be absent.
            if (volume.defaultValue > 0.0f)
            {
                EXPECT_EQ (starts.find (language.left) != std::string::npos, pan.defaultValue < 0.5f)
                    << channel;
            }
        }

        // The table of all jacks: the rows under its heading, which names their number.
        const auto heading =
            std::find_if (text.begin(), text.end(),
                          [] (const Line& line)
                          {
                              return line.text.find (std::to_string (kNumJacks)) != std::string::npos &&
                                     headingLevel (line.text) == 2;
                          });
        ASSERT_NE (heading, text.end());
        int rows = 0, outputRows = 0, inputRows = 0;
        // The first row that isn't a rule is the header. exchange returns true for it and clears
        // the flag, so the rows after it are counted.
        bool header = true;
        for (auto line = heading + 1; line != text.end() && headingLevel (line->text) == 0; ++line)
        {
            if (!startsWith (line->text, "|") || line->text.find_first_not_of ("|-: ") == std::string::npos)
                continue;
            if (std::exchange (header, false))
                continue;
            const auto cells = cellsOf (line->text);
            // Stops at a malformed row before cells[2], the direction, is read.
            ASSERT_EQ (cells.size(), 5u) << line->text;
            ++rows;
            outputRows += cells[2] == language.output;
            inputRows += cells[2] == language.input;
        }
        EXPECT_EQ (rows, kNumJacks);
        // Together with the row count this means that each row bears one of the language's two
        // direction words exactly.
        EXPECT_EQ (outputRows, outputs);
        EXPECT_EQ (inputRows, inputs);

        // The patch bay's opening: its jacks, outputs and inputs, then the inputs with and without a normal.
        const auto opening = std::find_if (
            text.begin(), text.end(),
            [] (const Line& line)
            { return line.text.find (std::to_string (kNumJacks) + " jacks:") != std::string::npos; });
        ASSERT_NE (opening, text.end());
        const auto counts = numbersIn (opening->text);
        ASSERT_GE (counts.size(), 3u);
        // The order of the numbers in the sentence matters: all jacks, outputs, inputs. Numbers
        // after the third are ignored.
        EXPECT_EQ (std::vector<double> (counts.begin(), counts.begin() + 3),
                   (std::vector<double>{ kNumJacks, (double) outputs, (double) inputs }));
        // Searches from the opening line on, so an earlier line starting with the same word can't
        // be taken. Rewording the start of this sentence in a manual needs a change here.
        const auto normalled =
            std::find_if (opening, text.end(),
                          [] (const Line& line)
                          { return startsWith (line.text, "La mitad") || startsWith (line.text, "Half"); });
        ASSERT_NE (normalled, text.end());
        const auto split = numbersIn (normalled->text);
        ASSERT_GE (split.size(), 2u);
        // The first two numbers must be the inputs with a normal and those without, in this order.
        EXPECT_EQ (std::vector<double> (split.begin(), split.begin() + 2),
                   (std::vector<double>{ (double) normals, (double) (inputs - normals) }));
    }
}

// The factory presets table names every factory preset in its own category's row, and nothing else.
TEST_F (ManualNumbers, PresetTableNamesEveryFactoryPreset)
{
    const auto presetFolder = juce::File (VANTOR_PANEL_ASSETS).getSiblingFile ("presets");
    // Names are grouped by the category written in each preset, not by file name. The count runs
    // separately because the sets would merge equal names.
    std::map<std::string, std::set<std::string>> byCategory;
    int count = 0;
    for (const auto& file : presetFolder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto preset = juce::JSON::parse (file);
        byCategory[preset["category"].toString().toStdString()].insert (
            preset["name"].toString().toStdString());
        ++count;
    }
    // A missing folder yields no files, and the loop over the categories would then pass without
    // checking a thing.
    ASSERT_GT (count, 1);

    for (const auto& language : kLanguages)
    {
        const auto& text = textOfLanguage (language);
        SCOPED_TRACE (language.file);
        std::string all;
        for (const auto& line : text)
            all += line.text + "\n";
        EXPECT_NE (all.find (std::to_string (count) + " "), std::string::npos) << "the count";

        for (const auto& [category, names] : byCategory)
        {
            const auto rows =
                rowsWhere (text, 2, [&] (const std::string& first) { return first == category; });
            // Each category needs exactly one row of two columns; its name is the same in both
            // languages.
            ASSERT_EQ (rows.size(), 1u) << category;
            std::set<std::string> listed;
            // The second cell is a list separated by commas, so a preset name must not contain a
            // comma itself, or it would be split in two.
            for (const auto& n : juce::StringArray::fromTokens (rows[0][1], ",", ""))
                listed.insert (n.trim().toStdString());
            // Equality of sets finds a preset the manual leaves out and one that doesn't exist,
            // whatever the order in the cell.
            EXPECT_EQ (listed, names) << category;
        }
    }
}
} // namespace

// The text under the heading that starts so, up to the next heading, its lines joined by spaces.
std::string sectionText (const std::vector<Line>& text, const std::string& heading)
{
    std::string section;
    bool inside = false;
    for (const auto& line : text)
    {
        // Decided anew at each heading, so a subheading ends the section as well. The heading
        // itself is not part of the result, and an unknown heading gives an empty string.
        if (headingLevel (line.text) > 0)
            inside = startsWith (line.text, heading);
        else if (inside)
            section += line.text + " ";
    }
    return section;
}

// The other drones' step tunes one voice a fifth or an octave from another, either way, in both
// languages.
TEST_F (ManualNumbers, TheOtherDronesStepTunesEitherWay)
{
    const std::pair<const std::vector<Line>*, const char*> steps[] = {
        { &en, "a fifth or an octave above or below another" },
        { &es, "una quinta o una octava por encima o por debajo de otra" },
    };
    for (const auto& [text, words] : steps)
    {
        // The dot belongs to the prefix, so step 5 is not confused with a step 50. Joined lines
        // let the phrase run across a line break in the file.
        const auto step = sectionText (*text, "### 5.");
        EXPECT_NE (step.find (words), std::string::npos) << step;
    }
}

// The first cable's step tells where the filters' MOD knobs start, as the panel table has them, and
// how far LFO A's 10 V then move the cutoff at MOD's one octave per volt at the top of its travel.
TEST_F (ManualNumbers, TheFirstCableStepTellsWhereTheFilterModKnobsStart)
{
    const float start = kPanelParams[Param::flt_mod_l].defaultValue;
    // The step describes both knobs with one phrase, so their defaults must agree.
    ASSERT_EQ (kPanelParams[Param::flt_mod_r].defaultValue, start);
    // A default of 0.5 gives 2 quarters. Rounding and comparing back rejects a default such as
    // 0.3, which no phrase below describes.
    const int quarters = (int) std::lround (start * 4.0f);
    ASSERT_FLOAT_EQ ((float) quarters / 4.0f, start) << "the walk-through names quarters of the travel";
    // The value minus 1 indexes the phrases. 0 and 4, the ends of the travel, have no entry.
    ASSERT_TRUE (quarters == 1 || quarters == 2 || quarters == 3);
    // 10 V times the knob's share of one octave per volt: 0.5 gives 5 octaves.
    const double octaves = start * 10.0;

    struct Words
    {
        const char* file;
        const char* heading;
        std::vector<std::string> quarter; // where the knobs start, for one to three quarters
        std::vector<std::string> octaves; // how far the cutoff moves, for one to ten octaves
    };
    const Words languages[] = {
        { "en.md",
          "### 7.",
          { "start at a quarter of their travel", "start at half their travel",
            "start at three quarters of their travel" },
          { "one octave", "two octaves", "three octaves", "four octaves", "five octaves", "six octaves",
            "seven octaves", "eight octaves", "nine octaves", "ten octaves" } },
        { "es.md",
          "### 7.",
          { "empiezan a un cuarto de su recorrido", "empiezan a la mitad de su recorrido",
            "empiezan a tres cuartos de su recorrido" },
          { "una octava", "dos octavas", "tres octavas", "cuatro octavas", "cinco octavas", "seis octavas",
            "siete octavas", "ocho octavas", "nueve octavas", "diez octavas" } },
    };
    for (const auto& words : languages)
    {
        // Compared as text, because this table has file name literals of its own.
        const auto step = sectionText (words.file == std::string ("en.md") ? en : es, words.heading);
        ASSERT_FALSE (step.empty()) << words.file;
        EXPECT_NE (step.find (words.quarter[(size_t) quarters - 1]), std::string::npos)
            << words.file << ": " << step;
        // Checks whole octaves alone: half travel gives 5.0 and looks for the fifth phrase, while
        // one or three quarters give 2.5 or 7.5, which have no phrase, and skip the check.
        if (octaves == std::floor (octaves) && octaves >= 1.0)
        {
            EXPECT_NE (step.find (words.octaves[(size_t) octaves - 1]), std::string::npos)
                << words.file << ": " << step;
        }
    }
}

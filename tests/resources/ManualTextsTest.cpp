// The two manual texts as files: the Spanish one must mirror the English one's outline, both may
// only show pictures that the manual ships, and their tables and contents must fit the viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::filesystem::path manualFolder =
    std::filesystem::path (VANTOR_PANEL_ASSETS).parent_path() / "manual";

const std::set<std::string> kPictures{
    "cv-left.jpg",       "cv-right.jpg",      "drone-keys.jpg",  "drones.jpg",   "effector.jpg",
    "keyboard.jpg",      "mixer.jpg",         "noise-voice.jpg", "overview.jpg", "patch.jpg",
    "settings-keys.jpg", "settings-midi.jpg", "settings.jpg",    "vco.jpg"
};

struct Line
{
    int number; // 1-based, for messages
    std::string text;
};

bool startsWith (const std::string& s, const std::string& prefix)
{
    return s.compare (0, prefix.size(), prefix) == 0;
}

// Lines as the viewer classifies them: trimmed, split at LF, CR or CR LF.
std::vector<Line> readLines (const std::string& file)
{
    std::ifstream in (manualFolder / file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto text = buffer.str();

    std::vector<Line> lines;
    std::string current;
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
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            push();
        }
        else
            current += text[i];
    }
    if (!current.empty())
        push();
    return lines;
}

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
        const int extra = c < 0x80           ? 0
                          : (c >> 5) == 0x6  ? 1
                          : (c >> 4) == 0xe  ? 2
                          : (c >> 3) == 0x1e ? 3
                                             : -1;
        if (extra < 0 || i + (size_t) extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if (((unsigned char) s[i + (size_t) k] >> 6) != 0x2)
                return false;
        i += (size_t) extra + 1;
    }
    return true;
}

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
        ASSERT_GT (text->size(), 100u);
        for (const auto& line : *text)
            EXPECT_TRUE (isValidUtf8 (line.text)) << "line " << line.number;
    }
}

// The contents sidebar is built from the headings, so the two languages must share their outline.
TEST_F (ManualTexts, EverySpanishHeadingMirrorsAnEnglishOne)
{
    std::vector<const Line*> enHeadings, esHeadings;
    for (const auto& line : en)
        if (headingLevel (line.text) > 0)
            enHeadings.push_back (&line);
    for (const auto& line : es)
        if (headingLevel (line.text) > 0)
            esHeadings.push_back (&line);

    ASSERT_FALSE (enHeadings.empty());
    EXPECT_EQ (headingLevel (enHeadings.front()->text), 1) << "the contents start with a chapter";
    ASSERT_EQ (enHeadings.size(), esHeadings.size());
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

    EXPECT_EQ (enPictures, esPictures);
    EXPECT_EQ (std::set<std::string> (enPictures.begin(), enPictures.end()), kPictures)
        << "every picture is shown";
}

// A stray bar inside a cell would shift every later cell of its row into the wrong column.
TEST_F (ManualTexts, TableRowsHaveTheHeaderCellCount)
{
    const auto cells = [] (std::string row)
    {
        row = row.substr (1);
        if (!row.empty() && row.back() == '|')
            row.pop_back();
        return (size_t) std::count (row.begin(), row.end(), '|') + 1;
    };
    const auto isSeparator = [] (const std::string& row)
    { return row.find_first_not_of ("|-: ") == std::string::npos; };

    for (const auto* text : { &en, &es })
    {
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
    const auto codePoints = [] (const std::string& s)
    { return std::count_if (s.begin(), s.end(), [] (char c) { return ((unsigned char) c >> 6) != 0x2; }); };

    for (const auto* text : { &en, &es })
    {
        int bottom = 64;
        for (const auto& line : *text)
        {
            const int level = headingLevel (line.text);
            if (level == 1 || level == 2)
            {
                EXPECT_LE (codePoints (line.text) - level - 1, 22) << line.text;
            }
            bottom += level == 1 ? 36 : level == 2 ? 28 : 0;
        }
        EXPECT_LE (bottom, 768) << (text == &en ? "en.md" : "es.md");
    }
}
} // namespace

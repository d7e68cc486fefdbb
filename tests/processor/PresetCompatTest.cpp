// User preset files that the last release saved, with names in many scripts and of many lengths,
// and hand-edited forms of them (a byte-order mark, UTF-16, Latin-1, commas before a closing
// bracket, LF line ends), kept byte for byte beside what that release read from each: the list's
// name and the loaded values, settings, cables and key sequence.
#include "Jacks.h"
#include "PresetTestSupport.h"
#include "SafeParsing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using vantor::test::plainOf;
using vantor::test::UserPresetFolder;

namespace
{
const juce::File corpus (juce::String::fromUTF8 (VANTOR_PRESET_CORPUS));

// That release kept a character past U+FFFF as its two UTF-16 halves; joined, they are the
// character the name was given.
juce::String textOfCodePoints (const juce::var& points)
{
    const auto isHigh = [] (int c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow = [] (int c) { return c >= 0xdc00 && c <= 0xdfff; };
    juce::String text;
    const auto& array = *points.getArray();
    for (int i = 0; i < array.size(); ++i)
    {
        int c = array[i];
        if (isHigh (c) && i + 1 < array.size() && isLow (array[i + 1]))
            c = 0x10000 + ((c - 0xd800) << 10) + ((int) array[++i] - 0xdc00);
        text += juce::String::charToString ((juce::juce_wchar) c);
    }
    return text;
}

// The corpus's files in the user folder, byte for byte; their names.
juce::StringArray copyCorpus()
{
    const auto folder = VantorProcessor::userPresetFolder();
    folder.createDirectory();
    juce::StringArray names;
    const auto from = std::filesystem::path (corpus.getChildFile ("files").getFullPathName().toStdString());
    for (const auto& file : std::filesystem::directory_iterator (from))
    {
        std::filesystem::copy_file (file.path(),
                                    std::filesystem::path (folder.getFullPathName().toStdString()) /
                                        file.path().filename());
        names.add (juce::String::fromUTF8 (file.path().filename().c_str()));
    }
    return names;
}

int indexOfFile (const VantorProcessor& p, const juce::String& fileName)
{
    const auto list = p.presets();
    for (size_t i = 0; i < list->size(); ++i)
        if (!(*list)[i].isFactory && juce::File ((*list)[i].file).getFileName() == fileName)
            return (int) i;
    return -1;
}
} // namespace

TEST_F (UserPresetFolder, FilesTheLastReleaseReadReadTheSame)
{
    const auto files = copyCorpus();
    const auto rows = juce::JSON::parse (corpus.getChildFile ("expected.json"));
    ASSERT_TRUE (rows.isArray());
    ASSERT_EQ (rows.size(), files.size()) << "the last release listed every file";

    VantorProcessor p;
    for (const auto& row : *rows.getArray())
    {
        const auto fileName = row["file"].toString();
        SCOPED_TRACE (fileName.toStdString());
        const int index = indexOfFile (p, fileName);
        if (index < 0)
        {
            ADD_FAILURE() << "not listed";
            continue;
        }
        EXPECT_EQ ((*p.presets())[(size_t) index].name, textOfCodePoints (row["listed"]));

        p.loadPreset (index);
        EXPECT_EQ (p.getPresetName(), textOfCodePoints (row["loaded"]));
        const auto state = p.capturePreset (p.getPresetName(), "User");

        const auto& panel = row["panel"].getDynamicObject()->getProperties();
        EXPECT_EQ (panel.size(), kNumPanelParams);
        for (const auto& value : panel)
        {
            const int param = findPanelParam (value.name.toString().toStdString());
            ASSERT_GE (param, 0) << value.name.toString();
            EXPECT_FLOAT_EQ (state.panel[param], (float) (double) value.value) << value.name.toString();
        }

        const auto& settings = row["settings"].getDynamicObject()->getProperties();
        EXPECT_EQ (state.settings.size(), settings.size());
        for (const auto& value : settings)
        {
            const auto* ours = state.settings.getVarPointer (value.name);
            ASSERT_NE (ours, nullptr) << value.name.toString();
            EXPECT_FLOAT_EQ ((float) (double) *ours, (float) (double) value.value) << value.name.toString();
        }

        const auto& cables = *row["cables"].getArray();
        ASSERT_EQ ((int) state.cables.size(), cables.size());
        for (int i = 0; i < cables.size(); ++i)
        {
            EXPECT_EQ (juce::String (kJacks[state.cables[(size_t) i].src].id), cables[i][0].toString());
            EXPECT_EQ (juce::String (kJacks[state.cables[(size_t) i].dst].id), cables[i][1].toString());
            EXPECT_EQ (state.cables[(size_t) i].colour, cables[i][2].toString());
        }

        const auto& keyseq = *row["keyseq"].getArray();
        ASSERT_EQ (state.keyseqLength, keyseq.size());
        for (int i = 0; i < keyseq.size(); ++i)
            EXPECT_EQ (state.keyseq[(size_t) i], (int) keyseq[i]) << i;
    }
}

// Saved again under the name it loads with, as the save dialog proposes it, each file is replaced
// by its own preset: names that agree in their first 64 or 128 characters, or that today's file
// names would cut alike, keep their files apart, and a file the user renamed keeps its name.
TEST_F (UserPresetFolder, EachFileTheLastReleaseSavedTakesItsOwnPresetBack)
{
    const auto files = copyCorpus();
    std::map<juce::String, std::pair<juce::String, float>> saved; // file name: preset name, master

    VantorProcessor p;
    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].toStdString());
        const int index = indexOfFile (p, files[i]);
        ASSERT_GE (index, 0);
        p.loadPreset (index);
        p.setPanelParameter (Param::master, 0.01f * (float) (i + 1));
        ASSERT_TRUE (p.saveUserPreset (p.getPresetName()));
        saved[files[i]] = { p.getPresetName(), plainOf (p, "master") };
    }

    const auto folder = VantorProcessor::userPresetFolder();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), files.size()) << "no new file";
    for (const auto& [fileName, preset] : saved)
    {
        SCOPED_TRACE (fileName.toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (fileName).loadFileAsData (bytes));
        const auto json =
            vantor::parseJsonSafely (vantor::textOfFileBytes (bytes.getData(), bytes.getSize()));
        const auto state = parsePreset (json);
        EXPECT_EQ (state.name, preset.first);
        EXPECT_FLOAT_EQ (state.panel[Param::master], preset.second);
    }
}

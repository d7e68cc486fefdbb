// User preset files at their limits: a disk that fills up during a save, names of any length or
// script, documents whose name is not text, and file names that are not valid UTF-8.
#include "Jacks.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/mount.h>
#include <sys/statvfs.h>

using vantor::test::plainOf;
using vantor::test::UserPresetFolder;

namespace
{
// A small file system of its own (tmpfs) as the home folder, so a save can meet a full disk.
class SmallDisk
{
public:
    static constexpr const char* kSize = "size=256k";

    SmallDisk()
        : home (juce::File::createTempFile ("small_home"))
    {
        home.createDirectory();
        if (::mount ("tmpfs", home.getFullPathName().toRawUTF8(), "tmpfs", 0, kSize) != 0)
        {
            refused = errno == EPERM || errno == EACCES;
            error = std::strerror (errno);
            return;
        }
        mounted = true;
        previousHome = juce::String::fromUTF8 (std::getenv ("HOME"));
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~SmallDisk()
    {
        if (mounted)
        {
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            ::umount2 (home.getFullPathName().toRawUTF8(), MNT_DETACH);
        }
        home.deleteRecursively();
    }

    // Fills the disk until exactly this many bytes are left.
    void leaveFree (juce::int64 bytes)
    {
        const auto filler = home.getChildFile ("filler");
        const auto wanted = free() - bytes;
        ASSERT_GE (wanted, 0);
        {
            juce::FileOutputStream stream (filler);
            ASSERT_TRUE (stream.openedOk());
            std::vector<char> zeros ((size_t) wanted, 0);
            ASSERT_TRUE (stream.write (zeros.data(), zeros.size()));
        }
        ASSERT_EQ (free(), bytes);
    }

    juce::int64 free() const
    {
        struct statvfs info
        {
        };
        statvfs (home.getFullPathName().toRawUTF8(), &info);
        return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
    }

    juce::File home;
    bool mounted = false;
    bool refused = false;
    juce::String error;
    juce::String previousHome;
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::MemoryBlock stateWithPresetName (const juce::String& name)
{
    VantorProcessor source;
    source.setPresetName ("Placeholder");
    juce::MemoryBlock block;
    source.getStateInformation (block);
    auto xml = VantorProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    xml->setAttribute ("presetName", name);
    juce::MemoryBlock out;
    VantorProcessor::copyXmlToBinary (*xml, out);
    return out;
}

// The file system's own bytes for a file name in the user folder.
std::filesystem::path rawPath (const std::string& fileName)
{
    return std::filesystem::path (VantorProcessor::userPresetFolder().getFullPathName().toStdString()) /
           fileName;
}

void writeRaw (const std::string& fileName, const std::string& text)
{
    VantorProcessor::userPresetFolder().createDirectory();
    std::ofstream (rawPath (fileName), std::ios::binary) << text;
}
} // namespace

// A save over an existing preset replaces it only when the new file is whole on the disk; a
// disk that fills up during the write leaves the old file, and says so.
TEST (PresetFiles, ASaveThatDoesNotFitOnTheDiskKeepsTheOldFile)
{
    struct Case
    {
        juce::int64 freeBytes;
        bool saved;
    };
    // A preset file takes two pages: the write either fails at once, is cut short after the first
    // page (the write that JUCE's stream took for success), or fits.
    const Case cases[] = { { 0, false }, { 4096, false }, { 64 * 1024, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.freeBytes);
        SmallDisk disk;
        if (disk.refused)
            GTEST_SKIP() << "mounting a small tmpfs was refused (" << disk.error << "); this test needs root";
        ASSERT_TRUE (disk.mounted) << disk.error;

        VantorProcessor p;
        p.loadPreset (8);
        ASSERT_TRUE (p.saveUserPreset ("Evening"));
        const auto file = VantorProcessor::userPresetFolder().getChildFile ("Evening.json");
        const auto before = bytesOf (file);
        ASSERT_GT (before.getSize(), 4096u) << "the file must need more than one page";
        const int program = p.getCurrentProgram();

        p.setPanelParameter (Param::master, 0.31f);
        p.setPresetName ("Edited");
        disk.leaveFree (c.freeBytes);

        EXPECT_EQ (p.saveUserPreset ("Evening"), c.saved);

        const auto hidden =
            VantorProcessor::userPresetFolder().findChildFiles (juce::File::findFiles, false, ".*");
        EXPECT_TRUE (hidden.isEmpty()) << "no temporary file is left behind";
        EXPECT_EQ (UserPresetFolder::names (p), juce::StringArray ({ "Evening" }));

        VantorProcessor reader;
        ASSERT_EQ (UserPresetFolder::names (reader), juce::StringArray ({ "Evening" }));
        reader.loadPreset (29);
        if (c.saved)
        {
            EXPECT_FLOAT_EQ (plainOf (reader, "master"), 0.31f);
            EXPECT_EQ (p.getPresetName(), "Evening");
        }
        else
        {
            EXPECT_EQ (bytesOf (file), before);
            EXPECT_NE (plainOf (reader, "master"), 0.31f);
            EXPECT_EQ (p.getPresetName(), "Edited");
            EXPECT_EQ (p.getCurrentProgram(), program);
        }
    }
}

// Wherever a name comes from, the instrument keeps it whole up to far beyond any real name and
// cuts only a runaway one; a save under it works and fits the file system's 255-byte names.
TEST_F (UserPresetFolder, NamesAreBoundedWhereverTheyComeFrom)
{
    struct Case
    {
        const char* what;
        juce::String name;
    };
    const Case cases[] = {
        { "Latin, 860000 characters", juce::String::repeatedString ("Long drone ", 78182) },
        { "Latin, 4097 characters", juce::String::repeatedString ("x", 4097) },
        { "Latin, 1000 characters", juce::String::repeatedString ("Drone ", 166) + "1234" },
        { "Latin, 65 characters", juce::String::repeatedString ("b", 65) },
        { "CJK, 79 characters", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe5\xa4\x9c"), 79) },
        { "CJK, 64 characters", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe5\xa4\x9c"), 64) },
        { "emoji, 70 characters",
          juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8c\x8a"), 70) },
        { "short", "Night Lake" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clear();
        const auto kept = c.name.substring (0, kMaxPresetNameLength);

        // From a file: listed and loaded under the bounded name, with its sound.
        auto document = presetToJson (PresetState());
        document.getDynamicObject()->setProperty ("name", c.name);
        document["panel"].getDynamicObject()->setProperty ("master", 0.27);
        write ("from file.json", juce::JSON::toString (document));
        VantorProcessor p;
        ASSERT_EQ (names (p), juce::StringArray ({ kept }));
        p.loadPreset (29);
        EXPECT_EQ (p.getPresetName(), kept);
        EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.27f);

        // From a restored state.
        VantorProcessor restored;
        const auto block = stateWithPresetName (c.name);
        restored.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (restored.getPresetName(), kept);

        // Saved under it: a file whose name and hidden temporary name fit, read back as saved.
        ASSERT_TRUE (p.saveUserPreset (c.name));
        EXPECT_EQ (p.getPresetName(), kept);
        const auto list = p.presets();
        ASSERT_LT ((size_t) p.getCurrentProgram(), list->size());
        const auto& entry = (*list)[(size_t) p.getCurrentProgram()];
        EXPECT_EQ (entry.name, kept);
        EXPECT_LE (juce::File (entry.file).getFileName().getNumBytesAsUTF8(), 205u);
        EXPECT_TRUE (juce::File (entry.file).existsAsFile());
    }
}

// A "name" that is not text or a number counts as absent; files whose names are not valid UTF-8
// are listed, load, and can be saved again.
TEST_F (UserPresetFolder, OddNamesAndFileNamesAreListedAndLoad)
{
    struct Case
    {
        std::string fileName;
        const char* document;
        const char* listedAs;
        const char* loadsAs;
    };
    const Case cases[] = {
        { "a object.json", R"({"name": {}, "panel": {"master": 0.21}})", "a object", "Init" },
        { "b array.json", R"({"name": [1, 2], "panel": {"master": 0.21}})", "b array", "Init" },
        { "c null.json", R"({"name": null, "panel": {"master": 0.21}})", "c null", "Init" },
        { "d number.json", R"({"name": 42, "panel": {"master": 0.21}})", "42", "42" },
        { "e caf\xe9.json", R"({"name": "Cafe", "panel": {"master": 0.21}})", "Cafe", "Cafe" },
        { "f caf\xe9.json", R"({"panel": {"master": 0.21}})", "f caf\xc3\xa9", "Init" },
        { "g \xff\xfe\x80.json", R"({"name": "Bytes", "panel": {"master": 0.21}})", "Bytes", "Bytes" },
    };
    for (const auto& c : cases)
        writeRaw (c.fileName, c.document);

    VantorProcessor p;
    const auto list = p.presets();
    ASSERT_EQ (list->size(), 29u + std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.fileName);
        EXPECT_EQ ((*list)[29 + i].name, juce::String::fromUTF8 (c.listedAs));

        p.loadPreset (29 + (int) i);
        EXPECT_EQ (p.getPresetName(), juce::String::fromUTF8 (c.loadsAs));
        EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.21f);
    }

    // Saving the sound loaded from a file with such a name, under its listed name.
    for (size_t i = 4; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].fileName);
        const auto name = juce::String::fromUTF8 (cases[i].listedAs);
        const auto now = p.presets();
        const auto entry =
            std::find_if (now->begin(), now->end(), [&] (const PresetEntry& e) { return e.name == name; });
        ASSERT_NE (entry, now->end());
        p.loadPreset ((int) (entry - now->begin()));
        p.setPanelParameter (Param::master, 0.5f);
        ASSERT_TRUE (p.saveUserPreset (name));
        EXPECT_EQ (p.getPresetName(), name);
        EXPECT_EQ ((*p.presets())[(size_t) p.getCurrentProgram()].name, name);
        EXPECT_TRUE (std::filesystem::exists (rawPath (cases[i].fileName))) << "the original stays";
    }
}

// Two names never share a file, even where their file names are cut or made legal to the same
// text; saving a name again replaces its own file, wherever that is.
TEST_F (UserPresetFolder, DifferentNamesKeepDifferentFiles)
{
    const auto emoji = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8c\x8a"), 51);
    const auto long130 = juce::String::repeatedString ("x", 130);
    struct Case
    {
        const char* what;
        std::vector<juce::String> names; // saved in this order, then the first again
    };
    const Case cases[] = {
        { "cut to the same 200 bytes", { emoji + "A", emoji + "B" } },
        { "made legal to the same text", { "Dusk: 1", "Dusk/ 1", "Dusk 1 2" } },
        { "cut to the same 128 characters", { long130 + "1", long130 + "2" } },
        { "no legal character", { "???", "***", "Preset" } },
        { "the same name", { "Night", "Night" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clear();
        VantorProcessor p;
        std::map<juce::String, float> latest;
        const auto saveAs = [&] (const juce::String& name, float master)
        {
            p.setPanelParameter (Param::master, master);
            ASSERT_TRUE (p.saveUserPreset (name));
            latest[name] = plainOf (p, "master");
        };
        for (size_t i = 0; i < c.names.size(); ++i)
            saveAs (c.names[i], 0.1f + 0.1f * (float) i);
        saveAs (c.names[0], 0.9f);

        const auto files =
            VantorProcessor::userPresetFolder().findChildFiles (juce::File::findFiles, false, "*");
        EXPECT_EQ ((size_t) files.size(), latest.size()) << "one file a name, and no leftovers";
        for (const auto& file : files)
            EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 205u);

        VantorProcessor reader;
        const auto list = reader.presets();
        for (const auto& [bound, master] : latest)
        {
            // A lambda may not capture a structured binding in C++17 (clang holds to that).
            const auto& name = bound;
            const auto entries = std::count_if (list->begin(), list->end(),
                                                [&] (const PresetEntry& e) { return e.name == name; });
            EXPECT_EQ (entries, 1) << name;
            const auto entry = std::find_if (list->begin(), list->end(),
                                             [&] (const PresetEntry& e) { return e.name == name; });
            if (entry == list->end())
                continue;
            reader.loadPreset ((int) (entry - list->begin()));
            EXPECT_EQ (reader.getPresetName(), name);
            EXPECT_FLOAT_EQ (plainOf (reader, "master"), master) << name;
        }
    }
}

// Hidden temporary files that saves cut short left behind go at the next scan; a save's own file,
// written moments ago, and every other file stay.
TEST_F (UserPresetFolder, LeftoversOfCutShortSavesAreRemovedWhenTheFolderIsScanned)
{
    struct Case
    {
        const char* fileName;
        int minutesOld;
        bool directory;
        bool removed;
    };
    const Case cases[] = {
        { ".Night_temp1a2b3c4d.json", 120, false, true },
        { ".Night_tempffffffff_2.json", 3 * 24 * 60, false, true },
        { ".\xe5\xa4\x9c_temp9.json", 120, false, true },
        { ".Dawn_temp1a2b3c4d.json", 10, false, false },
        { ".Dawn_temp0.json", 0, false, false },
        { ".hidden.json", 120, false, false },
        { ".Night_tempxyz.json", 120, false, false },
        { ".Night_temp1a2b.txt", 120, false, false },
        { ".Folder_temp12.json", 120, true, false },
        { "Night_temp1a2b3c4d.json", 120, false, false },
    };
    const auto folder = VantorProcessor::userPresetFolder();
    folder.createDirectory();
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (juce::String::fromUTF8 (c.fileName));
        ASSERT_TRUE (c.directory ? file.createDirectory().wasOk()
                                 : file.replaceWithText ("{\"name\": \"x\"}"));
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() -
                                                   juce::RelativeTime::minutes (c.minutesOld)));
    }

    VantorProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (folder.getChildFile (juce::String::fromUTF8 (c.fileName)).exists(), !c.removed)
            << c.fileName;
    EXPECT_EQ (names (p), juce::StringArray ({ "x" })) << "hidden files are never listed";
}

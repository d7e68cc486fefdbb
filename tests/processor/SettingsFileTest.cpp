#include "SettingsFile.h"
#include "../support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// A fresh folder for the settings file, removed at the end.
struct Folder
{
    juce::File dir = juce::File::createTempFile ("settings-file");
    juce::File file = dir.getChildFile ("Vantor.settings");

    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }

    juce::PropertiesFile::Options options() const
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Vantor";
        o.filenameSuffix = ".settings";
        o.folderName = dir.getFullPathName();
        o.millisecondsBeforeSaving = -1; // saved only when asked
        return o;
    }

    // Everything in the folder but the settings file: leftovers of a save.
    juce::StringArray others() const
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile() != file)
                names.add (entry.getFile().getFileName());
        return names;
    }
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// A state as the standalone stores it: base64 of about 9 KB, so the file is about 12 KB.
juce::String stateLikeValue (int seed)
{
    juce::Random random (seed);
    juce::MemoryBlock block (9000);
    for (size_t i = 0; i < block.getSize(); ++i)
        block[i] = (char) random.nextInt (256);
    return block.toBase64Encoding();
}

using Values = std::vector<std::pair<juce::String, juce::String>>;

// The same values written by JUCE's properties file and by ours are the same bytes, and each reads
// the other's file as it was written; the files an earlier release wrote come out as they went in.
TEST (SettingsFile, WritesWhatJucesPropertiesFileWritesByteForByte)
{
    const Values cases[] = {
        {},
        { { "windowX", "410" }, { "windowY", "-1200" }, { "shouldMuteInput", "1" } },
        { { "empty", "" }, { "plain text", "a & b < c > d \"e\" 'f'" }, { "lines", "one\ntwo\r\nthree\t" } },
        { { "unicode",
            juce::CharPointer_UTF8 ("D\xc3\xbcsseldorf \xe2\x80\x94 \xe2\x99\xaa \xe4\xb8\xad") } },
        { { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" "
                          "audioDeviceRate=\"48000.0\"><MIDIINPUT name=\"Keys &amp; Pads\" "
                          "identifier=\"20-0\"/></DEVICESETUP>" } },
        { { "notQuiteXml", "<a><b></a>" }, { "textFirst", "x<a/>" }, { "comment", "<!-- c --><a/>" } },
        { { "filterState", "9000." + stateLikeValue (1) }, { "windowX", "0" } },
    };

    for (const auto& values : cases)
    {
        SCOPED_TRACE (values.empty() ? juce::String ("no values") : values.front().first);
        Folder ours, juces;
        {
            juce::PropertiesFile reference (juces.file, juces.options());
            vantor::SettingsFile settings (ours.file, ours.options());
            for (const auto& [key, value] : values)
            {
                reference.setValue (key, value);
                settings.setValue (key, value);
            }
            ASSERT_TRUE (reference.save());
            ASSERT_TRUE (settings.save());
            EXPECT_FALSE (settings.needsToBeSaved());
        }
        EXPECT_EQ (bytesOf (ours.file), bytesOf (juces.file));
        EXPECT_EQ (vantor::propertiesFileBytes (
                       [&]
                       {
                           juce::StringPairArray pairs;
                           for (const auto& [key, value] : values)
                               pairs.set (key, value);
                           return pairs;
                       }()),
                   bytesOf (juces.file));

        juce::PropertiesFile readBack (ours.file, ours.options());
        EXPECT_EQ (readBack.getAllProperties().size(), (int) values.size());
        for (const auto& [key, value] : values)
        {
            // A value that reads as XML was stored as an element and comes back on one line.
            const auto xml = juce::parseXML (value);
            EXPECT_EQ (readBack.getValue (key),
                       xml != nullptr
                           ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                           : value)
                << key;
        }
        EXPECT_TRUE (ours.others().isEmpty()) << ours.others().joinIntoString (", ");
    }

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File (VANTOR_SETTINGS_FIXTURE_DIR), false, "*.settings"))
    {
        SCOPED_TRACE (entry.getFile().getFileName());
        Folder folder;
        ASSERT_TRUE (entry.getFile().copyFileTo (folder.file));
        vantor::SettingsFileCheck report;
        auto settings = vantor::openSettings (folder.options(), &report);
        ASSERT_EQ (report.outcome, vantor::SettingsFileCheck::Outcome::readAsIs);
        auto* file = dynamic_cast<vantor::SettingsFile*> (settings.get());
        ASSERT_NE (file, nullptr);
        EXPECT_FALSE (file->needsToBeSaved()) << "a file read as it is waits for a change";
        ASSERT_TRUE (file->save());
        EXPECT_EQ (bytesOf (folder.file), bytesOf (entry.getFile()));
    }
}

// What the settings check does to a file decides what is written: values kept from a file set
// aside are written at the next save, and a file left alone is never written.
TEST (SettingsFile, OpensAsTheCheckLeavesTheFile)
{
    Folder folder;
    const juce::String setAside = "<PROPERTIES><VALUE name=\"windowX\" val=\"12\"/>"
                                  "<VALUE name=\"filterState\" val=\"-5.abc\"/></PROPERTIES>";
    ASSERT_TRUE (folder.file.replaceWithText (setAside));
    {
        auto settings = vantor::openSettings (folder.options());
        auto* file = dynamic_cast<vantor::SettingsFile*> (settings.get());
        ASSERT_NE (file, nullptr);
        EXPECT_TRUE (file->needsToBeSaved());
        EXPECT_FALSE (folder.file.exists()) << "set aside, not yet written again";
    }
    // Saved as it closes.
    juce::PropertiesFile written (folder.file, folder.options());
    EXPECT_EQ (written.getValue ("windowX"), "12");
    EXPECT_FALSE (written.containsKey ("filterState"));
    EXPECT_EQ (folder.dir.getChildFile ("Vantor.settings.bad").loadFileAsString(), setAside);

    // A file in the way of the copy's names, all of them: the file is left alone, in memory only.
    Folder blocked;
    const juce::String unreadable = "<PROPERTIES><VALUE name=\"x\" val=\"1\"/<?\?>></PROPERTIES>";
    ASSERT_TRUE (blocked.file.replaceWithText (unreadable));
    for (int i = 0; i < vantor::kMaxSetAsideCopies; ++i)
        ASSERT_TRUE (
            blocked.dir
                .getChildFile ("Vantor.settings.bad" + (i == 0 ? juce::String() : "." + juce::String (i)))
                .createDirectory());
    {
        auto settings = vantor::openSettings (blocked.options());
        EXPECT_EQ (dynamic_cast<vantor::SettingsFile*> (settings.get()), nullptr);
        settings->setValue ("windowX", 5);
    }
    EXPECT_EQ (blocked.file.loadFileAsString(), unreadable);
}

// A save cut short (the program killed between writing and renaming) leaves its hidden temporary
// file; the next start removes it once it is old enough that no other instance is still writing it.
// Nothing else in the folder is touched.
TEST (SettingsFile, OldLeftoversOfACutSaveAreRemovedAtTheNextStart)
{
    Folder folder;
    const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (61);
    struct Case
    {
        const char* name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        { ".Vantor_temp1a2b3c4d.settings", true, true },   { ".Vantor_temp1a2b3c4d_2.settings", true, true },
        { ".Vantor_temp5e6f7a8b.settings", false, false }, // another instance may be writing it
        { ".Vantor_tempnotes.settings", true, false },     { ".Vantor_temp1a2b.xml", true, false },
        { "Vantor_temp1a2b3c4d.settings", true, false },   { ".Other_temp1a2b3c4d.settings", true, false },
    };
    for (const auto& c : cases)
    {
        const auto f = folder.dir.getChildFile (c.name);
        ASSERT_TRUE (f.replaceWithText ("x"));
        if (c.old)
        {
            ASSERT_TRUE (f.setLastModificationTime (anHourAgo));
        }
    }

    auto settings = vantor::openSettings (folder.options());
    for (const auto& c : cases)
        EXPECT_EQ (folder.dir.getChildFile (c.name).exists(), !c.removed) << c.name;
}

using vantor::test::SmallFileSystem;

// Where a save cannot be made whole, the old file stays as it was, nothing is left beside it, and
// the failure is told once until a save succeeds again. JUCE's own properties file, in the same
// place, leaves a file cut short.
TEST (SettingsFile, AFailedSaveKeepsTheOldFileAndIsToldOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a file system of its own";

    enum class Cause
    {
        fullDisk,
        readOnlyFolder
    };
    for (const auto cause : { Cause::fullDisk, Cause::readOnlyFolder })
    {
        SCOPED_TRACE (cause == Cause::fullDisk ? "a full disk" : "a read-only folder");
        Folder folder;
        SmallFileSystem disk (folder.dir, 64);
        ASSERT_TRUE (disk.mounted) << "cannot mount a file system here";

        // As a quit writes it: the old state, then a new one.
        const juce::String oldState = "9000." + stateLikeValue (1), newState = "9000." + stateLikeValue (2);
        juce::StringArray reports;
        vantor::SettingsFile settings (folder.file, folder.options());
        settings.setFailureReport ([&reports] (const juce::String& message) { reports.add (message); });
        settings.setValue ("windowX", 10);
        settings.setValue ("filterState", oldState);
        ASSERT_TRUE (settings.save());
        const auto old = bytesOf (folder.file);
        ASSERT_GT (old.getSize(), 12000u);

        if (cause == Cause::fullDisk)
        {
            ASSERT_TRUE (disk.leaveFree (4096)) << disk.bytesFree();
        }
        else
        {
            ASSERT_EQ (mount (nullptr, folder.dir.getFullPathName().toRawUTF8(), nullptr,
                              MS_REMOUNT | MS_RDONLY, nullptr),
                       0);
        }

        for (int save = 0; save < 3; ++save)
        {
            settings.setValue ("filterState", newState + juce::String (save));
            settings.setValue ("windowX", 20 + save);
            EXPECT_FALSE (settings.save());
            EXPECT_TRUE (settings.needsToBeSaved());
            EXPECT_FALSE (settings.saveIfNeeded());
            EXPECT_EQ (bytesOf (folder.file), old) << "save " << save;
            EXPECT_EQ (folder.others(),
                       cause == Cause::fullDisk ? juce::StringArray ("filler") : juce::StringArray());
        }
        ASSERT_EQ (reports.size(), 1) << reports.joinIntoString ("\n");
        EXPECT_TRUE (reports[0].contains (folder.file.getFullPathName())) << reports[0];
        if (cause == Cause::fullDisk)
        {
            EXPECT_TRUE (reports[0].contains ("no room")) << reports[0];

            // JUCE's own writer, on the same disk, renames a short file over the old one.
            const auto juces = folder.dir.getChildFile ("Juce.settings");
            ASSERT_TRUE (disk.dir.getChildFile ("filler").deleteFile());
            ASSERT_TRUE (folder.file.copyFileTo (juces));
            ASSERT_TRUE (disk.leaveFree (4096)) << disk.bytesFree();
            {
                juce::PropertiesFile reference (juces, folder.options());
                reference.setValue ("filterState", newState);
                reference.save();
            }
            EXPECT_LT (juces.getSize(), (juce::int64) old.getSize())
                << "JUCE's writer kept its file whole here";
            juces.deleteFile();
            disk.dir.getChildFile ("filler").deleteFile();
        }
        else
        {
            ASSERT_EQ (
                mount (nullptr, folder.dir.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT, nullptr), 0);
        }

        // With room again the next save writes every value, and a later failure is told again.
        ASSERT_TRUE (settings.save());
        juce::PropertiesFile written (folder.file, folder.options());
        EXPECT_EQ (written.getValue ("filterState"), newState + "2");
        EXPECT_EQ (written.getValue ("windowX"), "22");
        EXPECT_TRUE (folder.others().isEmpty()) << folder.others().joinIntoString (", ");

        if (cause == Cause::fullDisk)
            ASSERT_TRUE (disk.leaveFree (4096));
        else
            ASSERT_EQ (mount (nullptr, folder.dir.getFullPathName().toRawUTF8(), nullptr,
                              MS_REMOUNT | MS_RDONLY, nullptr),
                       0);
        settings.setValue ("filterState", oldState);
        EXPECT_FALSE (settings.save());
        EXPECT_EQ (reports.size(), 2);
        settings.setFailureReport (nullptr);
        settings.setNeedsToBeSaved (false);
    }
}
} // namespace

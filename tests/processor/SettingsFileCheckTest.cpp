#include "SettingsFileCheck.h"
#include "SafeParsing.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Outcome = vantor::SettingsFileCheck::Outcome;
using Values = std::map<juce::String, juce::String>;

// A fresh folder holding the settings file, removed at the end.
struct SettingsFolder
{
    juce::File dir = juce::File::createTempFile ("settings-check");
    juce::File file = dir.getChildFile ("Vantor.settings");

    SettingsFolder() { dir.createDirectory(); }
    ~SettingsFolder() { dir.deleteRecursively(); }

    juce::File copy (int n) const
    {
        return dir.getChildFile ("Vantor.settings.bad" + (n == 0 ? juce::String() : "." + juce::String (n)));
    }

    // As the standalone program names its settings file, in this folder.
    juce::PropertiesFile::Options options() const
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Vantor";
        o.filenameSuffix = ".settings";
        o.folderName = dir.getFullPathName();
        return o;
    }
};

void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && out.write (bytes.data(), bytes.size()));
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}

Values valuesOf (juce::PropertySet& set)
{
    Values out;
    const auto& all = set.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        out[all.getAllKeys()[i]] = all.getAllValues()[i];
    return out;
}

Values valuesOf (const juce::StringPairArray& all)
{
    Values out;
    for (int i = 0; i < all.size(); ++i)
        out[all.getAllKeys()[i]] = all.getAllValues()[i];
    return out;
}

// What JUCE's own properties file reads from a file (only for files the check lets through).
Values juceReads (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vantor";
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile properties (file, options);
    return valuesOf (properties);
}

// A value as JUCE's properties file gives it back after writing it: text that JUCE's XML reader
// takes as a document is stored as an element and read back written out on one line.
juce::String asJuceReadsItBack (const juce::String& value)
{
    if (auto xml = juce::parseXML (value))
        return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return value;
}

juce::String savedState (int program)
{
    VantorProcessor p;
    p.loadPreset (program);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toBase64Encoding();
}

const char* const kDeviceSetup =
    "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"D\xc3\xbcsseldorf \xe2\x80\x94 \xe2\x99\xaa\" "
    "audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\" "
    "audioDeviceOutChans=\"11\"><MIDIINPUT name=\"Midi Through Port-0\" identifier=\"14-0\"/></DEVICESETUP>";

// Values the program keeps in every row below that sets a file aside for one bad value.
const std::string kKept = "<VALUE name=\"windowX\" val=\"410\"/>"
                          "<VALUE name=\"lastStateFile\" val=\"/home/me/drones &lt;live&gt;/set1.state\"/>";
const Values kKeptValues{ { "windowX", "410" }, { "lastStateFile", "/home/me/drones <live>/set1.state" } };

std::string properties (const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + kKept + inner + "</PROPERTIES>\n";
}

std::string deviceSetup (const std::string& attributes)
{
    return properties ("<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" " + attributes +
                       "/></VALUE>");
}

// Makes a folder read-only for this thread, even to root (a read-only bind mount in a mount
// namespace of its own), and undoes it at the end.
struct ReadOnlyFolder
{
    juce::File dir;
    bool mounted = false, made = false;

    explicit ReadOnlyFolder (const juce::File& folder)
        : dir (folder)
    {
        const auto path = dir.getFullPathName().toStdString();
        if (geteuid() != 0)
        {
            made = chmod (path.c_str(), 0555) == 0;
            return;
        }
        mounted = unshare (CLONE_NEWNS) == 0 &&
                  mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        made =
            mounted && mount (nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        const auto path = dir.getFullPathName().toStdString();
        if (mounted)
            umount (path.c_str());
        else
            chmod (path.c_str(), 0755);
    }
};
} // namespace

// Every kind of file: what JUCE itself writes stays where it is and reads as it did; a file JUCE
// must not read is kept aside whole and the program keeps every value in it that it can use.
TEST (SettingsFileCheck, EveryFileIsReadAsItWasOrKeptAsideWithWhatCanBeUsed)
{
    SettingsFolder made;
    {
        juce::PropertiesFile properties (made.file, made.options());
        properties.setValue ("filterState", savedState (3));
        properties.setValue ("audioSetup", juce::String::fromUTF8 (kDeviceSetup));
        properties.setValue ("lastStateFile", "/home/me/drones <live>/set1.state");
        properties.setValue ("windowX", 410);
        properties.setValue ("shouldMuteInput", true);
        ASSERT_TRUE (properties.save());
    }
    const auto written = bytesOf (made.file);
    ASSERT_NE (written.find ("drones &lt;live&gt;"), std::string::npos);
    const std::string tooManyChannels (vantor::kMaxDeviceChannelText + 1, '1');

    struct Case
    {
        const char* name;
        std::string content;
        Outcome outcome;
        std::vector<const char*> dropped;
    };
    const Case cases[] = {
        // Read by JUCE as they are.
        { "written by JUCE", written, Outcome::readAsIs, {} },
        { "with a byte-order mark", "\xef\xbb\xbf" + written, Outcome::readAsIs, {} },
        { "empty", "", Outcome::readAsIs, {} },
        { "blank", " \n", Outcome::readAsIs, {} },
        { "a path with markup in a plain value", properties (""), Outcome::readAsIs, {} },
        // Markup that JUCE's XML reader, handed every value when the file is saved, reads past.
        { "markup in a plain value",
          properties ("<VALUE name=\"note\" val=\"&lt;live&gt; set &amp; &lt;b/&gt;\"/>"),
          Outcome::readAsIs,
          {} },
        { "an instruction inside a path",
          properties ("<VALUE name=\"recent\" val=\"/home/me/&lt;a&gt;&lt;?x?&gt;y&lt;/a&gt;/set1.state\"/>"),
          Outcome::readAsIs,
          {} },
        // JUCE's reader reads the element and stops: what follows it, or text it cannot read
        // as markup, is never nested nor gone back over.
        { "openings that nest nothing",
          properties ("<VALUE name=\"note\" val=\"&lt;a&gt;" +
                      juce::String::repeatedString ("&lt;", 70).toStdString() + "\"/>"),
          Outcome::readAsIs,
          {} },
        { "an instruction ending the text",
          properties ("<VALUE name=\"note\" val=\"&lt;a&gt;b &lt;?x?&gt;\"/>"),
          Outcome::readAsIs,
          {} },
        { "an instruction followed by an element",
          properties ("<VALUE name=\"note\" val=\"&lt;a&gt;&lt;?x?&gt; &lt;b/&gt;c\"/>"),
          Outcome::readAsIs,
          {} },
        { "an instruction in an attribute and after the element",
          properties ("<VALUE name=\"note\" val=\"&lt;a t='&lt;?'&gt;x&lt;/a&gt;&lt;?y?&gt;z\"/>"),
          Outcome::readAsIs,
          {} },
        { "as deep as our reader goes",
          properties ("<VALUE name=\"note\" val=\"" +
                      juce::String::repeatedString ("&lt;a&gt;", vantor::kMaxNestingDepth).toStdString() +
                      "\"/>"),
          Outcome::readAsIs,
          {} },
        { "XML in a value",
          properties ("<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP a=&quot;1&quot;/&gt;\"/>"),
          Outcome::readAsIs,
          {} },
        { "an element holding text",
          properties ("<VALUE name=\"note\"><b>t &amp; u</b></VALUE>"),
          Outcome::readAsIs,
          {} },
        // Written out on one line without a line break.
        { "text beside an element JUCE writes on one line",
          properties ("<VALUE name=\"note\"><A>t<B a=\"" + std::string (80, 'x') +
                      "\">u<C/>v</B>w</A></VALUE>"),
          Outcome::readAsIs,
          {} },
        // JUCE restores nothing from a state without a size.
        { "a state without a size",
          properties ("<VALUE name=\"filterState\" val=\"VC2!AAAA\"/>"),
          Outcome::readAsIs,
          {} },
        { "a state's size at the bound",
          properties ("<VALUE name=\"filterState\" val=\"16777216.AAAA\"/>"),
          Outcome::readAsIs,
          {} },
        { "a state's size past 32 bits, read as JUCE reads it: 0",
          properties ("<VALUE name=\"filterState\" val=\"4294967296.AAAA\"/>"),
          Outcome::readAsIs,
          {} },
        { "the lowest int as a switch, read as on",
          properties ("<VALUE name=\"shouldMuteInput\" val=\"-2147483648\"/>"),
          Outcome::readAsIs,
          {} },
        { "digits past a long as a window position, read as -1",
          properties ("<VALUE name=\"windowX\" val=\"" + std::string (40, '9') + "\"/>"),
          Outcome::readAsIs,
          {} },
        { "a window at the edge",
          properties ("<VALUE name=\"windowY\" val=\"-1000000\"/>"),
          Outcome::readAsIs,
          {} },
        // JUCE reads these harmlessly; the program starts with every other value.
        { "a window far off",
          properties ("<VALUE name=\"windowY\" val=\"99999999999\"/>"),
          Outcome::readAsIs,
          { "windowY" } },
        { "the lowest int as a window position",
          properties ("<VALUE name=\"windowY\" val=\"-2147483648\"/>"),
          Outcome::readAsIs,
          { "windowY" } },
        { "both window positions past the bound",
          properties ("<VALUE name=\"windowY\" val=\"1000001\"/><VALUE name=\"windowX\" val=\"-1000001\"/>"),
          Outcome::readAsIs,
          { "windowX", "windowY" } },
        { "a device set-up at its bounds",
          deviceSetup ("audioDeviceRate=\"1e6\" audioDeviceBufferSize=\"65536\" audioDeviceInChans=\"" +
                       std::string (vantor::kMaxDeviceChannelText, '1') + "\""),
          Outcome::readAsIs,
          {} },

        // JUCE must not read any of these: kept aside whole, nothing in them used.
        { "hang",
          "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"x\" val=\"1\"/<?\?>></PROPERTIES>",
          Outcome::setAside,
          {} },
        { "deep", juce::String::repeatedString ("<VALUE>", 30000).toStdString(), Outcome::setAside, {} },
        { "garbage", "\x01\x02 not xml", Outcome::setAside, {} },
        { "huge",
          "<PROPERTIES x=\"" + std::string ((size_t) vantor::kMaxSettingsFileBytes, 'x') + "\"/>",
          Outcome::setAside,
          {} },
        // JUCE's file reader takes these bytes as they are, and steps back past the quote.
        { "not UTF-8",
          "<PROPERTIES><VALUE name=\"x\" val=\"\x98\x9c\"/></PROPERTIES>",
          Outcome::setAside,
          {} },
        { "start tag past the head",
          "<!--" + std::string (9000, '-') + "--><PROPERTIES/>",
          Outcome::setAside,
          {} },
        // JUCE's reader, in the "C" locale the program keeps, ends a name at a letter past ASCII
        // and then refuses the file: it would read nothing and write over it at the next save.
        { "a letter past ASCII in a name", "\n<PROPERTIES hL\xce\x95Lw=\"\n\"/>", Outcome::setAside, {} },
        { "a letter past ASCII in a value's element",
          properties ("<VALUE name=\"audioSetup\"><DEVICESETUP \xc3\xa9t\xc3\xa9=\"1\"/></VALUE>"),
          Outcome::setAside,
          {} },
        // JUCE reads nothing from it and would write over it at the next save.
        { "another root element",
          "<SETTINGS><VALUE name=\"windowX\" val=\"1\"/></SETTINGS>",
          Outcome::setAside,
          {} },

        // Kept aside whole; the program starts with every other value.
        // JUCE's properties file writes such a value out on one line, with a null line break.
        { "text beside an element",
          properties ("<VALUE name=\"audioSetup\"><A>t<B a=\"" + std::string (80, 'x') +
                      "\" b=\"1\"/></A></VALUE>"),
          Outcome::setAside,
          { "audioSetup" } },
        // JUCE's XML reader, handed every value when the file is saved, would hang or overflow.
        { "text after an instruction in a plain value",
          properties ("<VALUE name=\"note\" val=\"&lt;a&gt;&lt;b/&lt;?\?&gt;&gt;\"/>"),
          Outcome::setAside,
          { "note" } },
        { "text after an instruction as a state",
          properties ("<VALUE name=\"filterState\" val=\"&lt;a&gt;&lt;?x?&gt;y&lt;/a&gt;\"/>"),
          Outcome::setAside,
          { "filterState" } },
        { "a document type in a plain value",
          properties ("<VALUE name=\"note\" val=\"&lt;!DOCTYPE a [&lt;!ENTITY e &quot;&amp;e;&quot;&gt;]&gt;"
                      "&lt;a&gt;&amp;e;&lt;/a&gt;\"/>"),
          Outcome::setAside,
          { "note" } },
        { "one level deeper than our reader goes",
          properties ("<VALUE name=\"note\" val=\"" +
                      juce::String::repeatedString ("&lt;a&gt;", vantor::kMaxNestingDepth + 1).toStdString() +
                      "\"/>"),
          Outcome::setAside,
          { "note" } },
        // JUCE's reader steps past the text's end.
        { "a hexadecimal reference running into the end",
          properties ("<VALUE name=\"note\" val=\"&lt;a&gt;&amp;#x41\"/>"),
          Outcome::setAside,
          { "note" } },
        // An unknown entity's name that starts like an element is read as elements.
        { "text after an instruction in an entity's name",
          properties ("<VALUE name=\"note\" val=\"&lt;a&gt;&amp;&lt;b&gt;&lt;?x?&gt;y&lt;/b&gt;;\"/>"),
          Outcome::setAside,
          { "note" } },
        { "deep markup in a plain value",
          properties ("<VALUE name=\"note\" val=\"" +
                      juce::String::repeatedString ("&lt;a&gt;", 30000).toStdString() + "\"/>"),
          Outcome::setAside,
          { "note" } },
        // The device set-up is read as XML once more, from the value's text.
        { "hang in the device set-up",
          properties ("<VALUE name=\"audioSetup\" val=\"&lt;a&gt;&lt;b/&lt;?\?&gt;&gt;\"/>"),
          Outcome::setAside,
          { "audioSetup" } },
        { "text beside an element in the device set-up",
          properties ("<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;t&lt;MIDIINPUT name=&quot;x&quot; "
                      "identifier=&quot;y&quot;/&gt;&lt;/DEVICESETUP&gt;\"/>"),
          Outcome::setAside,
          { "audioSetup" } },
        { "a negative buffer size",
          deviceSetup ("audioDeviceBufferSize=\"-1\""),
          Outcome::setAside,
          { "audioSetup" } },
        { "a huge buffer size",
          deviceSetup ("audioDeviceBufferSize=\"99999999\""),
          Outcome::setAside,
          { "audioSetup" } },
        { "a rate whose exponent overflows JUCE's reader",
          deviceSetup ("audioDeviceRate=\"1e9999999999\""),
          Outcome::setAside,
          { "audioSetup" } },
        { "a rate that is not a number",
          deviceSetup ("audioDeviceRate=\"nan\""),
          Outcome::setAside,
          { "audioSetup" } },
        { "a negative rate",
          deviceSetup ("audioDeviceRate=\"-48000\""),
          Outcome::setAside,
          { "audioSetup" } },
        { "too many channels",
          deviceSetup ("audioDeviceOutChans=\"" + tooManyChannels + "\""),
          Outcome::setAside,
          { "audioSetup" } },
        // JUCE would ask for 2^64 bytes and abort, at every start.
        { "a negative state size",
          properties ("<VALUE name=\"filterState\" val=\"-9314.VC2!AAAA\"/>"),
          Outcome::setAside,
          { "filterState" } },
        { "a state size that is negative in 32 bits",
          properties ("<VALUE name=\"filterState\" val=\"3000000000.AAAA\"/>"),
          Outcome::setAside,
          { "filterState" } },
        { "a state size past the bound",
          properties ("<VALUE name=\"filterState\" val=\"16777217.AAAA\"/>"),
          Outcome::setAside,
          { "filterState" } },
        { "the lowest int as a state size",
          properties ("<VALUE name=\"filterState\" val=\"-2147483648.AAAA\"/>"),
          Outcome::setAside,
          { "filterState" } },
        // JUCE reads integers as C's atoi does: past a long's digits at its limit, cut to an int.
        { "digits past a long as a state size, read as -1",
          properties ("<VALUE name=\"filterState\" val=\"" + std::string (40, '3') + ".AAAA\"/>"),
          Outcome::setAside,
          { "filterState" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsFolder folder;
        writeBytes (folder.file, c.content);
        folder.copy (0).replaceWithText ("an older damaged file");

        vantor::SettingsFileCheck report;
        Values used;
        {
            auto settings = vantor::openCheckedSettings (folder.options(), &report);
            ASSERT_NE (dynamic_cast<juce::PropertiesFile*> (settings.get()), nullptr);
            used = valuesOf (*settings);
        }
        // The program saves its settings as it quits, when JUCE's properties file reads every
        // value as XML: the save comes to an end.
        {
            juce::PropertiesFile saved (folder.dir.getChildFile ("saved.settings"), folder.options());
            for (const auto& [key, value] : used)
                saved.setValue (key, value);
            EXPECT_TRUE (saved.save());
        }
        EXPECT_EQ (report.outcome, c.outcome);
        juce::StringArray dropped;
        for (const auto* key : c.dropped)
            dropped.add (key);
        EXPECT_EQ (report.dropped, dropped);
        EXPECT_EQ (bytesOf (folder.copy (0)), "an older damaged file");

        if (c.outcome == Outcome::readAsIs)
        {
            // In place, and the program uses what JUCE reads from it, less what it cannot use;
            // unchanged but where its save at the end leaves that out.
            EXPECT_FALSE (folder.copy (1).exists());
            const auto original = folder.dir.getChildFile ("original.settings");
            writeBytes (original, c.content);
            auto usable = juceReads (original);
            for (const auto* key : c.dropped)
                EXPECT_EQ (usable.erase (key), 1u) << key;
            EXPECT_EQ (used, usable);
            EXPECT_EQ (valuesOf (report.values), used);
            if (c.dropped.empty())
            {
                EXPECT_EQ (bytesOf (folder.file), c.content);
            }
            else
            {
                EXPECT_EQ (juceReads (folder.file), used);
            }
            continue;
        }

        // Kept whole under the next free name; the program starts with what it could use and
        // writes a file of its own holding it.
        EXPECT_EQ (report.keptAs, folder.copy (1));
        EXPECT_EQ (bytesOf (folder.copy (1)), c.content);
        EXPECT_EQ (used, c.dropped.empty() ? Values{} : kKeptValues);
        EXPECT_EQ (juceReads (folder.file), used);
    }

    // A missing file is left missing by the check; the program writes one when it saves.
    SettingsFolder empty;
    const auto report = vantor::checkSettingsFile (empty.file);
    EXPECT_EQ (report.outcome, Outcome::readAsIs);
    EXPECT_EQ (report.values.size(), 0);
    EXPECT_FALSE (empty.file.exists());
    EXPECT_EQ (empty.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (SettingsFileCheck, NothingIsDeletedThatWasNotKeptFirst)
{
    const std::string damaged = properties ("<VALUE name=\"filterState\" val=\"-9314.VC2!AAAA\"/>");

    // A folder where the first copy would go is passed over, and each later file gets a name of
    // its own, up to the last one.
    SettingsFolder folder;
    ASSERT_TRUE (folder.copy (0).createDirectory());
    ASSERT_TRUE (folder.copy (0).getChildFile ("inside").replaceWithText ("x"));
    for (int n = 1; n < vantor::kMaxSetAsideCopies; ++n)
    {
        SCOPED_TRACE (n);
        writeBytes (folder.file, damaged + std::to_string (n));
        const auto report = vantor::checkSettingsFile (folder.file);
        EXPECT_EQ (report.outcome, Outcome::setAside);
        EXPECT_EQ (report.keptAs, folder.copy (n));
        EXPECT_FALSE (folder.file.exists());
    }
    for (int n = 1; n < vantor::kMaxSetAsideCopies; ++n)
        EXPECT_EQ (bytesOf (folder.copy (n)), damaged + std::to_string (n));
    EXPECT_EQ (folder.copy (0).getChildFile ("inside").loadFileAsString(), "x");

    // With every name taken the file stays as it is: the program uses what it can in memory and
    // never writes the file.
    writeBytes (folder.file, damaged);
    vantor::SettingsFileCheck report;
    {
        auto settings = vantor::openCheckedSettings (folder.options(), &report);
        EXPECT_EQ (dynamic_cast<juce::PropertiesFile*> (settings.get()), nullptr);
        EXPECT_EQ (valuesOf (*settings), kKeptValues);
        settings->setValue ("windowX", 12);
    }
    EXPECT_EQ (report.outcome, Outcome::leftAlone);
    EXPECT_EQ (bytesOf (folder.file), damaged);
    for (int n = 1; n < vantor::kMaxSetAsideCopies; ++n)
        EXPECT_EQ (bytesOf (folder.copy (n)), damaged + std::to_string (n));
}

// Two instances of the program may run; while one moves a damaged file aside, the other may save,
// renaming its new file onto the settings path at any moment. Whatever the moment, in both ways
// of moving, the other's file is never deleted: it ends at the settings path, and the damaged file
// is kept aside unless the other's save replaced it first.
TEST (SettingsFileCheck, MovingAsideNeverDeletesAnotherInstancesSave)
{
    const std::string damaged = properties ("<VALUE name=\"filterState\" val=\"-9314.VC2!AAAA\"/>");
    for (const bool renameNoReplace : { true, false })
    {
        for (int saveAt = 0;; ++saveAt)
        {
            SCOPED_TRACE (juce::String (renameNoReplace ? "no-replace rename" : "links") +
                          ", save before step " + juce::String (saveAt));
            SettingsFolder folder;
            writeBytes (folder.file, damaged);
            const auto identity = vantor::identityOf (folder.file);
            ASSERT_TRUE (identity.has_value());

            bool saved = false;
            vantor::MoveAsideSteps steps;
            steps.renameNoReplace = renameNoReplace;
            steps.beforeStep = [&] (int step)
            {
                if (step != saveAt)
                    return;
                // The other instance saves as JUCE's properties file does: a new file renamed
                // onto the path.
                auto options = folder.options();
                options.millisecondsBeforeSaving = -1;
                juce::PropertiesFile other (folder.file, options);
                other.clear();
                other.setValue ("windowX", 77);
                saved = other.save();
            };
            const bool moved = vantor::moveAside (folder.file, folder.copy (0), *identity, steps);
            if (!saved)
            {
                // Past the last step: moved without anyone in the way.
                EXPECT_TRUE (moved);
                EXPECT_EQ (bytesOf (folder.copy (0)), damaged);
                EXPECT_FALSE (folder.file.exists());
                EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
                break;
            }

            ASSERT_TRUE (folder.file.existsAsFile()) << "the other instance's save was deleted";
            EXPECT_EQ (juceReads (folder.file), (Values{ { "windowX", "77" } }));
            if (folder.copy (0).exists())
            {
                EXPECT_EQ (bytesOf (folder.copy (0)), damaged);
            }
            EXPECT_EQ (moved, folder.copy (0).exists());
            // No file left under a name of the move's own.
            EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), moved ? 2 : 1);
            ASSERT_LT (saveAt, 10);
        }
    }
}

// A locked-down account, a read-only or full home: the file cannot be moved, so it is left as it
// is, and the program starts with what it can use of it.
TEST (SettingsFileCheck, AFileInAFolderThatRefusesIsLeftAsItIs)
{
    struct Case
    {
        const char* name;
        std::string content;
        Values used;
    };
    const Case cases[] = {
        { "unreadable as XML", juce::String::repeatedString ("<VALUE>", 30000).toStdString(), {} },
        { "a negative state size", properties ("<VALUE name=\"filterState\" val=\"-9314.VC2!AAAA\"/>"),
          kKeptValues },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsFolder folder;
        writeBytes (folder.file, c.content);

        vantor::SettingsFileCheck report;
        {
            ReadOnlyFolder locked (folder.dir);
            if (!locked.made)
                GTEST_SKIP() << "cannot make a read-only folder here";
            ASSERT_FALSE (folder.dir.getChildFile ("probe").create().wasOk())
                << "the folder still takes files";

            auto settings = vantor::openCheckedSettings (folder.options(), &report);
            EXPECT_EQ (dynamic_cast<juce::PropertiesFile*> (settings.get()), nullptr);
            EXPECT_EQ (valuesOf (*settings), c.used);
        }
        EXPECT_EQ (report.outcome, Outcome::leftAlone);
        EXPECT_EQ (bytesOf (folder.file), c.content);
        EXPECT_FALSE (folder.copy (0).exists());
    }
}

// A folder or a pipe in the settings file's place: JUCE's reader would wait on a pipe for ever.
TEST (SettingsFileCheck, AnythingButAFileInItsPlaceIsLeftAsItIs)
{
    for (const bool pipe : { false, true })
    {
        SCOPED_TRACE (pipe ? "a pipe" : "a folder");
        SettingsFolder folder;
        const auto path = folder.file.getFullPathName().toStdString();
        ASSERT_EQ (pipe ? mkfifo (path.c_str(), 0644) : mkdir (path.c_str(), 0755), 0);

        vantor::SettingsFileCheck report;
        {
            auto settings = vantor::openCheckedSettings (folder.options(), &report);
            EXPECT_EQ (dynamic_cast<juce::PropertiesFile*> (settings.get()), nullptr);
            EXPECT_TRUE (valuesOf (*settings).empty());
            settings->setValue ("windowX", 12);
        }
        EXPECT_EQ (report.outcome, Outcome::leftAlone);
        struct stat info
        {
        };
        ASSERT_EQ (stat (path.c_str(), &info), 0);
        EXPECT_EQ (pipe ? S_ISFIFO (info.st_mode) : S_ISDIR (info.st_mode), true);
        EXPECT_FALSE (folder.copy (0).exists());
    }
}

// Files written by JUCE's properties file with values of every kind: none is set aside, and every
// value reads back as JUCE's own properties file reads it back.
TEST (SettingsFileCheck, FilesJuceWritesWithAnyValuesReadBackAsTheyWere)
{
    const juce::String pieces[] = {
        "<",
        ">",
        "&",
        "\"",
        "'",
        "/",
        ";",
        "#",
        " ",
        "\t",
        "\n",
        "a",
        "Z",
        "7",
        "=",
        "]]>",
        "&amp;",
        "&lt;b&gt;",
        "&#65;",
        juce::String::fromUTF8 ("\xc3\xa9"),
        juce::String::fromUTF8 ("\xe2\x80\x94"),
        juce::String::fromUTF8 ("\xe2\x99\xaa"),
        juce::String::fromUTF8 ("\xe4\xb8\xad"),
        // Past U+FFFF: JUCE writes a reference to each UTF-16 half.
        juce::String::fromUTF8 ("\xf0\x9f\x8c\x8a"),
        juce::String::fromUTF8 ("\xf0\xa0\x80\x8b"),
        "/home/me/drones <live>/set1.state",
        "C:\\Users\\me\\a & b\\",
        "<a x=\"1\"/>",
        "<n>t &amp; u</n>",
        "<DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"44100.0\"/>",
        "<p q='&quot;'><r/><r s=\"&lt;\"/></p>",
        // Markup JUCE's reader reads past: instructions, many openings that nest nothing, an
        // element left open.
        "<?",
        "?>",
        "<?x y?>",
        juce::String::repeatedString ("<", 70),
        juce::String::repeatedString ("a<b ", 40),
        "<e>",
        "</e>",
    };
    const juce::String setup = juce::String::fromUTF8 (kDeviceSetup);
    // A state as the program saves it, and one of 900 kB (1.2 MB as text), as a host's state
    // the program restored may be: the block's length says where the state ends.
    const juce::String state = savedState (9);
    juce::MemoryBlock large;
    large.fromBase64Encoding (state);
    large.setSize (900000, true);
    const auto largeState = large.toBase64Encoding();
    {
        VantorProcessor fromLarge, expected;
        fromLarge.setStateInformation (large.getData(), (int) large.getSize());
        expected.loadPreset (9);
        EXPECT_EQ (fromLarge.getPresetName(), expected.getPresetName());
        for (int i = 0; i < expected.getParameters().size(); ++i)
            EXPECT_EQ (fromLarge.getParameters()[i]->getValue(), expected.getParameters()[i]->getValue())
                << i;
    }
    const char* keys[] = { "lastStateFile", "note", "name with spaces", "k&<", "x" };

    // JUCE's reader, handed each value as the file is saved, would step back over an instruction
    // for ever where text follows it inside an element; no such value is written (a rule of its
    // own, wider than the check's: any "?>" with text after it).
    // Nor one that JUCE's properties file, reading its own file, would write out with a null line
    // break (text beside an element, kept aside by the check for that): no element of it holds
    // both text and elements.
    const auto jucesReaderLoopsOn = [] (const juce::String& value)
    {
        for (int at = value.indexOf ("?>"); at >= 0; at = value.indexOf (at + 2, "?>"))
        {
            const auto after = value.substring (at + 2).trimStart();
            if (after.isNotEmpty() && !after.startsWithChar ('<'))
                return true;
        }
        return false;
    };
    const std::function<bool (const juce::XmlElement&)> mixesTextAndElements = [&] (const juce::XmlElement& e)
    {
        bool text = false, elements = false;
        for (auto* child = e.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            (child->isTextElement() ? text : elements) = true;
            if (mixesTextAndElements (*child))
                return true;
        }
        return text && elements;
    };
    const auto unreadableByJuce = [&] (const juce::String& value)
    {
        if (jucesReaderLoopsOn (value))
            return true;
        const auto xml = juce::parseXML (value);
        return xml != nullptr && mixesTextAndElements (*xml);
    };

    std::mt19937 random (26);
    const auto below = [&random] (size_t n)
    { return (size_t) std::uniform_int_distribution<size_t> (0, n - 1) (random); };
    constexpr int kFiles = 1000;
    int setAside = 0, instructions = 0, manyOpenings = 0, farWindows = 0, largeStates = 0;
    for (int i = 0; i < kFiles; ++i)
    {
        Values wanted;
        juce::StringArray unusable;
        SettingsFolder folder;
        {
            juce::PropertiesFile properties (folder.file, folder.options());
            for (const auto* key : keys)
            {
                if (below (3) == 0)
                    continue;
                juce::String value;
                do
                {
                    // Half of them start as an element would.
                    value = below (2) == 0 ? "<e>" : "";
                    for (size_t n = below (6); n > 0; --n)
                        value << pieces[below (std::size (pieces))];
                } while (unreadableByJuce (value));
                properties.setValue (key, value);
                wanted[key] = asJuceReadsItBack (value);
                // What an earlier check took for markup that could hang JUCE's reader.
                const auto stored = wanted[key];
                if (stored.startsWithChar ('<') && stored.contains ("<?"))
                    ++instructions;
                if (stored.startsWithChar ('<') &&
                    stored.length() - stored.removeCharacters ("<").length() > 64)
                    ++manyOpenings;
            }
            if (below (2) == 0)
            {
                const bool big = below (50) == 0;
                largeStates += big ? 1 : 0;
                properties.setValue ("filterState", big ? largeState : state);
                properties.setValue ("audioSetup", setup);
                wanted["filterState"] = big ? largeState : state;
                wanted["audioSetup"] = asJuceReadsItBack (setup);
            }
            for (const auto* key : { "windowX", "windowY" })
            {
                if (below (3) != 0)
                    continue;
                // On screen, at the bound, or far off (past it, a screen's worth or near an int's limit).
                const juce::int64 choices[] = {
                    410, -1200, vantor::kMaxWindowPosition, -1000001, 4000000, 2147483647, -2147483647 - 1
                };
                const auto position = choices[below (std::size (choices))];
                properties.setValue (key, juce::String (position));
                wanted[key] = juce::String (position);
                if (std::abs (position) > vantor::kMaxWindowPosition)
                    unusable.add (key);
            }
            farWindows += unusable.size();
            ASSERT_TRUE (properties.save());
        }
        const auto content = bytesOf (folder.file);

        const auto report = vantor::checkSettingsFile (folder.file);
        if (report.outcome != Outcome::readAsIs)
        {
            ++setAside;
            ADD_FAILURE() << "set aside (not used: " << report.dropped.joinIntoString (", ")
                          << "): " << content.substr (0, 2000);
            continue;
        }
        // In place and unchanged; every value as JUCE reads it, but a window position the program
        // cannot use, which is dropped alone.
        EXPECT_EQ (bytesOf (folder.file), content);
        EXPECT_EQ (juceReads (folder.file), wanted) << content.substr (0, 2000);
        auto usable = wanted;
        for (const auto& key : unusable)
            usable.erase (key);
        EXPECT_EQ (valuesOf (report.values), usable) << content.substr (0, 2000);
        unusable.sort (false);
        auto dropped = report.dropped;
        dropped.sort (false);
        EXPECT_EQ (dropped, unusable);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_EQ (setAside, 0) << "of " << kFiles;
    // Each kind of value came up.
    EXPECT_GT (instructions, 0);
    EXPECT_GT (manyOpenings, 0);
    EXPECT_GT (farWindows, 0);
    EXPECT_GT (largeStates, 0);
}

// Thirty thousand values, some names given twice: each name is compared with others a bounded
// number of times, where looking it up among all the others before it made the check's work
// grow with the square of their number.
TEST (SettingsFileCheck, TheWorkGrowsWithTheNumberOfValues)
{
    constexpr int kValues = 30000;
    std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int i = 0; i < kValues; ++i)
        content += "  <VALUE name=\"key" + std::to_string (i % (kValues - 100)) + "\" val=\"" +
                   std::to_string (i) + "\"/>\n";
    content += "</PROPERTIES>\n";

    SettingsFolder folder;
    writeBytes (folder.file, content);
    const auto report = vantor::checkSettingsFile (folder.file);
    EXPECT_EQ (report.outcome, Outcome::readAsIs);
    ASSERT_EQ (report.values.size(), kValues - 100);
    // A later value of a name wins, as in JUCE's reader.
    const auto values = valuesOf (report.values);
    EXPECT_EQ (values.at ("key0"), juce::String (kValues - 100));
    EXPECT_EQ (values.at ("key99"), juce::String (kValues - 1));
    EXPECT_EQ (values.at ("key100"), "100");
    EXPECT_LE (report.namesCompared, 4 * kValues);

    // Kept aside with one unsafe value among them: the program starts with all the others.
    writeBytes (folder.file, content.substr (0, content.size() - 14) +
                                 "<VALUE name=\"filterState\" val=\"-1.AAAA\"/></PROPERTIES>\n");
    vantor::SettingsFileCheck aside;
    const auto settings = vantor::openCheckedSettings (folder.options(), &aside);
    EXPECT_EQ (aside.outcome, Outcome::setAside);
    EXPECT_LE (aside.namesCompared, 4 * kValues);
    EXPECT_EQ (settings->getAllProperties().size(), kValues - 100);
    EXPECT_EQ (settings->getValue ("key0"), juce::String (kValues - 100));
    // To be written at the next save (not done here: JUCE's own writing of the file appends each
    // value to the end of a list, which grows with the square of their number).
    auto* file = dynamic_cast<juce::PropertiesFile*> (settings.get());
    ASSERT_NE (file, nullptr);
    EXPECT_TRUE (file->needsToBeSaved());
    file->setNeedsToBeSaved (false);
}

// Settings files JUCE 7.0.5's properties file wrote (as the last release wrote them): each is left
// in place, and the program reads from it what JUCE read: the same values, the same state restored
// and the same device set-up.
TEST (SettingsFileCheck, SettingsFilesWrittenBeforeReadTheSame)
{
    struct DeviceSetup
    {
        const char* outputName;
        const char* inputName;
        double rate;
        int bufferSize;
        std::vector<const char*> midiInputs;
    };
    struct Case
    {
        const char* file;
        int program;
        Values plain;
        std::optional<DeviceSetup> setup;
    };
    const Case cases[] = {
        { "program-wrote-preset-9.settings",
          9,
          { { "windowX", "410" },
            { "windowY", "202" },
            { "shouldMuteInput", "1" },
            { "lastStateFile", "/home/me/drones <live>/set1.state" } },
          DeviceSetup{ "default", "", 48000.0, 512, { "Midi Through Port-0" } } },
        { "markup-in-values-preset-3.settings",
          3,
          { { "windowX", "-1200" },
            { "windowY", "0" },
            { "shouldMuteInput", "0" },
            { "lastStateFile",
              juce::String::fromUTF8 (
                  "/home/me/drones <live> & \"quotes\" 'too'/D\xc3\xbcsseldorf ]]>/set1.state") },
            { "note", "a & b \"quoted\" 'single' <tag> ]]> &amp; &#65; <" },
            { "xmlText", "<n>t &amp; u</n>" },
            { "xmlValue", "<p q=\"&quot;&lt;\"><r/><r s=\"1\"/></p>" },
            { "windowsPath", "C:\\Users\\me\\a & b\\<x>.state" },
            { "empty", "" },
            { "lines", "one\ntwo\r\n\tthree" } },
          DeviceSetup{ "D\xc3\xbcsseldorf & \"K\xc3\xb6ln\" \xe2\x80\x94 \xe2\x99\xaa",
                       "hw:1 <in>",
                       44100.0,
                       256,
                       { "Keys & Pads", "\xe4\xb8\xad <2>" } } },
        { "no-device-preset-17.settings",
          17,
          { { "windowX", "0" }, { "windowY", "0" }, { "shouldMuteInput", "1" }, { "audioSetup", "" } },
          std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        SettingsFolder folder;
        const auto fixture = juce::File (VANTOR_SETTINGS_FIXTURE_DIR).getChildFile (c.file);
        ASSERT_TRUE (fixture.copyFileTo (folder.file));
        const auto content = bytesOf (folder.file);

        vantor::SettingsFileCheck report;
        Values used;
        std::unique_ptr<juce::XmlElement> setup;
        juce::MemoryBlock state;
        {
            auto settings = vantor::openCheckedSettings (folder.options(), &report);
            used = valuesOf (*settings);
            setup = settings->getXmlValue ("audioSetup");
            EXPECT_TRUE (state.fromBase64Encoding (settings->getValue ("filterState")));
        }
        EXPECT_EQ (report.outcome, Outcome::readAsIs);
        EXPECT_EQ (bytesOf (folder.file), content);
        EXPECT_FALSE (folder.copy (0).exists());
        EXPECT_EQ (used, juceReads (fixture));
        for (const auto& [key, value] : c.plain)
            EXPECT_EQ (used[key], value) << key;

        // The state restored is the program's sound as it was saved.
        VantorProcessor restored, expected;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        expected.loadPreset (c.program);
        const auto& mine = restored.getParameters();
        const auto& theirs = expected.getParameters();
        ASSERT_EQ (mine.size(), theirs.size());
        for (int i = 0; i < mine.size(); ++i)
            EXPECT_EQ (mine[i]->getValue(), theirs[i]->getValue()) << i;

        ASSERT_EQ (setup != nullptr, c.setup.has_value());
        if (!c.setup)
            continue;
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
        EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"),
                   juce::String::fromUTF8 (c.setup->outputName));
        EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"),
                   juce::String::fromUTF8 (c.setup->inputName));
        EXPECT_EQ (setup->getDoubleAttribute ("audioDeviceRate"), c.setup->rate);
        EXPECT_EQ (setup->getIntAttribute ("audioDeviceBufferSize"), c.setup->bufferSize);
        juce::StringArray inputs, wanted;
        for (auto* midi : setup->getChildWithTagNameIterator ("MIDIINPUT"))
            inputs.add (midi->getStringAttribute ("name"));
        for (const auto* name : c.setup->midiInputs)
            wanted.add (juce::String::fromUTF8 (name));
        EXPECT_EQ (inputs, wanted);
    }
}

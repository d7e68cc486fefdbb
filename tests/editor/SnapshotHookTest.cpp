/*
 * Checks how a snapshot request is read from environment variables, how a component is written as
 * a PNG, and how the two delayed calls behind a snapshot are timed. The environment and the
 * current logger belong to the whole process, so a case that changes them puts them back before
 * the next one starts. Files go into a temporary folder made for the case, where leftovers can be
 * counted. The delayed calls need a running message loop, so that case pumps messages until a
 * later timer of its own has fired.
 */
#include "SnapshotHook.h"

#include "../support/MessagePump.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
using vantor::test::pumpMessagesUntil;

// The list clear() works through. A variable that a case sets but that is missing here would stay
// set for the cases after it.
const char* const hookVariables[] = { "Vantor_SNAPSHOT", "Vantor_MANUAL", "Vantor_PRESET",
                                      "Vantor_TAB",      "Vantor_PANEL",  "Vantor_KEYS" };

// Sets the hook's variables for one case and clears them afterwards.
struct HookEnvironment
{
    // Clearing first keeps values inherited from the shell out of the case, so a variable not
    // named in the list is truly unset. setenv copies its strings, so the list may be a temporary.
    explicit HookEnvironment (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        clear();
        for (const auto& [name, value] : values)
            setenv (name, value, 1);
    }
    // Unsets the variables; values the process was started with are not put back.
    ~HookEnvironment() { clear(); }
    static void clear()
    {
        for (auto* name : hookVariables)
            unsetenv (name);
    }
};

struct Painted : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::red);
        g.setColour (juce::Colours::blue);
        // For a width of 150 the right 75 pixels turn blue and x 0 to 74 stays red, so a mirrored
        // or cropped picture shows up in two pixel reads.
        g.fillRect (getLocalBounds().removeFromRight (getWidth() / 2));
    }
};
} // namespace

TEST (SnapshotHook, ReadsItsVariablesOnlyForAnAbsolutePngPath)
{
    {
        HookEnvironment env ({ { "Vantor_PRESET", "3" } });
        EXPECT_FALSE (qd::readSnapshotRequest().has_value()) << "nothing without Vantor_SNAPSHOT";
    }
    // In turn: an empty value, three relative spellings, another extension, two paths ending in a
    // slash, and a name with nothing before its extension.
    for (auto* path : { "", "shot.png", "./shot.png", "pictures/shot.png", "/tmp/shot.jpg", "/tmp/",
                        "/tmp/shot.png/", "/.png" })
    {
        HookEnvironment env ({ { "Vantor_SNAPSHOT", path } });
        EXPECT_FALSE (qd::readSnapshotRequest().has_value()) << path;
    }
    // Absolute as the platform reads it: here "~" stands for the home folder.
    {
        // The extension matches in capitals too, and the file keeps the spelling it was given.
        HookEnvironment env ({ { "Vantor_SNAPSHOT", "~/shot.PNG" } });
        const auto r = qd::readSnapshotRequest();
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->file,
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("shot.PNG"));
    }

    {
        // With the path alone the other fields take their defaults: -1 means no preset or panel
        // was asked for, while the tab starts at 0.
        HookEnvironment env ({ { "Vantor_SNAPSHOT", "/tmp/shot.png" } });
        const auto r = qd::readSnapshotRequest();
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->file, juce::File ("/tmp/shot.png"));
        EXPECT_FALSE (r->manual);
        EXPECT_EQ (r->preset, -1);
        EXPECT_EQ (r->tab, 0);
        EXPECT_EQ (r->panel, -1);
        EXPECT_FALSE (r->keys);
    }
    {
        // Numbers skip leading blanks and stop at the first character that is no digit, so "
        // 12abc" gives 12. The "x" shows that setting Vantor_KEYS to just anything does not turn
        // keys on.
        HookEnvironment env ({ { "Vantor_SNAPSHOT", "/tmp/shot.png" },
                               { "Vantor_MANUAL", "1" },
                               { "Vantor_PRESET", "  12abc" },
                               { "Vantor_TAB", "99999999999999999999" },
                               { "Vantor_PANEL", "-99999999999999999999" },
                               { "Vantor_KEYS", "x" } });
        const auto r = qd::readSnapshotRequest();
        ASSERT_TRUE (r.has_value());
        EXPECT_TRUE (r->manual);
        EXPECT_EQ (r->preset, 12);
        EXPECT_EQ (r->tab, INT_MAX); // saturates
        EXPECT_EQ (r->panel, INT_MIN);
        EXPECT_FALSE (r->keys);
    }
    {
        // Text without digits counts as 0, which differs from the -1 of an unset variable.
        HookEnvironment env ({ { "Vantor_SNAPSHOT", "/tmp/shot.png" }, { "Vantor_PRESET", "none" } });
        EXPECT_EQ (qd::readSnapshotRequest()->preset, 0); // as atoi reads it
    }
}

TEST (SnapshotHook, WritesAPngOfTheScaledComponent)
{
    const auto dir = juce::File::createTempFile ("snapshots");
    // createTempFile only picks an unused name, so the folder still has to be made.
    ASSERT_TRUE (dir.createDirectory());
    Painted c;
    c.setSize (150, 100);

    const auto file = dir.getChildFile ("shot.png");
    // The old content is no picture, so loading a valid image afterwards proves that the file was
    // replaced.
    ASSERT_TRUE (file.replaceWithText ("an older picture"));
    ASSERT_TRUE (qd::writeSnapshot (c, 2.0f, file).wasOk());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 300);
    EXPECT_EQ (image.getHeight(), 200);
    // At scale 2 the colours meet at x = 150: 20 lies in the red half and 280 in the blue one.
    EXPECT_EQ (image.getPixelAt (20, 100).getRed(), 255);
    EXPECT_EQ (image.getPixelAt (280, 100).getBlue(), 255);
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file left";
    dir.deleteRecursively();
}

TEST (SnapshotHook, NeverDeletesAnythingButTheFileItWrites)
{
    const auto dir = juce::File::createTempFile ("snapshots");
    ASSERT_TRUE (dir.createDirectory());
    Painted c;
    c.setSize (40, 30);

    // A folder named like the picture stays, with what it holds.
    const auto folder = dir.getChildFile ("taken.png");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("keep.txt").replaceWithText ("keep"));
    EXPECT_TRUE (qd::writeSnapshot (c, 1.0f, folder).failed());
    EXPECT_EQ (folder.getChildFile ("keep.txt").loadFileAsString(), "keep");

    // A link named like the picture is replaced; the file it pointed to is left alone.
    const auto victim = dir.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("precious"));
    const auto link = dir.getChildFile ("link.png");
    // The object is the target and the argument is the link to create: link.png points to
    // victim.txt.
    ASSERT_TRUE (victim.createSymbolicLink (link, true));
    EXPECT_TRUE (qd::writeSnapshot (c, 1.0f, link).wasOk());
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    // The picture is found under the link's name while the old target kept its text, so the write
    // did not go through the link.
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (link).isValid());

    // A special file, or a link to one or to a folder, stays what it was: the picture never replaces
    // anything but a regular file.
    const auto fifo = dir.getChildFile ("fifo.png");
    // Opening a FIFO for writing normally waits for a reader, so a write that tried it would hang
    // here instead of failing.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto toDevice = dir.getChildFile ("device.png");
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (toDevice, true));
    const auto toFifo = dir.getChildFile ("tofifo.png");
    ASSERT_TRUE (fifo.createSymbolicLink (toFifo, true));
    const auto toFolder = dir.getChildFile ("tofolder.png");
    ASSERT_TRUE (folder.createSymbolicLink (toFolder, true));
    for (const auto& path : { fifo, toDevice, toFifo, toFolder })
    {
        const auto result = qd::writeSnapshot (c, 1.0f, path);
        EXPECT_TRUE (result.failed()) << path.getFileName();
        EXPECT_TRUE (result.getErrorMessage().contains ("in the way")) << result.getErrorMessage();
    }
    // The word struct is needed because stat is also the name of a function.
    struct stat info
    {
    };
    // lstat does not follow links, so this sees what now stands at the path itself.
    ASSERT_EQ (lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    for (const auto& kept : { toDevice, toFifo, toFolder })
        EXPECT_TRUE (kept.isSymbolicLink()) << kept.getFileName();
    EXPECT_EQ (toDevice.getLinkedTarget(), juce::File ("/dev/null"));
    // stat shows that the device behind the link is still a character device and was not swapped
    // for a regular file.
    ASSERT_EQ (stat ("/dev/null", &info), 0);
    EXPECT_TRUE (S_ISCHR (info.st_mode));

    // A missing folder, a relative path or another extension is reported, and nothing is made.
    const auto result = qd::writeSnapshot (c, 1.0f, dir.getChildFile ("missing/shot.png"));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("folder"));
    // The parent folder is not created on the way to the error.
    EXPECT_FALSE (dir.getChildFile ("missing").exists());
    EXPECT_TRUE (qd::writeSnapshot (c, 1.0f, dir.getChildFile ("shot.jpg")).failed());
    EXPECT_FALSE (dir.getChildFile ("shot.jpg").exists());
    dir.deleteRecursively();
}

TEST (SnapshotHook, TimersDoNothingOnceTheOwnerIsGone)
{
    std::vector<juce::String> calls;
    {
        // This owner dies at the end of the block, before any message is pumped, so both of its
        // calls are still pending at that moment.
        Painted owner;
        qd::scheduleSnapshot (
            owner, [&] { calls.push_back ("prepare gone"); }, [&] { calls.push_back ("write gone"); }, 20,
            40);
    }
    Painted owner;
    qd::scheduleSnapshot (
        owner, [&] { calls.push_back ("prepare"); }, [&] { calls.push_back ("write"); }, 20, 40);
    // Due after all four.
    bool allDue = false;
    // 41 ms is later than the 20 and 40 ms above, and this timer is started last.
    juce::Timer::callAfterDelay (41, [&allDue] { allDue = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return allDue; }));
    // Comparing the whole list shows three things: nothing ran for the dead owner, the live
    // owner's calls ran once, and prepare came before write.
    EXPECT_EQ (calls, (std::vector<juce::String>{ "prepare", "write" }));
}

// The instrument keeps no log: a refused path or a failed write is returned, never written out.
TEST (SnapshotHook, WritesNoMessages)
{
    struct Capture : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& message) override { lines.add (message); }
    } capture;
    juce::Logger::setCurrentLogger (&capture);

    {
        HookEnvironment env ({ { "Vantor_SNAPSHOT", "relative/shot.png" } });
        EXPECT_FALSE (qd::readSnapshotRequest().has_value());
    }
    Painted c;
    c.setSize (10, 10);
    const auto result = qd::writeSnapshot (c, 1.0f, juce::File ("/nonexistent-folder-for-vantor/shot.png"));
    // JUCE does not own the logger it is given, so the local object must be unhooked before it
    // goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (capture.lines.isEmpty()) << capture.lines.joinIntoString ("\n");
}

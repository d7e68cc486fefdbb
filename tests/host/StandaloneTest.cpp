#include "../support/Patience.h"
#include "ProgramProcess.h"
#include "WindowLimits.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
using namespace vantor::test;

// The id of the window with exactly this title that the process shows (other tests may show windows
// too), or an empty string.
juce::String windowOfProcess (pid_t pid, const juce::String& title)
{
    const auto tree = juce::StringArray::fromLines (commandOutput ("xwininfo -root -tree 2>/dev/null"));
    for (const auto& line : tree)
    {
        if (!line.contains ("\"" + title + "\""))
            continue;

        const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
        const auto owner = commandOutput ("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
        if (owner.fromFirstOccurrenceOf ("=", false, false).trim().getIntValue() == (int) pid)
            return id;
    }
    return {};
}

bool processShowsWindow (pid_t pid, const juce::String& title)
{
    return windowOfProcess (pid, title).isNotEmpty();
}

// The numbers after a label in xprop's or xwininfo's output ("minimum size: 771 by 568" gives 771, 568).
std::vector<int> numbersAfter (const juce::String& text, const juce::String& label)
{
    std::vector<int> out;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (label))
        {
            auto tokens =
                juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (label, false, false), " /:", "");
            for (const auto& t : tokens)
                if (t.containsOnly ("0123456789") && t.isNotEmpty())
                    out.push_back (t.getIntValue());
        }
    return out;
}

std::pair<int, int> windowSize (const juce::String& id)
{
    const auto info = commandOutput ("xwininfo -id " + id + " 2>/dev/null");
    const auto w = numbersAfter (info, "Width:"), h = numbersAfter (info, "Height:");
    return { w.empty() ? 0 : w[0], h.empty() ? 0 : h[0] };
}

// A started program that is interrupted and reaped at the end.
struct RunningProgram
{
    juce::File home = juce::File::createTempFile ("standalone-home");
    pid_t pid = -1;

    RunningProgram()
    {
        if (home.createDirectory())
            pid = startProgram (juce::File{ VANTOR_STANDALONE_PATH }, home);
    }

    ~RunningProgram()
    {
        if (pid > 0)
        {
            kill (pid, SIGINT);
            if (waitForExit (pid, std::chrono::seconds (30)) < 0)
                killIfRunning (pid);
        }
        home.deleteRecursively();
    }

    juce::String waitForWindow (const juce::String& title)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (std::chrono::steady_clock::now() < deadline && waitForExit (pid, std::chrono::seconds (0)) < 0)
        {
            // The program replaces its first window before it shows one.
            if (auto id = windowOfProcess (pid, title);
                id.isNotEmpty() &&
                commandOutput ("xwininfo -id " + id + " 2>/dev/null").contains ("IsViewable"))
                return id;
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
        return {};
    }
};

// Starts the program with HOME at the given folder and the other folder read-only to it, even to
// root (a read-only bind mount in a mount namespace of its own); the child's pid, or -1.
// In a child: makes the folder read-only to this process, even to root.
bool makeReadOnlyHere (const char* folder)
{
    return geteuid() != 0 ||
           (unshare (CLONE_NEWNS) == 0 && mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount (folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
            mount (nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0);
}

// Whether a child can have the folder read-only (a container may allow no mounts to root).
bool canMakeReadOnly (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    const pid_t pid = fork();
    if (pid == 0)
        _exit (makeReadOnlyHere (path.c_str()) ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

pid_t startProgramWithReadOnly (const juce::File& program, const juce::File& home, const juce::File& readOnly)
{
    const auto folder = readOnly.getFullPathName().toStdString();
    if (geteuid() != 0 && chmod (folder.c_str(), 0555) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (!makeReadOnlyHere (folder.c_str()))
            _exit (126);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        execl (program.getFullPathName().toRawUTF8(), "Vantor", static_cast<char*> (nullptr));
        _exit (127);
    }
    return pid;
}

// Starts the program with the given home (and a folder it may not write, if given), waits for its
// window and quits it as a user would.
void startShowAndQuit (const juce::File& home, const juce::File& readOnly = {})
{
    const juce::File program{ VANTOR_STANDALONE_PATH };
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    const pid_t pid = readOnly == juce::File() ? startProgram (program, home)
                                               : startProgramWithReadOnly (program, home, readOnly);
    ASSERT_GE (pid, 0);

    if (haveCommand ("xwininfo") && haveCommand ("xprop"))
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        bool shown = false;
        while (!shown && std::chrono::steady_clock::now() < deadline)
        {
            const int early = waitForExit (pid, std::chrono::seconds (0));
            ASSERT_LT (early, 0) << "the program ended by itself, status " << early;
            shown = processShowsWindow (pid, "Vantor");
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
        EXPECT_TRUE (shown) << "no window titled Vantor appeared";
    }
    else
    {
        std::this_thread::sleep_for (std::chrono::seconds (3));
    }

    // JUCE quits its application on an interrupt, as on a window close.
    ASSERT_EQ (kill (pid, SIGINT), 0);
    const int status = waitForExit (pid, std::chrono::seconds (30));
    if (status < 0)
    {
        killIfRunning (pid);
        FAIL() << "the program did not quit";
    }

    EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WIFEXITED (status) ? WEXITSTATUS (status) : -1, 0);
}
} // namespace

TEST (Standalone, StartsWithoutAnAudioDeviceAndQuitsCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (the test scripts run under xvfb-run)";

    const auto home = juce::File::createTempFile ("standalone-home");
    ASSERT_TRUE (home.createDirectory());

    startShowAndQuit (home);
    if (::testing::Test::HasFatalFailure())
        return;

    // Its settings land in the temporary home, named after the program.
    EXPECT_TRUE (home.getChildFile (".config/Vantor.settings").existsAsFile());
    home.deleteRecursively();
}

// The editor allows 765 x 535 to 2135 x 1493 at 1527:1068, the largest as far as the screen's work area
// leaves room for the window. JUCE's own window frame (its title bar and
// border) comes on top, and a window manager learns all of it from WM_NORMAL_HINTS, the aspect ratio
// applying to the size less the frame (the base size). Without a window manager (Xvfb) a resize
// request reaches the window as it stands and the program has to take it back itself.
TEST (Standalone, TheWindowHoldsTheEditorsSizeLimitsWhateverResizesIt)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (the test scripts run under xvfb-run)";
    for (auto* tool : { "xwininfo", "xprop", "xdotool" })
        if (!haveCommand (tool))
            GTEST_SKIP() << "needs " << tool;

    RunningProgram program;
    ASSERT_GT (program.pid, 0);
    const auto id = program.waitForWindow ("Vantor");
    ASSERT_TRUE (id.isNotEmpty()) << "no window titled Vantor appeared";

    const auto hints = [&id] { return commandOutput ("xprop -id " + id + " WM_NORMAL_HINTS"); };
    // The window is shown before its first paint, when JUCE writes its own hints once more; the
    // program's own (with the base size and the ratio) follow on that paint.
    std::vector<int> base;
    vantor::test::waitUntil (
        [&]
        {
            const auto text = hints();
            base = numbersAfter (text, "base size:");
            return base.size() == 2 && numbersAfter (text, "minimum aspect ratio:").size() == 2;
        },
        vantor::test::kPatientMs, 100);
    ASSERT_EQ (base.size(), 2u) << hints();
    const int frameWidth = base[0], frameHeight = base[1];
    EXPECT_GT (frameHeight, frameWidth) << "the title bar is part of the frame";
    // Without a window manager the work area is the whole screen.
    const auto root = commandOutput ("xwininfo -root");
    const auto rootWidth = numbersAfter (root, "Width:"), rootHeight = numbersAfter (root, "Height:");
    ASSERT_FALSE (rootWidth.empty() || rootHeight.empty()) << root;
    const auto fit = qd::largestOnRatio (
        { std::min (2135, rootWidth[0] - frameWidth), std::min (1493, rootHeight[0] - frameHeight) },
        { 1527, 1068 });
    const std::pair<int, int> largest (fit.width, fit.height);

    // JUCE writes its own set whenever it places the window, and the program's follows; the hints
    // are read once the program's set is in (or, failing that, as they stand when patience ends).
    const auto expectHints = [&] (const juce::String& when)
    {
        juce::String text;
        vantor::test::waitUntil (
            [&]
            {
                text = hints();
                return numbersAfter (text, "base size:") == std::vector<int>{ frameWidth, frameHeight };
            },
            vantor::test::kPatientMs, 100);
        EXPECT_EQ (numbersAfter (text, "minimum size:"),
                   (std::vector<int>{ 765 + frameWidth, 535 + frameHeight }))
            << when << "\n"
            << text;
        EXPECT_EQ (numbersAfter (text, "maximum size:"),
                   (std::vector<int>{ largest.first + frameWidth, largest.second + frameHeight }))
            << when;
        EXPECT_EQ (numbersAfter (text, "minimum aspect ratio:"), (std::vector<int>{ 1527, 1068 })) << when;
        EXPECT_EQ (numbersAfter (text, "maximum aspect ratio:"), (std::vector<int>{ 1527, 1068 })) << when;
        EXPECT_EQ (numbersAfter (text, "base size:"), (std::vector<int>{ frameWidth, frameHeight })) << when;
    };
    expectHints ("at start");

    const auto expectWithinLimits = [&] (std::pair<int, int> size, const juce::String& when)
    {
        const int w = size.first - frameWidth, h = size.second - frameHeight;
        EXPECT_GE (w, 765) << when;
        EXPECT_GE (h, 535) << when;
        EXPECT_LE (w, largest.first) << when;
        EXPECT_LE (h, largest.second) << when;
        EXPECT_NEAR (w * 1068.0 / 1527.0, (double) h, 1.0) << when << ": " << w << " x " << h;
    };
    expectWithinLimits (windowSize (id), "at start");

    // Too small (as a tiling layout might ask), off the ratio, too large.
    for (const auto& asked : { std::pair<int, int> (683, 498), std::pair<int, int> (1600, 700),
                               std::pair<int, int> (700, 1100), std::pair<int, int> (3000, 2000) })
    {
        const auto label = juce::String (asked.first) + " x " + juce::String (asked.second);
        ASSERT_EQ (std::system (("xdotool windowsize " + id + " " + label.replace (" x ", " ")).toRawUTF8()),
                   0);
        // Every size asked for is outside the limits, so the program answers with one of its own;
        // settled once two readings a while apart agree on it.
        auto size = windowSize (id);
        vantor::test::waitUntil (
            [&]
            {
                const auto again = windowSize (id);
                const bool settled = again == size && size != asked;
                size = again;
                return settled;
            },
            vantor::test::kPatientMs, 250);
        expectWithinLimits (size, label);
        expectHints ("after " + label);
    }
}

TEST (Standalone, ASettingsFileItCannotReadIsKeptAsideAndItStarts)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (the test scripts run under xvfb-run)";

    const auto home = juce::File::createTempFile ("standalone-home");
    ASSERT_TRUE (home.createDirectory());
    const auto settings = home.getChildFile (".config/Vantor.settings");
    const auto aside = home.getChildFile (".config/Vantor.settings.bad");

    // What the program wrote itself it reads again, and leaves in place.
    startShowAndQuit (home);
    const auto written = settings.loadFileAsString();
    ASSERT_TRUE (written.contains ("<PROPERTIES>"));
    startShowAndQuit (home);
    EXPECT_FALSE (aside.exists());
    EXPECT_TRUE (settings.loadFileAsString().contains ("<PROPERTIES>"));

    // JUCE's reader hangs on the first and runs out of stack on the second.
    const juce::String damaged[] = {
        written.replace ("<PROPERTIES>", "<PROPERTIES><VALUE name=\"x\" val=\"1\"/<?\?>>"),
        juce::String::repeatedString ("<VALUE>", 30000),
    };
    for (const auto& content : damaged)
    {
        SCOPED_TRACE (content.substring (0, 80).toStdString());
        aside.deleteFile();
        ASSERT_TRUE (settings.replaceWithText (content));
        startShowAndQuit (home);
        EXPECT_EQ (aside.loadFileAsString(), content);
        // It starts with its defaults and writes a settings file of its own again.
        EXPECT_TRUE (settings.loadFileAsString().contains ("<PROPERTIES>"));
    }
    home.deleteRecursively();
}

// Files the check cannot move, or that JUCE reads whole yet would abort on: the program starts, and
// nothing is lost.
TEST (Standalone, ItStartsWhateverItsSettingsFileHoldsOrItsFolderAllows)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (the test scripts run under xvfb-run)";

    const auto home = juce::File::createTempFile ("standalone-home");
    ASSERT_TRUE (home.createDirectory());
    const auto config = home.getChildFile (".config");
    const auto settings = config.getChildFile ("Vantor.settings");
    // As the program writes it, with a state and a device set-up.
    const auto written = juce::File (VANTOR_SETTINGS_WITH_STATE).loadFileAsString();
    ASSERT_TRUE (written.contains ("name=\"filterState\" val=\"9014."));

    // JUCE asks for 2^64 bytes for the state and aborts, at every start.
    const auto negativeSize =
        written.replace ("name=\"filterState\" val=\"9014.", "name=\"filterState\" val=\"-9314.");
    // JUCE's reader runs out of stack on the first and hangs on the second.
    const auto deep = juce::String::repeatedString ("<VALUE>", 30000);
    const auto hang = written.replace ("<PROPERTIES>", "<PROPERTIES><VALUE name=\"x\" val=\"1\"/<?\?>>");
    // Read whole, but JUCE's reader would hang on the value when the program saves as it quits.
    const auto hangAtSave = written.replace (
        "<PROPERTIES>", "<PROPERTIES><VALUE name=\"note\" val=\"&lt;a&gt;&lt;?x?&gt;y&lt;/a&gt;\"/>");

    enum class Folder
    {
        writable,
        readOnly,
        firstCopyNameIsAFolder
    };
    struct Case
    {
        const char* name;
        juce::String content;
        Folder folder;
        // Where the file is to be found afterwards; empty when it stays in place.
        const char* keptAs;
    };
    const Case cases[] = {
        { "as the program wrote it", written, Folder::writable, "" },
        { "a negative state size", negativeSize, Folder::writable, "Vantor.settings.bad" },
        { "a value that would hang the save", hangAtSave, Folder::writable, "Vantor.settings.bad" },
        { "a read-only folder", hang, Folder::readOnly, "" },
        { "a read-only folder and a negative state size", negativeSize, Folder::readOnly, "" },
        { "a folder where the copy would go", deep, Folder::firstCopyNameIsAFolder, "Vantor.settings.bad.1" },
    };
    // Root in a container that allows no mounts cannot have a read-only folder.
    juce::String notRun;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        config.deleteRecursively();
        ASSERT_TRUE (config.createDirectory());
        ASSERT_TRUE (settings.replaceWithText (c.content));
        if (c.folder == Folder::firstCopyNameIsAFolder)
        {
            ASSERT_TRUE (config.getChildFile ("Vantor.settings.bad").createDirectory());
        }
        if (c.folder == Folder::readOnly && !canMakeReadOnly (config))
        {
            notRun << c.name << "; ";
            continue;
        }

        startShowAndQuit (home, c.folder == Folder::readOnly ? config : juce::File());
        chmod (config.getFullPathName().toRawUTF8(), 0755);

        if (juce::String (c.keptAs).isEmpty())
        {
            // Left in place (as it was where the folder is read-only), and nothing written beside it.
            if (c.folder == Folder::readOnly)
            {
                EXPECT_EQ (settings.loadFileAsString(), c.content);
            }
            else
            {
                EXPECT_TRUE (settings.loadFileAsString().contains ("name=\"filterState\" val=\""));
            }
            EXPECT_EQ (config.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
            continue;
        }
        EXPECT_EQ (config.getChildFile (c.keptAs).loadFileAsString(), c.content);
        // It starts with what it could use and writes a settings file of its own again.
        const auto now = settings.loadFileAsString();
        EXPECT_TRUE (now.contains ("<PROPERTIES>"));
        EXPECT_FALSE (now.contains ("-9314"));
        if (c.folder == Folder::firstCopyNameIsAFolder)
        {
            EXPECT_TRUE (config.getChildFile ("Vantor.settings.bad").isDirectory());
        }
    }
    home.deleteRecursively();
    if (notRun.isNotEmpty())
        GTEST_SKIP() << "cannot make a read-only folder here; not run: " << notRun;
}

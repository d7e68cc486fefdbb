#include "../support/Patience.h"
#include "ProgramProcess.h"

#include <gtest/gtest.h>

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

// Starts the program with the given home, waits for its window and quits it as a user would.
void startShowAndQuit (const juce::File& home)
{
    const juce::File program{ VANTOR_STANDALONE_PATH };
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    const pid_t pid = startProgram (program, home);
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

// The editor allows 763 x 534 to 2137 x 1495 at 1527:1068. JUCE's own window frame (its title bar and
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
                   (std::vector<int>{ 763 + frameWidth, 534 + frameHeight }))
            << when << "\n"
            << text;
        EXPECT_EQ (numbersAfter (text, "maximum size:"),
                   (std::vector<int>{ 2137 + frameWidth, 1495 + frameHeight }))
            << when;
        EXPECT_EQ (numbersAfter (text, "minimum aspect ratio:"), (std::vector<int>{ 1527, 1068 })) << when;
        EXPECT_EQ (numbersAfter (text, "maximum aspect ratio:"), (std::vector<int>{ 1527, 1068 })) << when;
        EXPECT_EQ (numbersAfter (text, "base size:"), (std::vector<int>{ frameWidth, frameHeight })) << when;
    };
    expectHints ("at start");

    const auto expectWithinLimits = [&] (std::pair<int, int> size, const juce::String& when)
    {
        const int w = size.first - frameWidth, h = size.second - frameHeight;
        EXPECT_GE (w, 763) << when;
        EXPECT_GE (h, 534) << when;
        EXPECT_LE (w, 2137) << when;
        EXPECT_LE (h, 1495) << when;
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

#include "ProgramProcess.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantor::test;

// True once the process shows a window with exactly this title (other tests may show windows too).
bool processShowsWindow (pid_t pid, const juce::String& title)
{
    const auto tree = juce::StringArray::fromLines (commandOutput ("xwininfo -root -tree 2>/dev/null"));
    for (const auto& line : tree)
    {
        if (!line.contains ("\"" + title + "\""))
            continue;

        const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
        const auto owner = commandOutput ("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
        if (owner.fromFirstOccurrenceOf ("=", false, false).trim().getIntValue() == (int) pid)
            return true;
    }
    return false;
}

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

    // Its settings land in the temporary home, named after the program.
    EXPECT_TRUE (home.getChildFile (".config/Vantor.settings").existsAsFile());
    home.deleteRecursively();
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

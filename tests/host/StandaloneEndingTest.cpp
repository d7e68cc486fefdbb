// However the standalone program ends (a signal from the terminal or the session, the X server
// going away) the sound that only the plug-in's state holds comes back at the next start, and a
// full disk never cuts its settings file short.

#include "../support/Patience.h"
#include "../support/SmallFileSystem.h"
#include "PanelParams.h"
#include "ProgramProcess.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace
{
using namespace vantor::test;

std::vector<int> numbersAfter (const juce::String& text, const juce::String& label)
{
    std::vector<int> out;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (label))
            for (const auto& t :
                 juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (label, false, false), " /:", ""))
                if (t.isNotEmpty() && t.containsOnly ("0123456789"))
                    out.push_back (t.getIntValue());
    return out;
}

// The master knob's value in the state the settings file holds, or -1 where it holds none.
float savedMaster (const juce::File& settings)
{
    const auto xml = juce::parseXML (settings);
    if (xml == nullptr)
        return -1.0f;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
        {
            juce::MemoryBlock data;
            if (!data.fromBase64Encoding (value->getStringAttribute ("val")))
                return -1.0f;
            VantorProcessor p;
            p.setStateInformation (data.getData(), (int) data.getSize());
            return p.rawValues[Param::master]->load();
        }
    return -1.0f;
}

// The program with a home of its own, on an X server of its own (or a given one).
struct Program
{
    const juce::File home;
    const PrivateXServer& x;
    const juce::File errors = home.getChildFile ("errors.txt");
    pid_t pid = -1;
    juce::String window;
    int nudges = 0;

    Program (const juce::File& homeFolder, const PrivateXServer& server)
        : home (homeFolder)
        , x (server)
    {
    }

    ~Program() { killIfRunning (pid); }

    juce::File settings() const { return home.getChildFile (".config/Vantor.settings"); }

    juce::String run (const juce::String& line) const { return commandOutput (x.command (line)); }

    // Starts it and waits until its window is shown and painted (its first paint sets the
    // window's size hints); whether it was.
    bool start()
    {
        pid = startProgram (juce::File{ VANTOR_STANDALONE_PATH }, home, { x.display(), errors });
        if (pid < 0)
            return false;
        window.clear();
        waitUntil (
            [this]
            {
                window =
                    run ("xdotool search --onlyvisible --pid " + juce::String (pid) + " --name '^Vantor$'")
                        .trim()
                        .upToFirstOccurrenceOf ("\n", false, false);
                return window.isNotEmpty() || waitForExit (pid, std::chrono::seconds (0)) >= 0;
            },
            kPatientMs, 100);
        return window.isNotEmpty() &&
               waitUntil ([this] { return hints().contains ("base size:"); }, kPatientMs, 100);
    }

    juce::String hints() const { return run ("xprop -id " + window + " WM_NORMAL_HINTS"); }

    std::pair<int, int> size() const
    {
        const auto info = run ("xwininfo -id " + window);
        const auto w = numbersAfter (info, "Width:"), h = numbersAfter (info, "Height:");
        return { w.empty() ? 0 : w[0], h.empty() ? 0 : h[0] };
    }

    // Turns the master knob down with the mouse wheel, a change only the plug-in's state holds, and
    // waits until the program has handled it. The input focus is first put on the root window; a
    // click on the program's title bar follows the wheel in the same stream of X input, and the
    // program takes the focus back as it handles that click, after every turn before it.
    //
    // The pointer never moves while the program runs: the window is moved under it instead. JUCE
    // takes a pointer move with the buttons as they are on the server when it reads the move, so a
    // program slow to read its input would take a press made later as part of the move (and a drag
    // as mere moves). What went wrong, or an empty string.
    juce::String turnMasterDown()
    {
        VantorProcessor layoutProcessor;
        std::unique_ptr<juce::AudioProcessorEditor> owner (layoutProcessor.createEditor());
        auto& editor = dynamic_cast<VantorEditor&> (*owner);
        juce::Point<float> knob;
        for (auto& c : editor.getPanelView().getControls())
            if (juce::String (c.id) == "master")
                knob = c.hit.getCentre();

        // The window is the editor inside the program's frame: an even border with the title bar
        // above, as large as the base size the program gives.
        const auto base = numbersAfter (hints(), "base size:");
        const auto windowSize = size();
        juce::StringPairArray pointer;
        for (auto& pair : juce::StringArray::fromTokens (run ("xdotool getmouselocation --shell"), true))
            pointer.set (pair.upToFirstOccurrenceOf ("=", false, false),
                         pair.fromFirstOccurrenceOf ("=", false, false));
        const auto root = run ("xwininfo -root")
                              .fromFirstOccurrenceOf ("Window id:", false, false)
                              .trim()
                              .upToFirstOccurrenceOf (" ", false, false);
        if (base.size() != 2 || knob == juce::Point<float>() || windowSize.first <= base[0] ||
            !pointer.containsKey ("X") || root.isEmpty())
            return "no layout: " + hints() + " size " + juce::String (windowSize.first) + " x " +
                   juce::String (windowSize.second);
        const int border = base[0] / 2, titleBar = base[1] - base[0];
        const float scale = (float) (windowSize.first - base[0]) / (float) editor.getNaturalWidth();
        const juce::Point<int> at (pointer["X"].getIntValue(), pointer["Y"].getIntValue());
        const auto onKnob =
            at - (juce::Point<float> ((float) border, (float) (border + titleBar)) +
                  juce::Point<float> (knob.x, knob.y + (float) VantorEditor::kTopBarHeight) * scale)
                     .roundToInt();
        const auto onTitle = at - juce::Point<int> (windowSize.first / 2, border + titleBar / 2);

        juce::String input = "xdotool windowfocus " + root + " windowmove " + window + " " +
                             juce::String (onKnob.x) + " " + juce::String (onKnob.y);
        for (int click = 0; click < 20; ++click)
            input << " click 5";
        input << " windowmove " << window << " " << onTitle.x << " " << onTitle.y << " click 1";
        if (const int status = std::system (x.command (input).toRawUTF8()); status != 0)
            return "xdotool failed (" + juce::String (status) + "): " + input;
        if (!waitUntil (
                [this]
                {
                    nudge();
                    return run ("xdotool getwindowfocus").trim() == window;
                },
                kPatientMs, 100))
            return "the click on the title bar was not taken: " + input + "; the focus is on " +
                   run ("xdotool getwindowfocus");
        return {};
    }

    // JUCE reads X events when its connection to the server has data. Events that arrive during a
    // round trip the program makes elsewhere (reading a window property, say) are taken into
    // Xlib's queue with the reply and wait there for the next data to arrive: in a session the
    // next move of the pointer, here this change of a property of the window, which JUCE ignores.
    void nudge()
    {
        run ("xprop -id " + window + " -f VANTOR_TEST_NUDGE 32c -set VANTOR_TEST_NUDGE " +
             juce::String (++nudges));
    }

    // Sends the signal and waits for the program to end; its wait status, or -1.
    int endBy (int signal)
    {
        if (kill (pid, signal) != 0)
            return -1;
        return waitForEnd();
    }

    int waitForEnd()
    {
        const int status = waitForExit (pid, std::chrono::seconds (60));
        if (status >= 0)
            pid = -1;
        return status;
    }
};

juce::String describe (int status)
{
    if (status < 0)
        return "still running";
    if (WIFSIGNALED (status))
        return "ended by signal " + juce::String (WTERMSIG (status));
    return "exit status " + juce::String (WEXITSTATUS (status));
}

bool haveTools()
{
    for (auto* tool : { "Xvfb", "xdotool", "xprop", "xwininfo" })
        if (!haveCommand (tool))
            return false;
    return true;
}

struct TempHome
{
    juce::File dir = juce::File::createTempFile ("standalone-home");
    TempHome() { dir.createDirectory(); }
    ~TempHome() { dir.deleteRecursively(); }
};

struct QuitSignal
{
    int number;
    const char* name; // what sends it
};

void PrintTo (const QuitSignal& quit, std::ostream* out)
{
    *out << quit.name;
}

class StandaloneEndedBySignal : public testing::TestWithParam<QuitSignal>
{
};

// Ctrl+C in the terminal, the terminal closing, a logout: the program quits as from its close
// button, and the next start has the sound as it was left. It then quits the same way again, and
// what it saves is what it started with.
TEST_P (StandaloneEndedBySignal, KeepsTheSoundForTheNextStart)
{
    if (!haveTools())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo (scripts/install-deps.sh installs them)";
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display for the editor's layout (the test scripts run under xvfb-run)";
    const auto quit = GetParam();
    SCOPED_TRACE (quit.name);

    TempHome home;
    PrivateXServer x;
    ASSERT_TRUE (x.display().isNotEmpty()) << "Xvfb did not start";

    Program first (home.dir, x);
    ASSERT_TRUE (first.start()) << "no window titled Vantor appeared";
    ASSERT_EQ (first.turnMasterDown(), juce::String());
    const int status = first.endBy (quit.number);
    ASSERT_GE (status, 0) << "the program did not quit";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << describe (status);

    const float turned = savedMaster (first.settings());
    ASSERT_GE (turned, 0.0f) << "no state saved:\n" << first.settings().loadFileAsString().substring (0, 400);
    EXPECT_LT (turned, 0.75f - 0.1f) << "the turn of the knob was lost";

    Program second (home.dir, x);
    ASSERT_TRUE (second.start()) << "no window at the next start";
    const int again = second.endBy (quit.number);
    ASSERT_GE (again, 0) << "the program did not quit";
    EXPECT_TRUE (WIFEXITED (again) && WEXITSTATUS (again) == 0) << describe (again);
    EXPECT_EQ (savedMaster (second.settings()), turned) << "the next start did not restore the sound";
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneEndedBySignal,
                          testing::Values (QuitSignal{ SIGINT, "Ctrl+C in the terminal" },
                                           QuitSignal{ SIGTERM, "a logout or shutdown" },
                                           QuitSignal{ SIGHUP, "the terminal closing" }),
                          [] (const testing::TestParamInfo<QuitSignal>& param)
                          {
                              return std::string (param.param.number == SIGINT    ? "SIGINT"
                                                  : param.param.number == SIGTERM ? "SIGTERM"
                                                                                  : "SIGHUP");
                          });

// The X server goes away under the program (a session ending): the sound is saved before the
// program ends, and the next start, on another server, has it.
TEST (StandaloneEnding, TheXServerGoingAwayKeepsTheSound)
{
    if (!haveTools())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo (scripts/install-deps.sh installs them)";
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display for the editor's layout (the test scripts run under xvfb-run)";

    TempHome home;
    float turned = -1.0f;
    {
        PrivateXServer x;
        ASSERT_TRUE (x.display().isNotEmpty()) << "Xvfb did not start";
        Program program (home.dir, x);
        ASSERT_TRUE (program.start()) << "no window titled Vantor appeared";
        ASSERT_EQ (program.turnMasterDown(), juce::String());

        x.stop();
        const int status = program.waitForEnd();
        ASSERT_GE (status, 0) << "the program kept running without its X server";
        EXPECT_FALSE (WIFSIGNALED (status)) << describe (status);
        turned = savedMaster (program.settings());
        ASSERT_GE (turned, 0.0f) << "no state saved";
        EXPECT_LT (turned, 0.75f - 0.1f) << "the turn of the knob was lost";
    }

    PrivateXServer x;
    ASSERT_TRUE (x.display().isNotEmpty()) << "Xvfb did not start again";
    Program next (home.dir, x);
    ASSERT_TRUE (next.start()) << "no window at the next start";
    ASSERT_EQ (WEXITSTATUS (next.endBy (SIGTERM)), 0);
    EXPECT_EQ (savedMaster (next.settings()), turned);
}

using vantor::test::SmallFileSystem;

// With a few KB left on the disk of ~/.config, quitting cannot write the settings file whole: the
// old one stays as it was, the program says so once, and the next start reads the old values.
TEST (StandaloneEnding, AFullDiskKeepsTheOldSettingsFileWhole)
{
    if (!haveTools())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo (scripts/install-deps.sh installs them)";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a file system of its own";

    TempHome home;
    SmallFileSystem disk (home.dir.getChildFile (".config"), 64);
    ASSERT_TRUE (disk.mounted) << "cannot mount a file system here";

    // As the last release wrote it (JUCE's properties file): a state with the master knob turned.
    const auto settings = disk.dir.getChildFile ("Vantor.settings");
    float master = 0.0f;
    {
        VantorProcessor p;
        p.parameters.getParameter ("master")->setValueNotifyingHost (0.3f);
        master = p.rawValues[Param::master]->load();
        juce::MemoryBlock state;
        p.getStateInformation (state);
        juce::PropertiesFile::Options options;
        juce::PropertiesFile written (settings, options);
        written.setValue ("filterState", state.toBase64Encoding());
        ASSERT_TRUE (written.save());
    }
    juce::MemoryBlock old;
    ASSERT_TRUE (settings.loadFileAsData (old));
    ASSERT_GT (old.getSize(), 8192u) << "the file would fit in what is left";
    ASSERT_TRUE (disk.leaveFree (4096)) << disk.bytesFree();

    PrivateXServer x;
    ASSERT_TRUE (x.display().isNotEmpty()) << "Xvfb did not start";
    Program full (home.dir, x);
    ASSERT_TRUE (full.start()) << "no window titled Vantor appeared";
    // The window's place is new to the file: the quit has something to write.
    const int status = full.endBy (SIGINT);
    ASSERT_GE (status, 0) << "the program did not quit";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << describe (status);

    juce::MemoryBlock after;
    settings.loadFileAsData (after);
    EXPECT_EQ (after.getSize(), old.getSize());
    EXPECT_TRUE (after == old) << "the settings file changed";
    juce::StringArray left;
    for (const auto& entry :
         juce::RangedDirectoryIterator (disk.dir, false, "*", juce::File::findFilesAndDirectories))
        left.add (entry.getFile().getFileName());
    left.sort (false);
    EXPECT_EQ (left, juce::StringArray ("Vantor.settings", "filler")) << "left beside it";

    const auto errors = juce::StringArray::fromLines (full.errors.loadFileAsString());
    int reports = 0;
    for (const auto& line : errors)
        if (line.contains ("could not be saved") && line.contains (settings.getFullPathName()))
            ++reports;
    EXPECT_EQ (reports, 1) << errors.joinIntoString ("\n");

    // With room again, the next start reads the old values, and writes them back at its quit.
    ASSERT_TRUE (disk.dir.getChildFile ("filler").deleteFile());
    Program next (home.dir, x);
    ASSERT_TRUE (next.start()) << "no window at the next start";
    ASSERT_EQ (WEXITSTATUS (next.endBy (SIGTERM)), 0);
    EXPECT_FALSE (disk.dir.getChildFile ("Vantor.settings.bad").exists()) << "the old file was set aside";
    EXPECT_EQ (savedMaster (settings), master);
}
} // namespace

#include "DawTestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Ardour from Debian with its own GUI on a private X server with a window manager, driven by real X
// input as a person would: the plug-in's window opened from the mixer strip and closed by the
// title bar's close button, over and over, also in the middle of a knob drag and with the manual
// shown. Ardour quits the whole program on an X error its GTK does not expect, so a plug-in that
// makes one loses the user's session; here Ardour must live through every cycle. Ardour keeps the
// editor while its window is closed, so a save dialog left open must go with the window.
namespace
{
using vantor::test::findOnPath;

// A child process with the given environment changes ("NAME=value", or "NAME=" to leave it unset),
// its output in a log file. It inherits the open
// descriptors not marked close-on-exec (Xvfb writes its display number to one).
pid_t spawn (const juce::StringArray& command, const juce::StringArray& environment, const juce::File& log)
{
    std::vector<std::string> args, env;
    for (const auto& word : command)
        args.push_back (word.toStdString());
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        bool replaced = false;
        for (const auto& mine : environment)
            replaced = replaced || entry.upToFirstOccurrenceOf ("=", true, false) ==
                                       mine.upToFirstOccurrenceOf ("=", true, false);
        if (!replaced)
            env.push_back (*e);
    }
    for (const auto& mine : environment)
        if (!mine.endsWithChar ('='))
            env.push_back (mine.toStdString());

    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

bool stillRunning (pid_t pid, int& status)
{
    return pid > 0 && waitpid (pid, &status, WNOHANG) == 0;
}

void stop (pid_t& pid)
{
    if (pid <= 0)
        return;
    kill (pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid (pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    if (waitpid (pid, &status, WNOHANG) == 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
    pid = -1;
}

juce::String describe (int status)
{
    if (WIFSIGNALED (status))
        return "was killed by signal " + juce::String (WTERMSIG (status));
    return "exited with code " + juce::String (WEXITSTATUS (status));
}

// The test's own look at the server. Windows come and go under it, so its errors are ignored.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
};

class Screen
{
public:
    explicit Screen (const juce::String& name)
    {
        XSetErrorHandler (ignoreXError);
        display = XOpenDisplay (name.toRawUTF8());
    }
    ~Screen()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    bool open() const { return display != nullptr; }

    bool hasWindowManager()
    {
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const auto ok = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False,
                                            XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                        data != nullptr && count == 1;
        if (data != nullptr)
            XFree (data);
        return ok;
    }

    // A viewable window whose title holds the text (Ardour puts a star before its own while the
    // session has unsaved changes), searched below the root and the window manager's frames.
    std::optional<Window> find (const juce::String& part)
    {
        return search (DefaultRootWindow (display), part, 0);
    }

    // The window's client area on the screen, and the frame's extents around it.
    std::optional<Rect> area (Window window)
    {
        XWindowAttributes attributes{};
        Window child = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes (display, window, &attributes) == 0 ||
            XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
            return std::nullopt;
        return Rect{ x, y, attributes.width, attributes.height };
    }

    // Left, right, top, bottom of the frame the window manager put around the window.
    std::vector<long> frameExtents (Window window)
    {
        const auto extents = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> result;
        if (XGetWindowProperty (display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                &after, &data) == Success &&
            data != nullptr && count == 4)
        {
            const auto* values = reinterpret_cast<const long*> (data);
            result.assign (values, values + 4);
        }
        if (data != nullptr)
            XFree (data);
        return result;
    }

    // Whether a part of the screen shows more than one colour: something is painted there.
    bool painted (const Rect& r)
    {
        XImage* image = XGetImage (display, DefaultRootWindow (display), r.x, r.y, (unsigned) r.width,
                                   (unsigned) r.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        const auto first = XGetPixel (image, 0, 0);
        bool varied = false;
        for (int y = 0; y < r.height && !varied; ++y)
            for (int x = 0; x < r.width && !varied; ++x)
                varied = XGetPixel (image, x, y) != first;
        XDestroyImage (image);
        return varied;
    }

    // A fingerprint of what a part of the screen shows.
    std::uint64_t fingerprint (const Rect& r)
    {
        XImage* image = XGetImage (display, DefaultRootWindow (display), r.x, r.y, (unsigned) r.width,
                                   (unsigned) r.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                hash = (hash ^ XGetPixel (image, x, y)) * 1099511628211ull;
        XDestroyImage (image);
        return hash;
    }

private:
    // WM_NAME in whatever encoding it was set: GTK writes a STRING, JUCE a UTF8_STRING (which
    // XFetchName does not return).
    juce::String title (Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String result;
        if (XGetWindowProperty (display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format,
                                &count, &after, &data) == Success &&
            data != nullptr && format == 8)
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
        if (data != nullptr)
            XFree (data);
        return result;
    }

    std::optional<Window> search (Window window, const juce::String& part, int depth)
    {
        if (depth > 0)
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes (display, window, &attributes) == 0 ||
                attributes.map_state != IsViewable)
                return std::nullopt;
            if (title (window).contains (part))
                return window;
        }
        if (depth >= 3)
            return std::nullopt;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i)
            found = search (children[i], part, depth + 1);
        if (children != nullptr)
            XFree (children);
        return found;
    }

    Display* display = nullptr;
};

// Where a person clicks, in the windows' own coordinates on a 1920 x 1200 screen: Ardour's main
// window at its first-run size, and the plug-in's window at the editor's first size.
struct Spot
{
    int x, y;
};
constexpr Spot kMixerStripPlugin{ 330, 194 }; // the plug-in's entry in the track's processor box
constexpr Spot kOutputKnob{ 685, 208 };       // a knob in the panel
constexpr Spot kManualButton{ 1056, 49 };     // MANUAL in the editor's top bar
constexpr Spot kSaveButton{ 674, 49 };        // SAVE in the editor's top bar
constexpr const char* kPluginTitle = "Vantor: Vantor";
constexpr const char* kSaveDialogTitle = "Save preset";

enum class Closing
{
    plain,       // opened and closed by the close button
    duringDrag,  // closed by the window manager's close key while a knob is held and moved
    manualShown, // the manual opened first, then closed by the close button
};

class ArdourGui : public testing::Test
{
protected:
    void SetUp() override
    {
        ardour = findOnPath ("ardour");
        ardourLua = findOnPath ("ardour7-lua");
        if (!ardour.existsAsFile() || !ardourLua.existsAsFile())
            GTEST_SKIP() << "Ardour is not installed (scripts/install-deps.sh installs Debian's ardour)";
        for (const auto* tool : { "Xvfb", "openbox", "xdotool" })
            ASSERT_TRUE (findOnPath (tool).existsAsFile())
                << tool << " is missing: scripts/install-deps.sh installs it";

        // A folder no other run can take, even one started at the same moment.
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("vantor-ardour-gui-XXXXXX")
                          .getFullPathName()
                          .toStdString();
        ASSERT_NE (mkdtemp (folder.data()), nullptr);
        home = juce::File (folder);
        log = home.getChildFile ("ardour.log");
        installPlugin();
        writeArdourSettings();
        createSession();
        startScreen();
    }

    void TearDown() override
    {
        stop (ardourPid);
        screen.reset();
        stop (windowManagerPid);
        stop (serverPid);
        if (!HasFailure())
            home.deleteRecursively();
        else if (home.isDirectory())
            std::cout << "[ kept " << home.getFullPathName() << " for a look ]" << std::endl;
    }

    juce::StringArray environment() const
    {
        return { "HOME=" + home.getFullPathName(), "DISPLAY=" + displayName,
                 "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=" };
    }

    // Installed in ~/.vst3 and scanned as a user would, older than the scan so that Ardour trusts it.
    void installPlugin()
    {
        const auto bundle = home.getChildFile (".vst3/Vantor.vst3");
        ASSERT_TRUE (juce::File (VANTOR_VST3_PATH).copyDirectoryTo (bundle));
        const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);
        for (const auto& entry :
             juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime (past);
        bundle.setLastModificationTime (past);
        juce::ChildProcess scan;
        ASSERT_TRUE (scan.start (
            juce::StringArray{ "env", "HOME=" + home.getFullPathName(), "LD_LIBRARY_PATH=/usr/lib/ardour7",
                               "/usr/lib/ardour7/ardour-vst3-scanner", "-q", bundle.getFullPathName() }));
        const auto output = scan.readAllProcessOutput();
        ASSERT_EQ (scan.getExitCode(), 0u) << output;
    }

    // What a returning user has: the first-run wizard done, and the Dummy backend started at once.
    void writeArdourSettings()
    {
        const auto config = home.getChildFile (".config/ardour7");
        ASSERT_TRUE (config.createDirectory());
        ASSERT_TRUE (config.getChildFile (".a7").create());
        const juce::String settings = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml";
        ASSERT_TRUE (config.getChildFile ("config").replaceWithText (settings));
    }

    void createSession()
    {
        session = home.getChildFile ("session");
        juce::ChildProcess lua;
        ASSERT_TRUE (lua.start (juce::StringArray{ "env", "HOME=" + home.getFullPathName(),
                                                   ardourLua.getFullPathName(), VANTOR_DAW_GUI_SCRIPT,
                                                   session.getFullPathName() }));
        const auto output = lua.readAllProcessOutput();
        ASSERT_TRUE (output.contains ("session-ready") &&
                     session.getChildFile ("vantor.ardour").existsAsFile())
            << output;
    }

    // A private X server, its number chosen by the server itself, and a window manager on it.
    void startScreen()
    {
        int ends[2];
        ASSERT_EQ (pipe (ends), 0);
        serverPid = spawn ({ "Xvfb", "-displayfd", juce::String (ends[1]), "-screen", "0", "1920x1200x24",
                             "-nolisten", "tcp" },
                           {}, home.getChildFile ("xvfb.log"));
        close (ends[1]);
        juce::String number;
        char c = 0;
        while (read (ends[0], &c, 1) == 1 && c != '\n')
            number << c;
        close (ends[0]);
        ASSERT_TRUE (serverPid > 0 && number.containsOnly ("0123456789") && number.isNotEmpty())
            << home.getChildFile ("xvfb.log").loadFileAsString();
        displayName = ":" + number;

        screen = std::make_unique<Screen> (displayName);
        ASSERT_TRUE (screen->open());
        windowManagerPid = spawn ({ "openbox" }, environment(), home.getChildFile ("openbox.log"));
        ASSERT_TRUE (waitFor ([this] { return screen->hasWindowManager(); }, 30.0))
            << home.getChildFile ("openbox.log").loadFileAsString();
    }

    void startArdour()
    {
        ardourPid =
            spawn ({ ardour.getFullPathName(), session.getChildFile ("vantor.ardour").getFullPathName() },
                   environment(), log);
        ASSERT_GT (ardourPid, 0);
    }

    bool ardourRunning() { return stillRunning (ardourPid, ardourStatus); }

    juce::String ardourEnd()
    {
        return "Ardour " + describe (ardourStatus) + "; the end of its output:\n" +
               log.loadFileAsString().getLastCharacters (2500);
    }

    // Polls until the condition holds, Ardour ends or the limit (generous: a loaded machine) passes.
    bool waitFor (const std::function<bool()>& condition, double seconds)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            if (condition())
                return true;
            if (ardourPid > 0 && !ardourRunning())
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return condition();
    }

    // Real X input, one xdotool run at a time.
    void xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command{ "xdotool" };
        command.addArray (arguments);
        auto pid = spawn (command, environment(), home.getChildFile ("xdotool.log"));
        ASSERT_GT (pid, 0);
        int status = 0;
        waitpid (pid, &status, 0);
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
            << "xdotool " << arguments.joinIntoString (" ") << " " << describe (status);
    }

    // xdotool's mousemove --sync waits for a move, and there is none when the pointer is there already.
    void click (int x, int y, int count = 1)
    {
        xdotool ({ "mousemove", juce::String (x), juce::String (y), "click", "--repeat", juce::String (count),
                   "--delay", "100", "1" });
    }

    // A double click in Ardour as a person makes it. GTK takes a press within twice its double-click
    // time (250 ms) of the press before last for a triple click, which opens nothing, so a double
    // click follows the one before it no sooner than a person's would.
    void doubleClickInArdour (int x, int y)
    {
        const auto earliest = lastDoubleClick + 700.0;
        while (juce::Time::getMillisecondCounterHiRes() < earliest)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        click (x, y, 2);
        lastDoubleClick = juce::Time::getMillisecondCounterHiRes();
    }

    juce::String screenshot (const juce::String& name)
    {
        const auto file = home.getChildFile (name + ".xwd");
        juce::ChildProcess xwd;
        if (xwd.start (
                juce::StringArray{ "xwd", "-display", displayName, "-root", "-out", file.getFullPathName() }))
            xwd.readAllProcessOutput();
        return "(the screen: " + file.getFullPathName() + ")";
    }

    // Ardour started on the session, its mixer shown (Alt+M): the main window's client area.
    void showMixer (Rect& mainArea)
    {
        startArdour();
        std::optional<Window> mainWindow;
        ASSERT_TRUE (
            waitFor ([&] { return (mainWindow = screen->find ("vantor - Ardour")).has_value(); }, 180.0))
            << (ardourRunning() ? "Ardour's window did not show " + screenshot ("start") : ardourEnd());
        const auto area = screen->area (*mainWindow);
        ASSERT_TRUE (area.has_value());
        mainArea = *area;

        const auto editorShown = screen->fingerprint (mainArea);
        xdotool ({ "windowactivate", "--sync", juce::String ((juce::int64) *mainWindow), "key", "alt+m" });
        ASSERT_TRUE (waitFor ([&] { return screen->fingerprint (mainArea) != editorShown; }, 60.0))
            << (ardourRunning() ? "the mixer did not show " + screenshot ("mixer") : ardourEnd());
    }

    // The plug-in's window opened by a double click on the plug-in in the mixer strip, its panel
    // painted: its client area, and where its title bar's close button is.
    void openPluginWindow (const Rect& mainArea, Rect& area, Spot& closeButton)
    {
        std::optional<Window> plugin;
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt)
        {
            doubleClickInArdour (mainArea.x + kMixerStripPlugin.x, mainArea.y + kMixerStripPlugin.y);
            opened = waitFor ([&] { return (plugin = screen->find (kPluginTitle)).has_value(); }, 20.0);
        }
        ASSERT_TRUE (opened) << (ardourRunning() ? "the plug-in's window did not open " + screenshot ("open")
                                                 : ardourEnd());
        std::optional<Rect> shown;
        ASSERT_TRUE (waitFor (
            [&]
            {
                shown = screen->area (*plugin);
                return shown.has_value() && shown->width > kManualButton.x && shown->height > kOutputKnob.y &&
                       screen->painted (
                           { shown->x + kOutputKnob.x - 30, shown->y + kOutputKnob.y - 30, 60, 60 });
            },
            30.0))
            << (ardourRunning() ? "the plug-in's panel was not painted " + screenshot ("size") : ardourEnd());
        area = *shown;
        const auto extents = screen->frameExtents (*plugin);
        ASSERT_EQ (extents.size(), 4u) << "no frame around the plug-in's window";
        // The close button sits at the right end of the title bar.
        closeButton = { area.x + area.width + (int) extents[1] - 9, area.y - (int) extents[2] / 2 };
    }

    juce::File ardour, ardourLua, home, log, session;
    juce::String displayName;
    std::unique_ptr<Screen> screen;
    pid_t serverPid = -1, windowManagerPid = -1, ardourPid = -1;
    int ardourStatus = 0;
    double lastDoubleClick = 0.0;
};

} // namespace

TEST_F (ArdourGui, OpeningAndClosingThePluginWindowLeavesArdourRunning)
{
    Rect mainArea;
    showMixer (mainArea);
    if (HasFatalFailure())
        return;

    const int cycles = 200;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const Closing kinds[] = { Closing::plain, Closing::plain, Closing::duringDrag, Closing::manualShown };
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto kind = kinds[cycle % 4];
        SCOPED_TRACE ("cycle " + std::to_string (cycle + 1));

        Rect area;
        Spot close{};
        openPluginWindow (mainArea, area, close);
        if (HasFatalFailure())
            return;

        if (kind == Closing::manualShown)
        {
            const Rect belowTopBar{ area.x, area.y + 60, area.width, area.height - 60 };
            const auto before = screen->fingerprint (belowTopBar);
            click (area.x + kManualButton.x, area.y + kManualButton.y);
            ASSERT_TRUE (waitFor ([&] { return screen->fingerprint (belowTopBar) != before; }, 30.0))
                << (ardourRunning() ? "the manual did not show " + screenshot ("manual") : ardourEnd());
            click (close.x, close.y);
        }
        else if (kind == Closing::duringDrag)
        {
            const Rect knob{ area.x + kOutputKnob.x - 30, area.y + kOutputKnob.y - 30, 60, 60 };
            const auto before = screen->fingerprint (knob);
            xdotool ({ "mousemove", juce::String (area.x + kOutputKnob.x),
                       juce::String (area.y + kOutputKnob.y), "mousedown", "1", "mousemove_relative",
                       "--sync", "0", "-25", "mousemove_relative", "--sync", "0", "-25" });
            const bool turned = waitFor ([&] { return screen->fingerprint (knob) != before; }, 30.0);
            // Closed with the button still held, then released where the window was.
            xdotool ({ "key", "alt+F4" });
            const bool closed = waitFor ([&] { return !screen->find (kPluginTitle).has_value(); }, 30.0);
            xdotool ({ "mouseup", "1" });
            ASSERT_TRUE (turned) << (ardourRunning() ? "the knob did not turn " + screenshot ("drag")
                                                     : ardourEnd());
            ASSERT_TRUE (closed) << (ardourRunning()
                                         ? "Alt+F4 did not close the window " + screenshot ("drag")
                                         : ardourEnd());
        }
        else
        {
            click (close.x, close.y);
        }

        ASSERT_TRUE (waitFor ([&] { return !screen->find (kPluginTitle).has_value(); }, 30.0))
            << (ardourRunning() ? "the plug-in's window did not close " + screenshot ("close") : ardourEnd());
        ASSERT_TRUE (ardourRunning()) << ardourEnd();
    }

    std::cout << "[ " << cycles << " cycles in "
              << (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 << " s ]" << std::endl;
    // Still answering: the mixer's window is there after the last cycle.
    EXPECT_TRUE (screen->find ("vantor - Ardour").has_value()) << screenshot ("end");
    ASSERT_TRUE (ardourRunning()) << ardourEnd();
}

// Ardour keeps the editor alive while the plug-in's window is closed. A save dialog left open goes
// with the window, cancelled, rather than staying over Ardour and, once the window is back, holding
// the panel modal from behind it.
TEST_F (ArdourGui, AnOpenSaveDialogClosesWithThePluginWindow)
{
    Rect mainArea;
    showMixer (mainArea);
    if (HasFatalFailure())
        return;

    // A press and a drag on the output knob, let go: whether the panel took it.
    const auto knobTurns = [this] (const Rect& area)
    {
        const Rect knob{ area.x + kOutputKnob.x - 30, area.y + kOutputKnob.y - 30, 60, 60 };
        const auto before = screen->fingerprint (knob);
        xdotool ({ "mousemove", juce::String (area.x + kOutputKnob.x), juce::String (area.y + kOutputKnob.y),
                   "mousedown", "1", "mousemove_relative", "--sync", "0", "-25", "mousemove_relative",
                   "--sync", "0", "-25" });
        const bool turned = waitFor ([&] { return screen->fingerprint (knob) != before; }, 30.0);
        xdotool ({ "mouseup", "1" });
        return turned;
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));
        Rect area;
        Spot close{};
        openPluginWindow (mainArea, area, close);
        if (HasFatalFailure())
            return;
        EXPECT_FALSE (screen->find (kSaveDialogTitle).has_value()) << screenshot ("reopened");
        EXPECT_TRUE (knobTurns (area))
            << (ardourRunning() ? "the panel took no drag " + screenshot ("panel") : ardourEnd());

        click (area.x + kSaveButton.x, area.y + kSaveButton.y);
        ASSERT_TRUE (waitFor ([&] { return screen->find (kSaveDialogTitle).has_value(); }, 30.0))
            << (ardourRunning() ? "SAVE showed no dialog " + screenshot ("save") : ardourEnd());

        click (close.x, close.y);
        ASSERT_TRUE (waitFor ([&] { return !screen->find (kPluginTitle).has_value(); }, 30.0))
            << (ardourRunning() ? "the plug-in's window did not close " + screenshot ("close") : ardourEnd());
        EXPECT_TRUE (waitFor ([&] { return !screen->find (kSaveDialogTitle).has_value(); }, 30.0))
            << (ardourRunning() ? "the save dialog stayed on screen " + screenshot ("dialog") : ardourEnd());
        ASSERT_TRUE (ardourRunning()) << ardourEnd();
    }

    // Cancelled: nothing was saved.
    const auto presets = home.getChildFile (".config/Halvane/Vantor/Presets");
    EXPECT_EQ (presets.getNumberOfChildFiles (juce::File::findFiles, "*.json"), 0);
}

#include "../host/ProgramProcess.h"
#include "DesktopPanel.h"
#include "WindowLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <vector>

namespace qd
{
// Found by argument lookup when a check prints a size.
static std::ostream& operator<< (std::ostream& out, const PixelSize& s)
{
    return out << s.width << " x " << s.height;
}
} // namespace qd

namespace
{
using qd::PixelSize;
using namespace vantor::test;

constexpr PixelSize kNatural{ 1527, 1068 };

// What matters of a size on the ratio: a window manager that derives the height from the width
// (rounding down) and JUCE's constrainer (rounding to the nearest either way) all come back to it.
void expectStableUnderEveryRounding (PixelSize s, const char* what)
{
    const double aspect = (double) kNatural.width / (double) kNatural.height;
    EXPECT_EQ ((int) std::floor (s.width / aspect), s.height) << what << " " << s;
    EXPECT_EQ (juce::roundToInt (s.width / aspect), s.height) << what << " " << s;
    EXPECT_EQ (juce::roundToInt (s.height * aspect), s.width) << what << " " << s;
}

TEST (WindowFit, LimitsOnTheRatioComeBackToThemselvesUnderEveryRounding)
{
    // Half the natural size, 763.5 x 534, is no whole-pixel size: a window manager applying the ratio
    // to 763 x 534 lands on 763 x 533.
    EXPECT_FALSE (qd::isOnRatio ({ 763, 534 }, kNatural));
    EXPECT_FALSE (qd::isOnRatio ({ 764, 534 }, kNatural)); // 534 x ratio is 763.5 exactly: a tie
    EXPECT_TRUE (qd::isOnRatio (kNatural, kNatural));
    EXPECT_TRUE (qd::isOnRatio ({ 509, 356 }, kNatural));

    struct Case
    {
        PixelSize bound;
        PixelSize smallest, largest;
    };
    const Case cases[] = {
        { { 763, 534 }, { 765, 535 }, { 761, 532 } },       // the minimum, half the natural size
        { { 2137, 1495 }, { 2138, 1495 }, { 2135, 1493 } }, // the maximum, 1.4 times it
        { { 1358, 734 }, { 1360, 951 }, { 1047, 732 } },    // a 1366 x 768 screen less the frame
        { { 1912, 1046 }, { 1912, 1337 }, { 1496, 1046 } }, // a 1920 x 1080 one
        { { 1527, 1068 }, { 1527, 1068 }, { 1527, 1068 } }, // exactly on it
    };
    for (const auto& c : cases)
    {
        const auto small = qd::smallestOnRatio (c.bound, kNatural);
        const auto large = qd::largestOnRatio (c.bound, kNatural);
        EXPECT_EQ (small, c.smallest) << "at least " << c.bound;
        EXPECT_EQ (large, c.largest) << "at most " << c.bound;
        expectStableUnderEveryRounding (small, "smallest");
        expectStableUnderEveryRounding (large, "largest");
    }

    // Against every whole-pixel size in the range: none on the ratio lies between the bound and what
    // was found.
    for (int h = 300; h < 1600; h += 37)
    {
        const PixelSize bound{ (int) (h * 1.3), h };
        const auto small = qd::smallestOnRatio (bound, kNatural);
        const auto large = qd::largestOnRatio (bound, kNatural);
        for (int w = 1; w < 2400; ++w)
        {
            const PixelSize s{ w, (int) ((long long) w * kNatural.height / kNatural.width) };
            if (!qd::isOnRatio (s, kNatural))
                continue;
            if (s.width >= bound.width && s.height >= bound.height)
            {
                EXPECT_GE (s.width, small.width)
                    << "a smaller size on the ratio above " << bound << ": " << s;
            }
            if (s.width <= bound.width && s.height <= bound.height)
            {
                EXPECT_LE (s.width, large.width) << "a larger size on the ratio below " << bound << ": " << s;
            }
        }
    }
}

TEST (WindowFit, OpensAtItsOwnSizeWhereItFitsAndNeverLeavesItsLimits)
{
    qd::EditorSizes sizes;
    sizes.ratio = kNatural;
    sizes.minimum = { 765, 535 };
    sizes.maximum = { 2135, 1493 };
    sizes.opening = { 1099, 768 };

    struct Case
    {
        std::optional<PixelSize> room;
        PixelSize opening, maximum;
    };
    const Case cases[] = {
        { std::nullopt, { 1099, 768 }, { 2135, 1493 } }, // no screen known
        { PixelSize{ 1912, 1046 }, { 1099, 768 }, { 1496, 1046 } },
        { PixelSize{ 1358, 734 }, { 1047, 732 }, { 1047, 732 } },
        { PixelSize{ 1099, 768 }, { 1099, 768 }, { 1097, 767 } }, // just fits
        { PixelSize{ 2560, 1406 }, { 1099, 768 }, { 2009, 1405 } },
        { PixelSize{ 3832, 2126 }, { 1099, 768 }, { 2135, 1493 } },
        { PixelSize{ 792, 566 }, { 791, 553 }, { 791, 553 } }, // taller than wide, above the minimum
        { PixelSize{ 632, 446 }, { 765, 535 }, { 765, 535 } }, // smaller than the minimum
    };
    for (const auto& c : cases)
    {
        const auto label = c.room.has_value()
                               ? juce::String (c.room->width) + " x " + juce::String (c.room->height)
                               : juce::String ("none");
        EXPECT_EQ (sizes.openingIn (c.room), c.opening) << label;
        EXPECT_EQ (sizes.maximumIn (c.room), c.maximum) << label;
    }
}

// A window manager that applies the ratio rounds the height down from the width; the editor's
// constrainer then checks whatever size the window manager gave it, and the window follows the editor.
// A size the window manager gave must come through that check as it is, from whatever size the editor
// had, or the two answer each other's rounding and walk the window smaller on their own.
TEST (WindowFit, SizesTheWindowManagerRoundsDownSurviveTheEditorsConstrainer)
{
    qd::RatioConstrainer constrainer;
    constrainer.setRatio (kNatural);
    constrainer.setSizeLimits (765, 535, 2135, 1493);
    const auto roundedDown = [] (int width) {
        return PixelSize{ width, (int) ((long long) width * kNatural.height / kNatural.width) };
    };
    const auto editorChecks = [&constrainer] (PixelSize s, PixelSize before)
    {
        juce::Rectangle<int> bounds (s.width, s.height);
        constrainer.checkBounds (bounds, { before.width, before.height }, {}, false, false, false, false);
        return PixelSize{ bounds.getWidth(), bounds.getHeight() };
    };

    // The opening sizes on both screens, then every width the limits allow.
    std::vector<PixelSize> given{ { 1099, 768 }, { 1047, 732 } };
    for (int w = 765; w <= 2135; ++w)
        given.push_back (roundedDown (w));
    for (const auto s : given)
        for (const auto before : { s, PixelSize{ s.width, s.height + 1 }, PixelSize{ s.width - 1, s.height },
                                   PixelSize{ s.width + 1, s.height }, PixelSize{ 1, 1 } })
            EXPECT_EQ (editorChecks (s, before), s) << "the editor at " << before;

    // Elsewhere it keeps the ratio and the limits.
    EXPECT_EQ (editorChecks ({ 1099, 900 }, { 1, 1 }), (PixelSize{ 1099, 769 }));
    EXPECT_EQ (editorChecks ({ 3000, 2000 }, { 1, 1 }), (PixelSize{ 2135, 1493 }));
    EXPECT_EQ (editorChecks ({ 100, 70 }, { 1, 1 }), (PixelSize{ 765, 535 }));
}

//==============================================================================
// A screen of its own: Xvfb at a given size with openbox on it, and the standalone program.

pid_t spawn (const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        for (const auto& [name, value] : env)
            setenv (name.c_str(), value.c_str(), 1);
        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                close (fd);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        execvp (argv[0], argv.data());
        _exit (127);
    }
    return pid;
}

void stop (pid_t pid)
{
    if (pid > 0 && waitForExit (pid, std::chrono::seconds (0)) < 0)
    {
        kill (pid, SIGTERM);
        if (waitForExit (pid, std::chrono::seconds (10)) < 0)
            killIfRunning (pid);
    }
}

// Polls until the condition holds or the limit passes.
template <typename Condition>
bool waitFor (Condition condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

// Signed whole numbers after a label in an X tool's output ("Absolute upper-left Y:  -14").
std::vector<int> valuesAfter (const juce::String& text, const juce::String& label)
{
    std::vector<int> out;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (label))
            for (const auto& t : juce::StringArray::fromTokens (
                     line.fromFirstOccurrenceOf (label, false, false), " ,/:=", ""))
                if (t.isNotEmpty() && t.trimCharactersAtStart ("-").containsOnly ("0123456789"))
                    out.push_back (t.getIntValue());
    return out;
}

struct Screen
{
    PixelSize size;
    juce::TemporaryFile homeFolder;
    juce::File home = homeFolder.getFile();
    pid_t server = -1, windowManager = -1, program = -1;
    juce::String display, window;
    std::unique_ptr<DesktopPanel> panel;

    explicit Screen (PixelSize s)
        : size (s)
    {
        home.createDirectory();
    }

    ~Screen()
    {
        stop (program);
        stop (windowManager);
        panel.reset(); // its connection closes while the server still runs
        stop (server);
        home.deleteRecursively();
    }

    juce::String x (const juce::String& command) const
    {
        return commandOutput ("DISPLAY=" + display + " " + command + " 2>/dev/null");
    }

    bool run (const juce::String& command) const
    {
        return std::system (("DISPLAY=" + display + " " + command + " > /dev/null 2>&1").toRawUTF8()) == 0;
    }

    // Starts the server on a free display number (it tells which), then the window manager; between
    // the two a desktop panel of that height, if any, which the window manager finds as it starts.
    bool start (int panelHeight = 0)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return false;
        const auto geometry = std::to_string (size.width) + "x" + std::to_string (size.height) + "x24";
        server = spawn (
            { "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", geometry, "-nolisten", "tcp" },
            {}, fds[1]);
        close (fds[1]);
        std::string number;
        pollfd reader{ fds[0], POLLIN, 0 };
        char c = 0;
        while (poll (&reader, 1, 30000) > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);
        if (number.empty())
            return false;
        display = ":" + juce::String (number);

        if (panelHeight > 0)
        {
            panel =
                std::make_unique<DesktopPanel> (display.toStdString(), size.width, size.height, panelHeight);
            if (!panel->shown())
                return false;
        }
        windowManager = spawn ({ "openbox" }, { { "DISPLAY", display.toStdString() },
                                                { "HOME", home.getFullPathName().toStdString() } });
        return waitFor ([this] { return x ("xprop -root _NET_SUPPORTING_WM_CHECK").contains ("window id"); },
                        std::chrono::seconds (30));
    }

    bool startProgram()
    {
        program = spawn ({ VANTOR_STANDALONE_PATH }, { { "DISPLAY", display.toStdString() },
                                                       { "HOME", home.getFullPathName().toStdString() } });
        return waitFor (
            [this]
            {
                window = x ("xdotool search --onlyvisible --name '^Vantor$'")
                             .trim()
                             .upToFirstOccurrenceOf ("\n", false, false);
                return window.isNotEmpty();
            },
            std::chrono::seconds (60));
    }

    juce::Rectangle<int> workArea() const
    {
        const auto v = valuesAfter (x ("xprop -root _NET_WORKAREA"), "=");
        return v.size() >= 4 ? juce::Rectangle<int> (v[0], v[1], v[2], v[3])
                             : juce::Rectangle<int> (size.width, size.height);
    }

    // The window with whatever frame the window manager put around it.
    juce::Rectangle<int> frame() const
    {
        const auto info = x ("xwininfo -frame -id " + window);
        const auto left = valuesAfter (info, "Absolute upper-left X:"),
                   top = valuesAfter (info, "Absolute upper-left Y:");
        const auto w = valuesAfter (info, "Width:"), h = valuesAfter (info, "Height:");
        if (left.empty() || top.empty() || w.empty() || h.empty())
            return {};
        return { left[0], top[0], w[0], h[0] };
    }

    // The frame once that many readings in a row agree, a tenth of a second apart.
    juce::Rectangle<int> settledFrame (int readings = 15) const
    {
        juce::Rectangle<int> last = frame();
        int same = 0;
        waitFor (
            [&]
            {
                const auto now = frame();
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= readings;
            },
            std::chrono::seconds (30));
        return last;
    }

    struct Hints
    {
        PixelSize minimum, maximum, base;
    };

    Hints hints() const
    {
        const auto text = x ("xprop -id " + window + " WM_NORMAL_HINTS");
        const auto pair = [&text] (const char* label)
        {
            const auto v = valuesAfter (text, label);
            return v.size() == 2 ? PixelSize{ v[0], v[1] } : PixelSize{};
        };
        return { pair ("minimum size:"), pair ("maximum size:"), pair ("base size:") };
    }

    // Presses at a point, moves in steps to another and lets go, the way a hand drags.
    void drag (juce::Point<int> from, juce::Point<int> to, const char* button = "1",
               const char* key = nullptr)
    {
        run ("xdotool mousemove " + juce::String (from.x) + " " + juce::String (from.y));
        if (key != nullptr)
            run (juce::String ("xdotool keydown ") + key);
        run (juce::String ("xdotool mousedown ") + button);
        for (int step = 1; step <= 8; ++step)
        {
            const auto p = from + (to - from) * step / 8;
            run ("xdotool mousemove " + juce::String (p.x) + " " + juce::String (p.y));
            settledFrame (3); // each step answered before the next
        }
        run (juce::String ("xdotool mouseup ") + button);
        if (key != nullptr)
            run (juce::String ("xdotool keyup ") + key);
    }

    // The bottom rows of the window as the screen shows them: for each, whether it is the status bar's
    // near-black (all channels at most 0x1c, grey) across most of the window's width.
    std::vector<bool> statusBarRows (juce::Rectangle<int> f, int rows) const
    {
        const auto file = home.getChildFile ("screen.xwd");
        if (!run ("xwd -root -silent -out " + file.getFullPathName().quoted ('\'')))
            return {};
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        const auto field = [&] (int i)
        {
            const auto* p = bytes + 4 * i;
            return (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3];
        };
        if (data.getSize() < 100)
            return {};
        const auto headerSize = field (0), width = field (4), height = field (5), byteOrder = field (7);
        const auto bytesPerLine = field (12), colours = field (19);
        const auto start = (size_t) headerSize + (size_t) colours * 12;
        // A 24-bit screen keeps each pixel in four bytes.
        if (width == 0 || bytesPerLine != width * 4 ||
            data.getSize() < start + (size_t) bytesPerLine * height)
            return {};
        const auto pixel = [&] (int px, int py)
        {
            const auto* p = bytes + start + (size_t) py * bytesPerLine + (size_t) px * 4;
            const juce::uint32 v =
                byteOrder == 0
                    ? (juce::uint32) p[3] << 24 | (juce::uint32) p[2] << 16 | (juce::uint32) p[1] << 8 | p[0]
                    : (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3];
            return juce::Colour (v | 0xff000000u);
        };
        std::vector<bool> out;
        for (int row = f.getBottom() - rows; row < f.getBottom(); ++row)
        {
            if (row < 0 || row >= (int) height)
            {
                out.push_back (false);
                continue;
            }
            int dark = 0, counted = 0;
            for (int col = std::max (f.getX() + 8, 0); col < std::min (f.getRight() - 40, (int) width);
                 ++col, ++counted)
            {
                const auto c = pixel (col, row);
                const int hi = std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
                const int lo = std::min ({ c.getRed(), c.getGreen(), c.getBlue() });
                dark += hi <= 0x1c && hi - lo <= 6 ? 1 : 0;
            }
            out.push_back (counted > 0 && dark * 10 >= counted * 8);
        }
        return out;
    }
};

struct ScreenCase
{
    PixelSize screen;
    PixelSize opening; // the editor's opening size: 72 % of 1527 x 1068 where that fits with the frame
    int panel = 0;     // the height of a desktop panel along the screen's bottom
};

void PrintTo (const ScreenCase& c, std::ostream* out)
{
    *out << "a " << c.screen << " screen";
    if (c.panel > 0)
        *out << " with a " << c.panel << " px panel";
}

class ScreenWindowFit : public ::testing::TestWithParam<ScreenCase>
{
};

// Checks what a person sees of the settled window: wholly on the screen's work area, its size less
// the frame on the ratio and within the advertised limits, and the status bar above the frame's
// bottom edge rather than cut off by it.
void expectWholeWindow (Screen& screen, const juce::String& when)
{
    const auto f = screen.settledFrame();
    const auto area = screen.workArea();
    const auto hints = screen.hints();
    ASSERT_GT (hints.maximum.width, 0) << when << ": no size limits on the window\n"
                                       << screen.x ("xprop -id " + screen.window + " WM_NORMAL_HINTS");
    EXPECT_TRUE (area.contains (f)) << when << ": window " << f.toString() << ", work area "
                                    << area.toString();
    const PixelSize window{ f.getWidth(), f.getHeight() };
    const PixelSize editor{ window.width - hints.base.width, window.height - hints.base.height };
    EXPECT_GE (window.width, hints.minimum.width) << when << ": " << window;
    EXPECT_GE (window.height, hints.minimum.height) << when << ": " << window;
    EXPECT_LE (window.width, hints.maximum.width) << when << ": " << window;
    EXPECT_LE (window.height, hints.maximum.height) << when << ": " << window;
    EXPECT_LE (hints.maximum.width, area.getWidth()) << when;
    EXPECT_LE (hints.maximum.height, area.getHeight()) << when;
    EXPECT_NEAR (editor.width * 1068.0 / 1527.0, (double) editor.height, 1.0) << when << ": " << editor;

    // The window paints after it has settled: the picture is taken again until it shows the status bar
    // where it belongs, or for as long as a busy machine could take.
    const auto fits = [] (const std::vector<bool>& r)
    { return r.size() == 16 && !r.back() && std::count (r.begin(), r.end(), true) >= 6; };
    std::vector<bool> rows;
    waitFor (
        [&]
        {
            rows = screen.statusBarRows (f, 16);
            return fits (rows);
        },
        std::chrono::seconds (20));
    ASSERT_EQ (rows.size(), 16u) << when << ": no picture of the screen";
    EXPECT_FALSE (rows.back()) << when << ": the status bar runs into the window's bottom edge";
    EXPECT_GE (std::count (rows.begin(), rows.end(), true), 6)
        << when << ": no status bar above the bottom edge";
}

TEST_P (ScreenWindowFit, TheWindowStaysWhollyOnScreenWithinItsLimitsWhateverResizesIt)
{
    for (auto* tool : { "Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xwd" })
        if (!haveCommand (tool))
            GTEST_SKIP() << "needs " << tool;

    const auto param = GetParam();
    Screen screen (param.screen);
    ASSERT_TRUE (screen.start (param.panel)) << "no X server with a window manager";
    if (param.panel > 0)
    {
        // The window manager publishes the work area the panel leaves.
        ASSERT_TRUE (waitFor ([&]
                              { return screen.workArea().getBottom() == param.screen.height - param.panel; },
                              std::chrono::seconds (30)))
            << screen.x ("xprop -root _NET_WORKAREA");
    }
    ASSERT_TRUE (screen.startProgram()) << "no window titled Vantor appeared";

    const auto opened = screen.settledFrame();
    // Above the panel, status bar and resize corner included.
    EXPECT_LE (opened.getBottom(), param.screen.height - param.panel) << opened.toString();
    const auto hints = screen.hints();
    ASSERT_GT (hints.base.height, hints.base.width) << "the title bar is part of the frame";
    EXPECT_EQ ((PixelSize{ opened.getWidth() - hints.base.width, opened.getHeight() - hints.base.height }),
               param.opening);
    EXPECT_EQ (
        (PixelSize{ hints.minimum.width - hints.base.width, hints.minimum.height - hints.base.height }),
        (PixelSize{ 765, 535 }));
    expectWholeWindow (screen, "opened");

    const auto corner = [&screen]
    {
        const auto f = screen.settledFrame();
        return f.getBottomRight() - juce::Point<int> (6, 6); // the editor's resize corner, inside the border
    };
    const juce::Point<int> far (screen.size.width - 1, screen.size.height - 1);

    screen.drag (corner(), far);
    expectWholeWindow (screen, "the corner dragged out to the screen's corner");
    screen.drag (corner(), { 10, 10 });
    expectWholeWindow (screen, "the corner dragged in to the top left");
    const auto smallest = screen.settledFrame();
    EXPECT_EQ (smallest.getWidth(), hints.minimum.width);
    EXPECT_EQ (smallest.getHeight(), hints.minimum.height);

    // The window manager's own resize (Alt and the right button), which applies the ratio after the
    // minimum.
    const auto inside = [&screen]
    { return screen.settledFrame().getBottomRight() - juce::Point<int> (40, 40); };
    screen.drag (inside(), far, "3", "alt");
    expectWholeWindow (screen, "the window manager's resize out to the screen's corner");
    screen.drag (inside(), { 10, 10 }, "3", "alt");
    expectWholeWindow (screen, "the window manager's resize in to the top left");
}

INSTANTIATE_TEST_SUITE_P (ScreenSizes, ScreenWindowFit,
                          ::testing::Values (ScreenCase{ { 1366, 768 }, { 1047, 732 } },
                                             ScreenCase{ { 1920, 1080 }, { 1099, 768 } },
                                             ScreenCase{ { 1366, 768 }, { 1004, 702 }, 32 }),
                          [] (const ::testing::TestParamInfo<ScreenCase>& screen)
                          {
                              return std::to_string (screen.param.screen.width) + "x" +
                                     std::to_string (screen.param.screen.height) +
                                     (screen.param.panel > 0 ? "Panel" + std::to_string (screen.param.panel)
                                                             : std::string());
                          });
} // namespace

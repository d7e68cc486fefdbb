// The standalone program played as a person plays it: real X pointer input through xdotool on the
// window the program shows, then a clean quit, after which its saved state tells what happened.

#include "../support/Patience.h"
#include "HostedVantor.h"
#include "Jacks.h"
#include "PanelParams.h"
#include "ProgramProcess.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantor::test;

void run (const juce::String& command)
{
    ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
}

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// The program takes its X input in the order the server made it, so one step's input is handled
// before the next step's, and all of it before the close that ends the test: no step waits for the
// program. What is checked is what the program saved when it quit.

// The centre of a panel control, in the panel view's own pixels.
juce::Point<float> controlCentre (const qd::PanelViewNx& view, const char* id)
{
    for (auto& c : view.getControls())
        if (c.id == id)
            return c.hit.getCentre();
    ADD_FAILURE() << "no control " << id;
    return {};
}

// The program's window and where its editor's content lies on the screen.
struct Screen
{
    juce::String window;
    juce::Rectangle<int> frame;
    juce::Point<float> origin; // the editor's top left
    float scale = 1.0f;        // screen pixels per content pixel

    // A point of the panel view in screen pixels.
    juce::Point<int> panel (juce::Point<float> p) const
    {
        return (origin + juce::Point<float> (p.x, p.y + (float) VantorEditor::kTopBarHeight) * scale)
            .roundToInt();
    }
};

juce::String at (juce::Point<int> p)
{
    return juce::String (p.x) + " " + juce::String (p.y);
}

// A press, a movement in small steps as a hand makes it, and a release.
void dragOnScreen (juce::Point<int> from, juce::Point<int> to, int steps = 12)
{
    run ("xdotool mousemove " + at (from));
    run ("xdotool mousedown 1");
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * i / steps;
        run ("xdotool mousemove " + at (p));
    }
    run ("xdotool mouseup 1");
}

struct ScreenStandaloneProgram : testing::Test
{
    pid_t pid = -1;
    juce::File home = juce::File::createTempFile ("standalone-home");

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (the test scripts run under xvfb-run)";
        if (!haveCommand ("xdotool"))
            GTEST_SKIP() << "needs xdotool (scripts/install-deps.sh installs it)";

        const juce::File program{ VANTOR_STANDALONE_PATH };
        ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();
        ASSERT_TRUE (home.createDirectory());

        pid = startProgram (program, home);
        ASSERT_GE (pid, 0);
    }

    void TearDown() override
    {
        killIfRunning (pid);
        home.deleteRecursively();
    }

    Screen findWindow (const VantorEditor& editor)
    {
        const juce::Point<int> editorSize (editor.getWidth(), editor.getHeight());
        Screen s;
        s.scale = (float) editor.getWidth() / (float) editor.getNaturalWidth();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (s.window.isEmpty() && std::chrono::steady_clock::now() < deadline)
        {
            s.window = commandOutput ("xdotool search --onlyvisible --pid " + juce::String (pid) +
                                      " --name '^Vantor$'")
                           .trim()
                           .upToFirstOccurrenceOf ("\n", false, false);
            pause (200);
        }
        if (s.window.isEmpty())
            return s;
        // Placed and painted: the editor's first paint gives the window manager its limits, with the
        // frame as the base size.
        waitUntil (
            [&]
            { return commandOutput ("xprop -id " + s.window + " WM_NORMAL_HINTS").contains ("base size:"); },
            kPatientMs, 100);

        juce::StringPairArray geometry;
        for (auto& line :
             juce::StringArray::fromLines (commandOutput ("xdotool getwindowgeometry --shell " + s.window)))
            geometry.set (line.upToFirstOccurrenceOf ("=", false, false),
                          line.fromFirstOccurrenceOf ("=", false, false));
        s.frame = { geometry["X"].getIntValue(), geometry["Y"].getIntValue(), geometry["WIDTH"].getIntValue(),
                    geometry["HEIGHT"].getIntValue() };

        // The editor fills the window's lower part inside an even border; the title bar is above it.
        const int border = (s.frame.getWidth() - editorSize.x) / 2;
        s.origin = { (float) (s.frame.getX() + border),
                     (float) (s.frame.getBottom() - border - editorSize.y) };
        return s;
    }

    // Quits with the window's close button, at the right end of its title bar, as a person does.
    void quitByTheCloseButton (const Screen& screen, const juce::Component& editor)
    {
        const int titleBar =
            screen.frame.getHeight() - editor.getHeight() - (screen.frame.getWidth() - editor.getWidth());
        const int border = (screen.frame.getWidth() - editor.getWidth()) / 2;
        const juce::Point<int> close (screen.frame.getRight() - border - titleBar / 2,
                                      screen.frame.getY() + border + titleBar / 2);
        run ("xdotool mousemove " + at (close) + " click 1");

        int status = waitForExit (pid, std::chrono::seconds (20));
        if (status < 0)
        {
            ADD_FAILURE() << "the close button did not quit the program";
            kill (pid, SIGINT);
            status = waitForExit (pid, std::chrono::seconds (20));
        }
        ASSERT_GE (status, 0) << "the program did not quit";
        pid = -1;
        EXPECT_TRUE (WIFEXITED (status))
            << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WIFEXITED (status) ? WEXITSTATUS (status) : -1, 0);
    }

    // The state the program saved when it quit.
    std::unique_ptr<VantorProcessor> savedState()
    {
        const auto settings = home.getChildFile (".config/Vantor.settings");
        auto xml = juce::parseXML (settings);
        if (xml == nullptr)
            return nullptr;
        for (auto* value : xml->getChildIterator())
            if (value->getStringAttribute ("name") == "filterState")
            {
                juce::MemoryBlock data;
                if (!data.fromBase64Encoding (value->getStringAttribute ("val")))
                    return nullptr;
                auto p = std::make_unique<VantorProcessor>();
                p->setStateInformation (data.getData(), (int) data.getSize());
                return p;
            }
        return nullptr;
    }
};

TEST_F (ScreenStandaloneProgram, APersonTurnsAKnobPressesKeysPatchesACableAndQuits)
{
    // The same editor in this process tells where everything lies.
    VantorProcessor layoutProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> owner (layoutProcessor.createEditor());
    auto& editor = dynamic_cast<VantorEditor&> (*owner);
    auto& view = editor.getPanelView();

    const auto screen = findWindow (editor);
    ASSERT_TRUE (screen.window.isNotEmpty()) << "no window titled Vantor appeared";

    // The master knob, dragged down: its value falls (0.005 per panel pixel).
    const auto master = screen.panel (controlCentre (view, "master"));
    dragOnScreen (master, master + juce::Point<int> (0, 50));

    // A latch button, clicked: it turns on.
    const auto hold = screen.panel (controlCentre (view, "d1_hold"));
    run ("xdotool mousemove " + at (hold) + " click 1");

    // A drone key, pressed and held, then released.
    ASSERT_FALSE (view.getDroneKeys().empty());
    const auto key = screen.panel (view.getDroneKeys()[0].area.getCentre());
    run ("xdotool mousemove " + at (key) + " mousedown 1");
    run ("xdotool mouseup 1");

    // A cable from LFO A's output to drone 1's CV input.
    dragOnScreen (screen.panel (view.getJackPoints()[Jack::lfoa_out].socket),
                  screen.panel (view.getJackPoints()[Jack::d1_cvin].socket), 20);

    quitByTheCloseButton (screen, editor);
    if (HasFatalFailure())
        return;

    auto saved = savedState();
    ASSERT_NE (saved, nullptr) << "no saved state";
    const float masterValue = saved->rawValues[Param::master]->load();
    EXPECT_LT (masterValue, 0.75f - 0.1f) << "the knob did not turn";
    EXPECT_GT (masterValue, 0.0f);
    EXPECT_EQ (saved->rawValues[Param::d1_hold]->load(), 1.0f) << "the button did not latch";

    std::vector<Cable> cables;
    {
        const juce::SpinLock::ScopedLockType lock (saved->patchBay.lock);
        cables = saved->patchBay.cables;
    }
    ASSERT_EQ (cables.size(), 1u) << "the cable was not plugged";
    EXPECT_EQ (cables[0].src, Jack::lfoa_out);
    EXPECT_EQ (cables[0].dst, Jack::d1_cvin);
    EXPECT_EQ (saved->patchBay.jackSources[Jack::d1_cvin].load(), Jack::lfoa_out);
}

// Keys pressed in the window leave the program, and a sound made by hand, alone: Return in a fresh
// window, after a knob turned by hand and after a click on the panel reaches no button of the top bar.
TEST_F (ScreenStandaloneProgram, ReturnInTheWindowKeepsTheProgramAndTheSoundMadeByHand)
{
    VantorProcessor layoutProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> owner (layoutProcessor.createEditor());
    auto& editor = dynamic_cast<VantorEditor&> (*owner);
    auto& view = editor.getPanelView();
    const int program = layoutProcessor.getCurrentProgram();

    const auto screen = findWindow (editor);
    ASSERT_TRUE (screen.window.isNotEmpty()) << "no window titled Vantor appeared";

    // Where the pointer rests while keys are pressed: over the logo, which answers no click.
    const auto logo = (screen.origin + juce::Point<float> (40.0f, 23.0f) * screen.scale).roundToInt();
    const auto pressReturn = [&]
    {
        run ("xdotool mousemove " + at (logo));
        run ("xdotool key Return");
        run ("xdotool key Return");
    };

    pressReturn();
    const auto master = screen.panel (controlCentre (view, "master"));
    dragOnScreen (master, master + juce::Point<int> (0, 50));
    pressReturn();
    run ("xdotool mousemove " + at (screen.panel (controlCentre (view, "d1_hold"))) + " click 1");
    pressReturn();

    quitByTheCloseButton (screen, editor);
    if (HasFatalFailure())
        return;
    auto saved = savedState();
    ASSERT_NE (saved, nullptr) << "no saved state";
    EXPECT_EQ (saved->getCurrentProgram(), program);
    EXPECT_LT (saved->rawValues[Param::master]->load(), 0.75f - 0.1f) << "the knob turned by hand went back";
    EXPECT_EQ (saved->rawValues[Param::d1_hold]->load(), 1.0f) << "the button clicked went back";
}

// The plug-in shows the same window in a host: the panel at 72 % of its natural size.
TEST (HostedEditor, TheVst3OpensThePanelWindowAndClosesIt)
{
    auto instance = hosted::loadPlugin (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1099);
        EXPECT_EQ (editor->getHeight(), 768);

        // The host changes programs while the window is open, then closes it.
        instance->setCurrentProgram (3);
        instance->setCurrentProgram (0);
    }
    EXPECT_GT (hosted::render (*instance, 512, 4096), -1.0f);
}
} // namespace

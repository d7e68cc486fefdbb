#include "../support/MessagePump.h"
#include "../support/WindowManagerAtoms.h"
#include "../support/XEvents.h"
#include "Jacks.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
using vantor::test::pumpMessagesUntil;

// Mapped on the server and painted once, and what that first paint asked of the server sent.
void shownAndPainted (juce::Component& c)
{
    vantor::test::paintedOnScreen (c);
}

struct Window
{
    VantorProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> owner{ processor.createEditor() };
    VantorEditor& editor = dynamic_cast<VantorEditor&> (*owner);
    qd::PanelViewNx& view = editor.getPanelView();

    explicit Window (VantorProcessor& p)
        : processor (p)
    {
    }
};

juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p,
                             now, 1, false);
}

std::vector<Cable> cablesOf (VantorProcessor& p)
{
    const juce::SpinLock::ScopedLockType lock (p.patchBay.lock);
    return p.patchBay.cables;
}

TEST (EditorWindow, OpensAtSeventyTwoPercentOfItsNaturalSizeAndScalesAsAWhole)
{
    VantorProcessor processor;
    Window w (processor);
    auto& e = w.editor;

    EXPECT_EQ (e.getNaturalWidth(), 1527);
    EXPECT_EQ (e.getNaturalHeight(), 1068);
    EXPECT_EQ (e.getWidth(), 1099);
    EXPECT_EQ (e.getHeight(), 768);
    EXPECT_EQ (w.view.getBounds(), juce::Rectangle<int> (0, 46, 1527, 992));
    EXPECT_EQ (e.getContent().getBounds(), juce::Rectangle<int> (0, 0, 1527, 1068));
    EXPECT_TRUE (e.isResizable());

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 765);
    EXPECT_EQ (constrainer->getMinimumHeight(), 535);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2135);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1493);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1527.0 / 1068.0);

    for (int width : { 765, 1099, 1527, 2135 })
    {
        e.setSize (width, (int) std::lround (width * 1068.0 / 1527.0));
        const auto t = e.getContent().getTransform();
        const float s = (float) width / 1527.0f;
        EXPECT_FLOAT_EQ (t.mat00, s) << width;
        EXPECT_FLOAT_EQ (t.mat11, s) << width;
        EXPECT_EQ (t.mat01, 0.0f);
        EXPECT_EQ (t.mat02, 0.0f);
        EXPECT_EQ (t.mat12, 0.0f);
        // The content is never laid out again.
        EXPECT_EQ (w.view.getBounds(), juce::Rectangle<int> (0, 46, 1527, 992));
    }
}

TEST (EditorWindow, ClosingEmptiesTheNotificationsFirst)
{
    VantorProcessor processor;
    {
        Window w (processor);
        EXPECT_TRUE ((bool) processor.onCablesChanged);
        EXPECT_TRUE ((bool) processor.onPresetChanged);

        // A cable change from another thread is posted; the editor closes before it arrives.
        std::thread (
            [&processor] {
                processor.setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" } });
            })
            .join();
    }
    EXPECT_FALSE ((bool) processor.onCablesChanged);
    EXPECT_FALSE ((bool) processor.onPresetChanged);
    ASSERT_TRUE (vantor::test::runPostedCalls()) << "the post has found no editor";

    // A new editor shows the cable.
    Window w (processor);
    ASSERT_EQ (w.view.getDrawnCables().size(), 1u);
    EXPECT_EQ (w.view.getDrawnCables()[0].dst, Jack::d1_cvin);
}

// Counts the change gestures a host sees open.
struct GestureCount : juce::AudioProcessorListener
{
    int open = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++open; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --open; }
};

TEST (EditorWindow, ClosingItMidPressLetsGoOfWhatThePressHeld)
{
    VantorProcessor processor;
    GestureCount gestures;
    processor.addListener (&gestures);

    const auto event = [] (juce::Component& c, juce::Point<float> p, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                 p, now, 1, dragged);
    };

    {
        auto w = std::make_unique<Window> (processor);
        juce::Point<float> knob;
        for (auto& c : w->view.getControls())
            if (c.id == "master")
                knob = c.hit.getCentre();
        w->view.mouseDown (event (w->view, knob, false));
        w->view.mouseDrag (event (w->view, knob.translated (0.0f, -20.0f), true));
        EXPECT_EQ (gestures.open, 1);
        w.reset(); // the host closes the window; no mouse-up comes
        EXPECT_EQ (gestures.open, 0);
    }
    {
        auto w = std::make_unique<Window> (processor);
        const auto key = w->view.getDroneKeys().front();
        w->view.mouseDown (event (w->view, key.area.getCentre(), false));
        EXPECT_EQ (processor.editorInput.droneKeys[key.key].load(), 1);
        w.reset();
        EXPECT_EQ (processor.editorInput.droneKeys[key.key].load(), 0);
    }
    processor.removeListener (&gestures);
}

// The sound of drone 1 held for a while, with or without a cable dragged onto the panel.
std::vector<float> droneSound (bool withCable)
{
    VantorProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    Window w (processor);
    processor.setParameterById ("lfoa_rate", 1.0f);
    if (withCable)
    {
        auto& v = w.view;
        v.beginCableDrag (Jack::lfoa_out, pressAt (v, v.getJackPoints()[Jack::lfoa_out].socket));
        v.endCableDrag (v.getJackPoints()[Jack::flt_cvl].socket);
        EXPECT_EQ (cablesOf (processor).size(), 1u);
    }
    processor.editorInput.droneKeys[1] = 1;

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 60; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    processor.releaseResources();
    return out;
}

TEST (EditorWindow, ACableDraggedOnThePanelChangesTheSound)
{
    const auto plain = droneSound (false);
    const auto again = droneSound (false);
    const auto patched = droneSound (true);

    double level = 0.0, repeat = 0.0, change = 0.0;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        level += std::abs (plain[i]);
        repeat += std::abs (plain[i] - again[i]);
        change += std::abs (plain[i] - patched[i]);
    }
    ASSERT_GT (level / (double) plain.size(), 1e-3) << "the drone should sound";
    EXPECT_EQ (repeat, 0.0) << "the same patch should sound the same";
    EXPECT_GT (change / level, 0.05);
}

TEST (EditorWindow, UnpluggingOnThePanelTakesTheCableOutOfTheEngine)
{
    VantorProcessor processor;
    Window w (processor);
    auto& v = w.view;
    v.beginCableDrag (Jack::lfoa_out, pressAt (v, v.getJackPoints()[Jack::lfoa_out].socket));
    v.endCableDrag (v.getJackPoints()[Jack::d1_cvin].socket);
    ASSERT_EQ (processor.patchBay.jackSources[Jack::d1_cvin].load(), Jack::lfoa_out);

    v.beginCableDrag (Jack::d1_cvin, pressAt (v, v.getJackPoints()[Jack::d1_cvin].socket,
                                              juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE (cablesOf (processor).empty());
    EXPECT_EQ (processor.patchBay.jackSources[Jack::d1_cvin].load(), 255);
    EXPECT_TRUE (v.getDrawnCables().empty());
}

TEST (EditorWindow, ASavedStateBringsItsCablesBackOntoThePanel)
{
    juce::MemoryBlock state;
    {
        VantorProcessor processor;
        Window w (processor);
        auto& v = w.view;
        v.beginCableDrag (Jack::joy_xout, pressAt (v, v.getJackPoints()[Jack::joy_xout].socket));
        v.endCableDrag (v.getJackPoints()[Jack::d4_cvin].socket);
        processor.getStateInformation (state);
    }

    // Restored while an editor is open, and into a processor whose editor opens afterwards.
    VantorProcessor open;
    Window w (open);
    open.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (w.view.getDrawnCables().size(), 1u);
    EXPECT_EQ (w.view.getDrawnCables()[0].src, Jack::joy_xout);
    EXPECT_EQ (w.view.getDrawnCables()[0].dst, Jack::d4_cvin);
    EXPECT_EQ (w.view.getDrawnCables()[0].colour, "red");

    VantorProcessor later;
    later.setStateInformation (state.getData(), (int) state.getSize());
    Window w2 (later);
    ASSERT_EQ (w2.view.getDrawnCables().size(), 1u);
    EXPECT_EQ (w2.view.getDrawnCables()[0].dst, Jack::d4_cvin);
}

// The whole window at its natural size, against a picture kept with the tests. Set
// VANTOR_WRITE_REFERENCES=1 to write the pictures anew after a change meant to alter them.
juce::File referenceFile (int colour)
{
    return juce::File (VANTOR_EDITOR_REFERENCE_DIR)
        .getChildFile ("window-panel" + juce::String (colour) + ".png");
}

juce::Image windowPicture (int colour, float master = 0.75f)
{
    VantorProcessor processor;
    processor.setParameterById ("panel", (float) colour);
    processor.setParameterById ("master", master);
    processor.setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" },
                           { Jack::joy_xout, Jack::d4_cvin, "yellow" },
                           { Jack::lfob_out, Jack::flt_cvl, "white" } });
    processor.meters.droneGate[2] = 1;
    processor.meters.voiceLevel[1] = 0.8f;
    processor.meters.orbLed[1] = 0.7f;
    Window w (processor);
    w.editor.setSize (w.editor.getNaturalWidth(), w.editor.getNaturalHeight());
    return w.editor.createComponentSnapshot (w.editor.getLocalBounds(), true, 1.0f)
        .convertedToFormat (juce::Image::RGB);
}

// Small differences in anti-aliasing and font rendering pass; a missing element, a wrong frame or a
// wrong colour does not.
struct Difference
{
    double mean = 0.0; // mean of the largest channel difference per pixel
    double far = 0.0;  // share of pixels that differ by more than 48 in a channel (80 pixels: 0.00005)
};

Difference difference (const juce::Image& picture, const juce::Image& reference)
{
    const juce::Image::BitmapData a (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (reference, juce::Image::BitmapData::readOnly);
    double total = 0.0;
    int64_t far = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
            const int d =
                std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                            std::abs (p.getBlue() - q.getBlue()) });
            total += d;
            far += d > 48 ? 1 : 0;
        }
    const double pixels = (double) picture.getWidth() * picture.getHeight();
    return { total / pixels, (double) far / pixels };
}

TEST (EditorWindow, LooksLikeItsReferencePictureInEveryPanelColour)
{
    const bool write = std::getenv ("VANTOR_WRITE_REFERENCES") != nullptr;
    for (int colour = 0; colour < 4; ++colour)
    {
        const auto picture = windowPicture (colour);
        const auto file = referenceFile (colour);
        if (write)
        {
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
            continue;
        }

        const auto reference = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reference.isValid()) << file.getFullPathName();
        ASSERT_EQ (reference.getWidth(), picture.getWidth());
        ASSERT_EQ (reference.getHeight(), picture.getHeight());

        const auto d = difference (picture, reference);
        EXPECT_LT (d.mean, 0.1) << "colour " << colour;
        EXPECT_LT (d.far, 0.00005) << "colour " << colour;

        // The tolerance still sees one knob turned.
        if (colour == 0)
        {
            EXPECT_GT (difference (windowPicture (0, 0.0f), reference).far, 0.00005);
        }
    }
}

// Where the whole content lands in a window of this size: as large as it fits, centred. Written out
// here rather than read from the editor's transform.
juce::Rectangle<float> fittedContent (int width, int height)
{
    const float s = std::min ((float) width / 1527.0f, (float) height / 1068.0f);
    const float w = 1527.0f * s, h = 1068.0f * s;
    return { std::round ((width - w) * 0.5f), std::round ((height - h) * 0.5f), w, h };
}

// A host that does not keep the aspect ratio (Ardour gives 1600 x 768 for a window dragged to
// 1600 x 700): the whole content shows, scaled by the tighter side, on bars of the background colour.
TEST (EditorWindow, AnOffRatioSizeShowsTheWholeContentCentredOnTheBackground)
{
    VantorProcessor processor;
    Window w (processor);
    auto& e = w.editor;
    const auto background = juce::Colour (VantorEditor::kBackground);

    // The resize corner JUCE puts at the window's bottom right, wherever that falls.
    const auto cornerOf = [&e]
    {
        for (auto* child : e.getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                return child->getBounds();
        return juce::Rectangle<int>();
    };
    const auto pictureOf = [&e] {
        return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f)
            .convertedToFormat (juce::Image::RGB);
    };

    // Each off-ratio size with the on-ratio size of the same scale (2/3: 1018 x 712 is 1527 x 1068 at
    // two thirds, exactly).
    struct Case
    {
        juce::Point<int> size, sameScale;
    };
    for (const auto& c : { Case{ { 1600, 712 }, { 1018, 712 } }, Case{ { 1018, 1000 }, { 1018, 712 } } })
    {
        const auto label = juce::String (c.size.x) + " x " + juce::String (c.size.y);
        e.setSize (c.sameScale.x, c.sameScale.y);
        auto whole = pictureOf();
        const auto wholeCorner = cornerOf();

        e.setSize (c.size.x, c.size.y); // as a host does, past the constrainer
        auto picture = pictureOf();
        const auto corner = cornerOf();
        const auto fit = fittedContent (c.size.x, c.size.y);
        ASSERT_TRUE (e.getLocalBounds().toFloat().expanded (0.5f).contains (fit)) << label;

        // The bars hold the background colour and nothing else.
        const auto inner = fit.getSmallestIntegerContainer().expanded (1);
        int64_t stray = 0;
        for (int y = 0; y < c.size.y; ++y)
            for (int x = 0; x < c.size.x; ++x)
                if (!inner.contains (x, y) && !corner.contains (x, y))
                    stray += picture.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_EQ (stray, 0) << label;

        // The whole content, the status bar at its foot included, is drawn there as at the aspect
        // ratio. The corner is left out of both pictures.
        const auto at = fit.getPosition().roundToInt();
        for (auto r : { corner, wholeCorner.translated (at.x, at.y) })
        {
            juce::Graphics g (picture);
            g.setColour (juce::Colours::black);
            g.fillRect (r);
            juce::Graphics h (whole);
            h.setColour (juce::Colours::black);
            h.fillRect (r.translated (-at.x, -at.y));
        }
        const auto area = juce::Rectangle<int> (at.x, at.y, whole.getWidth(), whole.getHeight())
                              .getIntersection (picture.getBounds());
        ASSERT_GE (area.getHeight(), whole.getHeight() - 1) << label;
        ASSERT_GE (area.getWidth(), whole.getWidth() - 1) << label;
        const auto drawn = picture.getClippedImage (area).createCopy();
        const auto expected = whole.getClippedImage (area.withZeroOrigin()).createCopy();
        const auto d = difference (drawn, expected);
        EXPECT_LT (d.mean, 0.5) << label;
        EXPECT_LT (d.far, 0.0005) << label;
    }
}

// The X pointer is shared by every program on the display: the tests that move it take this lock.
struct PointerLock
{
    juce::InterProcessLock lock{ "vantor-x-pointer" };
    bool held = lock.enter (30000);
};

// A real click through the scaled, centred content lands on the drone key under the pointer.
TEST (ScreenEditorWindow, AClickInTheCentredContentReachesTheControlUnderIt)
{
    if (!vantor::test::createWindowManagerAtoms())
        GTEST_SKIP() << "needs an X display";
    if (std::system ("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xdotool";
    PointerLock pointer;
    ASSERT_TRUE (pointer.held);

    VantorProcessor processor;
    Window w (processor);
    auto& e = w.editor;
    e.setSize (1600, 768);
    e.setTopLeftPosition (20, 20);
    e.addToDesktop (0);
    e.setVisible (true);
    e.setAlwaysOnTop (true);
    ASSERT_TRUE (pumpMessagesUntil ([&e] { return e.isShowing(); }));
    shownAndPainted (e);

    const auto fit = fittedContent (1600, 768);
    const float s = fit.getWidth() / 1527.0f;
    const auto key = w.view.getDroneKeys()[3];
    const auto inContent = key.area.getCentre() + w.view.getPosition().toFloat();
    const auto onScreen = (e.getScreenPosition().toFloat() + fit.getPosition() + inContent * s).roundToInt();

    const auto xdotool = [] (const juce::String& args)
    { ASSERT_EQ (vantor::test::runXdotool (args), 0) << args; };
    xdotool ("mousemove " + juce::String (onScreen.x) + " " + juce::String (onScreen.y));
    xdotool ("mousedown 1");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.editorInput.droneKeys[key.key].load() == 1; }));
    xdotool ("mouseup 1");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.editorInput.droneKeys[key.key].load() == 0; }));
    e.removeFromDesktop();
}

// The X id of a component's native window, for xprop.
juce::String windowId (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer == nullptr
               ? juce::String()
               : "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
}

juce::String normalHints (juce::Component& c)
{
    juce::String out;
    if (FILE* pipe = popen (("xprop -id " + windowId (c) + " WM_NORMAL_HINTS 2>/dev/null").toRawUTF8(), "r"))
    {
        char line[256];
        while (fgets (line, sizeof (line), pipe) != nullptr)
            out << line;
        pclose (pipe);
    }
    return out;
}

// In a window of the program's own, as the standalone program shows it, the window manager learns
// the editor's limits with the window's frame added; they outlast JUCE placing the window anew and
// a new native window. In a host's window (here: the editor alone on the desktop) the host decides.
TEST (EditorWindow, ItsLimitsReachTheWindowManagerThroughTheProgramsOwnWindow)
{
    if (!vantor::test::createWindowManagerAtoms())
        GTEST_SKIP() << "needs an X display";
    if (std::system ("command -v xprop > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xprop";

    VantorProcessor processor;
    {
        Window alone (processor);
        alone.editor.addToDesktop (0);
        alone.editor.setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return alone.editor.isShowing(); }));
        shownAndPainted (alone.editor);
        EXPECT_FALSE (normalHints (alone.editor).contains ("minimum size")) << normalHints (alone.editor);
    }

    juce::DocumentWindow window ("Vantor", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setContentOwned (processor.createEditor(), true);
    auto& editor = *dynamic_cast<VantorEditor*> (window.getContentComponent());
    window.setResizable (true, false);
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing(); }));
    shownAndPainted (window);

    const auto expectHints = [&] (const char* when)
    {
        const auto frame = window.getLocalArea (&editor, editor.getLocalBounds());
        const int fw = window.getWidth() - frame.getWidth(), fh = window.getHeight() - frame.getHeight();
        EXPECT_GT (fh, 0) << "the title bar";
        const auto text = normalHints (window);
        const auto expect = [&] (const juce::String& line) {
            EXPECT_TRUE (text.contains (line)) << when << ": " << line << "\n" << text;
        };
        // The largest size is the editor's own as far as the screen's work area leaves room for it.
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        const auto largest = qd::largestOnRatio (
            { std::min (2135, area.getWidth() - fw), std::min (1493, area.getHeight() - fh) },
            { 1527, 1068 });
        expect ("minimum size: " + juce::String (765 + fw) + " by " + juce::String (535 + fh));
        expect ("maximum size: " + juce::String (largest.width + fw) + " by " +
                juce::String (largest.height + fh));
        expect ("minimum aspect ratio: 1527/1068");
        expect ("maximum aspect ratio: 1527/1068");
        expect ("base size: " + juce::String (fw) + " by " + juce::String (fh));
    };
    expectHints ("shown");

    window.setSize (1300, 950); // JUCE writes its own hints whenever it places the window
    vantor::test::deliverXEvents();
    ASSERT_TRUE (vantor::test::runPostedCalls());
    expectHints ("resized");

    window.removeFromDesktop(); // a new native window
    window.addToDesktop();
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing(); }));
    shownAndPainted (window);
    expectHints ("new native window");
}
} // namespace

/*
 * Checks the manual's view and its host from two sides. The ManualView and ManualHost tests call
 * methods directly on components without a window, while the ScreenManual tests send real X input
 * to a desktop window and wait for the effect. Most build a view from generated texts in two
 * languages, then compare its language, block positions, sidebar entries and scroll position with
 * exact numbers. A Locale is set up before the view or host in each test, because the machine's
 * own environment would otherwise decide the first language.
 */
#include "ManualHost.h"
#include "ManualTestSupport.h"

using namespace qd::manual;
using namespace vantor::test;

namespace
{
// A document long enough to scroll: one top-level heading, then sections of several paragraphs.
juce::String fixtureText (const juce::String& title, const juce::String& section, int sections)
{
    // Block indices follow from this shape: the title is 0, the introduction 1, and the heading of
    // section s is 2 + (s - 1) * 7, since a section is one heading and six paragraphs. Sixteen
    // sections make 114 blocks.
    juce::String text = "# " + title + "\n\nIntroduction paragraph.\n\n";
    for (int s = 1; s <= sections; ++s)
    {
        text << "## " << section << " " << s << "\n\n";
        for (int p = 0; p < 6; ++p)
            text << "Paragraph " << p << " of " << section << " " << s
                 << " says enough words to fill a line or two of the page at its usual width.\n\n";
    }
    return text;
}

// Both languages have the same number of sections and paragraphs, so an entry or block index means
// the same place in either text.
std::map<juce::String, juce::String> fixtureTexts()
{
    return { { "en", fixtureText ("Manual", "Section", 16) },
             { "es", fixtureText ("Manual", juce::String::fromUTF8 ("Sección"), 16) } };
}

// Hands back a null image for whatever is asked, which keeps the tests free of picture files.
Page::Loader noPictures()
{
    return [] (const juce::String&) { return juce::Image(); };
}

// Looks at direct children only and gives nullptr when none matches. The label is compared
// exactly, including case.
juce::TextButton* buttonWithText (juce::Component& view, const juce::String& text)
{
    for (auto* child : view.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// The locale a test runs under; the three variables the C library reads for messages.
struct Locale
{
    // A nullptr removes the variable for the time of the test, while "" leaves it set but empty;
    // the locale cases use both.
    Locale (const char* all, const char* messages, const char* lang)
        : a ("LC_ALL", all)
        , m ("LC_MESSAGES", messages)
        , l ("LANG", lang)
    {
    }
    ScopedEnv a, m, l;
};

// Channels are promoted to int before the subtraction, so a negative difference is handled by abs
// and does not wrap. Alpha is not compared. With a tolerance of 30, a red of 234 accepts 204 and
// above.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// True when some pixel of the area is close to the colour (text is anti-aliased).
bool areaHasColour (const juce::Image& img, juce::Rectangle<int> area, juce::Colour c, int tolerance = 30)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (img.getPixelAt (x, y), c, tolerance))
                return true;
    return false;
}
} // namespace

// Each row pairs the three variables with the language the view must start in. An empty LC_ALL
// counts as absent, so the second row falls through to LANG. Upper-case "ES" is Spanish, but
// "estonian" is not, which rules out a plain test for the first two letters.
TEST (ManualView, FirstLanguageFollowsTheLocale)
{
    struct Case
    {
        const char *all, *messages, *lang;
        bool spanishText;
        const char* expected;
    };
    const Case cases[] = {
        { "es_ES.UTF-8", nullptr, nullptr, true, "es" },
        { "", "", "es_MX.UTF-8", true, "es" },
        { nullptr, "es_AR", "en_GB.UTF-8", true, "es" },
        { "C", nullptr, "es_ES.UTF-8", true, "en" }, // LC_ALL decides
        { nullptr, nullptr, "ES", true, "es" },
        { nullptr, nullptr, "fr_FR.UTF-8", true, "en" },
        { nullptr, nullptr, "estonian", true, "en" },
        { nullptr, nullptr, nullptr, true, "en" },
        { "es_ES.UTF-8", nullptr, nullptr, false, "en" },
    };
    for (const auto& c : cases)
    {
        // Declared before the view, so the variables are in place when the constructor runs, and
        // restored at the end of the pass before the next row sets its own.
        Locale locale (c.all, c.messages, c.lang);
        auto texts = fixtureTexts();
        // With the Spanish text gone, a Spanish locale has to end in English.
        if (!c.spanishText)
            texts.erase ("es");
        ManualView view (texts, noPictures(), manualTestTheme());
        EXPECT_EQ (view.getLanguage(), c.expected) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
        EXPECT_EQ (buttonWithText (view, "ES")->getToggleState(), juce::String (c.expected) == "es");
        EXPECT_EQ (buttonWithText (view, "EN")->getToggleState(), juce::String (c.expected) == "en");
    }
}

// The expected numbers are pixels of a 1000 by 700 view. The close button ends at 954 + 34 = 988,
// 12 short of the right edge; ES ends at 948, 6 before it, and EN at 898, 4 before ES. The sidebar
// takes 230, leaving 770 for the page.
TEST (ManualView, GeometryOfButtonsSidebarAndContents)
{
    Locale locale ("C", nullptr, nullptr);
    ManualView view ({ { "en", "# Top\n\ntext\n\n## A\n\ntext\n\n## B\n\n## C\n\n### not listed" } },
                     noPictures(), manualTestTheme());
    view.setSize (1000, 700);
    EXPECT_EQ (buttonWithText (view, juce::String::charToString (0xd7))->getBounds(),
               juce::Rectangle<int> (954, 12, 34, 30));
    EXPECT_EQ (buttonWithText (view, "ES")->getBounds(), juce::Rectangle<int> (902, 12, 46, 30));
    EXPECT_EQ (buttonWithText (view, "EN")->getBounds(), juce::Rectangle<int> (852, 12, 46, 30));
    EXPECT_EQ (view.getViewport().getBounds(), juce::Rectangle<int> (230, 0, 770, 700));

    // The text parses to seven blocks, 0 to 6: Top, text, A, text, B, C and the third-level
    // heading. Only the first two heading levels are listed, so there are four entries, and C, the
    // last of them, points at block 5.
    ASSERT_EQ (view.getContents().size(), 4u);
    EXPECT_TRUE (view.getContents()[0].topLevel);
    EXPECT_EQ (view.getContents()[1].text, "A");
    EXPECT_EQ (view.getContents()[3].block, 5u);

    view.createComponentSnapshot (view.getLocalBounds()); // painting leaves the entries where they are
    const auto& bounds = view.getContentsBounds();
    ASSERT_EQ (bounds.size(), 4u);
    // Entries are 28 high. The top-level one is followed by a gap of 8, as 62 + 28 + 8 = 98; the
    // others touch, as 98 + 28 = 126.
    const int tops[] = { 62, 98, 126, 154 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (bounds[i], juce::Rectangle<int> (0, tops[i], 230, 28));

    // Narrower than the sidebar's 230: the sidebar shrinks to the full 200 and the viewport's
    // width stops at 0 instead of becoming -30.
    view.setSize (200, 300);
    EXPECT_EQ (view.getViewport().getBounds(), juce::Rectangle<int> (200, 0, 0, 300));
}

// The page's list of block tops must match its list of blocks in length, or be empty before the
// first layout. A language change replaces the blocks, so it is the moment when the two could come
// apart.
TEST (ManualView, LanguageChangedAtWidthZeroKeepsPositionsInStep)
{
    Locale locale ("C", nullptr, nullptr);

    // Shrunk to nothing after a layout: the new text is laid out at the width the page kept.
    {
        ManualView view (fixtureTexts(), noPictures(), manualTestTheme());
        view.setSize (900, 600);
        view.setSize (0, 0);
        view.setLanguage ("es");
        EXPECT_EQ (view.getPage().getBlockY().size(), view.getPage().getBlocks().size());
    }

    // Never laid out: no positions at all until it is, and nothing reads past them meanwhile.
    ManualView view (fixtureTexts(), noPictures(), manualTestTheme());
    // The view has had no size yet, so there is no earlier width to lay the new text out at.
    view.setLanguage ("es");
    EXPECT_TRUE (view.getPage().getBlockY().empty());
    EXPECT_FALSE (view.getContents().empty());
    // A height without a width still counts as not laid out, yet the view can now be asked to
    // paint.
    view.setBounds (0, 0, 0, 600);
    view.createComponentSnapshot ({ 0, 0, 1, 600 }); // the sidebar takes heading tops as 0
    view.getPage().createComponentSnapshot ({ 0, 0, 1, 1 });
    // With all tops taken as 0, every heading counts as already reached and the last one wins.
    // After the real layout below, the first entry is current again.
    EXPECT_EQ (view.currentEntry(), view.getContents().size() - 1);

    view.setSize (900, 600);
    EXPECT_EQ (view.getPage().getBlockY().size(), view.getPage().getBlocks().size());
    EXPECT_EQ (view.currentEntry(), 0u);
}

TEST (ManualView, MissingTextsFallBack)
{
    Locale locale ("es_ES.UTF-8", nullptr, nullptr);
    ManualView englishOnly ({ { "en", "# Only English" } }, noPictures(), manualTestTheme());
    // Asking for a language that has no text leaves the current one in place, contents included.
    englishOnly.setLanguage ("es");
    EXPECT_EQ (englishOnly.getLanguage(), "en");
    EXPECT_EQ (englishOnly.getContents().size(), 1u);

    ManualView none ({}, noPictures(), manualTestTheme());
    none.setSize (800, 600);
    // No texts at all still give a valid page: no blocks, no entries, and a bare height of 72,
    // twice the 36 at which a first heading starts.
    EXPECT_EQ (none.getPage().getHeight(), 72);
    EXPECT_TRUE (none.getContents().empty());
}

// A person opens the manual, switches to Spanish, jumps to a section from the sidebar, pages down,
// scrolls with the wheel over the sidebar and closes it with Escape.
TEST (ScreenManual, OpenSwitchScrollToHeadingAndClose)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "GUI tests run under Xvfb";
    Locale locale ("C", nullptr, "en_US.UTF-8");
    DesktopWindow window ({ 0, 0, 1000, 700 });
    ManualView view (fixtureTexts(), noPictures(), manualTestTheme());
    // The view only reports the wish to close. Here the callback counts, so the view stays alive
    // and the number of requests can be checked.
    int closes = 0;
    view.onClose = [&] { ++closes; };
    window.addAndMakeVisible (view);
    view.setBounds (window.getLocalBounds());
    view.grabKeyboardFocus();
    paintedOnScreen (window);
    EXPECT_EQ (view.getLanguage(), "en");

    clickAt (view, buttonWithText (view, "ES")->getBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return view.getLanguage() == "es"; }));
    EXPECT_TRUE (buttonWithText (view, "ES")->getToggleState());
    EXPECT_TRUE (view.getContents()[1].text.startsWith (juce::String::fromUTF8 ("Sección")));
    EXPECT_EQ (view.getViewport().getViewPositionY(), 0);

    // The fifth entry: "Sección 4".
    view.repaint();
    // The entries' places are read after a fresh paint, so that the click goes to where the
    // Spanish entries now stand.
    paintedOnScreen (window);
    const auto entry = view.getContentsBounds()[4];
    clickAt (view, entry.getCentre());
    // Entry 4 is section 4, because entry 0 is the title; its block is 2 + 3 * 7 = 23. The jump
    // must leave the heading 24 below the top edge of the viewport.
    const int headingTop = (int) view.getPage().getBlockY()[view.getContents()[4].block];
    ASSERT_TRUE (pumpUntil ([&] { return view.getViewport().getViewPositionY() == headingTop - 24; }));
    EXPECT_EQ (view.currentEntry(), 4u);

    // Pixels: the chosen entry is drawn in the accent colour, the first one is not; the heading
    // shows at the top of the page.
    auto shot = view.createComponentSnapshot (view.getLocalBounds());
    // Trimming 18 from the sides and 4 from top and bottom, then cutting to 60 wide, leaves a
    // strip from x 18 to 78 where the label begins.
    EXPECT_TRUE (areaHasColour (shot, entry.reduced (18, 4).withWidth (60), manualTestTheme().accent));
    EXPECT_FALSE (areaHasColour (shot, view.getContentsBounds()[0].reduced (18, 4).withWidth (60),
                                 manualTestTheme().accent));
    // The sidebar's 230 plus 36 inside the page gives the left edge of the text, and y starts at
    // the 24 the jump left free. The wider tolerance of 40 allows for softened glyph edges.
    EXPECT_TRUE (areaHasColour (shot, { 230 + 36, 24, 200, 30 }, manualTestTheme().text, 40));

    const int before = view.getViewport().getViewPositionY();
    // "Next" is the X name of the Page Down key. One press moves by the viewport's height less 60,
    // here 640, so some lines stay in sight.
    keyOver (view, "Next");
    ASSERT_TRUE (pumpUntil ([&] { return view.getViewport().getViewPositionY() != before; }));
    EXPECT_EQ (view.getViewport().getViewPositionY(), before + 700 - 60);

    const int beforeWheel = view.getViewport().getViewPositionY();
    // x 100 lies within the sidebar's 230, outside the viewport, and X button 5 is one wheel step
    // down. The page must scroll all the same.
    const auto sidebarPoint = view.localPointToGlobal (juce::Point<int> (100, 650));
    xdotool ("mousemove " + juce::String (sidebarPoint.x) + " " + juce::String (sidebarPoint.y) + " click 5");
    ASSERT_TRUE (pumpUntil ([&] { return view.getViewport().getViewPositionY() > beforeWheel; }));

    keyOver (view, "End");
    keyOver (view, "Escape");
    ASSERT_TRUE (pumpUntil ([&] { return closes == 1; }));
}

TEST (ManualView, PageDownStopsAtTheEndAndFirstHeadingJumpsTo12)
{
    Locale locale ("C", nullptr, nullptr);
    ManualView view (fixtureTexts(), noPictures(), manualTestTheme());
    view.setSize (900, 600);
    view.createComponentSnapshot (view.getLocalBounds());

    // First heading: top 36, so 12.
    view.getViewport().setViewPosition (0, 500);
    const auto first = view.getContentsBounds()[0].getCentre();
    // The event is built by hand and given straight to the view, so the jump can be checked at
    // once, without a window or the message loop.
    view.mouseDown (juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), first.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
        &view, &view, juce::Time::getCurrentTime(), first.toFloat(), juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (view.getViewport().getViewPositionY(), 12);

    view.getViewport().setViewPosition (0, 0);
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    // One page is 600 - 60 = 540. With Shift held, the same key is refused, which leaves it free
    // for other handlers.
    EXPECT_EQ (view.getViewport().getViewPositionY(), 540);
    EXPECT_FALSE (
        view.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey, juce::ModifierKeys::shiftModifier, 0)));
    // Space pages down too. A hundred presses ask for far more than the page holds, so the final
    // position is the limit: page height less viewport height.
    for (int i = 0; i < 100; ++i)
        view.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    const int end = view.getPage().getHeight() - view.getViewport().getViewHeight();
    EXPECT_EQ (view.getViewport().getViewPositionY(), end);
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // no onClose: still consumed
}

// A wheel the viewport has no use for (sideways, or with Ctrl held) ends with the view, wherever it
// turns: over the sidebar or over the page.
TEST (ManualView, WheelTheViewportCannotUseLeavesThePageWhereItIs)
{
    Locale locale ("C", nullptr, nullptr);
    ManualView view (fixtureTexts(), noPictures(), manualTestTheme());
    view.setSize (900, 600);
    // Starts away from the top, so that a movement in either direction would show.
    view.getViewport().setViewPosition (0, 300);

    juce::MouseWheelDetails sideways{};
    sideways.deltaX = 0.5f;
    juce::MouseWheelDetails down{};
    down.deltaY = -0.5f;
    const struct
    {
        juce::MouseWheelDetails wheel;
        juce::ModifierKeys mods;
    } wheels[] = { { sideways, {} }, { down, juce::ModifierKeys::ctrlModifier } };

    // The casts give both pointers one type, which the braced list needs. Each of the two
    // components gets both wheels, four cases in all.
    for (auto* over :
         { static_cast<juce::Component*> (&view), static_cast<juce::Component*> (&view.getPage()) })
        for (const auto& w : wheels)
        {
            const juce::Point<float> at (over == &view ? 100.0f : 200.0f, 200.0f);
            // JUCE's default handler passes an unused wheel on to the parent, so an event can
            // travel from the page or viewport back up to the view. The call must therefore also
            // come to an end, not bounce between them.
            over->mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                                    w.mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, over, over,
                                                    juce::Time::getCurrentTime(), at,
                                                    juce::Time::getCurrentTime(), 0, false),
                                  w.wheel);
            EXPECT_EQ (view.getViewport().getViewPositionY(), 300);
        }
}

TEST (ScreenManual, HostOpensOverTheParentAndClosesFromItsOwnButton)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "GUI tests run under Xvfb";
    Locale locale ("C", nullptr, nullptr);
    DesktopWindow window ({ 0, 0, 900, 640 });
    ManualHost host;
    // Keeps the reports in order, so the test can tell a missing report from a repeated one.
    std::vector<bool> changes;
    host.onChanged = [&] (bool open) { changes.push_back (open); };

    host.open (window, manualTestTheme());
    ASSERT_NE (host.view, nullptr);
    EXPECT_EQ (host.view->getParentComponent(), &window);
    EXPECT_EQ (host.view->getBounds(), window.getLocalBounds());
    EXPECT_EQ (changes, std::vector<bool>{ true });
    // Same address afterwards means the second open neither replaced nor rebuilt the view.
    auto* first = host.view.get();
    host.open (window, manualTestTheme()); // already open: nothing at all
    EXPECT_EQ (host.view.get(), first);
    EXPECT_EQ (changes.size(), 1u);
    paintedOnScreen (window);

    auto* close = buttonWithText (*host.view, juce::String::charToString (0xd7));
    ASSERT_NE (close, nullptr);
    // The button's bounds are relative to the view, so the view is the component whose coordinates
    // are converted.
    clickAt (*host.view, close->getBounds().getCentre());
    // The view is destroyed from the message loop some time after the click, hence the wait. Its
    // destruction also takes it out of the window, which the child count confirms.
    ASSERT_TRUE (pumpUntil ([&] { return host.view == nullptr; }));
    EXPECT_EQ (window.getNumChildComponents(), 0);
    EXPECT_EQ (changes, (std::vector<bool>{ true, false }));
}

// onClose posts the close instead of deleting the view inside its own callback, so between request
// and run the host or view may change. The three blocks cover a double request, a vanished host
// and a replaced view.
TEST (ManualHost, PostedClosesAreSafe)
{
    Locale locale ("C", nullptr, nullptr);
    juce::Component parent;
    parent.setSize (800, 600);

    // Two presses before the loop runs: the first closes, the second finds nothing and says so.
    {
        ManualHost host;
        std::vector<bool> changes;
        host.onChanged = [&] (bool open) { changes.push_back (open); };
        host.open (parent, manualTestTheme());
        host.view->onClose();
        host.view->onClose();
        EXPECT_NE (host.view, nullptr); // nothing happens before the loop runs
        ASSERT_TRUE (runPostedCalls());
        EXPECT_EQ (host.view, nullptr);
        // One true from the opening, then a false for each posted close, including the one that
        // found no view.
        EXPECT_EQ (changes, (std::vector<bool>{ true, false, false }));
    }

    // The host goes away with a close pending: the posted call does nothing.
    {
        auto host = std::make_unique<ManualHost>();
        int calls = 0;
        host->onChanged = [&] (bool) { ++calls; };
        host->open (parent, manualTestTheme());
        host->view->onClose();
        host.reset();
        EXPECT_EQ (parent.getNumChildComponents(), 0);
        ASSERT_TRUE (runPostedCalls()) << "the posted close has run";
        // The single call is the report of the opening; neither destroying the host nor the late
        // close adds another.
        EXPECT_EQ (calls, 1);
    }

    // A close asked for by a view the owner already replaced leaves the new view open.
    {
        ManualHost host;
        host.open (parent, manualTestTheme());
        auto askToClose = host.view->onClose;
        askToClose();
        // The owner drops the view directly while the close is still waiting, and the host can
        // then open a new one.
        host.view.reset();
        host.open (parent, manualTestTheme());
        auto* fresh = host.view.get();
        ASSERT_TRUE (runPostedCalls()) << "the posted close has run";
        // The new view may be given the old one's address by the allocator, so a pending close
        // cannot tell the two apart by comparing raw addresses.
        EXPECT_EQ (host.view.get(), fresh);
        EXPECT_EQ (parent.getNumChildComponents(), 1);
    }
}

/*
 * Shows a text as a scrolling page beside a sidebar of its headings and keeps the two in step.
 * setLanguage is the centre: it parses the chosen text, has the page lay it out, then rebuilds the
 * sidebar entries and their rectangles, two lists that painting and clicking read by the same
 * index. An entry stores the index of its block rather than a position, so resized can lay the
 * page out again without rebuilding the sidebar. Scrolling by click, wheel or key moves only the
 * viewport, and its scroll bar reports back so that the highlighted entry is redrawn.
 */
#include "ManualView.h"

#include "Platform.h"

namespace qd::manual
{
juce::String userLanguageCode()
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE reports a language name here (or nothing), so read the locale the way the C library
    // does for messages: the first of these that is set and not empty decides.
    for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        // The empty fallback makes an unset variable and an empty one look alike, so both pass on
        // to the next name.
        const auto value = vantor::platform::environmentVariable (name, {});
        // Cuts at each separator in turn: "es_MX.UTF-8" becomes "es", and "pt-BR" becomes "pt".
        if (value.isNotEmpty())
            return value.upToFirstOccurrenceOf ("_", false, false)
                .upToFirstOccurrenceOf (".", false, false)
                .upToFirstOccurrenceOf ("@", false, false)
                .upToFirstOccurrenceOf ("-", false, false)
                .toLowerCase();
    }
    return {};
#else
    return juce::SystemStats::getUserLanguage().toLowerCase();
#endif
}

// The page is built from the member theme, which is declared before it and so already holds th.
ManualView::ManualView (std::map<juce::String, juce::String> t, Page::Loader loader, Theme th)
    : theme (th)
    , texts (std::move (t))
    , page (theme, std::move (loader))
{
    closeButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00d7));

    // False keeps ownership here: the page is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&page, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().addListener (this);

    addAndMakeVisible (viewport);
    for (auto* b : { &enButton, &esButton, &closeButton })
    {
        addAndMakeVisible (b);
        b->setColour (juce::TextButton::buttonColourId, theme.surface);
        b->setColour (juce::TextButton::buttonOnColourId, theme.accent);
        b->setColour (juce::TextButton::textColourOffId, theme.text);
        b->setColour (juce::TextButton::textColourOnId, theme.background);
        b->setWantsKeyboardFocus (false); // keys stay with the view
    }

    enButton.onClick = [this] { setLanguage ("en"); };
    esButton.onClick = [this] { setLanguage ("es"); };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    setWantsKeyboardFocus (true);

    // Spanish needs both the locale and a Spanish text; every other case starts in English.
    const bool spanish = userLanguageCode() == "es" && texts.count ("es") > 0;
    setLanguage (spanish ? "es" : "en");
}

// The page is declared after the viewport and so destroyed before it; both links are undone first,
// while the two still exist.
ManualView::~ManualView()
{
    viewport.getVerticalScrollBar().removeListener (this);
    viewport.setViewedComponent (nullptr, false);
}

void ManualView::setLanguage (const juce::String& code)
{
    // With no English text either, the lookup below finds nothing and an empty string is parsed.
    language = texts.count (code) > 0 ? code : juce::String ("en");
    // Without notification, since a button's click handler would call setLanguage again.
    enButton.setToggleState (language == "en", juce::dontSendNotification);
    esButton.setToggleState (language == "es", juce::dontSendNotification);

    const auto text = texts.find (language);
    page.setBlocks (parseMarkdown (text != texts.end() ? text->second : juce::String()));
    // resized() judges by width and block count alone, which a new text with as many blocks could
    // match, so the new blocks are laid out here without relying on that test.
    page.layout (page.getWidth());

    contents.clear();
    contentsBounds.clear();
    const auto& blocks = page.getBlocks();
    int y = firstEntryY;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // Level 0 marks a block that the sidebar does not list.
        const int level = blockStyle (blocks[i].kind).contentsLevel;
        if (level == 0)
            continue;
        juce::String joined;
        for (const auto& run : blocks[i].runs)
            joined << run.text;
        contents.push_back ({ joined, i, level == 1 });
        // Rectangles start 2 px above the text and are 28 high. A level-1 entry at 64 covers 62 to
        // 90 and puts the next text at 100, leaving an 8 px gap; level-2 entries touch, as their
        // step is also 28.
        contentsBounds.push_back ({ 0, y - 2, sidebarWidth, 28 });
        y += contents.back().topLevel ? 36 : 28;
    }

    // Called directly because the view's own size has not changed; the scroll position is reset
    // only after this final layout.
    resized();
    viewport.setViewPosition (0, 0);
    repaint();
}

void ManualView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int sw = sidebarWidthNow();

    closeButton.setBounds (w - 46, 12, 34, 30);
    esButton.setBounds (closeButton.getX() - 52, 12, 46, 30);
    enButton.setBounds (esButton.getX() - 50, 12, 46, 30);
    viewport.setBounds (sw, 0, w - sw, std::max (h, 0));

    // Laying the page out can show or hide the scroll bar, which changes the width there is.
    for (int pass = 0; pass < 2; ++pass)
    {
        const int visible = viewport.getMaximumVisibleWidth();
        // Equal widths are not enough, as blocks may still lack positions. If a first layout at
        // 570 px brings up a scroll bar, the second pass lays out again at the narrower width;
        // stopping at two keeps the bar from toggling endlessly.
        if (visible == page.getWidth() && page.getBlockY().size() == page.getBlocks().size())
            break;
        page.layout (visible);
    }
}

// Gives 0 for a block the page has not positioned yet.
int ManualView::headingTop (const ContentsEntry& entry) const
{
    const auto& ys = page.getBlockY();
    return entry.block < ys.size() ? (int) ys[entry.block] : 0;
}

size_t ManualView::currentEntry() const
{
    const int t = viewport.getViewPositionY() + 40;
    size_t current = 0;
    for (size_t i = 0; i < contents.size(); ++i)
        if (headingTop (contents[i]) <= t)
            current = i;
    return current;
}

void ManualView::paint (juce::Graphics& g)
{
    const int sw = sidebarWidthNow();
    g.fillAll (theme.background.withAlpha ((juce::uint8) 251));
    g.setColour (theme.surface);
    g.fillRect (0, 0, sw, getHeight());
    if (contents.empty())
        return;

    const size_t current = currentEntry();
    for (size_t i = 0; i < contents.size(); ++i)
    {
        const auto& entry = contents[i];
        const bool isCurrent = i == current;
        const int y = contentsBounds[i].getY() + 2;
        g.setColour (isCurrent ? theme.accent : entry.topLevel ? theme.text : theme.dimText);
        g.setFont (juce::Font (entry.topLevel ? 16.0f : 14.0f,
                               entry.topLevel || isCurrent ? juce::Font::bold : juce::Font::plain));
        if (y < getHeight())
            g.drawFittedText (entry.text, { 18, y, 200, 26 }, juce::Justification::centredLeft, 1);
    }
}

void ManualView::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    for (size_t i = 0; i < contentsBounds.size() && i < contents.size(); ++i)
    {
        if (contentsBounds[i].contains (pos))
        {
            // Leaves the heading 24 px below the top, inside the 40 px that currentEntry allows: a
            // heading at 500 scrolls to 476, and the line at 516 makes it current. Near the end of
            // the page the viewport may stop short of that.
            viewport.setViewPosition (0, std::max (0, headingTop (contents[i]) - 24));
            repaint();
            return;
        }
    }
}

void ManualView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Not through the viewport's mouseWheelMove: a wheel it cannot use would come back up here.
    viewport.useMouseWheelMoveIfNeeded (e.getEventRelativeTo (&viewport), wheel);
}

bool ManualView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const int code = key.getKeyCode();
    // Keeps 60 px of the old view in sight: a 700 px viewport moves by 640. The viewport limits
    // the position at both ends.
    const int pageStep = viewport.getHeight() - 60;
    if (code == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    if (code == juce::KeyPress::pageDownKey || code == juce::KeyPress::spaceKey)
    {
        viewport.setViewPosition (0, viewport.getViewPositionY() + pageStep);
        return true;
    }
    if (code == juce::KeyPress::pageUpKey)
    {
        viewport.setViewPosition (0, viewport.getViewPositionY() - pageStep);
        return true;
    }
    return false;
}

void ManualView::scrollBarMoved (juce::ScrollBar*, double)
{
    // The current contents entry follows the page however it scrolls.
    repaint (0, 0, sidebarWidthNow(), getHeight());
}
} // namespace qd::manual

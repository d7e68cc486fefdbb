#pragma once

#include "ManualPage.h"

#include <map>

namespace qd::manual
{
// One line of the contents sidebar: a level-1 or level-2 heading.
struct ContentsEntry
{
    juce::String text;
    size_t block = 0;
    bool topLevel = false;
};

// The language code of the user's locale ("es", "en", ...), lower case; empty when the system
// names none. On Linux this is the locale the C library would use for messages.
juce::String userLanguageCode();

// The manual overlay: a contents sidebar, the scrolling page, the language buttons and a close
// button. It covers whatever parent it is put in and knows nothing of that parent.
class ManualView
    : public juce::Component
    , private juce::ScrollBar::Listener
{
public:
    ManualView (std::map<juce::String, juce::String> texts, Page::Loader loader, Theme theme);
    ~ManualView() override;

    // Shows the text of that language, or the English one when there is none; parses it afresh and
    // scrolls to the top.
    void setLanguage (const juce::String& code);
    const juce::String& getLanguage() const noexcept { return language; }

    // Asked for by the close button and Escape; the owner decides what closing means.
    std::function<void()> onClose;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    const std::vector<ContentsEntry>& getContents() const noexcept { return contents; }
    const std::vector<juce::Rectangle<int>>& getContentsBounds() const noexcept { return contentsBounds; }
    size_t currentEntry() const;
    Page& getPage() noexcept { return page; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    static constexpr int sidebarWidth = 230;

private:
    // Where the first contents entry's text starts; each entry's bounds begin 2 px above its text.
    static constexpr int firstEntryY = 64;

    void scrollBarMoved (juce::ScrollBar*, double) override;
    int headingTop (const ContentsEntry& entry) const;
    int sidebarWidthNow() const { return std::min (getWidth(), sidebarWidth); }

    Theme theme;
    std::map<juce::String, juce::String> texts;
    juce::String language{ "en" };
    juce::Viewport viewport;
    Page page;
    juce::TextButton enButton{ "EN" }, esButton{ "ES" }, closeButton;
    std::vector<ContentsEntry> contents;
    std::vector<juce::Rectangle<int>> contentsBounds; // one per entry, set with the contents

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualView)
};
} // namespace qd::manual

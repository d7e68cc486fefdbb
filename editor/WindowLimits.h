#pragma once

#include "NativeSizeHints.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace qd
{
// A window's or editor's size in pixels.
struct PixelSize
{
    int width = 0, height = 0;

    bool operator== (const PixelSize& o) const noexcept { return width == o.width && height == o.height; }
    bool operator!= (const PixelSize& o) const noexcept { return !(*this == o); }
};

// Whole-pixel sizes on an aspect ratio. A size is on the ratio when its height is its width over the
// ratio rounded down, with less than half a pixel to spare either way: a window manager that derives
// one side from the other (rounding down) and JUCE's constrainer (rounding to the nearest) both come
// back to the same size.
bool isOnRatio (PixelSize size, PixelSize ratio);
// The smallest size on the ratio whose sides are each at least the given ones.
PixelSize smallestOnRatio (PixelSize atLeast, PixelSize ratio);
// The largest size on the ratio whose sides are each at most the given ones (zero when none is).
PixelSize largestOnRatio (PixelSize atMost, PixelSize ratio);

// The editor's size and limits for the room a screen leaves it (its work area less the window's frame).
struct EditorSizes
{
    PixelSize ratio;   // the content's natural size
    PixelSize minimum; // the editor's own limits
    PixelSize maximum;
    PixelSize opening; // the size a new window opens at where it fits

    // The opening size where it fits the room; else the largest size on the ratio that does, never
    // below the minimum.
    PixelSize openingIn (std::optional<PixelSize> room) const;
    // The largest size the editor may take: its own maximum, as far as the room allows, never below the
    // minimum.
    PixelSize maximumIn (std::optional<PixelSize> room) const;
};

// The editor's limits and aspect ratio. A size whose height is its width over the ratio rounded down
// is kept as it is: a window manager applying the ratio rounds that way, and JUCE's rounding to the
// nearest would answer such a size with one a pixel off the window manager's, which it would round
// down again, walking the window smaller with each exchange.
class RatioConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void setRatio (PixelSize ratio);

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    PixelSize ratio;
};

// Keeps an editor within the screen it is shown on, and carries its size limits over to the program's
// own top-level window when that window shows it (the standalone program's), which JUCE leaves without
// limits for the window manager: the window manager is told the editor's limits and aspect ratio with
// the window's frame added. A host's window keeps its own limits; there only the editor's maximum
// follows the screen.
class WindowLimits
    : private juce::ComponentListener
    , private juce::MouseListener
    , private juce::Timer
{
public:
    explicit WindowLimits (juce::AudioProcessorEditor& editor);
    ~WindowLimits() override;

    // Sets the editor's limits and aspect ratio; until then no hints are given.
    void setSizes (const EditorSizes& sizes);

    // Sizes the editor for the screen it opens on. In the program's own window, that window's frame is
    // counted and the window is moved wholly onto its screen's work area; elsewhere the main screen's
    // work area is taken whole.
    void fitOnScreen();

    // To be called from the editor's paint. JUCE places the window again (and writes its own hints over
    // ours) before a paint that follows a few idle seconds, and when a new native window first paints,
    // and tells no listener.
    void editorPainted();

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    void follow();
    void apply();
    juce::BorderSize<int> windowFrame() const;
    // The work area of the screen the window (or, without one, the editor) is on.
    std::optional<juce::Rectangle<int>> workArea() const;
    // Reads again the work area the window manager publishes. Not at each paint: it asks the server.
    void readPublishedWorkArea();

    juce::AudioProcessorEditor& editor;
    juce::Component::SafePointer<juce::ResizableWindow> window;
    std::optional<EditorSizes> sizes;
    RatioConstrainer constrainer;
    std::optional<juce::Rectangle<int>> published;

    JUCE_DECLARE_NON_COPYABLE (WindowLimits)
};
} // namespace qd

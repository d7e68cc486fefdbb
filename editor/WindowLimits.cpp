#include "WindowLimits.h"

#include <algorithm>
#include <cstdint>

namespace qd
{
bool isOnRatio (PixelSize size, PixelSize ratio)
{
    if (size.width <= 0 || size.height <= 0 || ratio.width <= 0 || ratio.height <= 0)
        return false;
    // The width's excess over the ratio line, in units of 1 / (ratio width x ratio height) pixel.
    const auto excess = (std::int64_t) size.width * ratio.height - (std::int64_t) size.height * ratio.width;
    return excess >= 0 && 2 * excess < std::min (ratio.width, ratio.height);
}

namespace
{
    int heightForWidth (int width, PixelSize ratio)
    {
        return (int) ((std::int64_t) width * ratio.height / ratio.width);
    }
} // namespace

PixelSize smallestOnRatio (PixelSize atLeast, PixelSize ratio)
{
    if (ratio.width <= 0 || ratio.height <= 0)
        return {};
    // The width the height asks for, then upwards; a size exactly on the ratio comes within one ratio
    // width, so the search is short.
    const auto byHeight =
        (int) (((std::int64_t) std::max (atLeast.height, 1) * ratio.width + ratio.height - 1) / ratio.height);
    const int first = std::max ({ atLeast.width, byHeight, 1 });
    for (int width = first; width <= first + 2 * ratio.width; ++width)
    {
        const PixelSize size{ width, heightForWidth (width, ratio) };
        if (size.height >= atLeast.height && isOnRatio (size, ratio))
            return size;
    }
    return {};
}

PixelSize largestOnRatio (PixelSize atMost, PixelSize ratio)
{
    if (ratio.width <= 0 || ratio.height <= 0 || atMost.width <= 0 || atMost.height <= 0)
        return {};
    const auto byHeight = (int) std::min<std::int64_t> (
        ((std::int64_t) atMost.height + 1) * ratio.width / ratio.height, atMost.width);
    for (int width = byHeight; width > 0; --width)
    {
        const PixelSize size{ width, heightForWidth (width, ratio) };
        if (size.height <= atMost.height && isOnRatio (size, ratio))
            return size;
    }
    return {};
}

namespace
{
    bool covers (PixelSize outer, PixelSize inner)
    {
        return inner.width <= outer.width && inner.height <= outer.height;
    }

    PixelSize notBelow (PixelSize size, PixelSize minimum)
    {
        return covers (size, minimum) ? size : minimum;
    }
} // namespace

PixelSize EditorSizes::openingIn (std::optional<PixelSize> room) const
{
    if (!room.has_value() || covers (*room, opening))
        return opening;
    return notBelow (largestOnRatio (*room, ratio), minimum);
}

PixelSize EditorSizes::maximumIn (std::optional<PixelSize> room) const
{
    if (!room.has_value() || covers (*room, maximum))
        return maximum;
    const PixelSize within{ std::min (room->width, maximum.width), std::min (room->height, maximum.height) };
    return notBelow (largestOnRatio (within, ratio), minimum);
}

void RatioConstrainer::setRatio (PixelSize r)
{
    ratio = r;
    setFixedAspectRatio (r.width > 0 && r.height > 0 ? (double) r.width / (double) r.height : 0.0);
}

void RatioConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                    const juce::Rectangle<int>& limits, bool isStretchingTop,
                                    bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    const auto asked = bounds;
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                                   isStretchingLeft, isStretchingBottom, isStretchingRight);
    if (ratio.width <= 0 || ratio.height <= 0 || asked.getWidth() <= 0)
        return;
    const bool roundedDown = asked.getHeight() == heightForWidth (asked.getWidth(), ratio);
    const bool withinLimits =
        asked.getWidth() >= getMinimumWidth() && asked.getWidth() <= getMaximumWidth() &&
        asked.getHeight() >= getMinimumHeight() && asked.getHeight() <= getMaximumHeight();
    if (roundedDown && withinLimits && (limits.isEmpty() || limits.contains (asked)))
        bounds = asked;
}

WindowLimits::WindowLimits (juce::AudioProcessorEditor& e)
    : editor (e)
{
    editor.addComponentListener (this);
}

WindowLimits::~WindowLimits()
{
    if (editor.getConstrainer() == &constrainer)
        editor.setConstrainer (nullptr);
    editor.removeComponentListener (this);
    if (window != nullptr)
    {
        window->removeComponentListener (this);
        window->removeMouseListener (this);
    }
}

void WindowLimits::setSizes (const EditorSizes& s)
{
    sizes = s;
    readPublishedWorkArea();
    constrainer.setRatio (s.ratio);
    constrainer.setSizeLimits (s.minimum.width, s.minimum.height, s.maximum.width, s.maximum.height);
    editor.setConstrainer (&constrainer);
    apply();
}

void WindowLimits::editorPainted()
{
    apply();
}

// A paint of a view alone does not reach the editor's paint: the hints are looked at again now and then
// while the program's own window shows the editor. Unchanged hints cost one read of the property.
void WindowLimits::timerCallback()
{
    readPublishedWorkArea();
    apply();
}

void WindowLimits::componentParentHierarchyChanged (juce::Component& c)
{
    // The editor moved into another window, or its window got a new native peer (whose hints are
    // JUCE's alone).
    if (&c == &editor)
        follow();
}

void WindowLimits::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // JUCE writes its own hints over the whole set each time it places the window, and a move can
    // take it to another screen.
    if (&c == window.getComponent())
    {
        readPublishedWorkArea();
        apply();
    }
}

// The pointer coming and going, and a drag on the window's border or the editor's corner, can place the
// window again where it already is, which rewrites JUCE's hints without a move or resize to tell of it.
void WindowLimits::mouseEnter (const juce::MouseEvent&)
{
    apply();
}

void WindowLimits::mouseExit (const juce::MouseEvent&)
{
    apply();
}

void WindowLimits::mouseDrag (const juce::MouseEvent&)
{
    apply();
}

void WindowLimits::mouseUp (const juce::MouseEvent&)
{
    apply();
}

void WindowLimits::follow()
{
    auto* top = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    if (top != window.getComponent())
    {
        if (window != nullptr)
        {
            window->removeComponentListener (this);
            window->removeMouseListener (this);
        }
        window = top;
        if (top != nullptr)
        {
            top->addComponentListener (this);
            top->addMouseListener (this, true);
        }
    }
    if (window != nullptr)
        startTimer (1000);
    else
        stopTimer();
    readPublishedWorkArea();
    apply();
}

void WindowLimits::readPublishedWorkArea()
{
    published = publishedWorkArea();
}

juce::BorderSize<int> WindowLimits::windowFrame() const
{
    if (window == nullptr)
        return {};
    // The window's own border and title bar, and whatever its content puts above or beside the editor.
    // Right and below, the content ends with the editor; measuring there would go wrong whenever the
    // editor sticks out of a window that a window manager holds smaller.
    auto frame = window->getContentComponentBorder();
    if (auto* content = window->getContentComponent(); content != nullptr && content != &editor)
    {
        if (content->isParentOf (&editor))
        {
            const auto area = content->getLocalArea (&editor, editor.getLocalBounds());
            frame.setTop (frame.getTop() + std::max (0, area.getY()));
            frame.setLeft (frame.getLeft() + std::max (0, area.getX()));
        }
    }
    return frame;
}

std::optional<juce::Rectangle<int>> WindowLimits::workArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Component* shown = window != nullptr ? window.getComponent() : editor.getTopLevelComponent();
    const juce::Displays::Display* display = nullptr;
    if (shown != nullptr && shown->isOnDesktop())
        display = displays.getDisplayForRect (shown->getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;

    // The window manager's work area spans all screens; on this one it leaves out the panels and docks.
    auto area = display->userArea;
    if (published.has_value())
        if (const auto within = area.getIntersection (displays.physicalToLogical (*published, display));
            !within.isEmpty())
            area = within;
    return area;
}

void WindowLimits::fitOnScreen()
{
    if (!sizes.has_value())
        return;
    readPublishedWorkArea();
    const auto area = workArea();
    if (window == nullptr)
    {
        // A host's window: its frame is the host's own and unknown here.
        const auto size = sizes->openingIn (
            area.has_value() ? std::optional<PixelSize> (PixelSize{ area->getWidth(), area->getHeight() })
                             : std::nullopt);
        editor.setSize (size.width, size.height);
        return;
    }

    juce::BorderSize<int> nativeFrame;
    if (auto* peer = window->getPeer())
        if (const auto f = peer->getFrameSizeIfPresent())
            nativeFrame = *f;
    const auto frame = windowFrame().addedTo (nativeFrame);
    std::optional<PixelSize> room;
    if (area.has_value())
        room = PixelSize{ area->getWidth() - frame.getLeftAndRight(),
                          area->getHeight() - frame.getTopAndBottom() };
    const auto size = sizes->openingIn (room);
    editor.setSize (size.width, size.height); // the window follows its content
    apply();

    if (!area.has_value())
        return;
    // Where JUCE put it (centred, or back where it was last) if it lies wholly on the screen there;
    // else centred on the screen.
    const auto outer = nativeFrame.addedTo (window->getBounds());
    if (!area->contains (outer))
        window->setBounds (
            nativeFrame.subtractedFrom (outer.withCentre (area->getCentre()).constrainedWithin (*area)));
}

void WindowLimits::apply()
{
    if (!sizes.has_value())
        return;

    // The largest size keeps the whole window on the screen it is on.
    juce::BorderSize<int> nativeFrame;
    juce::ComponentPeer* peer = nullptr;
    if (window != nullptr && window->isOnDesktop())
        peer = window->getPeer();
    if (peer != nullptr)
        if (const auto f = peer->getFrameSizeIfPresent())
            nativeFrame = *f;
    const auto frame = windowFrame();
    const auto outer = frame.addedTo (nativeFrame);
    std::optional<PixelSize> room;
    const juce::Component* shown = window != nullptr ? window.getComponent() : editor.getTopLevelComponent();
    if (shown != nullptr && shown->isOnDesktop())
        if (const auto area = workArea())
            room = PixelSize{ area->getWidth() - outer.getLeftAndRight(),
                              area->getHeight() - outer.getTopAndBottom() };
    const auto maximum = sizes->maximumIn (room);
    constrainer.setSizeLimits (sizes->minimum.width, sizes->minimum.height, maximum.width, maximum.height);

    if (peer == nullptr)
        return;
    const double scale = peer->getPlatformScaleFactor() * window->getDesktopScaleFactor();
    const auto physical = [scale] (int size) { return juce::roundToInt (size * scale); };
    const int frameWidth = frame.getLeftAndRight(), frameHeight = frame.getTopAndBottom();
    NativeSizeHints hints;
    hints.minWidth = physical (sizes->minimum.width + frameWidth);
    hints.minHeight = physical (sizes->minimum.height + frameHeight);
    hints.maxWidth = physical (maximum.width + frameWidth);
    hints.maxHeight = physical (maximum.height + frameHeight);
    hints.baseWidth = physical (frameWidth);
    hints.baseHeight = physical (frameHeight);
    hints.aspectWidth = sizes->ratio.width;
    hints.aspectHeight = sizes->ratio.height;
    applyNativeSizeHints (*peer, hints);
}
} // namespace qd

#include "WindowLimits.h"

namespace qd
{
WindowLimits::WindowLimits (juce::AudioProcessorEditor& e)
    : editor (e)
{
    editor.addComponentListener (this);
}

WindowLimits::~WindowLimits()
{
    editor.removeComponentListener (this);
    if (window != nullptr)
        window->removeComponentListener (this);
}

void WindowLimits::setAspectRatio (int width, int height)
{
    aspectWidth = width;
    aspectHeight = height;
    apply();
}

void WindowLimits::editorPainted()
{
    if (checkOnPaint)
    {
        checkOnPaint = false;
        apply();
    }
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
    // JUCE writes its own hints over the whole set each time it places the window.
    if (&c == window.getComponent())
        apply();
}

void WindowLimits::follow()
{
    auto* top = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    if (top != window.getComponent())
    {
        if (window != nullptr)
            window->removeComponentListener (this);
        window = top;
        if (top != nullptr)
            top->addComponentListener (this);
    }
    checkOnPaint = true;
    apply();
}

void WindowLimits::apply()
{
    auto* constrainer = editor.getConstrainer();
    if (window == nullptr || constrainer == nullptr || aspectWidth <= 0 || aspectHeight <= 0)
        return;
    auto* peer = window->getPeer();
    if (peer == nullptr || !window->isOnDesktop())
        return;

    // Mid-resize, or while a window manager holds the window below the editor's size, the editor can
    // stick out of it; the frame measured then would be wrong.
    const auto area = window->getLocalArea (&editor, editor.getLocalBounds());
    const juce::BorderSize<int> measured (area.getY(), area.getX(), window->getHeight() - area.getBottom(),
                                          window->getWidth() - area.getRight());
    if (juce::jmin (measured.getTop(), measured.getLeft(), measured.getBottom(), measured.getRight()) >= 0)
        frame = measured;

    const double scale = peer->getPlatformScaleFactor() * window->getDesktopScaleFactor();
    const auto physical = [scale] (int size) { return juce::roundToInt (size * scale); };
    const int frameWidth = frame.getLeftAndRight(), frameHeight = frame.getTopAndBottom();
    NativeSizeHints hints;
    hints.minWidth = physical (constrainer->getMinimumWidth() + frameWidth);
    hints.minHeight = physical (constrainer->getMinimumHeight() + frameHeight);
    hints.maxWidth = physical (constrainer->getMaximumWidth() + frameWidth);
    hints.maxHeight = physical (constrainer->getMaximumHeight() + frameHeight);
    hints.baseWidth = physical (frameWidth);
    hints.baseHeight = physical (frameHeight);
    hints.aspectWidth = aspectWidth;
    hints.aspectHeight = aspectHeight;
    applyNativeSizeHints (*peer, hints);
}
} // namespace qd

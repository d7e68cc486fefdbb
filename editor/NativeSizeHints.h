#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace juce
{
class ComponentPeer;
}

namespace qd
{
// The size limits a window manager is told for a top-level window, in the window's physical pixels.
// The aspect ratio applies to the size less the base size (the frame around the content).
struct NativeSizeHints
{
    int minWidth = 0, minHeight = 0;
    int maxWidth = 0, maxHeight = 0;
    int baseWidth = 0, baseHeight = 0;
    int aspectWidth = 0, aspectHeight = 0;

    bool operator== (const NativeSizeHints& other) const noexcept;
    bool operator!= (const NativeSizeHints& other) const noexcept { return !(*this == other); }
};

// Puts the limits into the peer's native window, keeping the position and size hints already there.
// Writes only when the window does not carry them yet: JUCE replaces the whole set whenever it moves or
// sizes the window itself. False where the window system takes no such hints.
bool applyNativeSizeHints (juce::ComponentPeer& peer, const NativeSizeHints& hints);

// The work area the window manager publishes for the current desktop (the screen less its panels and
// docks), in physical pixels; nothing where it publishes none or the window system has no such thing.
// JUCE takes each screen's whole area as its user area on Linux.
std::optional<juce::Rectangle<int>> publishedWorkArea();

// Whether the peer's native window can be seen: it and every window around it mapped. A host that hides
// its own window leaves the plug-in's mapped inside it, and JUCE still takes it for showing. True where
// the window system cannot tell.
bool isNativeWindowViewable (juce::ComponentPeer& peer);

// After a reply read on JUCE's connection outside its own event callback: events that came in with
// the reply wait in Xlib's queue, where JUCE's loop, which wakes only when more arrives on the
// connection, would not look until the next pointer move. This hands them to JUCE's callback for the
// connection from the message loop. Call with the display locked.
void handOnQueuedXEvents (void* display);
} // namespace qd

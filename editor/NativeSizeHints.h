#pragma once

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
} // namespace qd

// JUCE declares its X11 window system and the X entry points it has loaded only when asked to. The
// hints go through JUCE's own connection, so they reach the server after what JUCE sent before them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "NativeSizeHints.h"

#include <algorithm>
#include <cstring>

namespace qd
{
bool NativeSizeHints::operator== (const NativeSizeHints& o) const noexcept
{
    return minWidth == o.minWidth && minHeight == o.minHeight && maxWidth == o.maxWidth &&
           maxHeight == o.maxHeight && baseWidth == o.baseWidth && baseHeight == o.baseHeight &&
           aspectWidth == o.aspectWidth && aspectHeight == o.aspectHeight;
}

#if JUCE_LINUX || JUCE_BSD
bool applyNativeSizeHints (juce::ComponentPeer& peer, const NativeSizeHints& wanted)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* x = juce::X11Symbols::getInstance();
    if (system == nullptr || x == nullptr || system->getDisplay() == nullptr)
        return false;
    auto* display = system->getDisplay();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    if (window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // WM_NORMAL_HINTS as the window holds it: eighteen 32-bit fields in XSizeHints' order.
    XSizeHints hints{};
    {
        juce::XWindowSystemUtilities::GetXProperty property (display, window, XA_WM_NORMAL_HINTS, 0, 18,
                                                             false, XA_WM_SIZE_HINTS);
        if (property.success && property.actualFormat == 32 && property.data != nullptr)
        {
            long fields[18] = {};
            const auto count = std::min<unsigned long> (property.numItems, 18);
            std::memcpy (fields, property.data, count * sizeof (long));
            hints.flags = fields[0];
            hints.x = (int) fields[1];
            hints.y = (int) fields[2];
            hints.width = (int) fields[3];
            hints.height = (int) fields[4];
            hints.width_inc = (int) fields[9];
            hints.height_inc = (int) fields[10];
            hints.win_gravity = (int) fields[17];
            const NativeSizeHints held{
                (int) fields[5],  (int) fields[6],  (int) fields[7],  (int) fields[8],
                (int) fields[15], (int) fields[16], (int) fields[11], (int) fields[12]
            };
            const long ours = PMinSize | PMaxSize | PAspect | PBaseSize;
            if ((hints.flags & ours) == ours && held == wanted && fields[13] == fields[11] &&
                fields[14] == fields[12])
                return true;
        }
    }

    hints.flags |= PMinSize | PMaxSize | PAspect | PBaseSize;
    hints.min_width = wanted.minWidth;
    hints.min_height = wanted.minHeight;
    hints.max_width = wanted.maxWidth;
    hints.max_height = wanted.maxHeight;
    hints.base_width = wanted.baseWidth;
    hints.base_height = wanted.baseHeight;
    hints.min_aspect.x = hints.max_aspect.x = wanted.aspectWidth;
    hints.min_aspect.y = hints.max_aspect.y = wanted.aspectHeight;
    x->xSetWMNormalHints (display, window, &hints);
    x->xFlush (display);
    return true;
}
#else
bool applyNativeSizeHints (juce::ComponentPeer&, const NativeSizeHints&)
{
    return false;
}
#endif
} // namespace qd

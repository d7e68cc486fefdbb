// JUCE declares its X11 window system and the X entry points it has loaded only when asked to. The
// hints go through JUCE's own connection, so they reach the server after what JUCE sent before them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "NativeSizeHints.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace qd
{
// applyNativeSizeHints skips its write when this holds, so a field left out here would let a
// change of that field go unsent.
bool NativeSizeHints::operator== (const NativeSizeHints& o) const noexcept
{
    return minWidth == o.minWidth && minHeight == o.minHeight && maxWidth == o.maxWidth &&
           maxHeight == o.maxHeight && baseWidth == o.baseWidth && baseHeight == o.baseHeight &&
           aspectWidth == o.aspectWidth && aspectHeight == o.aspectHeight;
}

#if JUCE_LINUX || JUCE_BSD
bool applyNativeSizeHints (juce::ComponentPeer& peer, const NativeSizeHints& wanted)
{
    // Asks for JUCE's X11 system without creating it: with no connection open there is no window
    // to give hints to.
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* x = juce::X11Symbols::getInstance();
    if (system == nullptr || x == nullptr || system->getDisplay() == nullptr)
        return false;
    auto* display = system->getDisplay();
    // The peer hands its X window id over as a pointer, so it is turned back into an integer; 0
    // means no window.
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
            // Xlib returns 32-bit properties as an array of long, even where long has 64 bits,
            // hence the copy by sizeof (long). A property shorter than 18 fields leaves the rest
            // at zero.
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
            // Fields 5 to 8 are the minimum and maximum size, 15 and 16 the base size, 11 and 12
            // the lower aspect limit; the order follows NativeSizeHints' members.
            const NativeSizeHints held{
                (int) fields[5],  (int) fields[6],  (int) fields[7],  (int) fields[8],
                (int) fields[15], (int) fields[16], (int) fields[11], (int) fields[12]
            };
            // The window counts as up to date only when all four flags are set, the values match
            // and the upper aspect limit (13, 14) equals the lower one. Matching numbers without
            // their flags would be ignored by a window manager.
            const long ours = PMinSize | PMaxSize | PAspect | PBaseSize;
            if ((hints.flags & ours) == ours && held == wanted && fields[13] == fields[11] &&
                fields[14] == fields[12])
            {
                handOnQueuedXEvents (display);
                return true;
            }
        }
    }
    handOnQueuedXEvents (display);

    // Adding to the flags keeps those read above, such as position, resize steps and gravity,
    // whose values were copied with them. Without a readable property only these four are set.
    hints.flags |= PMinSize | PMaxSize | PAspect | PBaseSize;
    hints.min_width = wanted.minWidth;
    hints.min_height = wanted.minHeight;
    hints.max_width = wanted.maxWidth;
    hints.max_height = wanted.maxHeight;
    hints.base_width = wanted.baseWidth;
    hints.base_height = wanted.baseHeight;
    // Equal lower and upper limits pin the ratio. With an aspect of 3 by 2 and a base of 10 by 30,
    // a window of 310 by 230 fits, as 300 by 200 remains.
    hints.min_aspect.x = hints.max_aspect.x = wanted.aspectWidth;
    hints.min_aspect.y = hints.max_aspect.y = wanted.aspectHeight;
    x->xSetWMNormalHints (display, window, &hints);
    // Xlib buffers requests, so without the flush the hints could wait until something else is
    // sent.
    x->xFlush (display);
    return true;
}

namespace
{
    // A CARDINAL property of the root window, up to that many values.
    std::vector<long> rootCardinals (::Display* display, const char* name, long count)
    {
        // Looks the name up without creating it: if no client has ever used the atom, the root
        // window cannot hold such a property. This and each failed read give an empty list.
        const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, name);
        if (atom == None)
            return {};
        auto* x = juce::X11Symbols::getInstance();
        const auto root = x->xDefaultRootWindow (display);
        juce::XWindowSystemUtilities::GetXProperty property (display, root, atom, 0, count, false,
                                                             XA_CARDINAL);
        if (!property.success || property.actualFormat != 32 || property.data == nullptr)
            return {};
        std::vector<long> values (property.numItems);
        std::memcpy (values.data(), property.data, values.size() * sizeof (long));
        return values;
    }
} // namespace

std::optional<juce::Rectangle<int>> publishedWorkArea()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || juce::X11Symbols::getInstance() == nullptr || system->getDisplay() == nullptr)
        return std::nullopt;
    auto* display = system->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // Four values (x, y, width, height) for each desktop.
    constexpr long kMostDesktops = 64;
    const auto desktop = rootCardinals (display, "_NET_CURRENT_DESKTOP", 1);
    const auto areas = rootCardinals (display, "_NET_WORKAREA", 4 * kMostDesktops);
    handOnQueuedXEvents (display);
    // Without a published desktop number the first area is used. Desktop 2 reads values 8 to 11,
    // so the list must hold at least 12; a shorter one gives no result rather than another
    // desktop's area.
    const auto index = desktop.empty() ? 0 : (size_t) std::clamp<long> (desktop[0], 0, kMostDesktops - 1);
    if (areas.size() < 4 * (index + 1))
        return std::nullopt;
    const juce::Rectangle<int> area ((int) areas[4 * index], (int) areas[4 * index + 1],
                                     (int) areas[4 * index + 2], (int) areas[4 * index + 3]);
    if (area.isEmpty())
        return std::nullopt;
    return area;
}

bool isNativeWindowViewable (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* x = juce::X11Symbols::getInstance();
    if (system == nullptr || x == nullptr || system->getDisplay() == nullptr)
        return true;
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    if (window == 0)
        return true;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes{};
    const auto status = x->xGetWindowAttributes (system->getDisplay(), window, &attributes);
    handOnQueuedXEvents (system->getDisplay());
    // X reports IsViewable only when the window and all its ancestors are mapped; a mapped window
    // inside an unmapped one is IsUnviewable. A status of 0 means the query failed, which counts
    // as visible.
    return status == 0 || attributes.map_state == IsViewable;
}

// The display is passed as void* so that the header needs no X11 types.
void handOnQueuedXEvents (void* display)
{
    auto* x = juce::X11Symbols::getInstance();
    auto* connection = static_cast<::Display*> (display);
    // QueuedAfterReading also takes in what has already arrived on the connection, without
    // flushing output or blocking. An empty queue posts nothing.
    if (connection == nullptr || x->xEventsQueued (connection, QueuedAfterReading) == 0)
        return;
    // The call is posted, not made here, so events are dispatched after the caller has finished
    // its work and released its lock. Only the descriptor is captured, not the display pointer.
    juce::MessageManager::callAsync ([fd = x->xConnectionNumber (connection)]
                                     { juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd); });
}
#else
bool applyNativeSizeHints (juce::ComponentPeer&, const NativeSizeHints&)
{
    return false;
}

void handOnQueuedXEvents (void*) {}

bool isNativeWindowViewable (juce::ComponentPeer&)
{
    // Visible is the answer when there is no X server to ask, as in the X11 version's early
    // returns.
    return true;
}

std::optional<juce::Rectangle<int>> publishedWorkArea()
{
    return std::nullopt;
}
#endif
} // namespace qd

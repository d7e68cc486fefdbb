/*
 * Opens its own X connection, creates a strip window along the bottom of the default root, marks
 * it as a dock with reserved space and maps it. If the display cannot be opened, the constructor
 * returns early and the window id stays zero, which is what shown() reports.
 */
#include "DesktopPanel.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantor::test
{
DesktopPanel::DesktopPanel (const std::string& displayName, int screenWidth, int screenHeight, int height)
{
    auto* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return;
    connection = display;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x303034;
    const auto made =
        XCreateWindow (display, DefaultRootWindow (display), 0, screenHeight - height, (unsigned) screenWidth,
                       (unsigned) height, 0, CopyFromParent, InputOutput, nullptr, CWBackPixel, &attributes);
    const auto atom = [display] (const char* name) { return XInternAtom (display, name, False); };
    const Atom dock = atom ("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty (display, made, atom ("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&dock), 1);
    // Left, right, top, bottom, then the start and end of each along its edge.
    const long strut[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screenWidth - 1 };
    // Format 32 data is passed to Xlib as an array of long, even where long is 64 bits wide. For a
    // screen 1920 wide the last entry is 1919, an inclusive end.
    XChangeProperty (display, made, atom ("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (strut), 12);
    XChangeProperty (display, made, atom ("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (strut), 4);
    // Mapped only after the properties are set, so they are already there when the window manager
    // first sees the window.
    XMapWindow (display, made);
    XSync (display, False);
    window = made;
}

DesktopPanel::~DesktopPanel()
{
    // Closing the connection also makes the server destroy the window.
    if (connection != nullptr)
        XCloseDisplay (static_cast<Display*> (connection));
}
} // namespace vantor::test

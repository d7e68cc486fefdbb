#pragma once

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace vantor::test
{
// JUCE reads a few window-manager atoms once, when it opens the X display, and hands them to the
// server unchecked; on a bare server without a window manager (Xvfb) they do not exist yet and the
// first window shown fails with BadAtom. Creating them before JUCE starts, on a connection that stays
// open (a server left without clients would forget them), lets test and benchmark programs show
// windows there. Call it from a static initialiser; false when there is no display.
inline bool createWindowManagerAtoms()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using Flush = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    auto flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
    if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
        return false;
    void* connection = openDisplay (display);
    if (connection == nullptr)
        return false;
    for (auto* name :
         { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
           "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (connection, name, 0);
    flush (connection);
    return true;
}
} // namespace vantor::test

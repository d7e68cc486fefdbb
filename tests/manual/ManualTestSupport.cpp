#include <juce_core/juce_core.h>

#include <cstdlib>
#include <dlfcn.h>

namespace
{
// JUCE looks the window manager's atoms up without creating them. A bare X server with no window
// manager has none of them, and JUCE would then set properties with atom 0, which X refuses. This
// connection creates them before JUCE connects and stays open, so the server keeps them.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return;
        display = openDisplay (nullptr);
        if (display == nullptr)
            return;
        for (auto* name :
             { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
               "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
               "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR" })
            internAtom (display, name, 0);
    }

    void* x11 = nullptr;
    void* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace

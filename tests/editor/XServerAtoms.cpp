#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
// JUCE sets WM_PROTOCOLS on every window it opens but only looks the atom up, never creates it. On a
// bare X server with no window manager the atom does not exist and the first window fails with
// BadAtom. This creates the window-manager atoms before JUCE connects (it runs before main) and keeps
// its connection open, since a bare server forgets its atoms when its last client leaves.
struct CreateWindowManagerAtoms
{
    CreateWindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return;
        auto* display = openDisplay (nullptr);
        if (display == nullptr)
            return;
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                            "WM_CHANGE_STATE", "WM_STATE" })
            internAtom (display, name, 0);
    }
} createWindowManagerAtoms;
} // namespace

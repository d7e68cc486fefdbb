#pragma once

#include <string>

namespace vantor::test
{
// A desktop panel along the bottom of a screen, as a desktop's task bar is: a dock window that reserves
// its height through _NET_WM_STRUT_PARTIAL, from which the window manager works out the work area it
// publishes. It lives on a connection of its own to the display for as long as the object does.
class DesktopPanel
{
public:
    DesktopPanel (const std::string& display, int screenWidth, int screenHeight, int height);
    ~DesktopPanel();

    bool shown() const noexcept { return window != 0; }

private:
    void* connection = nullptr;
    unsigned long window = 0;

    DesktopPanel (const DesktopPanel&) = delete;
    DesktopPanel& operator= (const DesktopPanel&) = delete;
};
} // namespace vantor::test

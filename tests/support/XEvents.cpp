// JUCE's X window system and its event loop's entry for a file descriptor are internal to it; this
// file alone reaches them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "XEvents.h"

#include <cstdlib>

namespace vantor::test
{
void deliverXEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    {
        // The reply comes after every event the server sent before it, all of which Xlib queues.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xSync (display, False);
    }
    // The queued events: JUCE reads the display only when its socket has data, which it no longer
    // has, so its handler is called here; it takes everything queued.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
}

void paintedOnScreen (juce::Component& component)
{
    deliverXEvents();
    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();
    deliverXEvents();
}

int runXdotool (const juce::String& arguments)
{
    // What this program asked of the server (a window shown, the keyboard focus taken) is done
    // before the input comes.
    deliverXEvents();
    const auto status = std::system (("xdotool " + arguments).toRawUTF8());
    deliverXEvents();
    return status;
}
} // namespace vantor::test

// JUCE declares its X11 window system and the X entry points it has loaded only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XErrorGuard.h"

#include <atomic>

namespace qd
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    using QueryTree = Status (*) (::Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*);

    std::atomic<QueryTree> realQueryTree{ nullptr };
    std::atomic<XErrorHandler> previousHandler{ nullptr };

    // The request being trapped. Errors are handled on the thread whose Xlib call reads them, so an
    // error another thread meets meanwhile sees nothing trapped here and goes on to the previous handler.
    thread_local ::Display* trappedDisplay = nullptr;
    thread_local unsigned long trappedSerial = 0;

    int dropTrappedError (::Display* display, XErrorEvent* error)
    {
        if (display == trappedDisplay && error->serial >= trappedSerial)
            return 0;
        const auto previous = previousHandler.load();
        return previous != nullptr ? previous (display, error) : 0;
    }

    Status guardedQueryTree (::Display* display, ::Window window, ::Window* root, ::Window* parent,
                             ::Window** children, unsigned int* count)
    {
        auto* x = juce::X11Symbols::getInstance();
        // XQueryTree waits for its reply, so its error, if any, is handled before it returns. Errors of
        // earlier requests carry smaller serials and still go to the previous handler.
        trappedDisplay = display;
        trappedSerial = reinterpret_cast<_XPrivDisplay> (display)->request + 1;
        previousHandler = x->xSetErrorHandler (dropTrappedError);
        const auto status = realQueryTree.load() (display, window, root, parent, children, count);
        x->xSetErrorHandler (previousHandler.load());
        trappedDisplay = nullptr;
        return status;
    }
} // namespace

void guardXTreeQueries()
{
    // Made first so that its loading of the entry points does not replace the wrapper afterwards.
    auto* system = juce::XWindowSystem::getInstance();
    if (system == nullptr || system->getDisplay() == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    if (x->xQueryTree == guardedQueryTree)
        return;
    realQueryTree = x->xQueryTree;
    x->xQueryTree = guardedQueryTree;
}
#else
void guardXTreeQueries() {}
#endif
} // namespace qd

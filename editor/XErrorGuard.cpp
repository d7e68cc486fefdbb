// JUCE declares its X11 window system and the X entry points it has loaded only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XErrorGuard.h"

#include "NativeSizeHints.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib-xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#endif

namespace qd
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    // XQueryTree's contract, asked through XCB on the same connection. A request waited for with an
    // error out-parameter hands its error to the caller, so no Xlib error handler ever sees it.
    Status checkedQueryTree (::Display* display, ::Window window, ::Window* root, ::Window* parent,
                             ::Window** children, unsigned int* count)
    {
        auto* connection = XGetXCBConnection (display);
        xcb_generic_error_t* error = nullptr;
        auto* reply =
            xcb_query_tree_reply (connection, xcb_query_tree (connection, (xcb_window_t) window), &error);
        std::free (error);
        handOnQueuedXEvents (display);
        if (reply == nullptr)
            return 0;

        // The caller frees the list with XFree, which is free(); none is given for no children.
        const auto length = xcb_query_tree_children_length (reply);
        *children = nullptr;
        if (length > 0)
        {
            *children = static_cast<::Window*> (std::malloc ((size_t) length * sizeof (::Window)));
            if (*children == nullptr)
            {
                std::free (reply);
                return 0;
            }
            const auto* listed = xcb_query_tree_children (reply);
            for (int i = 0; i < length; ++i)
                (*children)[i] = listed[i];
        }
        *root = reply->root;
        *parent = reply->parent;
        *count = (unsigned int) length;
        std::free (reply);
        return 1;
    }
} // namespace

void guardXTreeQueries()
{
    // Made first so that its loading of the entry points does not replace ours afterwards.
    auto* system = juce::XWindowSystem::getInstance();
    if (system == nullptr || system->getDisplay() == nullptr)
        return;
    juce::X11Symbols::getInstance()->xQueryTree = checkedQueryTree;
}
#else
void guardXTreeQueries() {}
#endif
} // namespace qd

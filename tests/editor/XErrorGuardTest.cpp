// Before Xlib's macros (None, Bool, Status) are defined.
#include <gtest/gtest.h>

// JUCE's X11 window system and its loaded X entry points are declared only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <memory>

#if JUCE_LINUX || JUCE_BSD
// The editor in a host that keeps X errors for itself, as a GTK host does: its handler counts what
// reaches it. The host's windows live on the host's own connection to the server.
namespace
{
int hostErrors = 0;
unsigned char lastHostRequest = 0;

int countHostError (::Display*, XErrorEvent* error)
{
    ++hostErrors;
    lastHostRequest = error->request_code;
    return 0;
}

constexpr unsigned char kQueryTree = 15, kGetWindowAttributes = 3;

class XErrorGuard : public testing::Test
{
protected:
    void SetUp() override
    {
        editor.reset (processor.createEditor());
        system = juce::XWindowSystem::getInstanceWithoutCreating();
        ASSERT_TRUE (system != nullptr && system->getDisplay() != nullptr) << "no X display";
        x = juce::X11Symbols::getInstance();
        host = x->xOpenDisplay (nullptr);
        ASSERT_NE (host, nullptr);

        // A window of the host's, destroyed before the plug-in asks about it, as Ardour destroys
        // the focused window of a plug-in window being closed.
        const auto root = x->xDefaultRootWindow (host);
        gone =
            x->xCreateWindow (host, root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, nullptr, 0, nullptr);
        x->xDestroyWindow (host, gone);
        x->xSync (host, False);

        hostErrors = 0;
        hostHandler = x->xSetErrorHandler (countHostError);
    }

    void TearDown() override
    {
        if (x != nullptr)
        {
            x->xSetErrorHandler (hostHandler);
            if (host != nullptr)
                x->xCloseDisplay (host);
        }
    }

    ::Window editorWindow()
    {
        editor->addToDesktop (0);
        return (::Window) reinterpret_cast<juce::pointer_sized_uint> (editor->getWindowHandle());
    }

    VantorProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::XWindowSystem* system = nullptr;
    juce::X11Symbols* x = nullptr;
    ::Display* host = nullptr;
    ::Window gone = 0;
    XErrorHandler hostHandler = nullptr;
};
} // namespace

TEST_F (XErrorGuard, AFocusQueryOnAWindowTheHostDestroyedNeverReachesTheHostsHandler)
{
    const auto window = editorWindow();
    ASSERT_NE (window, 0u);

    // What JUCE does on losing the focus: asks whether the focused window lies inside its own.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (system->isParentWindowOf (window, gone));
    x->xSync (system->getDisplay(), False);

    EXPECT_EQ (hostErrors, 0) << "request " << (int) lastHostRequest << " reached the host";
    // The host's handler is the one in place again.
    EXPECT_EQ (x->xSetErrorHandler (countHostError), &countHostError);
    editor->removeFromDesktop();
}

TEST_F (XErrorGuard, EveryOtherErrorStillReachesTheHostsHandler)
{
    ASSERT_NE (editorWindow(), 0u);
    editor->removeFromDesktop();

    // The host's own request on its own connection.
    XWindowAttributes attributes{};
    EXPECT_EQ (x->xGetWindowAttributes (host, gone, &attributes), 0);
    x->xSync (host, False);
    EXPECT_EQ (hostErrors, 1);
    EXPECT_EQ (lastHostRequest, kGetWindowAttributes);

    // The host querying the tree itself: only the plug-in's own queries are kept from it.
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    using QueryTree = Status (*) (::Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*);
    juce::DynamicLibrary xlib ("libX11.so.6");
    const auto hostsQueryTree = reinterpret_cast<QueryTree> (xlib.getFunction ("XQueryTree"));
    ASSERT_NE (hostsQueryTree, nullptr);
    EXPECT_EQ (hostsQueryTree (host, gone, &root, &parent, &children, &count), 0);
    x->xSync (host, False);
    EXPECT_EQ (hostErrors, 2);
    EXPECT_EQ (lastHostRequest, kQueryTree);

    // A plug-in request other than the tree query, on the plug-in's connection, is not hidden either.
    EXPECT_EQ (x->xGetWindowAttributes (system->getDisplay(), gone, &attributes), 0);
    x->xSync (system->getDisplay(), False);
    EXPECT_EQ (hostErrors, 3);
    EXPECT_EQ (lastHostRequest, kGetWindowAttributes);
}
#endif

// Before Xlib's macros (None, Bool, Status) are defined.
#include <gtest/gtest.h>

// JUCE's X11 window system and its loaded X entry points are declared only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

// The handler of another plug-in or a host's worker thread, set and restored around its own work.
std::atomic<int> otherErrors{ 0 };

int countOtherError (::Display*, XErrorEvent*)
{
    ++otherErrors;
    return 0;
}

constexpr unsigned char kQueryTree = 15, kGetWindowAttributes = 3;

using QueryTree = Status (*) (::Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*);

// Xlib's own XQueryTree, as the host calls it, past JUCE's table of entry points.
QueryTree xlibQueryTree()
{
    static juce::DynamicLibrary xlib ("libX11.so.6");
    return reinterpret_cast<QueryTree> (xlib.getFunction ("XQueryTree"));
}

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
    const auto hostsQueryTree = xlibQueryTree();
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

TEST_F (XErrorGuard, PluginTreeQueriesAnswerAsXQueryTreeDoes)
{
    ASSERT_NE (editorWindow(), 0u);
    editor->removeFromDesktop();
    const auto realQueryTree = xlibQueryTree();
    ASSERT_NE (realQueryTree, nullptr);
    ASSERT_NE (x->xQueryTree, realQueryTree) << "the plug-in's tree queries are not its own";

    // Host windows: a top-level one with three children, the second of them with a child of its own.
    const auto make = [this] (::Window parent)
    {
        return x->xCreateWindow (host, parent, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, nullptr, 0,
                                 nullptr);
    };
    const auto top = make (x->xDefaultRootWindow (host));
    const ::Window kids[] = { make (top), make (top), make (top) };
    const auto grandchild = make (kids[1]);
    x->xSync (host, False);

    auto* display = system->getDisplay();
    for (const auto asked : { top, kids[0], kids[1], grandchild })
    {
        SCOPED_TRACE (testing::Message() << "window " << asked);
        ::Window expectedRoot = 0, expectedParent = 0, *expectedChildren = nullptr;
        unsigned int expectedCount = 0;
        ASSERT_NE (
            realQueryTree (display, asked, &expectedRoot, &expectedParent, &expectedChildren, &expectedCount),
            0);

        ::Window gotRoot = 0, gotParent = 0, *gotChildren = nullptr;
        unsigned int gotCount = 0;
        EXPECT_NE (x->xQueryTree (display, asked, &gotRoot, &gotParent, &gotChildren, &gotCount), 0);
        EXPECT_EQ (gotRoot, expectedRoot);
        EXPECT_EQ (gotParent, expectedParent);
        ASSERT_EQ (gotCount, expectedCount);
        EXPECT_EQ (gotChildren == nullptr, expectedChildren == nullptr);
        for (unsigned int i = 0; i < gotCount; ++i)
            EXPECT_EQ (gotChildren[i], expectedChildren[i]) << i;
        // Released as JUCE releases them.
        x->xFree (gotChildren);
        x->xFree (expectedChildren);
    }

    ::Window unused = 0, *children = nullptr;
    unsigned int count = 0;
    EXPECT_EQ (x->xQueryTree (display, gone, &unused, &unused, &children, &count), 0);
    EXPECT_EQ (children, nullptr);

    x->xSync (display, False);
    EXPECT_EQ (hostErrors, 0);
    x->xDestroyWindow (host, top);
    x->xSync (host, False);
}

namespace
{
// Another thread of the host, or another plug-in, that sets its own handler and puts back the one
// it found, over and over. Counts every handler it finds that neither it nor the host set.
class HandlerChurn
{
public:
    explicit HandlerChurn (juce::X11Symbols& xlib)
        : thread (
              [this, &xlib]
              {
                  while (!stop.load())
                  {
                      const auto found = xlib.xSetErrorHandler (countOtherError);
                      foreign += found != &countHostError ? 1 : 0;
                      foreign += xlib.xSetErrorHandler (found) != &countOtherError ? 1 : 0;
                      ++rounds;
                  }
              })
    {
    }

    ~HandlerChurn() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> foreign{ 0 };
    std::atomic<long> rounds{ 0 };

private:
    std::atomic<bool> stop{ false };
    std::thread thread;
};
} // namespace

TEST_F (XErrorGuard, AnotherThreadSettingHandlersMeanwhileLeavesTheHostsHandlerInPlace)
{
    editor.reset();
    VantorProcessor second;
    HandlerChurn other (*x);

    // Two instances whose editors open, ask about the destroyed window as on losing the focus, and close.
    for (int round = 0; round < 10; ++round)
    {
        for (auto* owner : { &processor, &second })
        {
            std::unique_ptr<juce::AudioProcessorEditor> e (owner->createEditor());
            e->addToDesktop (0);
            const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (e->getWindowHandle());
            ASSERT_NE (window, 0u);
            for (int i = 0; i < 200; ++i)
                ASSERT_FALSE (system->isParentWindowOf (window, gone));
            e->removeFromDesktop();
        }
    }
    other.finish();
    x->xSync (system->getDisplay(), False);

    EXPECT_GT (other.rounds.load(), 0);
    EXPECT_EQ (other.foreign.load(), 0)
        << "the other thread found a handler that neither it nor the host set";
    EXPECT_EQ (hostErrors, 0);
    EXPECT_EQ (otherErrors.load(), 0);

    // The process's handler is exactly the host's, and the host's next error reaches it once.
    ASSERT_EQ (x->xSetErrorHandler (countHostError), &countHostError);
    XWindowAttributes attributes{};
    EXPECT_EQ (x->xGetWindowAttributes (host, gone, &attributes), 0);
    x->xSync (host, False);
    EXPECT_EQ (hostErrors, 1);
    EXPECT_EQ (lastHostRequest, kGetWindowAttributes);
}
#endif

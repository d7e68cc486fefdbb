// Input that reaches the program while the editor asks the X server something outside JUCE's own
// event callback is still handled: the reply brings the input in from the connection with it, and
// JUCE's loop would not look at it until more came.

#include "../support/MessagePump.h"
#include "../support/XEvents.h"
#include "NativeSizeHints.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace
{
struct Clickable : juce::Component
{
    int presses = 0;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
};

struct QueryCase
{
    const char* name;
    std::function<void (juce::Component&)> ask;
};

void PrintTo (const QueryCase& row, std::ostream* out)
{
    *out << row.name;
}

class ScreenXEventQueue : public ::testing::TestWithParam<QueryCase>
{
};

TEST_P (ScreenXEventQueue, AClickReadInWithAReplyIsHandled)
{
    Clickable window;
    window.setBounds (100, 100, 300, 200);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    vantor::test::paintedOnScreen (window);

    const auto centre = window.getScreenBounds().getCentre();
    // xdotool's connection closes only after a round trip, so by its exit the click has been sent to
    // this program's connection; nothing here has read it yet.
    const auto command = juce::String ("xdotool mousemove ") + juce::String (centre.x) + " " +
                         juce::String (centre.y) + " click 1";
    ASSERT_EQ (0, std::system (command.toRawUTF8()));

    GetParam().ask (window);

    EXPECT_TRUE (vantor::test::pumpMessagesUntil ([&] { return window.presses > 0; }))
        << "the click waited in Xlib's queue";
}

INSTANTIATE_TEST_SUITE_P (ScreenEveryQueryOfTheEditor, ScreenXEventQueue,
                          ::testing::Values (QueryCase{ "WorkArea",
                                                        [] (juce::Component&) { qd::publishedWorkArea(); } },
                                             QueryCase{ "Viewable", [] (juce::Component& c)
                                                        { qd::isNativeWindowViewable (*c.getPeer()); } },
                                             QueryCase{ "SizeHints",
                                                        [] (juce::Component& c)
                                                        {
                                                            qd::NativeSizeHints hints{ 100, 100, 900, 900,
                                                                                       0,   0,   3,   2 };
                                                            qd::applyNativeSizeHints (*c.getPeer(), hints);
                                                        } }),
                          [] (const auto& row) { return std::string (row.param.name); });
} // namespace

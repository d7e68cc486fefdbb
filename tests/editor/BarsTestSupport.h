#pragma once

#include "../processor/ProcessorTestAccess.h"
#include "../support/MessagePump.h"
#include "../support/WindowManagerAtoms.h"
#include "../support/XEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace vantor::bars
{
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = test::kPatientMs)
{
    return test::pumpMessagesUntil (condition, timeoutMs);
}

inline void pumpFor (int ms)
{
    test::pumpMessagesFor (ms);
}

// JUCE's popup menus take no click in their first 250 ms; a test waits this long after it has seen
// a menu open before it clicks in it.
constexpr int kMenuTakesClicksAfterMs = 300;

// Real X input through xdotool, on the display the tests run in. Returns once the input has been
// handled here, and the calls it posted have run.
inline void xdo (const juce::String& args)
{
    ASSERT_EQ (test::runXdotool (args), 0) << "xdotool " << args;
    ASSERT_TRUE (test::runPostedCalls());
}

inline void clickAt (juce::Point<int> screen, int button = 1)
{
    // Arrives, settles one pixel over, then clicks: the window sees the pointer enter before the press.
    xdo ("mousemove " + juce::String (screen.x - 1) + " " + juce::String (screen.y));
    xdo ("mousemove " + juce::String (screen.x) + " " + juce::String (screen.y));
    xdo ("click " + juce::String (button));
}

inline juce::Point<int> centreOnScreen (juce::Component& c)
{
    return c.getScreenBounds().getCentre();
}

// A view shown in a window of its own at a fixed place on the screen.
struct ShownView
{
    ShownView (juce::Component& c, int x = 40, int y = 40)
        : view (c)
    {
        // A menu or dialog an earlier test closed goes on the message loop; until then it would
        // take the input meant for this view.
        pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        view.setTopLeftPosition (x, y);
        view.addToDesktop (0);
        view.setVisible (true);
        pumpUntil ([this] { return view.isShowing() && view.getPeer() != nullptr; });
        // Mapped on the server, so that pointer input reaches it.
        test::deliverXEvents();
        test::runPostedCalls();
    }

    ~ShownView()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        view.removeFromDesktop();
        test::deliverXEvents();
        test::runPostedCalls();
    }

    juce::Component& view;
};

// The desktop windows other than the view: menus and dialogs.
inline juce::Array<juce::Component*> otherWindows (const juce::Component* except)
{
    juce::Array<juce::Component*> out;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != except && c->isShowing())
            out.add (c);
    return out;
}

// The open popup menu window whose items are its children, if any.
inline juce::Component* openMenuWindow (const juce::Component* except, int skip = 0)
{
    for (auto* c : otherWindows (except))
        if (dynamic_cast<juce::AlertWindow*> (c) == nullptr && c->getNumChildComponents() > 0)
            if (skip-- == 0)
                return c;
    return nullptr;
}

// With the mouse: opens the preset menu from its button, rests on a category until its submenu
// opens, and clicks an entry of it. lookAtMenu sees the open root menu.
inline void choosePresetFromMenu (juce::Component& presetButton, int category, int entry,
                                  std::function<void (juce::Component&)> lookAtMenu = nullptr)
{
    // The menu opens under the preset button; a submenu opens beside it.
    const auto buttonArea = presetButton.getScreenBounds();
    auto* except = presetButton.getTopLevelComponent();
    const auto menuAt = [&] (bool submenu) -> juce::Component*
    {
        for (auto* w : otherWindows (except))
        {
            const auto r = w->getScreenBounds();
            if (w->getNumChildComponents() > 0 && dynamic_cast<juce::AlertWindow*> (w) == nullptr &&
                (submenu ? r.getX() > buttonArea.getX() + 40 : std::abs (r.getX() - buttonArea.getX()) <= 40))
                return w;
        }
        return nullptr;
    };

    clickAt (centreOnScreen (presetButton));
    ASSERT_TRUE (pumpUntil ([&] { return menuAt (false) != nullptr; }));
    auto* root = menuAt (false);
    if (lookAtMenu)
        lookAtMenu (*root);
    pumpFor (kMenuTakesClicksAfterMs);

    auto* row = root->getChildComponent (category);
    ASSERT_NE (row, nullptr);
    const auto c = centreOnScreen (*row);
    xdo ("mousemove " + juce::String (c.x) + " " + juce::String (c.y));
    xdo ("mousemove " + juce::String (c.x + 2) + " " + juce::String (c.y));
    ASSERT_TRUE (pumpUntil ([&] { return menuAt (true) != nullptr; }));
    pumpFor (kMenuTakesClicksAfterMs);
    auto* item = menuAt (true)->getChildComponent (entry);
    ASSERT_NE (item, nullptr);
    const auto p = centreOnScreen (*item);
    // Along the row first, so the pointer does not cross another category on its way.
    xdo ("mousemove " + juce::String (p.x) + " " + juce::String (c.y));
    xdo ("mousemove " + juce::String (p.x) + " " + juce::String (p.y));
    xdo ("click 1");
}

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline void dismissAlerts()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            alert->exitModalState (0);
    test::runPostedCalls();
}

// Every test starts and ends with no user presets (HOME is a throw-away folder).
inline void clearUserPresets()
{
    VantorProcessor::userPresetFolder().deleteRecursively();
}
} // namespace vantor::bars

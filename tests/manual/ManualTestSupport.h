/*
 * Turns what a person does at a screen into calls a GUI test can make: input goes through xdotool
 * to the X server, and waits keep the message loop running so that it can arrive. Helpers that
 * click or press keys convert a component's own coordinates to screen coordinates first, so the
 * component must already stand at its final place in a shown window.
 */
#pragma once

#include "../support/MessagePump.h"
#include "../support/XEvents.h"
#include "ManualTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantor::test
{
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = kPatientMs)
{
    return pumpMessagesUntil (condition, timeoutMs);
}

inline void pumpFor (int ms)
{
    pumpMessagesFor (ms);
}

// Real X input, as a person gives it; returns once it has been handled here.
inline void xdotool (const juce::String& args)
{
    // A failed ASSERT returns from this function alone; the calling test records the failure and
    // carries on.
    ASSERT_EQ (runXdotool (args), 0) << "xdotool " << args;
}

inline void clickAt (juce::Component& c, juce::Point<int> local)
{
    const auto p = c.localPointToGlobal (local);
    xdotool ("mousemove " + juce::String (p.x) + " " + juce::String (p.y) + " click 1");
}

inline void keyOver (juce::Component& c, const juce::String& key)
{
    const auto p = c.localPointToGlobal (c.getLocalBounds().getCentre());
    xdotool ("mousemove " + juce::String (p.x) + " " + juce::String (p.y) + " key " + key);
}

inline qd::manual::Theme manualTestTheme()
{
    return { juce::Colour (0xff15161a), juce::Colour (0xff1d1f24), juce::Colour (0xffe9e6df),
             juce::Colour (0xff9a968e), juce::Colour (0xffea8c3f), juce::Colour (0x22ffffff) };
}

// A top-level window for a component under test; it waits until X shows it.
struct DesktopWindow : juce::Component
{
    explicit DesktopWindow (juce::Rectangle<int> bounds)
    {
        // Opaque promises JUCE that paint covers every pixel, which the fillAll below does.
        setOpaque (true);
        setBounds (bounds);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
        toFront (true);
        pumpUntil ([this] { return isShowing() && getPeer() != nullptr; });
        paintedOnScreen (*this);
    }
    ~DesktopWindow() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// Sets one environment variable for the life of the object.
struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value)
        : name (n)
    {
        if (const char* old = std::getenv (n))
        {
            // Tells a variable that was unset from one set to an empty string, so each is put back
            // as it was.
            had = true;
            // Copied, because the setenv below may invalidate the pointer getenv returned.
            previous = old;
        }
        if (value != nullptr)
            setenv (n, value, 1);
        else
            unsetenv (n);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    // Held as a pointer, so the string must outlive this object; literals do.
    const char* name;
    bool had = false;
    juce::String previous;
};
} // namespace vantor::test

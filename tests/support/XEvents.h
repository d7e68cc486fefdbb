#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

namespace vantor::test
{
// Brings this program up to date with the X server: waits until the server has handled every
// request made so far, by this program and by any that has finished (xdotool closes its connection
// only after a round trip), then handles here every event those requests caused: pointer and key
// input, mapping, exposure. Effects that JUCE posts on from there still need the message loop.
void deliverXEvents();

// Brings a shown component's window up to date on the server: mapped, what waits to be repainted
// painted now, and those pixels on the screen.
void paintedOnScreen (juce::Component& component);

// Runs xdotool with the arguments and delivers the input it made. Its exit status.
int runXdotool (const juce::String& arguments);
} // namespace vantor::test

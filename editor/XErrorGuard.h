#pragma once

namespace qd
{
// JUCE asks the X server for the tree of windows it does not own: the window holding the focus and
// that window's parents, which the host or another program may destroy at any moment. The BadWindow
// that follows would go to the process's X error handler, and in a host that is the host's own (GTK's
// ends the process). This points JUCE's tree query at one that asks through XCB and takes the answer
// or the error itself, so no error handler is set, replaced or reached, and every other error still
// goes where it went. Safe to call again: JUCE loads its X entry points afresh whenever its window
// system is made anew, so every editor calls it. Does nothing without X11.
void guardXTreeQueries();
} // namespace qd

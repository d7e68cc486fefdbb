#pragma once

namespace qd
{
// JUCE asks the X server for the tree of windows it does not own: the window holding the focus and
// that window's parents, which the host may destroy at any moment. The BadWindow that follows goes
// to the process's X error handler, and in a host that is the host's own (GTK's ends the process);
// JUCE installs one that ignores such errors only in a standalone program. This wraps JUCE's tree
// query so that an error of that one request is dropped and every other error still reaches the
// handler it reached before. Safe to call again: JUCE loads its X entry points afresh whenever its
// window system is made anew, so every editor calls it. Does nothing without X11.
void guardXTreeQueries();
} // namespace qd

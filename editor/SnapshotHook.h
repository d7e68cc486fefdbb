#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace qd
{
// A developer's tool for pictures of the editor with nobody at the screen. Vantor_SNAPSHOT names the
// PNG file to write; Vantor_PRESET, Vantor_PANEL, Vantor_TAB, Vantor_MANUAL and Vantor_KEYS set
// the editor up before the picture is taken.
struct SnapshotRequest
{
    juce::File file;
    bool manual = false; // open the manual
    int preset = -1;     // preset to load; negative loads none
    int tab = 0;         // page to show
    int panel = -1;      // panel colour; negative leaves it
    bool keys = false;   // hold two drone keys and press a touch plate
};

// The request the environment makes, read once. Nothing when Vantor_SNAPSHOT is unset or empty,
// and nothing unless it is an absolute path ending in ".png". The hook writes no messages.
// Numbers are read as atoi reads them, saturating instead of overflowing.
std::optional<SnapshotRequest> readSnapshotRequest();

// Whether the hook may write to this path at all.
bool isSnapshotPath (const juce::String& path);

// Renders the component at that scale and writes it as a PNG file. It replaces a regular file, or a
// link to one (the link, not the file it names), through a temporary file beside it, and nothing
// else: a folder or a special file at that path, or a link to either, or a missing folder above it,
// fails. A failure is returned, never reported.
juce::Result writeSnapshot (juce::Component& target, float scale, const juce::File& file);

// Runs prepare and then write after these delays, counted from now, on the message thread, as long
// as the owner still exists; once it is gone they do nothing.
void scheduleSnapshot (juce::Component& owner, std::function<void()> prepare, std::function<void()> write,
                       int prepareAfterMs = 800, int writeAfterMs = 4000);
} // namespace qd

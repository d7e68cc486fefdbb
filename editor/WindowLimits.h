#pragma once

#include "NativeSizeHints.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qd
{
// Carries an editor's size limits over to the program's own top-level window when that window shows
// it (the standalone program's), which JUCE leaves without limits for the window manager: the window
// manager is told the editor's limits and aspect ratio with the window's frame added. A host's window
// keeps its own limits; there this does nothing.
class WindowLimits : private juce::ComponentListener
{
public:
    explicit WindowLimits (juce::AudioProcessorEditor& editor);
    ~WindowLimits() override;

    // The content's aspect ratio as a fraction; until it is set no hints are given.
    void setAspectRatio (int width, int height);

    // To be called from the editor's paint. A new native window takes JUCE's hints again when it first
    // paints, and tells no listener.
    void editorPainted();

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void follow();
    void apply();

    juce::AudioProcessorEditor& editor;
    juce::Component::SafePointer<juce::ResizableWindow> window;
    juce::BorderSize<int> frame; // the window around the editor, measured while the editor fits in it
    int aspectWidth = 0, aspectHeight = 0;
    bool checkOnPaint = false;

    JUCE_DECLARE_NON_COPYABLE (WindowLimits)
};
} // namespace qd

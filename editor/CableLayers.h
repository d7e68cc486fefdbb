#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qd
{
constexpr int kRopePoints = 22;

// Below this motion a rope is at rest: the timer stops stepping it.
constexpr float kRopeAtRest = 0.02f;

// A hanging cable as a Verlet rope; point 0 and the last point are its ends.
struct Rope
{
    juce::Point<float> points[kRopePoints];
    juce::Point<float> previous[kRopePoints];
    float restLength = 100.0f;
    float motion = 1.0f;
};

struct DrawnCable
{
    int32_t src = 0; // output jack; point 0 of the rope hangs there
    int32_t dst = 0; // input jack
    juce::String colour;
    Rope rope;
};

// The leading cables whose ropes are at rest, drawn once at the current scale: their shadows in one
// layer, and every plug with their bodies in another. The ropes still moving are stroked live
// between and over the two layers, so the layering stays that of drawing them all live. With every
// rope at rest and no drag, one layer holds it all; with none at rest there are no layers and the
// plugs are drawn straight onto the panel.
class CableLayers
{
public:
    // What the layers show and how to draw its plugs.
    struct Scene
    {
        const std::vector<DrawnCable>* cables = nullptr;
        bool dragging = false;
        int32_t dragPlug = -1; // the dragged cable's fixed plug while dragging, else -1
        const juce::String* dragColour = nullptr;
        const void* skin = nullptr; // the layers are redrawn for another skin
        juce::Rectangle<int> bounds;
        std::function<juce::Rectangle<float> (int jack, const juce::String& colour)> plugArea;
        std::function<void (juce::Graphics&, int jack, const juce::String& colour)> drawPlug;
    };

    // Brings the layers up to date for this paint; returns how many leading cables they hold.
    size_t prepare (const Scene& scene, float scale);

    void blitShadows (juce::Graphics& g) const { blit (g, shadows, shadowTiles); }
    void blitBodies (juce::Graphics& g) const { blit (g, bodies, bodyTiles); }

private:
    size_t restingPrefix (const Scene& scene) const;
    bool current (const Scene& scene, size_t restingNow, float scale) const;
    void draw (const Scene& scene, size_t restingNow, float scale);
    void blit (juce::Graphics& g, const juce::Image& layer, const juce::RectangleList<int>& tiles) const;
    static juce::RectangleList<int> usedTiles (const juce::Image& layer);

    juce::Image shadows, bodies;
    // The layer pixels where each layer has anything to show: blending the empty rest over the
    // panel would cost more than the strokes saved.
    juce::RectangleList<int> shadowTiles, bodyTiles;
    juce::Rectangle<int> area; // physical pixels the layers cover, relative to the view
    float scale = 0.0f;        // physical pixels per view pixel they were drawn at
    const void* skin = nullptr;
    std::vector<DrawnCable> cables; // every drawn cable, as drawn
    size_t resting = 0;             // how many leading cables the layers hold whole
    int32_t dragPlug = -1;          // the dragged cable's fixed plug, drawn with the other plugs
    juce::String dragPlugColour;
};
} // namespace qd

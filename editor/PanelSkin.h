#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace qd
{
// One picture cut into square cells laid out in rows.
struct SpriteSheet
{
    juce::Image image;
    int size = 0;
    int frames = 1;
    int cols = 1;
    float anchorX = 0.0f; // the cell pixel placed on the element's projected point
    float anchorY = 0.0f;
    float d = 0.0f; // diameter in mm of the part shown, 0 when not given

    // Index of the cell that frame f shows: f wraps into 0..frames - 1, so -1 is the last cell.
    int cellIndex (int frame) const noexcept;
    juce::Rectangle<int> cellArea (int frame) const noexcept;

    // The frame that shows a rotation by the given degrees; a non-finite angle shows frame 0.
    int frameForAngle (double degrees) const noexcept;
};

// trunc(value * scale) as a change key; a value that is not finite, or beyond int, gives -1.
int drawKey (double value, double scale) noexcept;

// Everything the panel picture is made of, decoded once per process from the embedded resources.
class PanelSkin
{
public:
    static const PanelSkin& get();

    // Reads a skin from a "ui_json" text and a resource lookup; get() uses the embedded resources.
    using Lookup = std::function<const char*(const char* name, int& size)>;
    PanelSkin (const Lookup& lookup);

    void drawFrame (juce::Graphics& g, const SpriteSheet& sheet, juce::Point<float> centre, int frame,
                    float scale) const;

    juce::Image backgrounds[4]; // Cream, Black, Maize, Blue
    std::map<juce::String, SpriteSheet> knobs;
    std::map<juce::String, SpriteSheet> buttons;
    std::map<juce::String, SpriteSheet> plugs;
    SpriteSheet batUp, batMid, batDown;
    SpriteSheet droneKeyDown;
    SpriteSheet joystickCap;
    float plugTopZ = 13.0f;
    juce::var layout;
    float x0 = -7.0f;
    float y0 = -7.0f;
    float cosT = 0.99f;
    float sinT = 0.139f;
    float pxmm = 6.0f;
    int width = 3054;
    int height = 1913;

    // Panel point (x, y) mm raised z mm, in panel view pixels.
    juce::Point<float> project (float x, float y, float z) const noexcept;

private:
    static void readSheet (SpriteSheet& out, const juce::var& entry, juce::Image image);
};
} // namespace qd

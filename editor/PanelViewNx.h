#pragma once

#include "PanelSkin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class VantorProcessor;

namespace qd
{
// The instrument's panel: its picture, its controls and its cables. The layout half
// (PanelViewNxLayout.cpp) builds the element lists once from the skin's "layout" and the jack table;
// interaction, painting and cables live in their own files.
class PanelViewNx : public juce::Component, private juce::Timer
{
public:
    explicit PanelViewNx (VantorProcessor& processor);
    ~PanelViewNx() override;

    enum ControlKind : int32_t
    {
        knob = 0,
        button = 1,
        toggle = 2
    };

    struct Control
    {
        int32_t kind = knob;
        juce::String id;
        int32_t param = -1;
        float x = 0.0f, y = 0.0f;
        float d = 8.0f;
        float a0 = -150.0f, a1 = 150.0f;
        int32_t steps = 0;
        int32_t positions = 2;
        juce::String sprite;
        juce::String colour;
        bool momentary = false;
        juce::Rectangle<float> hit;
        VantorProcessor* processor = nullptr;
    };

    struct Led
    {
        juce::String id;
        juce::Point<float> pos;
        juce::Colour colour;
    };

    struct Orb
    {
        int32_t voice = 0;
        juce::Point<float> centre;
        float radius = 0.0f;
    };

    struct Bar
    {
        int32_t voice = 0;
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    };

    struct Plate
    {
        int32_t index = 0;
        juce::Rectangle<float> area;
    };

    struct DroneKey
    {
        int32_t key = 0;
        float x = 0.0f, y = 0.0f;
        juce::Rectangle<float> area;
    };

    struct JackPoint
    {
        int32_t jack = 0;
        juce::Point<float> socket;
        juce::Point<float> plugTop;
        bool isOutput = false;
    };

    struct Rope
    {
        static constexpr int numPoints = 22;
        juce::Point<float> points[numPoints];
        juce::Point<float> previous[numPoints];
        float restLength = 100.0f;
        float motion = 1.0f;
    };

    struct DrawnCable
    {
        int32_t src = 0;
        int32_t dst = 0;
        juce::String colour;
        Rope rope;
    };

    // Layout: hit tests and accessors.
    const Control* hitControl (juce::Point<float> p) const;
    int hitJack (juce::Point<float> p) const;
    int hitPlate (juce::Point<float> p) const;
    float platePressure (int plate, juce::Point<float> p) const;
    juce::RangedAudioParameter* controlParameter (const Control& c) const;
    float controlValue (const Control& c) const;
    int panelColourIndex() const;

    // Cables.
    void syncFromProcessor();

    // Components: mouse and painting.
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // The element lists, read-only after construction.
    const std::vector<Control>& getControls() const noexcept { return controls; }
    const std::vector<Led>& getLeds() const noexcept { return leds; }
    const std::vector<Orb>& getOrbs() const noexcept { return orbs; }
    const std::vector<Bar>& getBars() const noexcept { return bars; }
    const std::vector<Plate>& getPlates() const noexcept { return plates; }
    const std::vector<DroneKey>& getDroneKeys() const noexcept { return droneKeys; }
    const std::vector<JackPoint>& getJackPoints() const noexcept { return jackPoints; }
    juce::Rectangle<float> getJoystickArea() const noexcept { return joystickArea; }
    juce::Rectangle<float> getSlotArea() const noexcept { return slotArea; }
    juce::Rectangle<float> getDisplayArea() const noexcept { return displayArea; }
    juce::Point<float> getJoystickCentre() const noexcept { return joystickCentre; }
    float getJoystickTravel() const noexcept { return joystickTravel; }

    // Builds the lists from a layout and a skin's constants; the constructor passes the skin's own.
    void parseLayout (const juce::var& layout, const PanelSkin& constants);

private:
    void parseLayout();
    void timerCallback() override;

    // Interaction.
    void pressButton (Control& c);
    void dragJoystick (juce::Point<float> p);
    void turnEncoder (int direction);
    void cartridgeMenu();
    void learnMenu (const juce::String& parameterId);
    void setControlValue (Control& c, float value);

    // Painting.
    float ledLevel (const Led& led) const;
    static void drawLed (juce::Graphics& g, juce::Point<float> centre, juce::uint32 argb, float level);
    void drawBars (juce::Graphics& g);
    void drawOrbs (juce::Graphics& g);
    void drawDisplay (juce::Graphics& g);
    void drawCartridgeLabel (juce::Graphics& g);
    void drawValueReadout (juce::Graphics& g);
    void markIfChanged (juce::RectangleList<int>& dirty, std::vector<int32_t>& keys, size_t index, int32_t key,
                        juce::Rectangle<float> area);

    // Cables.
    void beginCableDrag (int jack, const juce::MouseEvent& event);
    void endCableDrag (juce::Point<float> position);
    void initCable (Rope& rope, juce::Point<float> a, juce::Point<float> b, float lengthFactor, float extraLength);
    void stepCable (Rope& rope, juce::Point<float> a, juce::Point<float> b, float dt);
    juce::Path buildCablePath (const Rope& rope) const;
    juce::Rectangle<int> cableBounds (const Rope& rope) const;
    static void drawCable (juce::Graphics& g, const juce::Path& path, const juce::String& colour, bool shadow);
    void drawPlugAt (juce::Graphics& g, int jack, const juce::String& colour);

    VantorProcessor& processor;
    const PanelSkin* skin = nullptr;

    std::vector<Control> controls;
    std::vector<Led> leds;
    std::vector<Orb> orbs;
    std::vector<Bar> bars;
    std::vector<Plate> plates;
    std::vector<DroneKey> droneKeys;
    std::vector<JackPoint> jackPoints;
    juce::Rectangle<float> joystickArea, slotArea, displayArea;
    juce::Point<float> joystickCentre;
    float joystickTravel = 18.0f;

    // Interaction state.
    Control* activeControl = nullptr;
    Control* hoverControl = nullptr;
    Control* pressedButton = nullptr;
    juce::Point<float> lastMouse;
    float stepAccum = 0.0f;
    float encoderAccum = 0.0f;
    float encoderAngle = 0.0f;
    bool encoderTurned = false;
    bool knobDragging = false;
    bool joystickDragging = false;
    int32_t readoutTicks = 0;
    int32_t heldPlate = -1;
    int32_t heldDroneKey = -1;
    int32_t cableTarget = -1;
    int32_t displayPage = 0;

    // Painting state.
    double lastTickMs = 0.0;
    int32_t lastPanelColour = -1;
    std::vector<int32_t> controlKeys, ledKeys, orbKeys, barKeys, plateKeys, droneKeyKeys, miscKeys;
    bool shSeen[7] {};
    bool clipSeen = false;

    // Cable state.
    std::vector<DrawnCable> drawnCables;
    bool cableDragging = false;
    int32_t dragFromJack = -1;
    juce::Point<float> dragPos;
    juce::String dragColour;
    Rope dragRope;
    int32_t colourCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelViewNx)
};
} // namespace qd

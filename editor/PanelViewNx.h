#pragma once

#include "PanelSkin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class VantorProcessor;

namespace qd
{
// The instrument's panel. This is its layout: the element lists, built once from the skin's "layout"
// and the jack table, with the projection, the hit tests and the control-to-parameter mapping that
// interaction, painting and cables work from.
class PanelViewNx : public juce::Component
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

    // Layout: hit tests and accessors.
    const Control* hitControl (juce::Point<float> p) const;
    int hitJack (juce::Point<float> p) const;
    int hitPlate (juce::Point<float> p) const;
    float platePressure (int plate, juce::Point<float> p) const;
    juce::RangedAudioParameter* controlParameter (const Control& c) const;
    float controlValue (const Control& c) const;
    int panelColourIndex() const;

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelViewNx)
};
} // namespace qd

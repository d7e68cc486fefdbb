#pragma once

#include "PanelSkin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class VantorProcessor;

namespace qd
{
// The instrument's panel. This is its layout: the element lists, built once from the skin's "layout"
// and the jack table, with the projection, the hit tests and the control-to-parameter mapping that
// interaction, painting and cables work from.
class PanelViewNx
    : public juce::Component
    , private juce::Timer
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

    // The display's pages: a label and the setting its encoder turns (none for "SEQ RECORD").
    struct DisplayPage
    {
        const char* label;
        const char* setting;
    };
    static constexpr int kNumDisplayPages = 17;
    static const DisplayPage kDisplayPages[kNumDisplayPages];

    // The colours new cables take in turn.
    static constexpr int kNumCableColours = 6;
    static const char* const kCableColours[kNumCableColours];

    static constexpr int kRopePoints = 22;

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

    void paint (juce::Graphics& g) override;

    // Rebuilds the drawn cables from the processor's list, keeping the ropes of cables that stay.
    void syncFromProcessor();

    // A press on a jack: unplug (Alt or right button), pick a cable up, or start a new one.
    void beginCableDrag (int jack, const juce::MouseEvent& event);
    // The release of a cable drag: plug the cable in, or drop it.
    void endCableDrag (juce::Point<float> position);

    static void initCable (Rope& rope, juce::Point<float> a, juce::Point<float> b, float lengthFactor,
                           float extraLength);
    static void stepCable (Rope& rope, juce::Point<float> a, juce::Point<float> b, float dt);
    static juce::Path buildCablePath (const Rope& rope);
    static juce::Rectangle<int> cableBounds (const Rope& rope);
    static void drawCable (juce::Graphics& g, const juce::Path& path, const juce::String& colour,
                           bool shadow);
    void drawPlugAt (juce::Graphics& g, int jack, const juce::String& colour);

    // Cable state, read-only outside the cable code.
    const std::vector<DrawnCable>& getDrawnCables() const noexcept { return drawnCables; }
    bool isCableDragging() const noexcept { return cableDragging; }
    int getDragFromJack() const noexcept { return dragFromJack; }
    const Rope& getDragRope() const noexcept { return dragRope; }
    const juce::String& getDragColour() const noexcept { return dragColour; }

    // The 25 ms tick: steps the cables and repaints what changed. It runs while the view is not
    // hidden (the SETTINGS page hides it).
    void timerCallback() override;
    void visibilityChanged() override;
    // The rectangles the last tick asked to repaint (a whole-view repaint is not listed).
    const juce::RectangleList<int>& getLastRepaint() const noexcept { return lastRepaint; }

    // Mouse handling: PanelViewNxInteraction.cpp
    // (This block belongs to the interaction code: its handlers and helpers are declared here.)
public:
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // Writes a control's panel parameter from a plain value; controls without one ignore it.
    void setControlValue (const Control& c, float value);

    int getDisplayPage() const noexcept { return displayPage; }
    float getEncoderAngle() const noexcept { return encoderAngle; }

private:
    void pressButton (const Control& c);
    void dragJoystick (juce::Point<float> p);
    void turnEncoder (int direction);
    void cartridgeMenu();
    void cartridgeChosen (int result);
    void learnMenu (const juce::String& parameterId);
    void learnChosen (const juce::String& parameterId, int result);
    int learnedController (const juce::String& parameterId) const;
    static int orbSlot (int voice);

    void writePanel (int panelIndex, float value);
    void writeSetting (const juce::String& id, float value);
    float rawValue (const char* id) const;
    template <typename Write>
    void writeWithGesture (juce::RangedAudioParameter* p, Write&& write);
    bool gestureOpen (const juce::RangedAudioParameter* p) const noexcept;
    void beginGesture (juce::RangedAudioParameter* p);
    void endGestures();
    // Lets go of whatever the press holds (drone key, plate, gestures); the mouse-up and the
    // destructor call it, so a view closed mid-press leaves nothing sounding or open.
    void releasePress();
    void repaintArea (juce::Rectangle<float> area);
    void repaintControl (const Control& c);
    void repaintReadout();
    juce::Rectangle<float> readoutBounds() const;
    void repaintPlate (int index);
    void repaintDroneKey (int key);
    void repaintJoystick();

    static constexpr int kCartLeftItems = 100, kCartRightItems = 200, kCartBothItems = 300;
    static constexpr int kLearnItem = 1, kClearLearnItem = 2;

    // Parameters whose change gesture this press opened: a knob, or the joystick's two axes.
    juce::RangedAudioParameter* openGestures[2]{};
    bool seqToggledThisPress = false;
    double lastSeqNotchMs = -1.0e9;

public:
    // (end of mouse handling)

private:
    void parseLayout();

    float ledLevel (const Led& led) const;
    static void drawLed (juce::Graphics& g, juce::Point<float> centre, uint32_t argb, float level);
    void drawBars (juce::Graphics& g);
    void drawOrbs (juce::Graphics& g);
    void drawDisplay (juce::Graphics& g);
    void drawCartridgeLabel (juce::Graphics& g);
    void drawValueReadout (juce::Graphics& g);
    void drawBackground (juce::Graphics& g);
    void drawSprite (juce::Graphics& g, const SpriteSheet& sheet, juce::Point<float> at, int frame);
    void markIfChanged (juce::RectangleList<int>& dirty, std::vector<int32_t>& keys, size_t index,
                        int32_t key, juce::Rectangle<float> area);

    float rawPanel (int row) const noexcept;
    const SpriteSheet* controlSheet (const Control& c) const;
    void buildRepaintAreas();
    const Control* readoutControl() const;
    juce::Rectangle<float> readoutArea (const Control& c) const;

    // The pixels a sprite covers when drawn at a point and scale (empty without a sheet).
    juce::Rectangle<float> spriteArea (const SpriteSheet* sheet, juce::Point<float> at, float scale) const;
    const SpriteSheet* plugSheet (const juce::String& colour) const;
    juce::Rectangle<int> freePlugArea() const;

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
    const Control* activeControl = nullptr;
    const Control* hoverControl = nullptr;
    const Control* pressedButton = nullptr;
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

    // Painting state: the change key of every element as the last tick saw it.
    double lastTickMs = 0.0;
    int32_t lastPanelColour = -1;
    std::vector<int32_t> controlKeys, ledKeys, orbKeys, barKeys, plateKeys, droneKeyKeys, miscKeys;
    bool shSeen[7]{};
    bool clipSeen = false;

    // The background at the scale it was last painted at, blitted rather than resampled each paint.
    juce::Image backgroundCache;
    int backgroundCacheColour = -1;
    // Sprite cells resampled at that scale, by sheet and cell.
    std::map<std::pair<const SpriteSheet*, int>, juce::Image> spriteCache;
    float spriteCacheScale = 1.0f;

    // What each element may cover when drawn, so that a repaint takes all of its old picture away.
    std::vector<juce::Rectangle<float>> controlAreas, droneKeyAreas;
    juce::Rectangle<float> joystickRepaintArea;
    juce::Rectangle<int> lastFreePlugArea, lastReadoutArea;
    int64_t lastReadoutKey = -1;
    juce::RectangleList<int> lastRepaint;

    // Cable state.
    std::vector<DrawnCable> drawnCables;
    bool cableDragging = false;
    int32_t dragFromJack = -1;
    juce::Point<float> dragPos;
    juce::String dragColour;
    Rope dragRope;
    int32_t colourCounter = 0;

    // Below this motion a rope is at rest: the timer stops stepping it.
    static constexpr float kRopeAtRest = 0.02f;

    // The leading cables whose ropes are at rest, drawn once at the current scale: their shadows in
    // one layer, and every plug with their bodies in another. The ropes still moving are stroked
    // live between and over the two layers, so the layering stays that of drawing them all live.
    // With every rope at rest and no drag, one layer holds it all; with none at rest there are no
    // layers and the plugs are drawn straight onto the panel.
    struct CableLayers
    {
        juce::Image shadows, bodies;
        // The layer pixels where each layer has anything to show: blending the empty rest over the
        // panel would cost more than the strokes saved.
        juce::RectangleList<int> shadowTiles, bodyTiles;
        juce::Rectangle<int> area; // physical pixels the layers cover, relative to the view
        float scale = 0.0f;        // physical pixels per view pixel they were drawn at
        const PanelSkin* skin = nullptr;
        std::vector<DrawnCable> cables; // every drawn cable, as drawn
        size_t resting = 0;             // how many leading cables the layers hold whole
        int32_t dragPlug = -1;          // the dragged cable's fixed plug, drawn with the other plugs
        juce::String dragPlugColour;
    };
    CableLayers cableLayers;

    size_t restingCablePrefix() const;
    // Brings the layers up to date for this paint; returns how many leading cables they hold.
    size_t prepareCableLayers (float scale);
    bool cableLayersCurrent (size_t resting, float scale) const;
    void drawCableLayers (size_t resting, float scale);
    static juce::RectangleList<int> layerTiles (const juce::Image& layer);
    void blitCableLayer (juce::Graphics& g, const juce::Image& layer,
                         const juce::RectangleList<int>& tiles) const;
    static juce::Rectangle<int> cableArea (juce::Rectangle<float> pathBounds);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelViewNx)
};
} // namespace qd

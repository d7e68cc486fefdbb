#pragma once

#include "CableLayers.h"
#include "PanelSkin.h"
#include "ProcessorLink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

class VantorProcessor;

namespace qd
{
// The instrument's panel: its element lists, built once from the skin's "layout" and the jack table,
// and the painting, the 25 ms tick, the mouse and the patch cables that work from them.
//   PanelViewNxLayout.cpp       the lists, the projection, hit tests, what each element shows
//   PanelViewNxPaint.cpp        paint and the tick
//   PanelViewNxInteraction.cpp  the mouse, the encoder and the menus
//   PanelViewNxCables.cpp       the ropes and cable editing (CableLayers keeps the resting ones)
class PanelViewNx
    : public juce::Component
    , private juce::Timer
{
public:
    //==============================================================================
    // Records

    enum ControlKind : int32_t
    {
        knob = 0,
        button = 1,
        toggle = 2
    };

    // What a control does, decided once at layout; each operation switches on it.
    enum class Behaviour : int32_t
    {
        knob,         // continuous, turned by dragging and the wheel
        steppedKnob,  // one step per notch
        encoder,      // "kb_enc": turns the display page's setting, a click pages on
        latchButton,  // toggles its parameter
        octaveButton, // "kb_down" / "kb_up": moves the keyboard octave, lit while held
        toggle        // a bat switch of two or three positions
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
        Behaviour behaviour = Behaviour::knob;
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
        int32_t slot = -1; // the processor's shade slot: drones 1, 2, 4, 5 in that order
    };

    struct Bar
    {
        int32_t voice = 0;
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        int32_t mutes[5]{}; // panel rows of the five oscillators' mute switches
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

    // The display's pages: a label and the setting its encoder turns (none for "SEQ RECORD").
    struct DisplayPage
    {
        const char* label;
        const char* setting;
    };
    static constexpr int kNumDisplayPages = 17;
    static const DisplayPage kDisplayPages[kNumDisplayPages];

    // The cables' ropes (CableLayers.h).
    static constexpr int kRopePoints = qd::kRopePoints;
    using Rope = qd::Rope;
    using DrawnCable = qd::DrawnCable;

    //==============================================================================
    // Public API

    explicit PanelViewNx (VantorProcessor& processor);
    ~PanelViewNx() override;

    // Builds the lists from a layout and a skin's constants; the constructor passes the skin's own.
    void parseLayout (const juce::var& layout, const PanelSkin& constants);

    // Hit tests and values.
    const Control* hitControl (juce::Point<float> p) const;
    int hitJack (juce::Point<float> p) const;
    int hitPlate (juce::Point<float> p) const;
    float platePressure (int plate, juce::Point<float> p) const;
    juce::RangedAudioParameter* controlParameter (const Control& c) const;
    float controlValue (const Control& c) const;
    int panelColourIndex() const;

    // Writes a control's panel parameter from a plain value; controls without one ignore it.
    void setControlValue (const Control& c, float value);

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

    int getDisplayPage() const noexcept { return displayPage; }
    float getEncoderAngle() const noexcept { return encoderAngle; }

    void paint (juce::Graphics& g) override;
    // The 25 ms tick: steps the cables and repaints what changed. It runs while the view is not
    // hidden (the SETTINGS page hides it).
    void timerCallback() override;
    // One tick at this time (milliseconds on a steady clock): the cables move by the time since the
    // last. The timer gives the time now; a test steps its own clock.
    void tickAt (double nowMs);
    void visibilityChanged() override;
    // The rectangles the last tick asked to repaint (a whole-view repaint is not listed).
    const juce::RectangleList<int>& getLastRepaint() const noexcept { return lastRepaint; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // Cables.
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
    static juce::Rectangle<int> cableArea (juce::Rectangle<float> pathBounds);
    static void drawCable (juce::Graphics& g, const juce::Path& path, const juce::String& colour,
                           bool shadow);
    void drawPlugAt (juce::Graphics& g, int jack, const juce::String& colour);

    const std::vector<DrawnCable>& getDrawnCables() const noexcept { return drawnCables; }
    bool isCableDragging() const noexcept { return cableDragging; }
    int getDragFromJack() const noexcept { return dragFromJack; }
    const Rope& getDragRope() const noexcept { return dragRope; }
    const juce::String& getDragColour() const noexcept { return dragColour; }

private:
    //==============================================================================
    // Layout (PanelViewNxLayout.cpp)

    void parseLayout();
    void parseControls (const juce::var& layout, const PanelSkin& k);
    void parseLights (const juce::var& layout, const PanelSkin& k);
    void parseSurfaces (const juce::var& layout, const PanelSkin& k);
    // What may change on the picture of each element, so that a repaint takes all of its old
    // picture away; and the texts and paths that only change with a value.
    void buildRepaintAreas();

    // What each element shows, worked out once for both paint and the tick.
    struct OrbLight
    {
        float glow = 0.0f, shade = 0.0f;
    };
    struct BarLight
    {
        float level = 0.0f;
        bool sounding[5]{};
    };
    OrbLight orbLight (const Orb& o) const;
    BarLight barLight (const Bar& b) const;
    bool plateLit (const Plate& p) const;
    bool droneKeyDown (const DroneKey& k) const;
    float ledLevel (const Led& led) const;
    juce::Point<float> controlAnchor (const Control& c) const; // where its sprite is drawn
    double knobAngle (const Control& c) const;
    bool buttonLit (const Control& c) const;
    int32_t controlKey (const Control& c) const;
    int32_t displayKey() const;
    int32_t cartridgeKey() const;
    const DisplayPage& currentPage() const;

    //==============================================================================
    // Painting (PanelViewNxPaint.cpp)

    static void drawLed (juce::Graphics& g, juce::Point<float> centre, uint32_t argb, float level);
    void drawBackground (juce::Graphics& g);
    void drawSprite (juce::Graphics& g, const SpriteSheet& sheet, juce::Point<float> at, int frame);
    void drawBars (juce::Graphics& g);
    void drawOrbs (juce::Graphics& g);
    void drawPlates (juce::Graphics& g);
    void drawDisplay (juce::Graphics& g);
    void drawCartridgeLabel (juce::Graphics& g);
    void drawControl (juce::Graphics& g, const Control& c);
    void drawDroneKeys (juce::Graphics& g);
    void drawJoystick (juce::Graphics& g);
    void drawCables (juce::Graphics& g);
    void drawDropTarget (juce::Graphics& g);
    void drawValueReadout (juce::Graphics& g);
    const SpriteSheet* controlSheet (const Control& c) const;
    const SpriteSheet* plugSheet (const juce::String& colour) const;
    // The pixels a sprite covers when drawn at a point and scale (empty without a sheet).
    juce::Rectangle<float> spriteArea (const SpriteSheet* sheet, juce::Point<float> at, float scale) const;

    // The bubble over a knob being turned: which knob, and its texts measured once per value.
    const Control* readoutControl() const;
    juce::Rectangle<float> readoutArea (const Control& c) const;
    struct Readout
    {
        int32_t param = -1;
        float value = 0.0f;
        juce::String name, text;
        float width = 0.0f;
    };
    const Readout& readoutFor (const Control& c) const;

    // The tick's parts.
    void markIfChanged (juce::RectangleList<int>& dirty, std::vector<int32_t>& keys, size_t index,
                        int32_t key, juce::Rectangle<float> area);
    void markElements (juce::RectangleList<int>& dirty);
    void stepCables (juce::RectangleList<int>& dirty, float dt);
    void markReadout (juce::RectangleList<int>& dirty);
    void repaintDirty (juce::RectangleList<int>& dirty);

    //==============================================================================
    // Interaction (PanelViewNxInteraction.cpp)

    void pressControl (const Control& c, juce::Point<float> pos);
    void dragControl (const Control& c, float dy, const juce::MouseEvent& e);
    void wheelControl (const Control& c, float dy, juce::Time when);
    void pressButton (const Control& c);
    void dragJoystick (juce::Point<float> p);
    // when: the time of the mouse event that turned it (the event's own, not the handler's).
    void turnEncoder (int direction, juce::Time when);
    void nextPage (int step);
    void cartridgeMenu();
    void cartridgeChosen (int result);
    void learnMenu (const juce::String& parameterId);
    void learnChosen (int parameterIndex, int result);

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
    void repaintDisplay();

    static constexpr int kCartLeftItems = 100, kCartRightItems = 200, kCartBothItems = 300;
    static constexpr int kLearnItem = 1, kClearLearnItem = 2;

    //==============================================================================
    // Cables (PanelViewNxCables.cpp)

    CableLayers::Scene cableScene();
    juce::Rectangle<int> freePlugArea() const;

    //==============================================================================
    // Members

    VantorProcessor& processor;
    ProcessorLink link;
    const PanelSkin* skin = nullptr;

    // The element lists.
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
    bool seqToggledThisPress = false;
    bool seqNotched = false;
    juce::int64 lastSeqNotchMs = 0;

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

    // What each element may cover when drawn.
    std::vector<juce::Rectangle<float>> controlAreas, droneKeyAreas;
    juce::Rectangle<float> joystickRepaintArea;
    juce::Rectangle<int> lastFreePlugArea, lastReadoutArea;
    int64_t lastReadoutKey = -1;
    juce::RectangleList<int> lastRepaint;

    // Texts made when their value changes, not on every paint.
    juce::StringArray cartridgeNames;
    juce::String cartridgeText;
    int32_t cartridgeTextKey = -1;
    mutable Readout readout;
    struct DisplayText
    {
        int32_t page = -1;
        bool recording = false;
        int32_t steps = 0;
        float value = 0.0f;
        juce::String text;

        bool sameAs (const DisplayText& o) const noexcept
        {
            // Bit for bit, so that a value that is not a number compares too.
            return page == o.page && recording == o.recording && steps == o.steps &&
                   std::memcmp (&value, &o.value, sizeof (value)) == 0;
        }
    };
    DisplayText displayText;

    // Cable state.
    std::vector<DrawnCable> drawnCables;
    bool cableDragging = false;
    int32_t dragFromJack = -1;
    juce::Point<float> dragPos;
    juce::String dragColour;
    Rope dragRope;
    int32_t colourCounter = 0;
    CableLayers cableLayers;
    std::vector<juce::Path> livePaths; // the moving ropes' paths, reused from paint to paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelViewNx)
};
} // namespace qd

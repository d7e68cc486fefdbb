#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The panel's one layout source: every element, legend and module frame in panel millimetres
// (x to the right, y downward). "ui.json" and every picture are made from it.
namespace panelgen
{
// Projection and picture constants shared by "ui.json", the backgrounds and the sprites.
struct Geometry
{
    static constexpr int width = 3054;
    static constexpr int height = 1984;
    static constexpr double pxmm = 6.0;
    static constexpr double x0 = -7.0;
    static constexpr double y0 = -7.0;
    static constexpr double theta = 8.0;
    static constexpr double cosT = 0.9902680687415704;
    static constexpr double sinT = 0.13917310096006544;
    static constexpr double panelW = 495.0;
    static constexpr double panelH = 320.0;
};

// Where a legend sits relative to its element.
enum class Place
{
    below,
    above,
    left,
    right,
    none
};

struct Knob
{
    std::string id, size, color, legend;
    double x = 0, y = 0, d = 8.0;
    int steps = 0;
    double a0 = -150.0, a1 = 150.0;
    std::vector<std::string> scale; // position labels of a stepped knob, first to last
    Place place = Place::below;
};

struct Button
{
    std::string id, color, kind, legend;
    double x = 0, y = 0, d = 6.5;
    Place place = Place::below;
};

struct Toggle
{
    std::string id, legend;
    double x = 0, y = 0;
    int positions = 2;
    std::vector<std::string> legends; // one per position, top first
    Place place = Place::below;
};

struct Led
{
    std::string id, color;
    double x = 0, y = 0;
};

struct Orb
{
    int voice = 0;
    double x = 0, y = 0, d = 23.3;
};

struct Bar
{
    std::string id;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Plate
{
    int index = 0;
    double x = 0, y = 0, w = 19.0, h = 50.0;
};

struct DroneKey
{
    int key = 0;
    double x = 0, y = 0, s = 17.0;
};

struct Area
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Box
{
    std::string title;
    Area area;
    bool sideTab = false; // title written upward along the left edge
    double titleOffset = 3.6;
};

struct Text
{
    std::string text;
    double x = 0, y = 0, size = 2.1; // centre of the text line, cap size in mm
    bool bold = false;
    bool vertical = false;
    int align = 0; // -1 left, 0 centre, 1 right
};

struct JackLegend
{
    std::string id, text;
    Place place = Place::below;
};

struct Design
{
    std::vector<Knob> knobs;
    std::vector<Button> buttons;
    std::vector<Toggle> toggles;
    std::vector<Led> leds;
    std::vector<Orb> orbs;
    std::vector<Bar> bars;
    std::vector<Plate> plates;
    std::vector<DroneKey> droneKeys;
    double joyX = 37.2, joyY = 267.5, joyD = 23.5, joyTravel = 6.0;
    Area slot{ 231.9, 49.7, 263.3, 61.5 };
    Area display{ 233.5, 254.0, 261.5, 266.0 };
    std::vector<Box> boxes;
    std::vector<Text> texts;
    std::vector<JackLegend> jackLegends;
};

const Design& design();

// One jack of the patch bay as the artwork needs it.
struct JackInfo
{
    std::string id;
    bool isOutput = false;
    double x = 0, y = 0;
};

std::vector<JackInfo> jacks();

// Cell geometry of one sprite sheet.
struct SheetGeometry
{
    int size = 0;
    double anchorX = 0, anchorY = 0, d = 0;
};

struct KnobSheet
{
    std::string key; // size class + "_" + colour
    SheetGeometry cell;
};

struct ButtonSheet
{
    std::string key, color, file;
    double d = 0;
    SheetGeometry cell;
};

const std::vector<KnobSheet>& knobSheets();
const std::vector<ButtonSheet>& buttonSheets();
SheetGeometry batSheet();
SheetGeometry droneKeySheet();
SheetGeometry joystickSheet();
SheetGeometry plugSheet();
constexpr double plugTopZ = 13.0;
constexpr int knobFrames = 128;
constexpr int knobCols = 16;

// The whole "ui.json" text (one line).
juce::String uiJson();

// "black_6.5": a button's sheet key, its diameter with one decimal.
std::string buttonKey (const std::string& colour, double d);
} // namespace panelgen

/*
 * Holds the panel's layout in code and turns it into JSON. build() calls one helper per section,
 * each appending parts to the lists of a Design; design() keeps that result, and uiJson() writes
 * it out with the jack table and the sprite cells. Ids tie the sources together: knobs and toggles
 * look up their choices in the parameter table by id, and jack legends meet their jacks by id only
 * when the JSON is written. Parts appear in the JSON in the order they were appended, so the order
 * of calls in build() shows in the output.
 */
#include "PanelDesign.h"

#include "Jacks.h"
#include "PanelParams.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace panelgen
{
namespace
{
    // The labels of a stepped panel parameter, first choice first; empty for any other id.
    std::vector<std::string> tableChoices (const std::string& id)
    {
        // An id that is not in the table and a parameter without choices both return the empty
        // list, so callers need no separate error check.
        std::vector<std::string> labels;
        const int row = findPanelParam (id);
        if (row < 0 || kPanelParams[row].choices == nullptr)
            return labels;

        const std::string joined = kPanelParams[row].choices;
        // Cuts the joined text at each bar. With "off|on" the first pass finds the bar at 3 and
        // stores "off", start becomes 4, and the second pass finds no bar, stores "on" and
        // returns. On that last pass the count is huge, but substr stops at the end of the string.
        // An empty text yields one empty label, and a trailing bar yields an empty last label.
        for (size_t start = 0;;)
        {
            const auto bar = joined.find ('|', start);
            labels.push_back (joined.substr (start, bar - start));
            if (bar == std::string::npos)
                return labels;
            start = bar + 1;
        }
    }

    // Makes a knob from its id, position and look. The diameter follows from the size class and
    // the steps follow from the parameter table, so neither is passed in. The end angles a0 and a1
    // keep the values a Knob starts with unless the caller changes them on the returned copy.
    Knob knob (std::string id, double x, double y, std::string sizeClass, std::string colour,
               std::string legend, Place place = Place::below)
    {
        static const std::pair<const char*, double> diameters[] = { { "KS", 8.0 },   { "KM", 12.1 },
                                                                    { "KL", 14.0 },  { "KXL", 17.9 },
                                                                    { "RSO", 14.0 }, { "RSW", 18.8 } };
        Knob k;
        k.id = std::move (id);
        k.x = x;
        k.y = y;
        // Has to run before sizeClass is moved into the knob below, because it still compares that
        // string. A class missing from the list matches nothing and leaves d as the Knob was
        // created.
        for (auto& [name, d] : diameters)
            if (sizeClass == name)
                k.d = d;
        k.size = std::move (sizeClass);
        k.color = std::move (colour);
        k.legend = std::move (legend);
        k.place = place;
        // A knob on a stepped parameter clicks through its choices, labelled from the table.
        k.scale = tableChoices (k.id);
        // Zero steps means the table gave no choices for this id, which is also the case for an id
        // the table does not know.
        k.steps = (int) k.scale.size();
        return k;
    }

    // Makes a button. Unlike a knob it takes its diameter directly, and diameter and colour
    // together must match one of the entries in buttonSheets() for the button to have a sprite
    // there.
    Button button (std::string id, double x, double y, double d, std::string colour, std::string legend,
                   Place place = Place::below, std::string kind = "latch")
    {
        Button b;
        b.id = std::move (id);
        b.x = x;
        b.y = y;
        b.d = d;
        b.color = std::move (colour);
        b.legend = std::move (legend);
        b.place = place;
        b.kind = std::move (kind);
        return b;
    }

    // A switch with one position per choice of its parameter, labelled with the choices unless the
    // panel prints other legends.
    Toggle toggle (std::string id, double x, double y, std::string legend, Place place,
                   std::vector<std::string> legends = {})
    {
        Toggle t;
        t.id = std::move (id);
        t.x = x;
        t.y = y;
        // The number of positions comes from the table even when the caller supplies other
        // legends, so a custom list should have one entry per choice. An id without choices gives
        // a toggle with zero positions.
        const auto choices = tableChoices (t.id);
        t.positions = (int) choices.size();
        t.legends = legends.empty() ? choices : std::move (legends);
        t.legend = std::move (legend);
        t.place = place;
        return t;
    }

    // Makes a free-standing label that belongs to no control. The strings are UTF-8, as uiJson()
    // decodes them that way.
    Text text (std::string s, double x, double y, double size = 1.8, bool bold = false, int align = 0)
    {
        Text t;
        t.text = std::move (s);
        t.x = x;
        t.y = y;
        t.size = size;
        t.bold = bold;
        t.align = align;
        return t;
    }

    // Used for the row names beside the drone columns and the mixer strips; it is always bold and
    // differs from text() in the vertical flag.
    Text vtext (std::string s, double x, double y, double size = 1.7)
    {
        auto t = text (std::move (s), x, y, size, true);
        t.vertical = true;
        return t;
    }

    // Takes two opposite corners rather than a corner and a size, so neighbouring sections can
    // repeat the same edge value. The side flag decides which JSON list the box ends up in.
    Box box (std::string title, double x0, double y0, double x1, double y1, bool side = false)
    {
        return { std::move (title), { x0, y0, x1, y1 }, side, 3.6 };
    }

    std::string num (int n)
    {
        return std::to_string (n);
    }

    // Adds everything of a drone voice except its five oscillator columns, which droneColumns()
    // adds. All x values are relative to ox: with ox at 81.3 the box runs from 84.6 to 165.9, so
    // it starts where the box at offset 0 ends.
    void droneVoice (Design& p, int voice, double ox)
    {
        // Prefix shared by all ids of the voice, including its underscore: voice 2 gives "d2_",
        // and its first knob becomes "d2_volt".
        const auto v = "d" + num (voice) + "_";
        p.boxes.push_back (box ("DRONE " + num (voice), ox + 3.3, 44.0, ox + 84.6, 118.5));

        for (int k = 0; k < 5; ++k)
        {
            // Must stay the same column spacing as in droneColumns(), where k counts from 1
            // instead of 0. Both place the fifth column at ox + 63.6.
            const double x = ox + 12.8 + 12.7 * k;
            p.texts.push_back (text (num (k + 1), x, 55.2, 1.7, true));
        }
        // These three names share their y values with the mute, tune and mod rows in
        // droneColumns(), so a row and its name have to move together.
        p.texts.push_back (vtext ("MUTE", ox + 6.2, 60.9));
        p.texts.push_back (vtext ("TUNE", ox + 6.2, 71.0));
        p.texts.push_back (vtext ("MOD", ox + 6.2, 81.0));
        p.texts.push_back (text ("OSC 1-5", ox + 76.3, 52.7, 1.6, true));

        // The four lower knobs stand under the first four oscillator columns: 12.8, 25.5, 38.2 and
        // 50.9 are the same x values.
        p.knobs.push_back (knob (v + "volt", ox + 12.8, 93.5, "KM", "teal", "VOLT"));
        p.knobs.push_back (knob (v + "att", ox + 25.5, 93.5, "KS", "black", "ATTACK"));
        p.knobs.push_back (knob (v + "rls", ox + 38.2, 93.5, "KS", "black", "RELEASE"));
        p.knobs.push_back (knob (v + "cv", ox + 50.9, 93.5, "KS", "black", "CV"));
        p.buttons.push_back (button (v + "hold", ox + 25.5, 109.1, 6.5, "light", "HOLD"));

        // The LED and the jack legend below use the same id. That is no clash, because each kind
        // of part lives in its own list.
        p.leds.push_back ({ v + "gate", "amber", ox + 26.5, 44.0 });
        // An orb carries only its voice number; uiJson() builds the id from it, for example
        // "d4_orb".
        p.orbs.push_back ({ voice, ox + 70.0, 102.8, 23.3 });
        p.texts.push_back (text ("ORB", ox + 70.0, 116.7, 1.6, true));
        p.bars.push_back ({ v + "bar", ox + 69.2, 55.3, ox + 83.4, 66.5 });

        // A jack legend has no coordinates. The position comes from the jack table, so a legend
        // whose id matches no jack there never reaches the JSON.
        p.jackLegends.push_back ({ v + "gate", "GATE" });
        p.jackLegends.push_back ({ v + "env", "ENV" });
        p.jackLegends.push_back ({ v + "cvin", "CV IN" });
    }

    // Knobs first (tune1..5 after volt..cv would reorder nothing that matters, but a player reads
    // the columns top to bottom).
    void droneColumns (Design& p, int voice, double ox)
    {
        const auto v = "d" + num (voice) + "_";
        for (int k = 1; k <= 5; ++k)
        {
            // Here k runs from 1 because it becomes part of the ids, such as "d1_tune1", so the
            // offset has to use k - 1.
            const double x = ox + 12.8 + 12.7 * (k - 1);
            p.knobs.push_back (knob (v + "tune" + num (k), x, 71.0, "KS", "black", "", Place::none));
            p.buttons.push_back (button (v + "mute" + num (k), x, 60.9, 6.5, "black", "", Place::none));
            p.buttons.push_back (button (v + "mod" + num (k), x, 81.0, 6.5, "grey", "", Place::none));
        }
    }

    // Adds a noise voice, used for voices 3 and 6. Its box starts at y 118.5, exactly where the
    // box of droneVoice() ends, and has the same width, so at the same ox the two stack without a
    // gap.
    void noiseVoice (Design& p, int voice, double ox)
    {
        const auto v = "d" + num (voice) + "_";
        // The two escaped bytes are a middle dot in UTF-8. A hex escape swallows every hex digit
        // that follows it, so the space after the dot must stay to end the escape.
        p.boxes.push_back (
            box ("DRONE " + num (voice) + " \xc2\xb7 NOISE", ox + 3.3, 118.5, ox + 84.6, 182.0));
        p.leds.push_back ({ v + "gate", "amber", ox + 35.0, 118.5 });

        // Each pair is the id suffix and the printed legend. The index sets the position: "div" is
        // entry 2 and lands at ox + 43.8.
        const char* row1[][2] = { { "rate", "RATE" },
                                  { "fmamt", "FM AMT" },
                                  { "div", "DIVIDER" },
                                  { "pitch", "PITCH" },
                                  { "noise", "NOISE" } };
        for (int k = 0; k < 5; ++k)
            p.knobs.push_back (knob (v + row1[k][0], ox + 11.8 + 16.0 * k, 131.5, "KM", "teal", row1[k][1]));

        p.buttons.push_back (button (v + "x10", ox + 11.8, 146.0, 5.5, "black", "x10"));
        p.buttons.push_back (button (v + "fm", ox + 34.0, 146.0, 5.5, "black", "FM"));
        p.buttons.push_back (button (v + "am", ox + 55.0, 146.0, 5.5, "black", "AM"));
        p.buttons.push_back (button (v + "hi", ox + 66.0, 146.0, 5.0, "black", "HI"));

        p.knobs.push_back (knob (v + "att", ox + 12.8, 160.0, "KS", "black", "ATTACK"));
        p.knobs.push_back (knob (v + "rls", ox + 25.5, 160.0, "KS", "black", "RELEASE"));
        p.buttons.push_back (button (v + "hold", ox + 38.2, 160.0, 6.5, "light", "HOLD"));

        p.leds.push_back ({ v + "sh", "red", ox + 77.5, 159.6 });
        p.texts.push_back (text ("SAMPLE & HOLD", ox + 63.6, 164.2, 1.6, true));

        p.jackLegends.push_back ({ v + "modout", "MOD" });
        p.jackLegends.push_back ({ v + "fmin", "FM IN" });
        p.jackLegends.push_back ({ v + "gate", "GATE" });
        p.jackLegends.push_back ({ v + "env", "ENV" });
        p.jackLegends.push_back ({ v + "shin", "IN" });
        p.jackLegends.push_back ({ v + "shclk", "CLK" });
        p.jackLegends.push_back ({ v + "shout", "OUT" });
    }

    // Adds a VCO section. Here v comes without a trailing underscore, unlike the drone prefixes,
    // and each id adds its own: "vcoa" becomes "vcoa_wave".
    void vco (Design& p, const std::string& v, const std::string& title, double ox, bool hasSync)
    {
        p.boxes.push_back (box (title, ox + 84.6, 118.5, ox + 165.9, 182.0));
        // The angles are changed on a local knob before it is added, since push_back stores a copy
        // and later changes to the local one would be lost. The octave knob below follows the same
        // pattern.
        auto wave = knob (v + "_wave", ox + 99.5, 134.0, "RSW", "green", "WAVE");
        wave.a0 = -125.0;
        wave.a1 = 125.0;
        p.knobs.push_back (wave);
        auto oct = knob (v + "_oct", ox + 125.5, 133.0, "RSO", "black", "OCTAVE");
        oct.a0 = -125.0;
        oct.a1 = 125.0;
        p.knobs.push_back (oct);
        p.knobs.push_back (knob (v + "_tune", ox + 147.5, 133.0, "KL", "green", "TUNE"));
        p.knobs.push_back (knob (v + "_fm", ox + 116.9, 155.0, "KL", "green", "FM"));
        p.knobs.push_back (knob (v + "_shape", ox + 134.7, 155.0, "KL", "green", "SHAPE"));
        p.knobs.push_back (knob (v + "_pw", ox + 152.5, 155.0, "KL", "green", "PW"));

        p.jackLegends.push_back ({ v + "_voct", "V/OCT" });
        p.jackLegends.push_back ({ v + "_fm", "FM" });
        p.jackLegends.push_back ({ v + "_shape", "SHAPE" });
        // The fourth legend depends on the oscillator: VCO A labels "vcoa_out" as OUT, while VCO B
        // labels "vcob_sync" as SYNC.
        p.jackLegends.push_back ({ hasSync ? v + "_sync" : v + "_out", hasSync ? "SYNC" : "OUT" });
    }

    // Adds an envelope section. Here ox is the left edge of the box itself, not an offset to a
    // section. The width of 81.2 makes ENV A end at 247.1, which is where ENV B begins. The side
    // flag is set, so both boxes go to the side tabs in the JSON.
    void envelope (Design& p, const std::string& e, const std::string& title, double ox)
    {
        p.boxes.push_back (box (title, ox, 151.3, ox + 81.2, 182.0, true));
        const char* names[][2] = {
            { "a", "ATTACK" }, { "d", "DECAY" }, { "s", "SUSTAIN" }, { "r", "RELEASE" }
        };
        for (int k = 0; k < 4; ++k)
            p.knobs.push_back (
                knob (e + "_" + names[k][0], ox + 15.4 + 15.0 * k, 159.5, "KM", "green", names[k][1]));
        p.buttons.push_back (button (e + "_hold", ox + 74.0, 156.4, 6.5, "black", "HOLD"));
        p.buttons.push_back (button (e + "_loop", ox + 74.0, 168.4, 6.5, "black", "LOOP"));
        // The LED uses the bare envelope id, "ega" or "egb", without any suffix.
        p.leds.push_back ({ e, "amber", ox + 3.9, 176.6 });
        p.jackLegends.push_back ({ e + "_gate", "GATE" });
        p.jackLegends.push_back ({ e + "_out", "OUT" });
        p.jackLegends.push_back ({ e + "_vca", "VCA" });
    }

    // Adds an LFO section from absolute x values, because the two sections differ in width, 54.7
    // against 55.7, and a single offset could not place both. x0 and x1 bound the box, wx places
    // the wave knob, rx the rate knob, and jx both the LED and the speed toggle.
    void lfo (Design& p, const std::string& l, const std::string& title, double x0, double x1, double wx,
              double jx, double rx)
    {
        p.boxes.push_back (box (title, x0, 182.0, x1, 226.0));
        auto wave = knob (l + "_wave", wx, 195.0, "KL", "red", "WAVE");
        p.knobs.push_back (wave);
        p.knobs.push_back (knob (l + "_rate", rx, 195.0, "KL", "red", "RATE"));
        p.leds.push_back ({ l, "blue", jx, 185.6 });
        p.toggles.push_back (toggle (l + "_speed", jx, 213.0, "SPEED", Place::left));
        p.jackLegends.push_back ({ l + "_out", "OUT" });
    }

    Design build()
    {
        // Nothing below sets the joystick, the cartridge slot or the display area, so those keep
        // the values that Design gives them, and uiJson() reads them from there.
        Design p;

        // Paired by index with the voice numbers on the next line: the third entry puts voice 4 at
        // 325.1. Voices 3 and 6 are missing because noiseVoice() draws them.
        const double droneOffsets[] = { 0.0, 81.3, 325.1, 406.4 };
        const int droneNumbers[] = { 1, 2, 4, 5 };

        // Knob rows first in layout order: the drones' columns, then their lower rows.
        for (int i = 0; i < 4; ++i)
            droneColumns (p, droneNumbers[i], droneOffsets[i]);
        for (int i = 0; i < 4; ++i)
            droneVoice (p, droneNumbers[i], droneOffsets[i]);

        // The offsets repeat those of drones 1 and 5, so each noise section sits right below one
        // of them.
        noiseVoice (p, 3, 0.0);
        noiseVoice (p, 6, 406.4);

        vco (p, "vcoa", "VCO A", 0.0, false);
        vco (p, "vcob", "VCO B", 244.0, true);

        envelope (p, "ega", "ENV A", 165.9);
        envelope (p, "egb", "ENV B", 247.1);

        // Effector, output and filters.
        p.boxes.push_back (box ("EFFECTOR", 165.9, 44.0, 294.0, 82.0));
        p.knobs.push_back (knob ("fx_x", 174.4, 69.5, "KM", "orange", "X"));
        p.knobs.push_back (knob ("fx_y", 198.7, 69.5, "KM", "orange", "Y"));
        p.knobs.push_back (knob ("fx_z", 223.1, 69.5, "KM", "orange", "Z"));
        p.knobs.push_back (knob ("fx_blend", 279.5, 66.0, "KM", "orange", "BLEND"));
        p.toggles.push_back (toggle ("fx_prog_l", 240.5, 71.5, "PROG L", Place::below));
        p.toggles.push_back (toggle ("fx_prog_r", 254.7, 71.5, "PROG R", Place::below));
        p.texts.push_back (text ("CARTRIDGE", 247.6, 47.4, 1.6, true));
        p.jackLegends.push_back ({ "fx_cvx", "CV X", Place::above });
        p.jackLegends.push_back ({ "fx_cvy", "CV Y", Place::above });
        p.jackLegends.push_back ({ "fx_cvz", "CV Z", Place::above });

        p.boxes.push_back (box ("OUTPUT", 294.0, 44.0, 328.4, 82.0));
        p.knobs.push_back (knob ("master", 311.2, 60.5, "KXL", "orange", "MASTER"));

        p.boxes.push_back (box ("FILTERS", 165.9, 82.0, 328.4, 118.5));
        // The two filter channels mirror each other about x 247.5, so a left part at x has its
        // twin at 495 - x: 177.5 pairs with 317.5 and 207.0 with 288.0. Moving one side means
        // moving the other.
        p.knobs.push_back (knob ("flt_freq_l", 177.5, 98.0, "KM", "orange", "FREQ"));
        p.knobs.push_back (knob ("flt_res_l", 193.5, 98.0, "KM", "orange", "RES"));
        p.knobs.push_back (knob ("flt_mod_l", 207.0, 91.5, "KS", "black", "MOD"));
        p.knobs.push_back (knob ("flt_dist", 232.5, 92.0, "KM", "orange", "DIST"));
        p.knobs.push_back (knob ("flt_gain", 262.5, 92.0, "KM", "orange", "GAIN"));
        p.knobs.push_back (knob ("width", 247.5, 108.5, "KM", "orange", "WIDTH"));
        p.knobs.push_back (knob ("flt_mod_r", 288.0, 91.5, "KS", "black", "MOD"));
        p.knobs.push_back (knob ("flt_res_r", 301.5, 98.0, "KM", "orange", "RES"));
        p.knobs.push_back (knob ("flt_freq_r", 317.5, 98.0, "KM", "orange", "FREQ"));
        p.buttons.push_back (button ("flt_bp_l", 207.0, 106.5, 5.0, "black", "BP"));
        p.buttons.push_back (button ("flt_link", 247.5, 92.0, 5.5, "black", "LINK"));
        p.buttons.push_back (button ("flt_bp_r", 288.0, 106.5, 5.0, "black", "BP"));
        p.texts.push_back (text ("LEFT", 185.5, 88.6, 1.6, true));
        p.texts.push_back (text ("RIGHT", 309.5, 88.6, 1.6, true));
        p.jackLegends.push_back ({ "flt_cvl", "CV L" });
        p.jackLegends.push_back ({ "flt_cvr", "CV R" });

        // Mixer: ten channel strips.
        p.boxes.push_back (box ("MIXER", 165.9, 118.5, 328.4, 151.3));
        // The position in this list sets the channel number in the ids: EXT IN is entry 3, so its
        // knobs are "mix_pan4" and "mix_vol4" at x 226.5. Reordering the names would relabel the
        // strips without moving their parameters, and the loop below expects exactly ten.
        const char* channels[] = { "DRONE 1", "DRONE 2", "DRONE 3", "EXT IN",  "VCO A",
                                   "VCO B",   "PREAMP",  "DRONE 4", "DRONE 5", "DRONE 6" };
        for (int c = 0; c < 10; ++c)
        {
            const double x = 180.0 + 15.5 * c;
            p.texts.push_back (text (channels[c], x, 121.7, 1.5, true));
            // Pan and volume have no legend of their own; the strip name above and the PAN and VOL
            // row names at the left identify them.
            auto pan = knob ("mix_pan" + num (c + 1), x, 129.5, "KM", "black", "", Place::none);
            pan.a0 = -135.0;
            pan.a1 = 135.0;
            auto vol = knob ("mix_vol" + num (c + 1), x, 144.4, "KM", "grey", "", Place::none);
            vol.a0 = -135.0;
            vol.a1 = 135.0;
            p.knobs.push_back (pan);
            p.knobs.push_back (vol);
        }
        p.texts.push_back (vtext ("PAN", 169.6, 129.5));
        p.texts.push_back (vtext ("VOL", 169.6, 144.4));

        // Modulation row.
        lfo (p, "lfoa", "LFO A", 3.3, 58.0, 12.8, 28.3, 43.8);

        p.boxes.push_back (box ("JOY CV", 58.0, 182.0, 135.0, 226.0));
        p.knobs.push_back (knob ("joy_offx", 71.0, 195.0, "KL", "red", "OFFSET X"));
        p.knobs.push_back (knob ("joy_offy", 116.0, 195.0, "KL", "red", "OFFSET Y"));
        p.leds.push_back ({ "joy_x", "red", 99.6, 187.4 });
        p.leds.push_back ({ "joy_y", "red", 99.6, 197.5 });
        p.jackLegends.push_back ({ "joy_xout", "X", Place::left });
        p.jackLegends.push_back ({ "joy_yout", "Y", Place::left });

        p.boxes.push_back (box ("PULSER \xc2\xb7 SEQUENCER", 135.0, 182.0, 316.0, 226.0));
        // Applies to the box added just before, so no other box may be pushed between the two
        // lines. The offset is not written to the JSON.
        p.boxes.back().titleOffset = 95.0;
        p.knobs.push_back (knob ("seq_pulser", 171.0, 195.0, "KL", "red", "PULSER"));
        p.toggles.push_back (toggle ("seq_stages", 171.0, 213.5, "STAGES", Place::left));
        for (int s = 1; s <= 5; ++s)
        {
            // Steps are 22.0 apart, so step 3 stands at 237.0 with its LED at 246.6. Knob, LED and
            // gate toggle of a step all derive from this x.
            const double x = 193.0 + 22.0 * (s - 1);
            p.knobs.push_back (knob ("seq_step" + num (s), x, 195.0, "KL", "red", "STEP " + num (s)));
            p.leds.push_back ({ "seq_step" + num (s), "red", x + 9.6, 187.0 });
            // Passes its own legends, so "off" and "on" are printed whatever the table calls the
            // choices; the number of positions still comes from the table.
            p.toggles.push_back (
                toggle ("seq_gate" + num (s), x, 213.5, "GATE", Place::below, { "off", "on" }));
        }
        p.jackLegends.push_back ({ "seq_clkout", "CLK OUT", Place::left });
        p.jackLegends.push_back ({ "seq_clkin", "CLK IN", Place::left });
        p.jackLegends.push_back ({ "seq_cvout", "CV OUT", Place::left });
        p.jackLegends.push_back ({ "seq_gateout", "GATE OUT", Place::left });

        p.boxes.push_back (box ("PREAMP", 316.0, 182.0, 356.0, 226.0));
        p.knobs.push_back (knob ("pre_gain", 343.5, 195.0, "KL", "red", "GAIN"));
        p.leds.push_back ({ "pre_clip", "blue", 325.0, 184.9 });
        p.texts.push_back (text ("CLIP", 328.2, 184.9, 1.5, true, -1));
        p.jackLegends.push_back ({ "pre_in", "IN" });

        p.boxes.push_back (box ("ENV FOLLOWER", 356.0, 182.0, 436.0, 226.0));
        p.knobs.push_back (knob ("ef_att", 368.0, 195.0, "KM", "red", "ATTACK"));
        p.knobs.push_back (knob ("ef_rls", 384.5, 195.0, "KM", "red", "RELEASE"));
        p.leds.push_back ({ "ef_env", "red", 409.8, 184.9 });
        p.leds.push_back ({ "ef_gate", "green", 425.0, 184.9 });
        p.jackLegends.push_back ({ "ef_env", "ENV" });
        p.jackLegends.push_back ({ "ef_gate", "GATE" });

        lfo (p, "lfob", "LFO B", 436.0, 491.7, 444.6, 458.0, 471.6);

        // Playing surface.
        p.boxes.push_back (box ("JOYSTICK", 3.3, 226.0, 75.0, 316.0));
        p.texts.push_back (text ("X", 58.0, 267.5, 2.0, true));
        p.texts.push_back (text ("Y", 37.2, 289.0, 2.0, true));

        p.boxes.push_back (box ("TOUCH KEYBOARD", 75.0, 226.0, 425.0, 316.0));
        // The encoder gets a full turn from 0 to 360 instead of a range with end stops, set before
        // the knob is copied into the list.
        auto enc = knob ("kb_enc", 247.5, 245.0, "KL", "red", "ENCODER", Place::above);
        enc.a0 = 0.0;
        enc.a1 = 360.0;
        p.knobs.push_back (enc);
        // The two octave buttons are the only ones that pass "momentary"; every other button keeps
        // the default "latch". The escaped bytes are a minus sign in UTF-8 and end the literal, so
        // no digit can run into them.
        p.buttons.push_back (
            button ("kb_down", 225.5, 245.1, 9.5, "red", "OCT \xe2\x88\x92", Place::above, "momentary"));
        p.buttons.push_back (button ("kb_up", 269.7, 245.1, 9.5, "red", "OCT +", Place::above, "momentary"));
        // The two arrays are read in step, and the index is stored with each plate. The plates run
        // from left to right, with a wider gap between entries 5 and 6, from 217.5 to 278.0, that
        // leaves room for the encoder and the octave buttons.
        const double plateX[] = { 95.0,  119.7, 144.0, 168.5, 193.1, 217.5,
                                  278.0, 302.2, 327.0, 351.5, 376.1, 400.6 };
        const double plateY[] = { 270.9, 263.2, 255.7, 263.2, 270.9, 277.9,
                                  277.9, 270.9, 263.2, 255.7, 263.2, 270.9 };
        for (int i = 0; i < 12; ++i)
            p.plates.push_back ({ i, plateX[i], plateY[i], 19.0, 50.0 });
        p.jackLegends.push_back ({ "kb_clkin", "CLK IN" });
        p.jackLegends.push_back ({ "kb_voct", "V/OCT" });
        p.jackLegends.push_back ({ "kb_gatel", "GATE L" });
        p.jackLegends.push_back ({ "kb_gater", "GATE R" });
        p.jackLegends.push_back ({ "kb_press", "PRESS" });
        p.jackLegends.push_back ({ "kb_reset", "RESET" });

        p.boxes.push_back (box ("DRONE KEYS", 425.0, 226.0, 491.7, 316.0));
        // Goes row by row, left key then right key, and so fixes the order in the JSON; the
        // positions depend only on the key number.
        const int keyOrder[] = { 1, 4, 2, 5, 3, 6 };
        for (int key : keyOrder)
        {
            // Keys 1 to 3 form the left column and 4 to 6 the right one. Key 5 gives x 467.0 and
            // row (5 - 1) % 3 = 1, so y is 267.5, with its number to the right of the key at
            // 478.4.
            const double x = key <= 3 ? 447.0 : 467.0;
            const double y = 240.5 + 27.0 * ((key - 1) % 3);
            p.droneKeys.push_back ({ key, x, y, 17.0 });
            p.texts.push_back (text (num (key), key <= 3 ? 435.6 : 478.4, y, 2.4, true));
        }

        // Header.
        p.texts.push_back (text ("VANTOR", 247.5, 21.0, 9.0, true));
        p.texts.push_back (text ("AMBIENT DRONE SYNTHESIZER", 247.5, 33.0, 2.4, true));
        return p;
    }

    // Anchors put the element's floor point (knobs, toggles, keys, plugs) or its base (buttons)
    // below the cell centre by the height of the part.
    SheetGeometry cell (int size, double lift, double d = 0.0)
    {
        // The cell is square. For size 138 and the knob lift the anchor is at 69 across and about
        // 82.07 down. A d of zero marks a sheet without a diameter, and sheetVar() then leaves it
        // out.
        return { size, size * 0.5, size * 0.5 + lift, d };
    }

    // All knob sheets share this lift whatever their cell size, as all button sheets share the
    // next one.
    constexpr double knobLift = 13.07153850738874;
    constexpr double buttonLift = 4.75328672995954;

    // The var holds a counted reference to the object, so copies of it share the same properties
    // instead of duplicating them.
    juce::var obj()
    {
        return juce::var (new juce::DynamicObject());
    }

    // Only works on a var made by obj() or by a helper that returns one, since any other var has
    // no dynamic object to write to. Setting a key again replaces its value.
    void put (juce::var& o, const char* key, const juce::var& v)
    {
        o.getDynamicObject()->setProperty (key, v);
    }

    // Rounds to two decimals by scaling: 83.4167 becomes 8341.67, then 8342, then 83.42.
    double r2 (double v)
    {
        return std::round (v * 100.0) / 100.0;
    }

    // Describes one sprite sheet. The frames flag is set for knob sheets only, as just those need
    // the frame count and the number of columns to find a frame.
    juce::var sheetVar (const SheetGeometry& g, bool frames)
    {
        auto o = obj();
        put (o, "size", g.size);
        if (frames)
        {
            put (o, "frames", knobFrames);
            put (o, "cols", knobCols);
        }
        put (o, "anchorX", g.anchorX);
        put (o, "anchorY", g.anchorY);
        if (g.d > 0.0)
            put (o, "d", g.d);
        return o;
    }

    // Keeps the order of the list, which matters for scales and toggle legends because the entry
    // index is the choice.
    juce::var strings (const std::vector<std::string>& list)
    {
        juce::Array<juce::var> a;
        for (auto& s : list)
            a.add (juce::String (s));
        return a;
    }

    // Returns a fresh object with the corners, to which callers may add further keys, as the bars
    // do with an id and the boxes with a title.
    juce::var areaVar (const Area& a)
    {
        auto o = obj();
        put (o, "x0", a.x0);
        put (o, "y0", a.y0);
        put (o, "x1", a.x1);
        put (o, "y1", a.y1);
        return o;
    }
} // namespace

const Design& design()
{
    // Built on the first call and kept until the program ends. All callers get a reference to the
    // same constant object, so they must not expect a copy they can change.
    static const Design d = build();
    return d;
}

std::vector<JackInfo> jacks()
{
    // Builds a new list on every call. The table stores the direction as a number, and anything
    // but zero counts as an output.
    std::vector<JackInfo> out;
    for (const auto& j : kJacks)
        out.push_back ({ j.id, j.isOutput != 0, r2 (j.x), r2 (j.y) });
    return out;
}

std::string buttonKey (const std::string& colour, double d)
{
    char buf[32];
    // One decimal is always printed, so 5.0 gives "black_5.0" and not "black_5", matching the keys
    // in buttonSheets().
    std::snprintf (buf, sizeof (buf), "%.1f", d);
    return colour + "_" + buf;
}

const std::vector<KnobSheet>& knobSheets()
{
    // Keys are size class, underscore, colour. Every pair that build() gives a knob has an entry
    // here, so a new pair in the layout needs a new sheet, with the same diameter as the table in
    // knob().
    static const std::vector<KnobSheet> sheets = {
        { "KL_green", cell (138, knobLift, 14.0) },  { "KL_red", cell (138, knobLift, 14.0) },
        { "KM_black", cell (127, knobLift, 12.1) },  { "KM_green", cell (127, knobLift, 12.1) },
        { "KM_grey", cell (127, knobLift, 12.1) },   { "KM_orange", cell (127, knobLift, 12.1) },
        { "KM_red", cell (127, knobLift, 12.1) },    { "KM_teal", cell (127, knobLift, 12.1) },
        { "KS_black", cell (102, knobLift, 8.0) },   { "KXL_orange", cell (161, knobLift, 17.9) },
        { "RSO_black", cell (138, knobLift, 14.0) }, { "RSW_green", cell (167, knobLift, 18.8) },
    };
    return sheets;
}

const std::vector<ButtonSheet>& buttonSheets()
{
    // Each key equals what buttonKey() returns for the colour and diameter in the same row. The
    // file name has an underscore in place of the decimal point, so it is stored separately
    // instead of being derived.
    static const std::vector<ButtonSheet> sheets = {
        { "black_5.0", "black", "btn_black_5_0", 5.0, cell (66, buttonLift) },
        { "black_5.5", "black", "btn_black_5_5", 5.5, cell (69, buttonLift) },
        { "black_6.5", "black", "btn_black_6_5", 6.5, cell (75, buttonLift) },
        { "grey_6.5", "grey", "btn_grey_6_5", 6.5, cell (75, buttonLift) },
        { "light_6.5", "light", "btn_light_6_5", 6.5, cell (75, buttonLift) },
        { "red_9.5", "red", "btn_red_9_5", 9.5, cell (93, buttonLift) },
    };
    return sheets;
}

SheetGeometry batSheet()
{
    return cell (108, 11.88321682489885);
}
SheetGeometry droneKeySheet()
{
    return cell (144, 9.50657345991908);
}
SheetGeometry joystickSheet()
{
    return cell (120, 29.7080420622471);
}
SheetGeometry plugSheet()
{
    return cell (108, 29.7080420622471);
}

// Writes three top-level objects: the background geometry, the layout with all parts, and the
// sprite sheets. A key that is added or renamed here changes the format for whatever reads the
// JSON.
juce::String uiJson()
{
    const auto& p = design();
    auto root = obj();

    auto bg = obj();
    put (bg, "width", Geometry::width);
    put (bg, "height", Geometry::height);
    put (bg, "pxmm", Geometry::pxmm);
    put (bg, "x0", Geometry::x0);
    put (bg, "y0", Geometry::y0);
    put (bg, "theta", Geometry::theta);
    put (bg, "cosT", Geometry::cosT);
    put (bg, "sinT", Geometry::sinT);
    put (root, "background", bg);

    auto layout = obj();
    put (layout, "size", juce::Array<juce::var>{ Geometry::panelW, Geometry::panelH });

    juce::Array<juce::var> knobs, buttons, toggles, leds, orbs, bars, plates, keys, jackList, boxes, tabs,
        texts;
    for (auto& k : p.knobs)
    {
        auto o = obj();
        put (o, "id", juce::String (k.id));
        put (o, "x", k.x);
        put (o, "y", k.y);
        put (o, "d", k.d);
        put (o, "steps", k.steps);
        put (o, "a0", k.a0);
        put (o, "a1", k.a1);
        put (o, "size", juce::String (k.size));
        put (o, "color", juce::String (k.color));
        // Knobs without a printed legend, such as the drone tuning knobs and the mixer, omit the
        // key entirely instead of writing an empty list. The scale below does the same for knobs
        // without steps.
        if (!k.legend.empty())
            put (o, "legends", strings ({ k.legend }));
        if (!k.scale.empty())
            put (o, "scale", strings (k.scale));
        knobs.add (o);
    }
    // Only the data listed here is exported; a button's legend and its place stay in the Design.
    for (auto& b : p.buttons)
    {
        auto o = obj();
        put (o, "id", juce::String (b.id));
        put (o, "x", b.x);
        put (o, "y", b.y);
        put (o, "d", b.d);
        put (o, "color", juce::String (b.color));
        put (o, "kind", juce::String (b.kind));
        buttons.add (o);
    }
    for (auto& t : p.toggles)
    {
        auto o = obj();
        put (o, "id", juce::String (t.id));
        put (o, "x", t.x);
        put (o, "y", t.y);
        put (o, "positions", t.positions);
        put (o, "legends", strings (t.legends));
        toggles.add (o);
    }
    for (auto& l : p.leds)
    {
        auto o = obj();
        put (o, "id", juce::String (l.id));
        put (o, "x", l.x);
        put (o, "y", l.y);
        put (o, "color", juce::String (l.color));
        leds.add (o);
    }
    for (auto& orb : p.orbs)
    {
        auto o = obj();
        put (o, "id", "d" + juce::String (orb.voice) + "_orb");
        put (o, "voice", orb.voice);
        put (o, "x", orb.x);
        put (o, "y", orb.y);
        put (o, "d", orb.d);
        orbs.add (o);
    }
    for (auto& b : p.bars)
    {
        auto o = areaVar ({ b.x0, b.y0, b.x1, b.y1 });
        put (o, "id", juce::String (b.id));
        bars.add (o);
    }
    for (auto& pl : p.plates)
    {
        auto o = obj();
        put (o, "i", pl.index);
        put (o, "x", pl.x);
        put (o, "y", pl.y);
        put (o, "w", pl.w);
        put (o, "h", pl.h);
        plates.add (o);
    }
    for (auto& k : p.droneKeys)
    {
        auto o = obj();
        put (o, "key", k.key);
        put (o, "x", k.x);
        put (o, "y", k.y);
        put (o, "s", k.s);
        keys.add (o);
    }
    // Starts from the jack table, so every jack is written even without a legend, in which case it
    // has no label key. The legends are searched in full for each jack; if two shared an id, the
    // later one would win.
    for (auto& j : jacks())
    {
        auto o = obj();
        put (o, "id", juce::String (j.id));
        put (o, "x", j.x);
        put (o, "y", j.y);
        put (o, "io", j.isOutput ? "out" : "in");
        for (auto& l : p.jackLegends)
            if (l.id == j.id)
                put (o, "label", juce::String::fromUTF8 (l.text.c_str()));
        jackList.add (o);
    }
    // Boxes marked as side tabs, the two envelopes, go into a list of their own and are absent
    // from the normal boxes.
    for (auto& b : p.boxes)
    {
        auto o = areaVar (b.area);
        // Titles can hold characters beyond ASCII, such as the middle dot, so the bytes are
        // decoded explicitly as UTF-8.
        put (o, "title", juce::String::fromUTF8 (b.title.c_str()));
        (b.sideTab ? tabs : boxes).add (o);
    }
    // Exports the string and its position only; size, weight, alignment and direction are not
    // written.
    for (auto& t : p.texts)
    {
        auto o = obj();
        put (o, "text", juce::String::fromUTF8 (t.text.c_str()));
        put (o, "x", t.x);
        put (o, "y", t.y);
        texts.add (o);
    }

    // Putting an array into a var copies it, so these lines must come after the loops that fill
    // the arrays. Anything added to an array afterwards would not appear.
    put (layout, "knobs", knobs);
    put (layout, "buttons", buttons);
    put (layout, "toggles", toggles);
    put (layout, "leds", leds);
    put (layout, "orbs", orbs);
    put (layout, "bars", bars);
    put (layout, "plates", plates);
    put (layout, "dronekeys", keys);

    // The joystick is a single object, not a list, and names its cap sprite directly.
    auto joy = obj();
    put (joy, "x", p.joyX);
    put (joy, "y", p.joyY);
    put (joy, "d", p.joyD);
    put (joy, "travel", p.joyTravel);
    put (joy, "cap", "joy_cap");
    put (layout, "joystick", joy);
    put (layout, "slot", areaVar (p.slot));
    put (layout, "display", areaVar (p.display));
    put (layout, "jacks", jackList);
    put (layout, "boxes", boxes);
    put (layout, "sidetabs", tabs);
    put (layout, "texts", texts);
    put (root, "layout", layout);

    auto sprites = obj();
    auto knobSet = obj();
    for (auto& s : knobSheets())
        put (knobSet, s.key.c_str(), sheetVar (s.cell, true));
    put (sprites, "knobs", knobSet);
    auto buttonSet = obj();
    for (auto& s : buttonSheets())
    {
        auto o = sheetVar (s.cell, false);
        // The file name is written for buttons only, because their keys contain a decimal point
        // and the file names do not.
        put (o, "file", juce::String (s.file));
        put (buttonSet, s.key.c_str(), o);
    }
    put (sprites, "buttons", buttonSet);
    put (sprites, "bat", sheetVar (batSheet(), false));
    put (sprites, "dkey", sheetVar (droneKeySheet(), false));
    put (sprites, "joy", sheetVar (joystickSheet(), false));
    auto plugs = sheetVar (plugSheet(), false);
    // Plugs are the one sheet with this extra value, so it is added here and not in sheetVar().
    put (plugs, "topZ", plugTopZ);
    put (sprites, "plugs", plugs);
    put (root, "sprites", sprites);

    // The second argument asks for the whole text on a single line.
    return juce::JSON::toString (root, true);
}
} // namespace panelgen

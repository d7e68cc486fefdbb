/*
 * Paints a synthesizer's front panel as pictures seen at a tilt: an opaque background with the
 * fixed parts, transparent sprites for the parts that move or light up, and a preview that puts
 * them together. Measurements are mostly in panel millimetres, and a Proj turns them into pixels,
 * moving a point further up the picture the higher it stands. A render function creates the image,
 * picks the Proj and calls the shape painters, which work from the panel upwards because later
 * paint simply covers earlier paint. The preview reads the pictures back from a folder, so they
 * have to be written there first.
 */
#include "PanelArt.h"

#include "CableColours.h"
#include "Jacks.h"
#include "PanelParams.h"

#include <cmath>

namespace panelgen
{
namespace
{
    using juce::Colour;
    using juce::Graphics;
    using juce::Path;

    constexpr double pi = 3.14159265358979323846;
    // Pixels per millimetre. The tilt splits between the two factors below: a millimetre down the
    // panel becomes px * cosT pixels, and a millimetre of height above it px * sinT pixels.
    constexpr double px = Geometry::pxmm;
    constexpr double cosT = Geometry::cosT;
    constexpr double sinT = Geometry::sinT;

    // Maps element-local panel millimetres, raised z, to picture pixels.
    struct Proj
    {
        // Where the element's own origin, at height 0, lands in the picture, in pixels.
        double ox = 0, oy = 0;

        // The same mapping as at(), as a transform for whole paths drawn in millimetres at one
        // height. The two have to change together, or gradients and lines placed with at() slide
        // off the shapes filled through plane().
        juce::AffineTransform plane (double z) const
        {
            return juce::AffineTransform::scale ((float) px, (float) (px * cosT))
                .translated ((float) ox, (float) (oy - z * sinT * px));
        }

        juce::Point<float> at (double x, double y, double z) const
        {
            return { (float) (ox + x * px), (float) (oy + (y * cosT - z * sinT) * px) };
        }

        // Moves the origin along the panel surface, so a part drawn around (0, 0) comes out
        // centred on (x, y). The y step is foreshortened by cosT, just as in at().
        Proj shifted (double x, double y) const { return { ox + x * px, oy + y * cosT * px }; }
    };

    Proj backgroundProj()
    {
        // Puts the panel point (x0, y0) at the picture's top left pixel; a negative x0 or y0
        // therefore leaves a margin around the panel.
        return { -Geometry::x0 * px, -Geometry::y0 * cosT * px };
    }

    Proj spriteProj (const SheetGeometry& cell, double anchorZ)
    {
        // Cancels the lift that at() applies for anchorZ, so the part's centre at that height
        // falls exactly on the cell's anchor pixel. The preview then places the anchor on the same
        // point of the background.
        return { cell.anchorX, cell.anchorY + anchorZ * sinT * px };
    }

    Colour argb (juce::uint32 v)
    {
        return Colour (v);
    }

    // Light comes from the upper left: lit faces lean left, shadows fall to the lower right.
    juce::ColourGradient sideGradient (Colour base, float x0, float x1, float gloss = 0.35f)
    {
        // Both ends have y = 0, so the colour varies across the width only and is the same for
        // every layer of a stacked side. The brightest stop sits at 18 % of the width, near the
        // left edge, and gloss adds to that stop alone.
        juce::ColourGradient grad (base.brighter (0.25f), x0, 0.0f, base.darker (0.85f), x1, 0.0f, false);
        grad.addColour (0.18, base.brighter (0.25f + gloss));
        grad.addColour (0.32, base.brighter (0.1f));
        grad.addColour (0.62, base.darker (0.25f));
        return grad;
    }

    // Fills a shape raised from z0 to z1: its side by stacking, then its top.
    void extrude (Graphics& g, const Proj& p, const Path& shape, double z0, double z1, Colour side,
                  const juce::FillType& top, float gloss = 0.35f)
    {
        // How far, in pixels, the top is displaced up the picture from the bottom. Layers are at
        // most 0.4 px apart, close enough that the stack looks like a smooth wall: a shift of 3 px
        // gives ceil (7.5) = 8 layers. A flat part still gets one.
        const double shift = (z1 - z0) * sinT * px;
        const int layers = std::max (1, (int) std::ceil (shift / 0.4));
        // The gradient is given in picture pixels, because fillPath transforms the path but not
        // its fill. Height moves a shape only vertically, so the left and right edges measured at
        // z0 hold for the whole stack.
        const auto b = shape.getBounds().transformedBy (p.plane (z0));
        g.setGradientFill (sideGradient (side, b.getX(), b.getRight(), gloss));
        for (int i = 0; i < layers; ++i)
        {
            // Runs from the bottom to one step below z1; the top face is then filled at z1 itself,
            // over the last layer. Going downwards instead would leave the lower layers on top.
            const double z = z0 + (z1 - z0) * i / layers;
            g.fillPath (shape, p.plane (z));
        }
        g.setFillType (top);
        g.fillPath (shape, p.plane (z1));
    }

    Path circle (double r, double cx = 0, double cy = 0)
    {
        Path c;
        c.addEllipse ((float) (cx - r), (float) (cy - r), (float) (2 * r), (float) (2 * r));
        return c;
    }

    Path roundRect (double x0, double y0, double x1, double y1, double corner)
    {
        // Takes two opposite corners, while JUCE wants a corner and a size.
        Path r;
        r.addRoundedRectangle ((float) x0, (float) y0, (float) (x1 - x0), (float) (y1 - y0), (float) corner);
        return r;
    }

    // Top face lit from the upper left.
    juce::FillType topFill (const Proj& p, double r, double z, Colour base, float highlight = 0.45f)
    {
        // Both points are relative to p's own origin and already in pixels. The first is the
        // bright centre of a radial gradient, up and to the left; the distance to the second is
        // its radius. z should be the height of the face being filled, or the highlight is
        // displaced from it.
        const auto c = p.at (-0.35 * r, -0.45 * r, z);
        const auto e = p.at (1.1 * r, 0.9 * r, z);
        juce::ColourGradient grad (base.brighter (highlight), c.x, c.y, base.darker (0.35f), e.x, e.y, true);
        grad.addColour (0.45, base);
        return grad;
    }

    void softShadow (Graphics& g, const Proj& p, const Path& shape, double height, float alpha = 0.45f)
    {
        const auto path = shape.createPathWithRoundedCorners (0.0f);
        Path s (path);
        // Above 9 mm a shadow stops growing, so a 12 mm knob casts the same one as a 9 mm knob,
        // shifted by 0.14 * 9 = 1.26 mm.
        const double reach = std::min (height, 9.0);
        // The shape is laid on the panel surface and then moved right and down in pixels.
        // DropShadow gets no offset of its own for that reason. It paints over what is there, so
        // it has to come before the part that casts it.
        s.applyTransform (
            p.plane (0.0).translated ((float) (0.14 * reach * px), (float) (0.14 * reach * px)));
        const int radius = std::max (2, (int) std::lround (0.16 * reach * px + 2.0));
        juce::DropShadow (juce::Colours::black.withAlpha (alpha), radius, {}).drawForPath (g, s);
    }

    // ---- Fonts and legends -------------------------------------------------------------------

    juce::String familyName()
    {
        // Listing the installed typefaces is slow, so it happens once and the answer is kept for
        // the rest of the run. The first candidate installed wins; without either, JUCE's default
        // sans serif is used, and legends then differ in shape and width between machines.
        static const juce::String name = []
        {
            const auto names = juce::Font::findAllTypefaceNames();
            for (auto* candidate : { "Liberation Sans", "DejaVu Sans" })
                if (names.contains (candidate))
                    return juce::String (candidate);
            return juce::Font::getDefaultSansSerifFontName();
        }();
        return name;
    }

    juce::Font legendFont (double capMm, bool bold)
    {
        // Laid out at height 100 first, to measure the box that JUCE reports for an H. The ratio
        // of wanted to measured height then scales the font: 20 px wanted and 100 px measured set
        // the height to 20. The lower bound of 1 keeps the division finite for a font that reports
        // no height.
        juce::Font f (familyName(), 100.0f, bold ? juce::Font::bold : juce::Font::plain);
        juce::GlyphArrangement ga;
        ga.addLineOfText (f, "H", 0.0f, 0.0f);
        const float cap = ga.getBoundingBox (0, 1, false).getHeight();
        f.setHeight ((float) (100.0 * capMm * px / std::max (cap, 1.0f)));
        // The extra spacing widens text, so code that needs a width has to measure with this same
        // font, as legendWidthMm does.
        f.setExtraKerningFactor (0.04f);
        return f;
    }

    // Text centred vertically on (x, y) mm, lying on the panel plane at height z.
    void legend (Graphics& g, const Proj& p, const juce::String& s, double x, double y, double capMm,
                 bool bold, int align, Colour colour, bool vertical = false, double z = 0.0)
    {
        const auto font = legendFont (capMm, bold);
        juce::GlyphArrangement ga;
        ga.addLineOfText (font, s, 0.0f, 0.0f);
        Path glyphs;
        ga.createPath (glyphs);
        const float w = ga.getBoundingBox (0, -1, true).getWidth();
        const float cap = (float) (capMm * px);
        // Negative align starts the text at x, 0 centres it and positive ends it there: a text 40
        // px wide is moved by 0, -20 or -40 px.
        const float dx = align < 0 ? 0.0f : (align == 0 ? -w * 0.5f : -w);
        auto t = juce::AffineTransform::translation (dx, cap * 0.5f);
        // A quarter turn anticlockwise, so the text reads upwards. It comes after the alignment
        // shift, which makes the anchor the pivot, and before the squash by cosT, which must act
        // along the panel's vertical whichever way the text runs.
        if (vertical)
            t = t.rotated ((float) (-pi / 2));
        const auto c = p.at (x, y, z);
        // The glyphs are already in pixels, since the font height includes px. Only the tilt and
        // the position are left to apply; plane() would scale them by px a second time.
        t = t.scaled (1.0f, (float) cosT).translated (c.x, c.y);
        g.setColour (colour);
        g.fillPath (glyphs, t);
    }

    // Width in millimetres on the panel, before any tilt, so that tabs can be sized around a text.
    // For vertical text it is the length along y, and plane() then foreshortens the tab just as
    // legend() does the glyphs.
    double legendWidthMm (const juce::String& s, double capMm, bool bold)
    {
        juce::GlyphArrangement ga;
        ga.addLineOfText (legendFont (capMm, bold), s, 0.0f, 0.0f);
        return ga.getBoundingBox (0, -1, true).getWidth() / px;
    }

    // ---- Panel colours -------------------------------------------------------------------------

    struct Palette
    {
        // The tabText colour is for text on a tab filled with ink: box titles and the legends of
        // output jacks.
        Colour panel, ink, tabText, frame;
    };

    Palette palette (PanelColour c)
    {
        switch (c)
        {
            case PanelColour::black:
                return { argb (0xff1e1e20), argb (0xffe9e3d6), argb (0xff1e1e20), argb (0xff0c0c0d) };
            case PanelColour::maize:
                return { argb (0xffd99a22), argb (0xff231a10), argb (0xffe8b850), argb (0xff2a1c10) };
            case PanelColour::blue:
                return { argb (0xff2c5a88), argb (0xfff1eadb), argb (0xff2c5a88), argb (0xff141c26) };
            // Cream leaves the switch for the return below, which also gives any value outside the
            // enumeration a valid palette.
            case PanelColour::cream: break;
        }
        return { argb (0xffe6d8c4), argb (0xff2a2520), argb (0xffe6d8c4), argb (0xff2b211a) };
    }

    // ---- Parts ---------------------------------------------------------------------------------

    struct KnobLook
    {
        // Colours and height in millimetres of one kind of knob; selector picks the pointed bar
        // instead of the ribbed body.
        Colour cap, skirt, pointer;
        double height;
        bool selector;
    };

    KnobLook knobLook (const std::string& key)
    {
        // The key is a size and a colour joined by an underscore, the form renderPreview also
        // builds to find a knob's sheet. KL_red, for instance, gives a red cap 10.5 mm high. A
        // size not listed below is 9 mm high, and a colour not listed keeps the near-black cap.
        const auto sep = key.find ('_');
        const auto size = key.substr (0, sep);
        const auto colour = key.substr (sep + 1);
        Colour cap = argb (0xff202022);
        if (colour == "teal")
            cap = argb (0xff2a8c8a);
        else if (colour == "green")
            cap = argb (0xff3f8a4a);
        else if (colour == "orange")
            cap = argb (0xffe0702a);
        else if (colour == "red")
            cap = argb (0xffc23a30);
        else if (colour == "grey")
            cap = argb (0xff9a9a98);
        const bool dark = colour == "black";
        // Grey is the one light cap here, so its pointer is dark where the others have a cream
        // one.
        const Colour pointer = colour == "grey" ? argb (0xff141414) : argb (0xfff6f1e6);
        double height = 9.0;
        if (size == "KS")
            height = 8.0;
        else if (size == "KL" || size == "RSO")
            height = 10.5;
        else if (size == "KXL" || size == "RSW")
            height = 12.0;
        // A first letter R marks the selector kinds, such as RSO and RSW.
        return { cap, dark ? argb (0xff161617) : cap.darker (0.55f), pointer, height, size[0] == 'R' };
    }

    void knobShape (Graphics& g, const Proj& p, const KnobLook& look, double d, double angleDeg)
    {
        // Angle 0 points up the panel and grows clockwise. The rotation is applied in flat panel
        // millimetres, before the projection, so that a turned pointer is foreshortened correctly.
        const double R = d * 0.5;
        const double a = angleDeg * pi / 180.0;
        const auto rot = juce::AffineTransform::rotation ((float) a);
        softShadow (g, p, circle (R * 0.95), look.height, 0.5f);

        // Skirt with its indicator.
        const double skirtTop = 1.4;
        extrude (g, p, circle (R), 0.0, skirtTop, look.skirt, topFill (p, R, skirtTop, look.skirt, 0.3f));
        Path tick;
        tick.addRoundedRectangle ((float) (-0.09 * R), (float) -R * 0.98f, (float) (0.18 * R),
                                  (float) (0.22 * R), (float) (0.05 * R));
        g.setColour (look.pointer.withAlpha (0.9f));
        g.fillPath (tick, rot.followedBy (p.plane (skirtTop)));

        // Selectors have a low disc with a tapering bar across it. The bar is rotated before it is
        // extruded, because extrude takes no rotation, and its stacked sides then follow the
        // turned outline.
        if (look.selector)
        {
            const double rb = R * 0.72;
            extrude (g, p, circle (rb), skirtTop, look.height * 0.55, look.cap.darker (0.2f),
                     topFill (p, rb, look.height * 0.55, look.cap.darker (0.1f)));
            Path bar;
            const float w = (float) (R * 0.36);
            bar.startNewSubPath (0.0f, (float) (-R * 0.96));
            bar.lineTo (w, (float) (-R * 0.55));
            bar.lineTo (w * 0.85f, (float) (R * 0.78));
            bar.quadraticTo (0.0f, (float) (R * 0.92), -w * 0.85f, (float) (R * 0.78));
            bar.lineTo (-w, (float) (-R * 0.55));
            bar.closeSubPath();
            bar.applyTransform (rot);
            const auto barBounds = bar.getBounds();
            juce::ignoreUnused (barBounds);
            extrude (g, p, bar, skirtTop, look.height, look.cap, topFill (p, R, look.height, look.cap, 0.55f),
                     0.5f);
            Path line;
            line.addRoundedRectangle ((float) (-0.06 * R), (float) (-R * 0.9), (float) (0.12 * R),
                                      (float) (0.75 * R), (float) (0.06 * R));
            g.setColour (look.pointer);
            g.fillPath (line, rot.followedBy (p.plane (look.height)));
            return;
        }

        // Body with ribs that turn with the knob.
        const double rb = R * 0.8;
        const double top = look.height;
        extrude (g, p, circle (rb), skirtTop, top - 0.5, look.cap, juce::FillType (look.cap));
        const int ribs = 28;
        for (int i = 0; i < ribs; ++i)
        {
            const double alpha = a + 2.0 * pi * i / ribs;
            const double sx = std::sin (alpha), sy = -std::cos (alpha);
            // The view shows only the side towards the lower edge, where sy is positive; ribs at
            // the back would be painted over the front of the body.
            if (sy <= 0.05)
                continue;
            const auto b = p.at (rb * sx, rb * sy, skirtTop + 0.2);
            const auto t = p.at (rb * sx, rb * sy, top - 0.6);
            // Ribs right of centre are fainter. At sy = 0.8, a rib at sx = -0.6 gets 0.8 * 0.84 =
            // 0.672 and an opacity of about 0.25, while its mirror at sx = 0.6 gets 0.8 * 0.36 =
            // 0.288 and about 0.16.
            const float facing = (float) (sy * (0.6 + 0.4 * -sx));
            g.setColour (juce::Colours::black.withAlpha (0.10f + 0.22f * facing));
            g.drawLine (b.x, b.y, t.x, t.y, (float) (0.12 * px));
        }
        // Chamfered top.
        extrude (g, p, circle (rb * 0.97), top - 0.5, top, look.cap.brighter (0.15f),
                 topFill (p, rb, top, look.cap.brighter (0.2f), 0.5f), 0.6f);
        Path face = circle (rb * 0.86);
        g.setFillType (topFill (p, rb * 0.86, top, look.cap, 0.35f));
        g.fillPath (face, p.plane (top));
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        g.strokePath (face, juce::PathStrokeType ((float) (0.04 * px)), p.plane (top));

        Path pointer;
        pointer.addRoundedRectangle ((float) (-0.075 * R), (float) (-rb * 0.95), (float) (0.15 * R),
                                     (float) (rb * 0.62), (float) (0.075 * R));
        g.setColour (look.pointer);
        g.fillPath (pointer, rot.followedBy (p.plane (top)));
        // When the pointer faces the viewer, its line continues down the side of the body. It
        // fades in as it comes round: at 100 degrees sy is about 0.17 and the opacity 0.35, and
        // from 120 to 240 degrees it is full.
        const double sx = std::sin (a), sy = -std::cos (a);
        if (sy > 0.0)
        {
            const auto b = p.at (rb * sx, rb * sy, skirtTop + 0.3);
            const auto t = p.at (rb * sx, rb * sy, top - 0.5);
            g.setColour (look.pointer.withAlpha ((float) std::min (1.0, sy * 2.0)));
            g.drawLine (b.x, b.y, t.x, t.y, (float) (0.16 * R * px));
        }
    }

    struct ButtonLook
    {
        // Colours of the cap, of the lens when dark and of the lens when lit. With glowsWhole the
        // lens is larger and the cap takes on the light as well; otherwise only the lens and the
        // halo around it change.
        Colour cap, lens, lit;
        bool glowsWhole;
    };

    ButtonLook buttonLook (const std::string& colour)
    {
        if (colour == "grey")
            return { argb (0xff8d8d8a), argb (0xff3a3430), argb (0xfffff2c8), false };
        if (colour == "light")
            return { argb (0xffe9e4d6), argb (0xffcfc6b0), argb (0xfffff0b0), true };
        if (colour == "red")
            return { argb (0xffb8281e), argb (0xff8a1a12), argb (0xffff5a40), true };
        // Any other colour name gives the near-black button.
        return { argb (0xff1b1b1c), argb (0xff2a201c), argb (0xffffa030), false };
    }

    void buttonShape (Graphics& g, const Proj& p, const std::string& colour, double d, bool lit)
    {
        // A red button stands on a collar 1 mm high, and all its other heights start from there.
        // renderButton and renderPreview use the same 1 mm as the sprite's anchor height; change
        // it in all three, or the lit picture no longer covers the unlit one.
        const double base = colour == "red" ? 1.0 : 0.0;
        const double r = d * 0.5;
        const auto look = buttonLook (colour);
        if (base > 0.0)
            extrude (g, p, circle (r + 1.2), 0.0, base, argb (0xff1a1a1a),
                     juce::FillType (argb (0xff222222)));
        softShadow (g, p, circle (r), base + 3.0, 0.4f);
        const Colour bezel = argb (0xff9a9892);
        extrude (g, p, circle (r + 0.7), base, base + 0.7, bezel,
                 topFill (p, r + 0.7, base + 0.7, bezel, 0.5f));
        // A cap that glows keeps 35 % of its own colour when lit, so it can still be told from the
        // lens.
        const Colour cap = lit && look.glowsWhole ? look.lit.interpolatedWith (look.cap, 0.35f) : look.cap;
        const double top = base + 3.0;
        extrude (g, p, circle (r * 0.92), base + 0.5, top, cap, topFill (p, r, top, cap, lit ? 0.6f : 0.4f));
        const double lensR = look.glowsWhole ? r * 0.62 : r * 0.34;
        const Colour lens = lit ? look.lit : look.lens;
        const auto c = p.at (0, 0, top);
        // The halo is wider than the cap, 1.3 times its radius, and fades to nothing at its edge.
        // It lies under the lens, which would otherwise be washed out.
        if (lit)
        {
            juce::ColourGradient glow (look.lit.withAlpha (0.9f), c.x, c.y, look.lit.withAlpha (0.0f),
                                       c.x + (float) (r * 1.3 * px), c.y, true);
            g.setGradientFill (glow);
            g.fillPath (circle (r * 1.3), p.plane (top));
        }
        juce::ColourGradient lg (lit ? juce::Colours::white.withAlpha (0.95f) : lens.brighter (0.4f),
                                 c.x - (float) (lensR * px * 0.3), c.y - (float) (lensR * px * 0.3), lens,
                                 c.x + (float) (lensR * px), c.y, true);
        g.setGradientFill (lg);
        g.fillPath (circle (lensR), p.plane (top));
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.strokePath (circle (lensR), juce::PathStrokeType ((float) (0.04 * px)), p.plane (top));
    }

    void hexNut (Graphics& g, const Proj& p, double r, double z0, double z1, Colour metal)
    {
        Path hex;
        for (int i = 0; i < 6; ++i)
        {
            // Here r is the distance from the centre to a corner. Starting at 30 degrees puts
            // corners at the top and bottom of the panel view and flat sides at left and right.
            const double a = pi / 6.0 + i * pi / 3.0;
            const auto x = (float) (r * std::cos (a)), y = (float) (r * std::sin (a));
            if (i == 0)
                hex.startNewSubPath (x, y);
            else
                hex.lineTo (x, y);
        }
        hex.closeSubPath();
        extrude (g, p, hex, z0, z1, metal, topFill (p, r, z1, metal, 0.5f), 0.5f);
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.strokePath (hex, juce::PathStrokeType ((float) (0.05 * px)), p.plane (z1));
    }

    void jackSocket (Graphics& g, const Proj& p)
    {
        const Colour nickel = argb (0xffb9bab8);
        softShadow (g, p, circle (3.6), 2.6, 0.35f);
        extrude (g, p, circle (4.1), 0.0, 0.3, nickel.darker (0.2f), topFill (p, 4.1, 0.3, nickel, 0.3f));
        hexNut (g, p, 3.9, 0.3, 1.9, nickel);
        extrude (g, p, circle (3.0), 1.9, 3.4, nickel.darker (0.1f), topFill (p, 3.0, 3.4, nickel, 0.5f));
        for (int i = 0; i < 4; ++i)
        {
            // Four thread lines, at 2.1, 2.43, 2.76 and 3.09 mm, between the nut's top at 1.9 and
            // the rim at 3.4.
            const double z = 2.1 + i * 0.33;
            const auto l = p.at (-3.0, 0.0, z), rr = p.at (3.0, 0.0, z);
            juce::ignoreUnused (rr);
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            Path arc;
            // This arc is built in pixels, so the tilt is applied by hand as a smaller vertical
            // radius. JUCE measures angles clockwise from the top; going from 1.5 pi back to 0.5
            // pi passes through the bottom and draws the front half only.
            arc.addCentredArc (p.at (0, 0, z).x, p.at (0, 0, z).y, (float) (3.0 * px),
                               (float) (3.0 * px * cosT), 0.0f, (float) (1.5 * pi), (float) (0.5 * pi), true);
            g.strokePath (arc, juce::PathStrokeType ((float) (0.05 * px)));
            juce::ignoreUnused (l);
        }
        g.setColour (argb (0xff0b0b0b));
        g.fillPath (circle (1.85), p.plane (3.4));
        g.setColour (argb (0xff3a3a3a));
        g.strokePath (circle (1.85), juce::PathStrokeType ((float) (0.08 * px)), p.plane (3.4));
        g.setColour (argb (0xff1c1c1c));
        g.fillPath (circle (0.9, 0.25, 0.35), p.plane (3.4));
    }

    void ledLens (Graphics& g, const Proj& p, Colour tint)
    {
        extrude (g, p, circle (1.9), 0.0, 0.4, argb (0xff141414), juce::FillType (argb (0xff1d1d1d)));
        // Darkened and less saturated, the tint shows a lamp that is off.
        const Colour lens = tint.darker (1.6f).withMultipliedSaturation (0.8f);
        extrude (g, p, circle (1.45), 0.4, 1.2, lens, topFill (p, 1.45, 1.2, lens, 0.6f));
        const auto c = p.at (-0.45, -0.5, 1.2);
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.fillEllipse (c.x - 2.0f, c.y - 1.6f, 4.0f, 3.2f);
    }

    void toggleBase (Graphics& g, const Proj& p)
    {
        const Colour nickel = argb (0xffc4c5c3);
        softShadow (g, p, circle (3.2), 3.5, 0.35f);
        extrude (g, p, circle (4.0), 0.0, 0.3, nickel.darker (0.2f), topFill (p, 4.0, 0.3, nickel, 0.3f));
        hexNut (g, p, 3.6, 0.3, 1.6, nickel);
        // The collar ends at 4.0 mm, the height where batLever starts its lever. The two have to
        // agree, since the lever is a separate sprite laid over this base.
        extrude (g, p, circle (2.5), 1.6, 4.0, nickel, topFill (p, 2.5, 4.0, nickel, 0.5f));
        g.setColour (argb (0xff1a1a1a));
        g.fillPath (circle (1.3), p.plane (4.0));
    }

    void batLever (Graphics& g, const Proj& p, int position)
    {
        const double len = 9.0, tilt = 27.0 * pi / 180.0;
        // Position 0 leans up the panel and 2 leans down it; anything else stands upright. With a
        // lever of 9 mm, a tilt of 27 degrees puts the tip about 4.1 mm from the centre and 12.0
        // mm high, against 13 mm for the upright one.
        const double dir = position == 0 ? -1.0 : (position == 2 ? 1.0 : 0.0);
        const double ty = dir * len * std::sin (tilt);
        const double tz = 4.0 + len * (dir == 0.0 ? 1.0 : std::cos (tilt));
        const auto base = p.at (0, 0, 4.0), tip = p.at (0, ty, tz);
        // The shadow's tip moves right and down in proportion to the height of the lever's tip: an
        // upright lever at 13 mm throws it 4.3 mm to the right and 3.9 mm down.
        const auto shadowBase = p.at (0.0, 0.0, 0.0), shadowTip = p.at (0.33 * tz, ty + 0.3 * tz, 0.0);
        Path sh;
        sh.startNewSubPath (shadowBase);
        sh.lineTo (shadowTip);
        Path shStroke;
        juce::PathStrokeType ((float) (1.9 * px), juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (shStroke, sh);
        juce::DropShadow (juce::Colours::black.withAlpha (0.35f), (int) (1.6 * px), {})
            .drawForPath (g, shStroke);

        const Colour chrome = argb (0xffd6d7d5);
        // Fills a tapering bar between two points in pixels, wa and wb being half its width at
        // either end. The lower bound on the length avoids dividing by zero when both points
        // coincide.
        auto drawSegment = [&] (juce::Point<float> a, juce::Point<float> b, float wa, float wb)
        {
            const auto d = b - a;
            const float l = std::max (0.001f, d.getDistanceFromOrigin());
            const juce::Point<float> n (-d.y / l, d.x / l);
            Path q;
            q.startNewSubPath (a + n * wa);
            q.lineTo (b + n * wb);
            q.lineTo (b - n * wb);
            q.lineTo (a - n * wa);
            q.closeSubPath();
            const auto left = a + n * wa, right = a - n * wa;
            // The sides are sorted by x, so the bright end of the gradient stays on the left
            // whichever way the lever leans.
            juce::ColourGradient grad (chrome.brighter (0.4f), left.x < right.x ? left.x : right.x, 0.0f,
                                       chrome.darker (0.8f), left.x < right.x ? right.x : left.x, 0.0f,
                                       false);
            grad.addColour (0.3, juce::Colours::white);
            grad.addColour (0.55, chrome);
            g.setGradientFill (grad);
            g.fillPath (q);
        };
        drawSegment (base, tip, (float) (0.8 * px), (float) (0.55 * px));
        const float br = (float) (1.35 * px);
        juce::ColourGradient ball (juce::Colours::white, tip.x - br * 0.35f, tip.y - br * 0.4f,
                                   chrome.darker (0.7f), tip.x + br, tip.y + br * 0.6f, true);
        ball.addColour (0.45, chrome);
        g.setGradientFill (ball);
        // A leaning lever shows its rounded end at an angle, drawn as an ellipse a quarter taller.
        const float stretch = dir == 0.0 ? 1.0f : 1.25f;
        g.fillEllipse (tip.x - br, tip.y - br * stretch, br * 2.0f, br * 2.0f * stretch);
    }

    void droneKeyShape (Graphics& g, const Proj& p, double s, bool down)
    {
        const double h = s * 0.5;
        const Colour bezel = argb (0xff161617);
        extrude (g, p, roundRect (-h - 1.3, -h - 1.3, h + 1.3, h + 1.3, 1.8), 0.0, 0.8, bezel,
                 juce::FillType (argb (0xff1f1f21)));
        g.setColour (argb (0xff0a0a0a));
        g.fillPath (roundRect (-h - 0.3, -h - 0.3, h + 0.3, h + 0.3, 1.4), p.plane (0.8));
        // Pressing lowers the top by 1.7 mm. A pressed key also loses its shadow and most of its
        // sheen and turns a little darker, so it reads as pressed even though its outline hardly
        // changes.
        const double top = down ? 4.3 : 6.0;
        const Colour key = down ? argb (0xffcfc9bb) : argb (0xffe9e4d8);
        if (!down)
            softShadow (g, p, roundRect (-h + 0.4, -h + 0.4, h - 0.4, h - 0.4, 1.5), 2.5, 0.35f);
        const auto cap = roundRect (-h + 0.3, -h + 0.3, h - 0.3, h - 0.3, 1.5);
        extrude (g, p, cap, 0.8, top, key.darker (0.15f), topFill (p, h, top, key, 0.25f), 0.25f);
        const auto c0 = p.at (0, -h, top), c1 = p.at (0, h, top);
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (down ? 0.05f : 0.22f), c0.x, c0.y,
                                    juce::Colours::black.withAlpha (down ? 0.12f : 0.05f), c1.x, c1.y, false);
        g.setGradientFill (sheen);
        g.fillPath (roundRect (-h + 0.9, -h + 0.9, h - 0.9, h - 0.9, 1.1), p.plane (top));
        // A small dark red dot near the key's upper edge. Its place is given in millimetres from
        // the centre and does not scale with s.
        g.setColour (argb (0xff5a1410));
        g.fillPath (circle (0.75, 0.0, -7.6), p.plane (top));
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.strokePath (circle (0.75, 0.0, -7.6), juce::PathStrokeType ((float) (0.05 * px)), p.plane (top));
    }

    void joystickBase (Graphics& g, const Proj& p, double d)
    {
        const double r = d * 0.5;
        extrude (g, p, roundRect (-r - 3.0, -r - 3.0, r + 3.0, r + 3.0, 2.5), 0.0, 0.6, argb (0xff1b1b1c),
                 topFill (p, r + 3, 0.6, argb (0xff262628), 0.2f));
        for (int i = 0; i < 4; ++i)
        {
            // The two bits of i choose the corner: bit 0 the right side, bit 1 the lower one, so i
            // = 2 is the lower left screw.
            const double sx = (i & 1) ? r + 1.2 : -r - 1.2, sy = (i & 2) ? r + 1.2 : -r - 1.2;
            g.setColour (argb (0xff8c8c88));
            g.fillPath (circle (0.8, sx, sy), p.plane (0.6));
            g.setColour (argb (0xff303030));
            const auto c = p.at (sx, sy, 0.6);
            g.drawLine (c.x - 3.5f, c.y, c.x + 3.5f, c.y, 1.2f);
        }
        softShadow (g, p, circle (r * 0.9), 6.0, 0.45f);
        const Colour rubber = argb (0xff2a2a2c);
        const int steps = 40;
        for (int i = 0; i <= steps; ++i)
        {
            // The rubber dome is a stack of 41 discs from 0.6 to 9 mm. The factor 0.92 leaves the
            // last one at sqrt (0.08), about 0.28 of the full radius, a flat top with room for the
            // shaft's hole.
            const double t = (double) i / steps;
            const double z = 0.6 + t * 8.4;
            const double rr = r * std::sqrt (std::max (0.0, 1.0 - t * t * 0.92));
            const auto fill =
                topFill (p, rr, z, rubber.brighter ((float) (0.35 * t)), (float) (0.25 + 0.3 * t));
            g.setFillType (fill);
            g.fillPath (circle (rr), p.plane (z));
        }
        g.setColour (argb (0xff0c0c0c));
        g.fillPath (circle (2.2), p.plane (9.0));
    }

    void joystickCapShape (Graphics& g, const Proj& p)
    {
        softShadow (g, p, circle (6.0), 14.0, 0.3f);
        const Colour metal = argb (0xffb0b2b0);
        // The shaft starts at 8 mm, a millimetre below the top of the dome in joystickBase, so no
        // gap shows between them. Its upper end reaches half a millimetre into the cap, which is
        // painted after it and hides the join.
        extrude (g, p, circle (1.8), 8.0, 30.5, metal, juce::FillType (metal), 0.6f);
        const Colour cap = argb (0xff232325);
        extrude (g, p, circle (7.0), 30.0, 34.0, cap, topFill (p, 7.0, 34.0, cap, 0.25f), 0.3f);
        extrude (g, p, circle (6.4), 34.0, 35.5, cap.brighter (0.2f),
                 topFill (p, 6.4, 35.5, cap.brighter (0.15f), 0.5f), 0.6f);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        for (int i = 0; i < 3; ++i)
            g.strokePath (circle (1.6 + 1.5 * i), juce::PathStrokeType ((float) (0.12 * px)), p.plane (35.5));
    }

    void plugShape (Graphics& g, const Proj& p, Colour body)
    {
        softShadow (g, p, circle (3.5), 13.0, 0.4f);
        const Colour nickel = argb (0xffc9cac7);
        // The metal sleeve starts at 3.4 mm, the height of the rim in jackSocket, so a plug
        // appears to sit on its jack.
        extrude (g, p, circle (2.9), 3.4, 5.0, nickel, topFill (p, 2.9, 5.0, nickel, 0.5f), 0.6f);
        extrude (g, p, circle (3.7), 5.0, 11.5, body, juce::FillType (body), 0.4f);
        for (int i = 0; i < 18; ++i)
        {
            const double a = 2.0 * pi * i / 18.0;
            const double sx = std::sin (a), sy = -std::cos (a);
            // As on the knobs, only grooves on the side facing the viewer are drawn.
            if (sy <= 0.05)
                continue;
            const auto b = p.at (3.7 * sx, 3.7 * sy, 5.3), t = p.at (3.7 * sx, 3.7 * sy, 11.2);
            g.setColour (juce::Colours::black.withAlpha ((float) (0.12 + 0.2 * sy)));
            g.drawLine (b.x, b.y, t.x, t.y, (float) (0.12 * px));
        }
        extrude (g, p, circle (3.3), 11.5, 13.0, body.brighter (0.1f),
                 topFill (p, 3.3, 13.0, body.brighter (0.15f), 0.5f));
        g.setColour (body.darker (0.7f));
        g.fillPath (circle (1.4), p.plane (13.0));
    }

    // ---- Background ----------------------------------------------------------------------------

    void drawScale (Graphics& g, const Proj& p, const Knob& k, Colour ink)
    {
        const double R = k.d * 0.5;
        const auto c = p.shifted (k.x, k.y);
        // Draws a line from radius r0 to r1 at an angle clockwise from the top, relative to the
        // knob's centre.
        auto tickAt = [&] (double deg, double r0, double r1, float width)
        {
            const double a = deg * pi / 180.0;
            const auto a0 = c.at (r0 * std::sin (a), -r0 * std::cos (a), 0.0);
            const auto a1 = c.at (r1 * std::sin (a), -r1 * std::cos (a), 0.0);
            g.drawLine (a0.x, a0.y, a1.x, a1.y, width);
        };
        g.setColour (ink.withAlpha (0.85f));
        // This knob gets 24 evenly spaced dots, 15 degrees apart all the way round, and no scale
        // with two ends.
        if (k.id == "kb_enc")
        {
            for (int i = 0; i < 24; ++i)
            {
                const double a = i * 15.0 * pi / 180.0;
                g.fillPath (circle (0.28, k.x + (R + 1.2) * std::sin (a), k.y - (R + 1.2) * std::cos (a)),
                            p.plane (0.0));
            }
            return;
        }
        // One tick for each position, the first at a0 and the last at a1: four steps from -150 to
        // 150 degrees fall at -150, -50, 50 and 150. More than one step is needed here, because
        // the spacing divides by steps - 1.
        if (k.steps > 1)
        {
            for (int i = 0; i < k.steps; ++i)
            {
                const double deg = k.a0 + (k.a1 - k.a0) * i / (k.steps - 1);
                tickAt (deg, R + 0.5, R + 1.6, (float) (0.3 * px));
                // A scale may have fewer labels than the knob has steps; the remaining ticks go
                // without.
                if (i < (int) k.scale.size())
                {
                    const double a = deg * pi / 180.0;
                    const double rl = R + 2.0;
                    const double lx = k.x + rl * std::sin (a), ly = k.y - rl * std::cos (a);
                    // Labels grow away from the knob: to the right of it they start at the point,
                    // to the left they end there. Within about 17 degrees of straight up or down
                    // they are centred.
                    const int align = std::sin (a) > 0.3 ? -1 : (std::sin (a) < -0.3 ? 1 : 0);
                    legend (g, p, k.scale[(size_t) i], lx, ly, 1.45, true, align, ink);
                }
            }
            return;
        }
        // Mixer knobs stand close: ends and centre only.
        const bool sparse = k.id.rfind ("mix_", 0) == 0;
        const int ticks = 11;
        for (int i = 0; i < ticks; ++i)
        {
            if (sparse && i != 0 && i != ticks - 1 && i != ticks / 2)
                continue;
            const double deg = k.a0 + (k.a1 - k.a0) * i / (ticks - 1);
            // Ticks 0, 5 and 10 of the eleven are longer and thicker.
            const bool major = i == 0 || i == ticks - 1 || i == ticks / 2;
            tickAt (deg, R + 0.45, R + (major ? 1.85 : 1.3), (float) ((major ? 0.26 : 0.2) * px));
        }
    }

    void placeLegend (Graphics& g, const Proj& p, const std::string& s, Place place, double x, double y,
                      double below, double above, double side, Colour ink, double size = 1.75)
    {
        const auto text = juce::String::fromUTF8 (s.c_str());
        switch (place)
        {
            // The distances are counted from the part's centre. Texts at the side are aligned so
            // that they run away from the part, which keeps a long legend from reaching back over
            // it.
            case Place::below: legend (g, p, text, x, y + below, size, true, 0, ink); break;
            case Place::above: legend (g, p, text, x, y - above, size, true, 0, ink); break;
            case Place::left: legend (g, p, text, x - side, y, size, true, 1, ink); break;
            case Place::right: legend (g, p, text, x + side, y, size, true, -1, ink); break;
            case Place::none: break;
        }
    }

    void drawBox (Graphics& g, const Proj& p, const Box& b, const Palette& pal)
    {
        const auto& a = b.area;
        Path frame = roundRect (a.x0 + 0.6, a.y0 + 0.6, a.x1 - 0.6, a.y1 - 0.6, 2.0);
        g.setColour (pal.ink.withAlpha (0.7f));
        g.strokePath (frame, juce::PathStrokeType ((float) (0.28 * px)), p.plane (0.0));
        const auto title = juce::String::fromUTF8 (b.title.c_str());
        // A side tab stands inside the left edge with its title reading upwards, so the text's
        // width becomes the tab's height. The tab spans 1.6 to 5.6 mm from the edge, and the text
        // is centred between them at 3.6.
        if (b.sideTab)
        {
            const double midY = (a.y0 + a.y1) * 0.5 - 3.0;
            const double w = legendWidthMm (title, 2.0, true);
            g.setColour (pal.ink);
            g.fillPath (roundRect (a.x0 + 1.6, midY - w * 0.5 - 1.4, a.x0 + 5.6, midY + w * 0.5 + 1.4, 1.0),
                        p.plane (0.0));
            legend (g, p, title, a.x0 + 3.6, midY, 2.0, true, 0, pal.tabText, true);
            return;
        }
        const double w = legendWidthMm (title, 2.2, true);
        const double x0 = a.x0 + b.titleOffset;
        // First the frame is painted out in the panel colour, 0.6 mm beyond the tab on either
        // side, so the line stops just short of it. The tab then leaves 1.5 mm of ink before and
        // after the title.
        g.setColour (pal.panel);
        g.fillPath (roundRect (x0 - 0.6, a.y0 - 0.4, x0 + w + 3.6, a.y0 + 1.6, 0.5), p.plane (0.0));
        g.setColour (pal.ink);
        g.fillPath (roundRect (x0, a.y0 - 1.2, x0 + w + 3.0, a.y0 + 2.6, 1.2), p.plane (0.0));
        legend (g, p, title, x0 + 1.5, a.y0 + 0.7, 2.2, true, -1, pal.tabText);
    }

    void drawHeader (Graphics& g, const Proj& p, const Palette& pal)
    {
        Path waves;
        for (int w = 0; w < 3; ++w)
        {
            for (int side = 0; side < 2; ++side)
            {
                // The waves run in two stretches of 161 mm each, leaving the middle from 175 to
                // 320 mm free.
                const double xa = side == 0 ? 14.0 : 320.0, xb = side == 0 ? 175.0 : 481.0;
                Path wave;
                for (int i = 0; i <= 200; ++i)
                {
                    const double x = xa + (xb - xa) * i / 200.0;
                    // The envelope is zero at both ends, so the three lines of a stretch start and
                    // finish together at y = 22. Their heights differ, at most 3.2, 2.2 and 1.2
                    // mm.
                    const double env = std::sin (pi * i / 200.0);
                    const double y =
                        22.0 + env * (3.2 - w) * std::sin ((x - xa) * (0.09 + 0.035 * w) + w * 1.7);
                    if (i == 0)
                        wave.startNewSubPath ((float) x, (float) y);
                    else
                        wave.lineTo ((float) x, (float) y);
                }
                g.setColour (pal.ink.withAlpha (0.55f - 0.12f * (float) w));
                g.strokePath (wave, juce::PathStrokeType ((float) (0.3 * px)), p.plane (0.0));
            }
        }
        juce::ignoreUnused (waves);
    }

    void drawPanelPlate (Graphics& g, const Proj& p, const Palette& pal)
    {
        // The enclosure around the panel.
        g.setGradientFill (juce::ColourGradient (argb (0xff3a2a1f), 0.0f, 0.0f, argb (0xff1e150f), 0.0f,
                                                 (float) Geometry::height, false));
        // Covers the whole picture, so this has to be painted before anything else on the
        // background.
        g.fillAll();
        // The plate is drawn straight in pixels; only its two corners go through the projection,
        // which already shortens its height by the tilt.
        const auto tl = p.at (0.0, 0.0, 0.0), br = p.at (Geometry::panelW, Geometry::panelH, 0.0);
        const juce::Rectangle<float> plate (tl.x, tl.y, br.x - tl.x, br.y - tl.y);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (plate.translated (4.0f, 6.0f).expanded (2.0f), 10.0f);
        juce::ColourGradient base (pal.panel.brighter (0.06f), plate.getX(), plate.getY(),
                                   pal.panel.darker (0.08f), plate.getRight(), plate.getBottom(), false);
        g.setGradientFill (base);
        g.fillRoundedRectangle (plate, 9.0f);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.drawRoundedRectangle (plate.reduced (1.5f), 9.0f, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.drawRoundedRectangle (plate, 9.0f, 1.5f);

        // Four panel screws.
        for (auto [sx, sy] : { std::pair{ 3.0, 3.0 }, { 492.0, 3.0 }, { 3.0, 317.0 }, { 492.0, 317.0 } })
        {
            const auto s = p.shifted (sx, sy);
            const Colour steel = argb (0xff9d9e9a);
            extrude (g, s, circle (1.6), 0.0, 0.6, steel, topFill (s, 1.6, 0.6, steel, 0.5f));
            const auto c = s.at (0, 0, 0.6);
            g.setColour (argb (0xff3a3a3a));
            g.drawLine (c.x - 6.0f, c.y - 6.0f, c.x + 6.0f, c.y + 6.0f, 2.0f);
            g.drawLine (c.x - 6.0f, c.y + 6.0f, c.x + 6.0f, c.y - 6.0f, 2.0f);
        }
    }

    void drawJackLegend (Graphics& g, const Proj& p, const JackInfo& j, const JackLegend& l,
                         const Palette& pal)
    {
        const auto text = juce::String::fromUTF8 (l.text.c_str());
        const double size = 1.7;
        // Below the jack is the default, and it also serves a place of none.
        double cx = j.x, cy = j.y + 5.7;
        int align = 0;
        if (l.place == Place::above)
            cy = j.y - 5.6;
        if (l.place == Place::left)
        {
            cx = j.x - 5.2;
            cy = j.y;
            align = 1;
        }
        else if (l.place == Place::right)
        {
            cx = j.x + 5.2;
            cy = j.y;
            align = -1;
        }
        // Outputs are told from inputs by an ink-filled tab with the text in the tab colour. The
        // tab reaches 0.9 mm past the text at both ends: for a centred text 10 mm wide it starts
        // at cx - 5.9 and is 11.8 mm long.
        if (j.isOutput)
        {
            const double w = legendWidthMm (text, size, true);
            const double left = align < 0 ? cx - 0.9 : (align == 0 ? cx - w * 0.5 - 0.9 : cx - w - 0.9);
            g.setColour (pal.ink);
            g.fillPath (roundRect (left, cy - 1.55, left + w + 1.8, cy + 1.55, 0.7), p.plane (0.0));
            legend (g, p, text, cx, cy, size, true, align, pal.tabText);
        }
        else
        {
            legend (g, p, text, cx, cy, size, true, align, pal.ink);
        }
    }

    void drawPlate (Graphics& g, const Proj& p, const Plate& pl)
    {
        const auto s = p.shifted (pl.x, pl.y);
        // Half sizes, made 0.4 mm smaller on each side than the area the design gives the plate.
        const double w = pl.w * 0.5 - 0.4, h = pl.h * 0.5 - 0.4;
        const auto shape = roundRect (-w, -h, w, h, 2.2);
        softShadow (g, s, shape, 1.4, 0.3f);
        const Colour steel = argb (0xffb8b6ae);
        extrude (g, s, shape, 0.0, 1.4, steel.darker (0.3f), juce::FillType (steel));
        const auto t = s.at (0, -h, 1.4), b = s.at (0, h, 1.4);
        juce::ColourGradient grad (argb (0xffd9d7cf), t.x, t.y, argb (0xff8f8d86), b.x, b.y, false);
        grad.addColour (0.35, argb (0xffc4c2ba));
        g.setGradientFill (grad);
        g.fillPath (roundRect (-w + 0.35, -h + 0.35, w - 0.35, h - 0.35, 1.9), s.plane (1.4));
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        for (double y = -h + 1.2; y < h - 0.8; y += 0.9)
        {
            const auto a = s.at (-w + 0.8, y, 1.4), e = s.at (w - 0.8, y, 1.4);
            g.drawLine (a.x, a.y, e.x, e.y, 1.0f);
        }
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillPath (circle (0.9, 0.0, h - 5.0), s.plane (1.4));
    }

    void drawOrb (Graphics& g, const Proj& p, const Orb& o)
    {
        const auto s = p.shifted (o.x, o.y);
        const double r = o.d * 0.5;
        softShadow (g, s, circle (r + 0.6), 3.0, 0.4f);
        extrude (g, s, circle (r + 0.9), 0.0, 1.0, argb (0xff18181a),
                 topFill (s, r + 0.9, 1.0, argb (0xff29292b), 0.3f));
        const Colour glass = argb (0xffd9d2c4);
        const int steps = 30;
        for (int i = 0; i <= steps; ++i)
        {
            const double t = (double) i / steps;
            const double z = 1.0 + t * 4.0;
            // Like the joystick's dome, the glass is a stack of discs, here from 1 to 5 mm high.
            // It ends at sqrt (0.15), about 0.39 of the radius, and gets lighter on the way up.
            const double rr = r * std::sqrt (std::max (0.0, 1.0 - t * t * 0.85));
            g.setFillType (
                topFill (s, rr, z, glass.darker ((float) (0.35 * (1.0 - t))), (float) (0.15 + 0.35 * t)));
            g.fillPath (circle (rr), s.plane (z));
        }
        const auto c = s.at (-r * 0.35, -r * 0.4, 5.0);
        juce::ColourGradient spec (juce::Colours::white.withAlpha (0.8f), c.x, c.y,
                                   juce::Colours::white.withAlpha (0.0f), c.x + (float) (r * 0.45 * px), c.y,
                                   true);
        g.setGradientFill (spec);
        g.fillPath (circle (r * 0.45, -r * 0.35, -r * 0.4), s.plane (5.0));
    }

    void drawBarWindow (Graphics& g, const Proj& p, const Bar& b)
    {
        extrude (g, p, roundRect (b.x0 - 0.5, b.y0 - 0.5, b.x1 + 0.5, b.y1 + 0.5, 1.0), 0.0, 0.3,
                 argb (0xff111111), juce::FillType (argb (0xff1a1a1a)));
        g.setColour (argb (0xff0b0908));
        g.fillPath (roundRect (b.x0 + 0.6, b.y0 + 0.6, b.x1 - 0.6, b.y1 - 0.6, 0.6), p.plane (0.3));
        // Five equal cells between margins of 1.2 mm, with 0.35 mm left free on both sides of a
        // segment: a window 26.4 mm wide gives cells of 4.8 mm and segments of 4.1 mm.
        const double w = (b.x1 - b.x0 - 2.4) * 0.2;
        for (int k = 0; k < 5; ++k)
        {
            const double x0 = b.x0 + 1.2 + k * w + 0.35, x1 = b.x0 + 1.2 + k * w + w - 0.35;
            g.setColour (argb (0xff2a1512));
            g.fillPath (roundRect (x0, b.y0 + 1.3, x1, b.y1 - 1.3, 0.3), p.plane (0.3));
        }
    }

    void drawSlot (Graphics& g, const Proj& p, const Area& a)
    {
        softShadow (g, p, roundRect (a.x0 - 1.2, a.y0 - 1.2, a.x1 + 1.2, a.y1 + 1.2, 1.5), 1.0, 0.35f);
        // The area is the opening itself; the raised frame lies outside it and takes up another
        // 1.4 mm on every side.
        extrude (g, p, roundRect (a.x0 - 1.4, a.y0 - 1.4, a.x1 + 1.4, a.y1 + 1.4, 1.6), 0.0, 1.0,
                 argb (0xff161617), topFill (p, 20.0, 1.0, argb (0xff252527), 0.2f));
        g.setColour (argb (0xff070707));
        g.fillPath (roundRect (a.x0 + 0.2, a.y0 + 0.2, a.x1 - 0.2, a.y1 - 0.2, 1.0), p.plane (1.0));
        g.setColour (argb (0xff38332c));
        g.fillPath (roundRect (a.x0 + 1.1, a.y0 + 1.0, a.x1 - 1.1, a.y1 - 1.0, 1.5), p.plane (1.0));
    }

    void drawDisplay (Graphics& g, const Proj& p, const Area& a)
    {
        softShadow (g, p, roundRect (a.x0 - 1.6, a.y0 - 1.6, a.x1 + 1.6, a.y1 + 1.6, 1.5), 1.25, 0.35f);
        extrude (g, p, roundRect (a.x0 - 1.8, a.y0 - 1.8, a.x1 + 1.8, a.y1 + 1.8, 1.8), 0.0, 1.25,
                 argb (0xff161617), topFill (p, 20.0, 1.25, argb (0xff242426), 0.2f));
        const auto t = p.at (a.x0, a.y0, 1.25), b = p.at (a.x1, a.y1, 1.25);
        juce::ColourGradient glass (argb (0xff10283a), t.x, t.y, argb (0xff06121c), b.x, b.y, false);
        g.setGradientFill (glass);
        g.fillPath (roundRect (a.x0, a.y0, a.x1, a.y1, 0.8), p.plane (1.25));
        // A weak reflection over the left part of the glass, 55 % of the width at the top and 30 %
        // at the bottom.
        Path sheen;
        sheen.startNewSubPath ((float) a.x0, (float) a.y0);
        sheen.lineTo ((float) (a.x0 + (a.x1 - a.x0) * 0.55), (float) a.y0);
        sheen.lineTo ((float) (a.x0 + (a.x1 - a.x0) * 0.3), (float) a.y1);
        sheen.lineTo ((float) a.x0, (float) a.y1);
        sheen.closeSubPath();
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillPath (sheen, p.plane (1.25));
    }

    Colour ledTint (const std::string& c)
    {
        if (c == "amber")
            return argb (0xffffb300);
        if (c == "blue")
            return argb (0xff2aa8ff);
        if (c == "green")
            return argb (0xff4ce000);
        // Any other name, red included, gives red.
        return argb (0xffff3020);
    }

    juce::Image blank (int w, int h)
    {
        // Starts fully transparent, so the surroundings of a sprite let the background through.
        // The software image type keeps the pixels in ordinary memory and draws without a window
        // or graphics device.
        return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }

    int defaultFrame (const Knob& k)
    {
        // A knob whose id is not in the parameter table keeps 0 and points at a0.
        double value = 0.0;
        for (const auto& row : kPanelParams)
            if (k.id == row.id)
                value = row.defaultValue;
        // For a continuous knob the default is a fraction of the travel from a0 to a1; for a
        // stepped one it is a step number, so it is divided by the last step first.
        double angle = k.a0 + (k.a1 - k.a0) * value;
        if (k.steps > 0)
            angle = k.a0 + (k.a1 - k.a0) * juce::jlimit (0.0, 1.0, value / (k.steps - 1));
        const int f = (int) std::lround (angle / 360.0 * knobFrames);
        // Angles left of the top are negative, and % keeps the sign in C++, so a full turn is
        // added before the second %. With 120 frames, -150 degrees would be frame -50 and wrap to
        // 70, which renderKnobSheet draws at 210 degrees, the same direction.
        return ((f % knobFrames) + knobFrames) % knobFrames;
    }

    float defaultValue (const std::string& id)
    {
        for (const auto& row : kPanelParams)
            if (id == row.id)
                return row.defaultValue;
        // An unknown id counts as 0, which shows a toggle with its lever up.
        return 0.0f;
    }
} // namespace

juce::Image renderBackground (PanelColour colour)
{
    const auto& d = design();
    const auto pal = palette (colour);
    auto img =
        juce::Image (juce::Image::RGB, Geometry::width, Geometry::height, true, juce::SoftwareImageType());
    Graphics g (img);
    g.setImageResamplingQuality (Graphics::highResamplingQuality);
    const auto p = backgroundProj();

    // The order is the stacking order: plate and waves first, then frames and texts, then the
    // parts. Knobs, toggle levers and the joystick's cap are left out, because they move and are
    // laid on as sprites.
    drawPanelPlate (g, p, pal);
    drawHeader (g, p, pal);
    for (auto& b : d.boxes)
        drawBox (g, p, b, pal);
    for (auto& t : d.texts)
        legend (g, p, juce::String::fromUTF8 (t.text.c_str()), t.x, t.y, t.size, t.bold, t.align,
                t.size > 5.0 ? pal.ink : pal.ink.withAlpha (0.95f), t.vertical);

    for (auto& k : d.knobs)
    {
        drawScale (g, p, k, pal.ink);
        const double R = k.d * 0.5;
        // Stepped knobs may carry scale labels below them, so their legend moves a further 2.2 mm
        // down.
        const double below = R + (k.steps > 1 ? 4.6 : 2.4);
        placeLegend (g, p, k.legend, k.place, k.x, k.y, below, R + 2.9, R + 2.5, pal.ink);
    }
    for (auto& b : d.buttons)
    {
        // Half the diameter plus the 0.7 mm bezel that buttonShape draws around the cap.
        const double r = b.d * 0.5 + 0.7;
        placeLegend (g, p, b.legend, b.place, b.x, b.y, r + 1.55, r + 1.7, r + 1.0, pal.ink);
        buttonShape (g, p.shifted (b.x, b.y), b.color, b.d, false);
    }
    for (auto& t : d.toggles)
    {
        toggleBase (g, p.shifted (t.x, t.y));
        placeLegend (g, p, t.legend, t.place, t.x, t.y, 7.6, 6.5, 4.6, pal.ink);
        const int n = (int) t.legends.size();
        for (int i = 0; i < n; ++i)
        {
            const double spread = t.positions == 3 ? 4.0 : 3.6;
            // With three positions the labels stand at -4, 0 and 4 mm from the centre, level with
            // the lever's directions; with two they stand at -3.6 and 3.6.
            const double y = t.positions == 3 ? t.y + (i - 1) * spread : t.y + (i == 0 ? -spread : spread);
            legend (g, p, juce::String (t.legends[(size_t) i]), t.x + 3.7, y, 1.4, true, -1, pal.ink);
        }
    }
    for (auto& l : d.leds)
        ledLens (g, p.shifted (l.x, l.y), ledTint (l.color));
    for (auto& o : d.orbs)
        drawOrb (g, p, o);
    for (auto& b : d.bars)
        drawBarWindow (g, p, b);
    for (auto& pl : d.plates)
        drawPlate (g, p, pl);
    for (auto& k : d.droneKeys)
        droneKeyShape (g, p.shifted (k.x, k.y), k.s, false);
    joystickBase (g, p.shifted (d.joyX, d.joyY), d.joyD);
    drawSlot (g, p, d.slot);
    drawDisplay (g, p, d.display);

    const auto jackList = jacks();
    for (auto& j : jackList)
    {
        // Legends are matched by id, so a jack can have several or none.
        for (auto& l : d.jackLegends)
            if (l.id == j.id)
                drawJackLegend (g, p, j, l, pal);
        jackSocket (g, p.shifted (j.x, j.y));
    }
    return img;
}

juce::Image renderKnobSheet (const KnobSheet& sheet)
{
    const int size = sheet.cell.size;
    // The number of columns has to divide knobFrames, or the frames of the last, partial row fall
    // outside the image.
    auto img = blank (size * knobCols, size * (knobFrames / knobCols));
    Graphics g (img);
    const auto look = knobLook (sheet.key);
    for (int f = 0; f < knobFrames; ++f)
    {
        Graphics::ScopedSaveState state (g);
        const int cx = (f % knobCols) * size, cy = (f / knobCols) * size;
        // Keeps a frame's shadow out of its neighbours' cells. The saved state undoes the clip
        // before the next frame; without that, the clips would intersect and leave nothing to draw
        // on.
        g.reduceClipRegion (cx, cy, size, size);
        auto p = spriteProj (sheet.cell, 0.0);
        // Frames run left to right, then down: with 10 columns, frame 13 is in column 3 of row 1.
        // The offset is in pixels and added after the projection is set up, so the tilt does not
        // affect it.
        p.ox += cx;
        p.oy += cy;
        knobShape (g, p, look, sheet.cell.d, 360.0 * f / knobFrames);
    }
    return img;
}

juce::Image renderButton (const ButtonSheet& sheet)
{
    auto img = blank (sheet.cell.size, sheet.cell.size);
    Graphics g (img);
    // The height of the red button's collar, so that its foot and not the panel below it falls on
    // the anchor.
    const double anchorZ = sheet.color == "red" ? 1.0 : 0.0;
    // The sprite shows the button lit; the unlit state is already part of the background, which
    // has to be covered exactly.
    buttonShape (g, spriteProj (sheet.cell, anchorZ), sheet.color, sheet.d, true);
    return img;
}

juce::Image renderBat (int position)
{
    const auto cell = batSheet();
    auto img = blank (cell.size, cell.size);
    Graphics g (img);
    // Positions 0, 1 and 2 are the pictures the preview loads as bat_up, bat_mid and bat_down.
    batLever (g, spriteProj (cell, 0.0), position);
    return img;
}

juce::Image renderDroneKeyDown()
{
    const auto cell = droneKeySheet();
    auto img = blank (cell.size, cell.size);
    Graphics g (img);
    // The size is fixed at 17 mm here, while the background takes it from each key. The two have
    // to agree for the pressed key to cover the raised one.
    droneKeyShape (g, spriteProj (cell, 0.0), 17.0, true);
    return img;
}

juce::Image renderJoystickCap()
{
    const auto cell = joystickSheet();
    auto img = blank (cell.size, cell.size);
    Graphics g (img);
    joystickCapShape (g, spriteProj (cell, 0.0));
    return img;
}

juce::Image renderPlug (const std::string& colour)
{
    const auto cell = plugSheet();
    auto img = blank (cell.size, cell.size);
    Graphics g (img);
    plugShape (g, spriteProj (cell, 0.0), argb (cableColour (colour.c_str()).plug));
    return img;
}

juce::Image renderPreview (PanelColour colour, const juce::File& assets)
{
    // Indexed by the value of PanelColour, so the names have to stay in the order of its
    // enumerators.
    static const char* names[] = { "cream", "black", "maize", "blue" };
    auto load = [&] (const juce::String& file)
    { return juce::ImageFileFormat::loadFrom (assets.getChildFile (file)); };
    auto bg = load (juce::String ("bg_") + names[(int) colour] + ".jpg");
    auto img =
        juce::Image (juce::Image::RGB, Geometry::width, Geometry::height, true, juce::SoftwareImageType());
    Graphics g (img);
    g.setImageResamplingQuality (Graphics::highResamplingQuality);
    g.drawImageAt (bg, 0, 0);
    const auto p = backgroundProj();

    auto draw = [&] (const juce::Image& sheet, const SheetGeometry& cell, int frame, juce::Point<float> at)
    {
        // A picture that could not be loaded is left out of the preview.
        if (!sheet.isValid())
            return;
        // The column count comes from the picture's width, so the same code serves knob sheets and
        // pictures with a single cell, where frame 0 is the whole image.
        const int cols = std::max (1, sheet.getWidth() / std::max (1, cell.size));
        const auto sub = sheet.getClippedImage (
            { (frame % cols) * cell.size, (frame / cols) * cell.size, cell.size, cell.size });
        // Lands the cell's anchor on the given point of the background, rounded to whole pixels so
        // that the sprite is not resampled and blurred.
        g.drawImageAt (sub, (int) std::lround (at.x - cell.anchorX), (int) std::lround (at.y - cell.anchorY));
    };

    const auto& d = design();
    // Loaded once per key, because several knobs can share a sheet. A knob whose size and colour
    // match no sheet is not drawn.
    std::map<std::string, juce::Image> sheets;
    for (auto& s : knobSheets())
        sheets[s.key] = load ("knob_" + juce::String (s.key) + ".png");
    for (auto& k : d.knobs)
        for (auto& s : knobSheets())
            if (s.key == k.size + "_" + k.color)
                draw (sheets[s.key], s.cell, defaultFrame (k), p.at (k.x, k.y, 0.0));

    const auto batCell = batSheet();
    const juce::Image bats[] = { load ("bat_up.png"), load ("bat_mid.png"), load ("bat_down.png") };
    for (auto& t : d.toggles)
    {
        const int n = (int) std::lround (defaultValue (t.id));
        // Picks the lever picture: three positions use up, middle and down for 0, 1 and 2, while
        // two positions skip the middle, so 1 is down.
        const int which = t.positions == 3 ? (n == 0 ? 0 : (n == 2 ? 2 : 1)) : (n == 0 ? 0 : 2);
        draw (bats[which], batCell, 0, p.at (t.x, t.y, 0.0));
    }

    // A few lit buttons of every colour.
    const char* lit[] = {
        "d1_mute3", "d1_mod2", "d2_hold", "d3_fm", "d6_hi", "ega_loop", "flt_link", "kb_up"
    };
    for (auto& b : d.buttons)
        for (auto* id : lit)
            if (b.id == id)
                for (auto& s : buttonSheets())
                    if (s.key == buttonKey (b.color, b.d))
                        draw (load (juce::String (s.file) + ".png"), s.cell, 0,
                              p.at (b.x, b.y, b.color == "red" ? 1.0 : 0.0));

    // The design has to hold at least one drone key, since front() on an empty list is undefined.
    const auto& key = d.droneKeys.front();
    draw (load ("dkey_down.png"), droneKeySheet(), 0, p.at (key.x, key.y, 0.0));
    draw (load ("joy_cap.png"), joystickSheet(), 0, p.at (d.joyX, d.joyY, 0.0));
    const auto jackList = jacks();
    // The numbers are positions in the list from jacks(), so reordering that list moves the sample
    // plugs; those past its end are skipped.
    for (auto [index, colourName] :
         { std::pair{ 1, "red" }, { 29, "yellow" }, { 45, "blue" }, { 57, "white" } })
        if (index < (int) jackList.size())
            draw (load (juce::String ("plug_") + colourName + ".png"), plugSheet(), 0,
                  p.at (jackList[(size_t) index].x, jackList[(size_t) index].y, 0.0));
    return img;
}
} // namespace panelgen

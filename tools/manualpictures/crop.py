"""Crops and scales the editor snapshots into the manual's pictures.

Usage: crop.py ui.json SNAPSHOT_FOLDER OUTPUT_FOLDER

A picture shows a group of the panel's boxes (named by their titles in the layout): its crop is
the boxes' outline on the snapshot and nothing of the sections around them, scaled to fit the
picture's size and centred on the manual page's background where the aspect ratios differ. A
rectangle of the settings page is widened or heightened about its centre to the picture's aspect
ratio instead (the page has room around its cards), kept inside the snapshot and scaled.
"""
import json
import subprocess
import sys

# name: (width, height, snapshot, what): what is None for the whole snapshot, a list of panel box
# titles, or a rectangle (x, y, width, height) in the window's natural pixels.
PICTURES = {
    "overview": (1600, 1119, "overview", None),
    "patch": (1600, 1119, "patch", None),
    "settings": (1600, 1119, "settings", None),
    "drones": (1014, 440, "overview", ["DRONE 1", "DRONE 2"]),
    "effector": (1032, 440, "overview", ["EFFECTOR"]),
    "mixer": (1032, 260, "overview", ["MIXER"]),
    "noise-voice": (528, 440, "overview", ["DRONE 3 · NOISE"]),
    "vco": (935, 433, "overview", ["VCO A"]),
    "cv-left": (1600, 241, "overview", ["LFO A", "JOY CV", "PULSER · SEQUENCER"]),
    "cv-right": (1093, 278, "overview", ["PREAMP", "ENV FOLLOWER", "LFO B"]),
    "keyboard": (1600, 372, "overview", ["TOUCH KEYBOARD"]),
    "drone-keys": (443, 577, "overview", ["DRONE KEYS"]),
    # The settings page's TOUCH KEYBOARD card, and its MIDI AND SYSTEM card with learned controllers.
    "settings-keys": (1600, 448, "settings", (24, 328, 1074, 292)),
    "settings-midi": (1475, 640, "settings-learned", (798, 638, 718, 296)),
}

SCALE = 2.0        # the snapshot is twice the natural size
PAGE = "#15161a"   # the manual page's background, around a picture narrower than its frame
TOP_BAR = 46       # natural pixels above the panel
# Snapshot pixels added to the boxes' outline at the top and bottom. A box's frame lies 0.6 mm inside
# its outline and its title tab rises 1.2 mm (about 7 px) above it, so the crop keeps that much above
# the outline for the title, and stops just below the frame, before the next box's tab (which starts
# above the outline) shows more than its top edge.
MARGIN_TOP = 8
MARGIN_BOTTOM = -2


def panel_point(bg, x, y):
    """A panel point in millimetres, on the panel surface, in snapshot pixels."""
    px = (x - bg["x0"]) * bg["pxmm"] * 0.5
    py = (y - bg["y0"]) * bg["cosT"] * bg["pxmm"] * 0.5
    return px * SCALE, (py + TOP_BAR) * SCALE


def image_size(path):
    w, h = subprocess.check_output(["identify", "-format", "%w %h", path]).split()
    return int(w), int(h)


def fit(box, aspect, limit_w, limit_h):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    if w / h < aspect:
        grow = h * aspect - w
        x0, x1 = x0 - grow / 2, x1 + grow / 2
    else:
        grow = w / aspect - h
        y0, y1 = y0 - grow / 2, y1 + grow / 2
    # Slide back inside the snapshot where the widened crop leaves it.
    if x0 < 0:
        x1, x0 = x1 - x0, 0
    if x1 > limit_w:
        x0, x1 = x0 - (x1 - limit_w), limit_w
    if y0 < 0:
        y1, y0 = y1 - y0, 0
    if y1 > limit_h:
        y0, y1 = y0 - (y1 - limit_h), limit_h
    return max(0, round(x0)), max(0, round(y0)), round(x1 - x0), round(y1 - y0)


def main():
    ui_path, shots, out = sys.argv[1:4]
    ui = json.load(open(ui_path, encoding="utf-8"))
    bg = ui["background"]
    boxes = {b["title"]: b for b in ui["layout"]["boxes"] + ui["layout"].get("sidetabs", [])}

    for name, (width, height, shot, what) in PICTURES.items():
        source = f"{shots}/{shot}.png"
        sw, sh = image_size(source)
        if what is None:
            crop = (0, 0, sw, sh)
        elif isinstance(what, tuple):
            x, y, w, h = (v * SCALE for v in what)
            crop = fit((x, y, x + w, y + h), width / height, sw, sh)
        else:
            xs, ys = [], []
            for title in what:
                b = boxes[title]
                for x, y in ((b["x0"], b["y0"]), (b["x1"], b["y1"])):
                    px, py = panel_point(bg, x, y)
                    xs.append(px)
                    ys.append(py)
            x0, y0 = max(0, round(min(xs))), max(0, round(min(ys) - MARGIN_TOP))
            x1, y1 = min(sw, round(max(xs))), min(sh, round(max(ys) + MARGIN_BOTTOM))
            crop = (x0, y0, x1 - x0, y1 - y0)

        x, y, w, h = crop
        if isinstance(what, list):
            size = ["-resize", f"{width}x{height}", "-background", PAGE, "-gravity", "center",
                    "-extent", f"{width}x{height}"]
        else:
            size = ["-resize", f"{width}x{height}!"]
        subprocess.check_call([
            "convert", source, "-background", "#0e0e0f", "-flatten",
            "-crop", f"{w}x{h}+{x}+{y}", "+repage",
            "-filter", "Lanczos", *size,
            "-strip", "-interlace", "Plane", "-sampling-factor", "4:2:0", "-quality", "88",
            f"{out}/{name}.jpg",
        ])
        print(f"{name}.jpg {width}x{height} from {shot} {w}x{h}+{x}+{y}")


if __name__ == "__main__":
    main()

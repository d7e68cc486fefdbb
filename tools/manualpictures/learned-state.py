"""Writes a standalone settings file whose saved state has MIDI controllers learned.

Usage: learned-state.py SETTINGS_FILE MIDIMAP

MIDIMAP holds "controller=parameter id" entries joined by ",", as the plug-in state stores them.
The program restores this state when it starts, so the settings page shows the controllers' CC
tags. Everything else comes back at its default. The state is the program's own form: a parameter
tree "Vantor" as XML in JUCE's binary block (the state's magic, the text's length, the text, a 0
byte), stored base64 the way JUCE writes it under "filterState".
"""
import struct
import sys
from xml.sax.saxutils import quoteattr

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(block):
    """The size, a ".", then six bits at a time from the lowest bit of the first byte up."""
    bits = int.from_bytes(block, "little")
    count = (len(block) * 8 + 5) // 6
    return f"{len(block)}." + "".join(JUCE_BASE64[(bits >> (6 * i)) & 63] for i in range(count))


def main():
    path, midi_map = sys.argv[1:3]
    xml = ('<?xml version="1.0" encoding="UTF-8"?>'
           f'<Vantor presetName="Init" midiMap={quoteattr(midi_map)}/>').encode("utf-8")
    block = b"VC2!" + struct.pack("<I", len(xml)) + xml + b"\0"
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                f'  <VALUE name="filterState" val="{juce_base64(block)}"/>\n</PROPERTIES>\n')


if __name__ == "__main__":
    main()

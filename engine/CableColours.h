#pragma once

#include <cstdint>
#include <cstring>

// The patch cables' colours: one row each, in the order new cables take them. The editor strokes a
// cable with its body colour over its dark edge; the panel artwork renders each plug sprite
// ("plug_<name>.png") in the plug colour. A name the table lacks reads as its last row.
struct CableColour
{
    const char* name;
    uint32_t cable; // ARGB of the cable's body
    uint32_t dark;  // ARGB of its edge
    uint32_t plug;  // ARGB of the plug's body
    uint8_t shine;  // alpha of the white highlight along the cable
};

inline constexpr CableColour kCableColours[] = {
    { "red", 0xffb3231c, 0xff661410, 0xffd23a2e, 76 },
    { "yellow", 0xffd8a21e, 0xff7b5c11, 0xffe8c233, 76 },
    { "blue", 0xff2452a8, 0xff142e60, 0xff2f6fd0, 76 },
    { "green", 0xff2f8a3c, 0xff1a4e22, 0xff3c9c4a, 76 },
    { "white", 0xffd9d8d2, 0xff7c7b78, 0xffe8e6e0, 140 },
    { "black", 0xff1c1c1e, 0xff101011, 0xff262628, 76 },
};

inline constexpr int kNumCableColours = (int) (sizeof (kCableColours) / sizeof (kCableColours[0]));

inline const CableColour& cableColour (const char* name) noexcept
{
    for (const auto& row : kCableColours)
        if (name != nullptr && std::strcmp (row.name, name) == 0)
            return row;
    return kCableColours[kNumCableColours - 1];
}

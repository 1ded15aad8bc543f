// Pen: the colours, attributes and hyperlink given to every printed character.
//
// The input parser owns one pen and changes it with SGR and OSC 8; the screen
// copies it into each cell it writes. Plain value type; no synchronisation.
#pragma once

#include <cstdint>

namespace zenk::core {

struct Pen {
    static constexpr std::int32_t kDefaultColour = 8;

    std::int32_t fg = kDefaultColour;   // foreground colour value
    std::int32_t bg = kDefaultColour;   // background colour value
    std::int32_t us = kDefaultColour;   // underline colour value
    std::uint32_t link = 0;             // hyperlink number, 0 = none
    std::uint16_t attributes = 0;       // attribute set

    friend constexpr bool operator==(const Pen&, const Pen&) = default;
};

}  // namespace zenk::core

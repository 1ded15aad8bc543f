// Pen: the colours, hyperlink and attributes given to every printed character
// (the parser's current pen); GridCell::from_state copies it into a cell.
// Plain value; safe for concurrent use.
#pragma once

#include <cstdint>

#include "zenk/core/style/attributes.hpp"
#include "zenk/core/style/colour.hpp"

namespace zenk::core {

struct Pen {
    Colour fg = colour::default_colour;
    Colour bg = colour::default_colour;
    Colour us = colour::default_colour;
    std::uint32_t link = 0;  // hyperlink number, 0 = none
    Attributes attributes = 0;

    // Field by field, without a branch per field (pens are compared for
    // every cell written).
    friend bool operator==(const Pen& a, const Pen& b) {
        return ((static_cast<std::uint32_t>(a.fg ^ b.fg) | static_cast<std::uint32_t>(a.bg ^ b.bg) |
                 static_cast<std::uint32_t>(a.us ^ b.us) | (a.link ^ b.link) |
                 static_cast<std::uint32_t>(a.attributes ^ b.attributes)) == 0);
    }
};

}  // namespace zenk::core

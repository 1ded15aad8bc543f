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

    friend bool operator==(const Pen&, const Pen&) = default;
};

}  // namespace zenk::core

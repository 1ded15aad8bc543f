// ScreenLineView: a read-only copy of one screen or history line for readers
// such as copy mode. Plain value; safe for concurrent use once made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/core/style/attributes.hpp"
#include "zenk/core/style/colour.hpp"

namespace zenk::core {

struct ScreenCellView {
    std::string text;
    Colour fg = colour::default_colour;
    Colour bg = colour::default_colour;
    Colour us = colour::default_colour;
    std::uint32_t link = 0;
    Attributes attributes = 0;
    bool padding = false;
    std::uint8_t width = 1;

    friend bool operator==(const ScreenCellView&, const ScreenCellView&) = default;
};

struct ScreenLineView {
    std::vector<ScreenCellView> cells;
    std::int64_t time = 0;
    bool wrapped = false;
    bool flag_08 = false;  // line flag bits carried along from the grid
    bool flag_10 = false;

    // The column of the character covering x (x itself unless it is padding).
    std::optional<std::uint32_t> owning_cell_x(std::uint32_t x) const;
};

}  // namespace zenk::core

// Pane: one pane's place in its window.
//
// Its rectangle (16-bit, written by the layout tree, by zooming and by a
// lone-pane reset), its selection stamp (the greatest marks the most recently
// selected pane), its server-wide id and its index within the window (equal
// to its position in the window's pane list after every renumbering).
// Plain value, copied freely.
#pragma once

#include <cstdint>

#include "zenk/proto/ids.hpp"

namespace zenk::core {

struct Pane {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint64_t activity_stamp = 0;
    proto::PaneId id;
    std::uint32_t index = 0;

    friend bool operator==(const Pane&, const Pane&) = default;
};

}  // namespace zenk::core

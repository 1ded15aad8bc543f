// Pane navigation inside one window: the neighbour of the active pane in a
// direction ("{left-of}" ...), a pane at an offset from the active one in
// list order, and the position words ("top", "bottom-right" ...). Each gives
// a pane index, or none when no pane fits.
//
// Pure functions over a window; safe for concurrent use with readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zenk/core/window/window.hpp"

namespace zenk::core::target_find {

// "{up-of}", "{down-of}", "{left-of}" or "{right-of}": the most recently
// selected pane bordering the active pane on that side, wrapping around the
// window's edges. None for any other text.
std::optional<std::uint32_t> directional_pane(const Window& window, std::string_view text);

// "top", "bottom", "left", "right", "top-left", "top-right", "bottom-left" or
// "bottom-right": the pane at that place. None for any other text.
std::optional<std::uint32_t> pane_description(const Window& window, std::string_view text);

// The pane `offset` places from the active pane in list order, cyclically.
std::optional<std::uint32_t> cyclic_pane_offset(const Window& window, std::int64_t offset);

}  // namespace zenk::core::target_find

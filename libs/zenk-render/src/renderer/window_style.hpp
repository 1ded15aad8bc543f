// The window style laid under a pane's cells: window-style, and over it
// window-active-style for the active pane; default-like colours and empty
// attributes of a cell take the style's.
#pragma once

#include <optional>

#include "zenk/core/grid/pen.hpp"
#include "zenk/core/style/style.hpp"

namespace zenk::core {
struct Session;
struct Pane;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render {

// None when neither option is set to a style that parses.
std::optional<core::Style> pane_window_style(const core::Session& session, const core::options::OptionStore& options,
                                             const core::Pane& pane);

core::Pen pen_under_window_style(core::Pen pen, const core::Style& style);

}  // namespace zenk::render

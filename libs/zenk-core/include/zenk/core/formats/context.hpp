// FormatContext: the values of one session, window and pane, plus named extra values, built
// by whoever expands a template for a given target.
//
// Every field is optional; the built-in variables (`FormatVariable`) are answered from them
// and give nothing when their field is unset. Named values are kept in the order they were
// added; the last one of a name wins and hides a built-in variable of the same name. A
// context holds copies, never references into the session model.
//
// Thread-safety: a plain value; concurrent reads are safe, writes need external
// synchronization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenk/core/formats/variables.hpp"
#include "zenk/proto/ids.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::core {

struct Session;
struct Window;

struct FormatContext final : FormatVariables {
    // An empty context with the session's values (see `with_session`).
    static FormatContext from_session(const Session& session);

    // Sets the session name, the number of windows and the session size (the size of the
    // session's active window, which must exist: its absence is a broken invariant of the
    // session model and throws `BrokenInvariant`).
    FormatContext with_session(const Session& session) &&;

    // Sets the window values: index, id, name (unset for a window without one), number of
    // panes, size, layout text (empty without a layout tree), and the active and last flags.
    FormatContext with_window(std::uint32_t index, const Window& window, bool active, bool last) &&;

    // Session values.
    std::optional<std::string> session_name;
    std::optional<std::uint64_t> session_windows;
    std::optional<std::uint64_t> session_attached;
    std::optional<TerminalSize> session_size;

    // Window values.
    std::optional<std::uint32_t> window_index;
    std::optional<proto::WindowId> window_id;  // shown "@N"
    std::optional<std::string> window_name;
    std::optional<std::uint64_t> window_panes;
    std::optional<TerminalSize> window_size;
    std::optional<std::string> window_layout;
    std::optional<bool> window_active;
    std::optional<bool> window_last;

    // Pane values.
    std::optional<std::uint32_t> pane_index;
    std::optional<proto::PaneId> pane_id;  // shown "%N"
    std::optional<TerminalSize> pane_size;
    std::optional<bool> pane_active;

    // Extra values in the order they were added; the last of a name wins.
    std::vector<std::pair<std::string, std::string>> named_values;

    // Appends a named value; returns the context so that contexts build in one expression.
    FormatContext with_named_value(std::string name, std::string value) &&;
    FormatContext& add_named_value(std::string name, std::string value);

    std::optional<std::string> format_value(FormatVariable variable) const override;
    // The last named value of that name, else the built-in variable of that name, else nothing.
    std::optional<std::string> format_value_by_name(std::string_view name) const override;
};

namespace formats {

// True when the name is a built-in variable or one of the variable names the system knows
// (used to tell a known variable without a value from an unknown name).
bool is_known_format_variable_name(std::string_view name);

}  // namespace formats

}  // namespace zenk::core

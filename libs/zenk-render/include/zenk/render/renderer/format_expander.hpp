// FormatExpander: how the drawing code expands the format templates it takes
// from options (status-left, window-status-format, pane-border-style, ...).
//
// Drawing knows the session, window and pane a template is about, and the
// stored values of those (a FormatContext); the server answers the rest
// (runtime variables, options, environment) from its own state. This
// interface is that seam: the server implements it over its live state, and
// PlainFormatExpander answers from the FormatContext alone.
//
// Implementations say their own thread-safety; drawing calls them from the
// thread that draws, for the duration of one drawing call.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/formats/context.hpp"

namespace zenk::core {
struct Session;
struct Window;
struct Pane;
}  // namespace zenk::core

namespace zenk::render {

// What one expansion is about. The pointers borrow from the caller (null when
// the expansion is not about such a thing); `window_index` is the index under
// which `window` is linked in `session`.
struct FormatTarget {
    core::FormatContext base;
    const core::Session* session = nullptr;
    std::optional<std::uint32_t> window_index;
    const core::Window* window = nullptr;
    const core::Pane* pane = nullptr;
};

class FormatExpander {
public:
    virtual ~FormatExpander() = default;

    // The expanded template. With `expand_time`, strftime-style tokens of the
    // template itself are expanded first (never those of variable values).
    virtual std::string expand(std::string_view template_text, const FormatTarget& target,
                               bool expand_time) const = 0;

protected:
    FormatExpander() = default;
    FormatExpander(const FormatExpander&) = default;
    FormatExpander& operator=(const FormatExpander&) = default;
};

// Expands against the target's FormatContext alone. `now` fixes the time of
// the time pass (the current time when absent). Stateless; safe for
// concurrent use.
class PlainFormatExpander final : public FormatExpander {
public:
    explicit PlainFormatExpander(std::optional<std::time_t> now = std::nullopt) : now_(now) {}

    std::string expand(std::string_view template_text, const FormatTarget& target,
                       bool expand_time) const override;

private:
    std::optional<std::time_t> now_;
};

}  // namespace zenk::render

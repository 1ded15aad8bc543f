// The status line of a session: where it sits (StatusGeometry), the line
// itself (left text, the window list, right text) drawn from the session's
// options through styled format drawing, the message line that takes its
// place while a message is shown, an open command prompt laid out in its
// place, and the column ranges of whatever the row shows.
//
// Pure functions of their arguments; templates are expanded through the
// given FormatExpander. Callers hold whatever lock guards the session and the
// option store for the duration of a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/style/style.hpp"
#include "zenk/render/renderer/format_draw.hpp"
#include "zenk/render/renderer/format_expander.hpp"

namespace zenk::core {
struct Session;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render {

// One status line at most, at the top or the bottom of the client.
struct StatusGeometry {
    std::optional<std::uint16_t> status_row;  // none without a status line
    std::uint16_t columns = 0;                // of the session's current window
    std::uint16_t rows = 0;
    std::uint16_t pane_rows = 0;  // rows left to panes
    std::uint16_t pane_top = 0;   // first row of the pane area

    static StatusGeometry for_session(const core::Session& session, const core::options::OptionStore& options);

    // The row a message or an open prompt takes: the status row, or without
    // one the last row, over the panes (none for an empty window).
    std::optional<std::uint16_t> message_row() const {
        if (status_row || rows == 0) return status_row;
        return static_cast<std::uint16_t>(rows - 1);
    }

    friend bool operator==(const StatusGeometry&, const StatusGeometry&) = default;
};

// What a client's open prompt shows.
struct RenderedPrompt {
    std::string prompt;       // the label
    std::string input;        // what was typed so far
    std::size_t cursor = 0;   // in characters of the input
    bool command_style = false;  // message-command-style instead of message-style
};

struct StatusRun {
    std::string text;
    core::Style style;
};

struct PromptStatusLayout {
    std::vector<StatusRun> runs;
    std::size_t cursor_column = 0;
};

// The status line's base style: status-style, then status-fg and status-bg.
core::Style resolved_status_style(const core::options::OptionStore& options, const core::Session& session);

// The status line's expansion target: the session with the attached count,
// its current window and that window's active pane.
FormatTarget active_format_target(const core::Session& session, std::uint64_t attached);

// The status line as a formatted line of `width` columns; `pane_title` is
// offered to templates as `pane_title`.
FormattedLine status_bar_line_with_pane_title(const core::Session& session, const core::options::OptionStore& options,
                                              std::size_t width, std::uint64_t attached,
                                              std::optional<std::string_view> pane_title,
                                              const FormatExpander& expander);

// The bytes that draw the status line, or the prompt in its place (with the
// terminal cursor left at the prompt's cursor); without a status row only a
// prompt is drawn, on the message row.
std::string render_status_bar(const core::Session& session, const core::options::OptionStore& options,
                              const StatusGeometry& geometry, std::uint64_t attached,
                              const std::optional<RenderedPrompt>& prompt,
                              std::optional<std::string_view> pane_title, const FormatExpander& expander);

// The message line (message-format with `message` and `command_prompt`).
FormattedLine format_status_message_line(const core::Session& session, const core::options::OptionStore& options,
                                         std::size_t width, std::string_view message, bool command_prompt,
                                         const FormatExpander& expander);

// The prompt laid out in `width` columns, its input scrolled so that the
// cursor stays visible.
PromptStatusLayout prompt_status_layout(const core::Session& session, const core::options::OptionStore& options,
                                        std::size_t width, const RenderedPrompt& prompt);

// The column ranges of the status row: the prompt as one left range while a
// prompt is open, else the status line's ranges.
std::vector<FormatRange> status_line_layout(const core::Session& session, const core::options::OptionStore& options,
                                            std::uint64_t attached, const std::optional<RenderedPrompt>& prompt,
                                            const FormatExpander& expander);

// The alert text of a window: its index followed by "#" (activity), "!"
// (bell) and "~" (silence); empty without flags.
std::string window_alert_text(std::uint32_t index, std::uint8_t flags);

namespace runs {

// Every control character (below 32, 127 to 159) as a space.
std::string sanitize_status_text(std::string_view text);

// Appends the cleaned text, merged into the last run when the style is equal.
void push_status_run(std::vector<StatusRun>& runs, std::string_view text, const core::Style& style);

// The bytes that draw the runs from column 0 of `row`.
std::string render_status_runs(std::uint16_t row, const std::vector<StatusRun>& runs);

}  // namespace runs

}  // namespace zenk::render

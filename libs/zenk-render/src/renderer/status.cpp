// The status line, the message line and the prompt in the status row.
#include "zenk/render/renderer/status.hpp"

#include <algorithm>

#include "renderer/cursor_position.hpp"
#include "zenk/core/formats/expand.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/style_encoding.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::render {
namespace {

using core::options::OptionStore;
using proto::OptionName;

core::Utf8Config utf8_of(const OptionStore& options) {
    return core::Utf8Config::from_options(core::options::StoreOptionReader(options));
}

// An unsigned decimal with an optional "+"; anything else counts as 0.
std::size_t length_option(std::optional<std::string_view> value) {
    // An unset length counts as 0 too, which leaves that side of the status line no columns.
    if (!value) return 0;
    const auto n = text::parse_int<std::uint64_t>(*value);
    return n ? static_cast<std::size_t>(*n) : 0;
}

// Subtraction that stops at 0, as sub(3, 5) would otherwise wrap to a huge width.
std::size_t sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

void add_pane_values(core::FormatContext& base, const core::Pane& pane, bool active) {
    base.pane_index = pane.index;
    base.pane_id = pane.id;
    base.pane_size = TerminalSize{pane.width, pane.height};
    base.pane_active = active;
}

// A window of the session with its active pane, for the window list.
FormatTarget window_target(const core::Session& session, std::uint64_t attached, std::uint32_t index,
                           const core::Window& window, bool current, bool last) {
    FormatTarget target;
    target.base = core::FormatContext::from_session(session);
    target.base.session_attached = attached;
    // The context is moved through with_window, and the pane's values are added afterwards so that
    // they have the last word.
    target.base = std::move(target.base).with_window(index, window, current, last);
    // Session, window and pane are held by pointer, so the target is only good while they exist
    // and stay in place.
    target.session = &session;
    target.window_index = index;
    target.window = &window;
    // A window without an active pane still gives a usable target; its pane pointer and pane
    // values are then not set here.
    if (const core::Pane* pane = window.active()) {
        add_pane_values(target.base, *pane, true);
        target.pane = pane;
    }
    return target;
}

std::string_view justification(std::optional<std::string_view> value) {
    // Comparing an empty optional with text is false, so an unset option falls through to "left",
    // as does an unknown word. What is returned is a literal, so the view stays valid after the
    // option's text is gone.
    if (value == "absolute-centre" || value == "centre" || value == "center") return "centre";
    if (value == "right") return "right";
    return "left";
}

}  // namespace

// Splits the window's rows between the panes and one status row. With 24 rows and the status at
// the bottom, the panes get 23 rows and the status sits on row 23; at the top it sits on row 0 and
// the panes start at row 1.
StatusGeometry StatusGeometry::for_session(const core::Session& session, const OptionStore& options) {
    const core::Window& window = session.window();
    StatusGeometry g;
    g.columns = window.width;
    g.rows = window.height;
    // Only the exact text "off" hides the status line; any other value, or none, keeps one row for
    // it. In the hidden case status_row stays empty, which callers test before drawing.
    if (g.columns == 0 || g.rows == 0 || options.resolve(&session.name, OptionName::Status) == "off") {
        g.pane_rows = g.rows;
        return g;
    }
    // Cannot go below zero, as a window of 0 rows has already returned. A window of one row gives
    // that row to the status line and leaves the panes none.
    g.pane_rows = static_cast<std::uint16_t>(g.rows - 1);
    if (options.resolve(&session.name, OptionName::StatusPosition) == "top") {
        g.status_row = 0;
        g.pane_top = 1;
    } else {
        g.status_row = static_cast<std::uint16_t>(g.rows - 1);
    }
    return g;
}

core::Style resolved_status_style(const OptionStore& options, const core::Session& session) {
    core::Style style;
    if (const auto text = options.resolve(&session.name, OptionName::StatusStyle)) {
        // Text that does not parse leaves the plain style in place, and the two colour options
        // still apply to it.
        if (auto parsed = core::Style::parse(*text)) style = std::move(*parsed);
    }
    const auto colour_option = [&](OptionName option) -> std::optional<core::Colour> {
        const auto text = options.resolve(&session.name, option);
        if (!text) return std::nullopt;
        const auto c = core::parse_colour(*text);
        // Default colours count as not set, so they never undo status-style: "bg=green" with a
        // status-bg of "default" stays green, while a status-bg of "red" replaces it.
        if (!c || *c == core::colour::default_colour || *c == core::colour::terminal) return std::nullopt;
        return *c;
    };
    if (const auto fg = colour_option(OptionName::StatusFg)) style.fg = *fg;
    if (const auto bg = colour_option(OptionName::StatusBg)) style.bg = *bg;
    return style;
}

FormatTarget active_format_target(const core::Session& session, std::uint64_t attached) {
    // Formats outside the window list see the active window, marked as current and not as last.
    return window_target(session, attached, session.active_window, session.window(), true, false);
}

// Writes the whole line as one markup string, in the order left part, window list, right part, and
// leaves placing and cutting to format_draw_line. The ranges opened on the way come back in the
// line's ranges, which status_line_layout returns.
FormattedLine status_bar_line_with_pane_title(const core::Session& session, const OptionStore& options,
                                              std::size_t width, std::uint64_t attached,
                                              std::optional<std::string_view> pane_title,
                                              const FormatExpander& expander) {
    const proto::SessionName& name = session.name;
    const core::Utf8Config utf8 = utf8_of(options);
    const core::Style base = resolved_status_style(options, session);
    FormatTarget target = active_format_target(session, attached);
    if (pane_title) target.base.add_named_value("pane_title", std::string(*pane_title));

    // An unset option expands to empty text, and an empty left or right part is then left out of
    // the markup along with its range.
    const auto expand_option = [&](std::optional<std::string_view> value, const FormatTarget& t) {
        return value ? expander.expand(*value, t, true) : std::string();
    };

    // The left part has first claim on the columns, limited by its own length option and by the
    // whole width.
    const std::size_t left_limit = std::min(width, length_option(options.resolve(&name, OptionName::StatusLeftLength)));
    // Cut by the columns they draw: their style directives take none.
    const std::string left = runs::sanitize_status_text(
        truncate_markup_to_width(expand_option(options.resolve(&name, OptionName::StatusLeft), target), left_limit, utf8));
    const std::size_t left_width = format_draw_content_width(left, base, utf8);
    // The right part is limited by what the left one really drew, not by its limit: with 20
    // columns, 12 of them used on the left, and a right length of 40, it gets 8.
    const std::size_t right_limit =
        std::min(sub(width, left_width), length_option(options.resolve(&name, OptionName::StatusRightLength)));
    const std::string right = runs::sanitize_status_text(truncate_markup_to_width(
        expand_option(options.resolve(&name, OptionName::StatusRight), target), right_limit, utf8));

    std::string markup;
    if (!left.empty()) {
        const core::Style style = apply_runtime_style_overlay(
            base, options.resolve(&name, OptionName::StatusLeftStyle), expander, target);
        // The closing directive ends the range and drops the style, so neither runs on into the
        // window list.
        markup += "#[align=left range=left " + core::style_tostring(style) + "]" + left + "#[norange default]";
    }
    markup += "#[list=on align=";
    markup += justification(options.resolve(&name, OptionName::StatusJustify));
    markup += "]";

    // Counts down to find the last window, because a separator belongs between two windows and not
    // after the final one.
    std::size_t remaining = session.windows.size();
    for (const auto& [index, window] : session.windows) {
        const bool current = index == session.active_window;
        const bool last = session.last_window && *session.last_window == index;
        const FormatTarget wt = window_target(session, attached, index, window, current, last);
        const auto option = [&](OptionName o) { return options.resolve_for_window(name, index, o); };

        // Styles are layered from general to specific: the status style, then the current or
        // ordinary window style, then the last-window style, then at most one alert style. A later
        // layer overrides what it names.
        core::Style style = apply_runtime_style_overlay(
            base, option(current ? OptionName::WindowStatusCurrentStyle : OptionName::WindowStatusStyle), expander, wt);
        if (last) style = apply_runtime_style_overlay(style, option(OptionName::WindowStatusLastStyle), expander, wt);
        const std::uint8_t alerts = session.winlink_alert_flags(index);
        // A bell outranks activity and silence: a window with both a bell and activity gets the
        // bell style only.
        if ((alerts & core::kAlertBell) != 0) {
            style = apply_runtime_style_overlay(style, option(OptionName::WindowStatusBellStyle), expander, wt);
        } else if ((alerts & (core::kAlertActivity | core::kAlertSilence)) != 0) {
            style = apply_runtime_style_overlay(style, option(OptionName::WindowStatusActivityStyle), expander, wt);
        }

        // The range carries the window's id, not its index, so whoever reads the ranges back must
        // look the window up by id.
        markup += "#[range=window|" + std::to_string(window.id.value) + (current ? " list=focus " : " ") +
                  core::style_tostring(style) + "]";
        markup += runs::sanitize_status_text(expand_option(
            option(current ? OptionName::WindowStatusCurrentFormat : OptionName::WindowStatusFormat), wt));
        // Turning the list on again ends the current window's focus mark, so the separator and the
        // windows after it are ordinary list content.
        markup += "#[norange list=on default]";
        if (--remaining != 0) {
            const auto separator = option(OptionName::WindowStatusSeparator);
            // The separator is expanded for the window before it and looked up in that window's
            // options; an unset one becomes a single space.
            markup += separator ? runs::sanitize_status_text(expander.expand(*separator, wt, true)) : " ";
        }
    }
    // The list must be closed before the right part, which would otherwise be taken as part of it.
    markup += "#[nolist]";

    if (!right.empty()) {
        const core::Style style = apply_runtime_style_overlay(
            base, options.resolve(&name, OptionName::StatusRightStyle), expander, target);
        markup += "#[align=right range=right " + core::style_tostring(style) + "]" + right + "#[norange default]";
    }
    return format_draw_line(markup, base, width, utf8);
}

// A prompt replaces the status line entirely. The result is empty when there are no columns or no
// row to draw on.
std::string render_status_bar(const core::Session& session, const OptionStore& options,
                              const StatusGeometry& geometry, std::uint64_t attached,
                              const std::optional<RenderedPrompt>& prompt,
                              std::optional<std::string_view> pane_title, const FormatExpander& expander) {
    if (geometry.columns == 0) return {};
    std::string out;
    if (prompt) {
        const std::optional<std::uint16_t> row = geometry.message_row();
        if (!row) return {};
        const PromptStatusLayout layout = prompt_status_layout(session, options, geometry.columns, *prompt);
        out = runs::render_status_runs(*row, layout.runs);
        // Must follow the runs: they end by restoring the saved cursor, so a position written
        // before them would be lost. Placed here, it leaves the cursor in the prompt's input.
        append_cursor_position(out, *row, layout.cursor_column);
        return out;
    }
    // Without a prompt, a hidden status line draws nothing.
    if (!geometry.status_row) return {};
    const std::uint16_t row = *geometry.status_row;
    const FormattedLine line =
        status_bar_line_with_pane_title(session, options, geometry.columns, attached, pane_title, expander);
    render_formatted_line(out, 0, row, line);
    return out;
}

FormattedLine format_status_message_line(const core::Session& session, const OptionStore& options,
                                         std::size_t width, std::string_view message, bool command_prompt,
                                         const FormatExpander& expander) {
    const proto::SessionName& name = session.name;
    FormatTarget target = active_format_target(session, 0);
    // The message is cleaned before it becomes a format value, so its control characters do not
    // reach the expansion.
    target.base.add_named_value("message", runs::sanitize_status_text(message));
    target.base.add_named_value("command_prompt", core::formats::bool_value(command_prompt));

    const std::string expanded =
        expander.expand(options.resolve(&name, OptionName::MessageFormat).value_or("#{message}"), target, true);
    // Directives produced by the expansion are expanded once more, so that a
    // style option named inside one takes effect.
    std::string markup;
    // Text between directives is copied as it stands and only the inside of each "#[...]" is
    // expanded. For "a#[fg=red]b", open is 1 and close is 6 within the rest, so pos moves to 1 + 2
    // + 6 + 1 = 10, the "b".
    std::size_t pos = 0;
    while (pos < expanded.size()) {
        const std::size_t open = expanded.find("#[", pos);
        if (open == std::string::npos) break;
        const std::string_view rest = std::string_view(expanded).substr(open + 2);
        const auto close = core::formats::format_skip_delimiter(rest, "]");
        // A directive that is never closed ends the scan with pos still in front of it.
        if (!close) break;
        markup.append(expanded, pos, open - pos);
        markup += "#[" + expander.expand(rest.substr(0, *close), target, false) + "]";
        pos = open + 2 + *close + 1;
    }
    // Adds the text after the last directive, including an unclosed one, so nothing is dropped.
    // When pos is at the end this adds nothing.
    markup.append(expanded, pos);

    const core::Style style = apply_runtime_style_overlay(
        resolved_status_style(options, session),
        options.resolve(&name, command_prompt ? OptionName::MessageCommandStyle : OptionName::MessageStyle), expander,
        target);
    return format_draw_line(markup, style, width, utf8_of(options));
}

// Fits the label, a window onto the input and blanks into one row, and works out where the cursor
// goes. The label is served first; the input scrolls so that the cursor stays visible.
PromptStatusLayout prompt_status_layout(const core::Session& session, const OptionStore& options,
                                        std::size_t width, const RenderedPrompt& prompt) {
    const core::Utf8Config utf8 = utf8_of(options);
    const core::Style style = apply_style_overlay(
        resolved_status_style(options, session),
        options.resolve(&session.name, prompt.command_style ? OptionName::MessageCommandStyle : OptionName::MessageStyle));

    const std::string label = runs::sanitize_status_text(core::truncate_to_width(prompt.prompt, width, utf8));
    const std::size_t label_width = core::text_width(label, utf8);

    std::string shown;
    std::size_t cursor_column = label_width;
    // A label that fills the row leaves no room for input; the cursor is then pulled back to the
    // last column at the end. The test also keeps the subtraction below from wrapping.
    if (label_width < width) {
        const std::size_t room = width - label_width - 1;  // one column stays free for the cursor
        const std::u32string input = text::to_scalars(prompt.input);
        // The cursor counts code points, not bytes or columns, and one past the end is taken as
        // the end.
        const std::size_t cursor = std::min(prompt.cursor, input.size());
        const auto width_from = [&](std::size_t start) {
            return core::text_width(text::from_scalars(std::u32string_view(input).substr(start, cursor - start)), utf8);
        };
        // The first start from which the cursor fits; widths shrink as the
        // start moves right, so a binary search finds it.
        std::size_t low = 0, high = cursor;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (width_from(mid) > room) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        // The text shown runs on past the cursor for as long as there is room, so input to its
        // right stays visible.
        shown = core::truncate_to_width(text::from_scalars(std::u32string_view(input).substr(low)), room, utf8);
        cursor_column = label_width + std::min(room, width_from(low));
    }

    PromptStatusLayout layout;
    runs::push_status_run(layout.runs, label, style);
    const std::string shown_clean = runs::sanitize_status_text(shown);
    runs::push_status_run(layout.runs, shown_clean, style);
    const std::size_t total = label_width + core::text_width(shown_clean, utf8);
    // Blanks fill the row to its end, so that remains of a longer earlier line are overwritten.
    // The total is measured on the cleaned text, which is what is really drawn.
    if (total < width) runs::push_status_run(layout.runs, std::string(width - total, ' '), style);
    // Keeps the cursor on the row: a label of 20 columns in a width of 20 gives 19, and a width of
    // 0 gives 0.
    layout.cursor_column = std::min(sub(width, 1), cursor_column);
    return layout;
}

std::vector<FormatRange> status_line_layout(const core::Session& session, const OptionStore& options,
                                            std::uint64_t attached, const std::optional<RenderedPrompt>& prompt,
                                            const FormatExpander& expander) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    // No ranges exist without a status row, even if a prompt is given.
    if (!geometry.status_row || geometry.columns == 0) return {};
    if (prompt) {
        const core::Utf8Config utf8 = utf8_of(options);
        std::size_t total = 0;
        for (const StatusRun& run : prompt_status_layout(session, options, geometry.columns, *prompt).runs)
            total += core::text_width(run.text, utf8);
        // The last column has to fit in 16 bits: 65536 columns end at 65535, the largest it can
        // hold. A total of 0 would make the end wrap.
        if (total == 0 || total > 65536) return {};
        // A prompt counts as one left range over everything it draws, so 80 columns run from 0 to
        // 79.
        return {FormatRange{core::StyleRange::Kind::Left, 0, 0, static_cast<std::uint16_t>(total - 1), 0}};
    }
    return status_bar_line_with_pane_title(session, options, geometry.columns, attached, std::nullopt, expander).ranges;
}

std::string window_alert_text(std::uint32_t index, std::uint8_t flags) {
    // Bits outside the alert mask are ignored, so a window with only those gives empty text rather
    // than a bare index.
    if ((flags & core::kAlertMask) == 0) return {};
    std::string out = std::to_string(index);
    // The marks have a fixed order whatever was raised first: window 3 with a bell and activity
    // gives "3#!".
    if ((flags & core::kAlertActivity) != 0) out += '#';
    if ((flags & core::kAlertBell) != 0) out += '!';
    if ((flags & core::kAlertSilence) != 0) out += '~';
    return out;
}

namespace runs {

// Makes text fit for one terminal row: control characters become blanks and malformed UTF-8
// becomes replacement characters. Cleaning text twice changes nothing more, so callers may pass
// text that has already been cleaned.
std::string sanitize_status_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            // A control byte is replaced, not dropped, so words split by a tab or line break stay
            // apart, and an escape byte cannot start a sequence.
            out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
            ++pos;
            continue;
        }
        // Starts at one byte so that a failed decode still moves the scan forward.
        std::size_t bad = 1;
        if (const auto decoded = text::decode_scalar(text, pos, &bad)) {
            // The control characters from U+0080 to U+009F take two bytes in UTF-8 and become one
            // blank; some terminals act on them as they do on escape sequences.
            if (decoded->scalar >= 0x80 && decoded->scalar <= 0x9f) {
                out += ' ';
            } else {
                out.append(text, pos, decoded->length);
            }
            pos += decoded->length;
        } else {
            text::append_utf8(out, text::kReplacementCharacter);
            pos += bad;
        }
    }
    return out;
}

void push_status_run(std::vector<StatusRun>& runs, std::string_view text, const core::Style& style) {
    const std::string cleaned = sanitize_status_text(text);
    // Empty text adds no run, so the runs made here always have something to draw.
    if (cleaned.empty()) return;
    // Neighbours of equal style are joined, which saves a style change when they are drawn.
    if (!runs.empty() && runs.back().style == style) {
        runs.back().text += cleaned;
        return;
    }
    runs.push_back(StatusRun{cleaned, style});
}

// Draws the runs from column 0 of the row and puts the cursor back where it was; no runs give an
// empty string, without even the save and restore.
std::string render_status_runs(std::uint16_t row, const std::vector<StatusRun>& runs) {
    if (runs.empty()) return {};
    std::string out = "\x1b" "7\x1b[0m";
    append_cursor_position(out, row, 0);
    // Points into the caller's vector, which does not change during the loop, so no style is
    // copied.
    const core::Style* previous = nullptr;
    for (const StatusRun& run : runs) {
        if (run.text.empty()) continue;
        if (previous == nullptr || !(*previous == run.style)) {
            // A reset comes before each change of style, because attributes of the run before,
            // such as bold, would otherwise carry over into a style that does not name them.
            if (previous != nullptr) out += "\x1b[0m";
            append_style_sgr(out, run.style, true);
            previous = &run.style;
        }
        out += run.text;
    }
    out += "\x1b[0m\x1b" "8";
    return out;
}

}  // namespace runs

}  // namespace zenk::render

/*
 * Wraps one CopyModeData and is the way in to it: commands go to run_copy_mode_command, new
 * screens and sizes to refresh_copy and resize_copy. The reading side derives its results from
 * that state on each call: render_screen gives the visible rows with the selection marked, and
 * summary gives the values that describe the cursor, selection and search. Both rely on the top
 * line being no greater than bottom().
 */
#include "copy_mode/copy_mode_engine.hpp"

#include <algorithm>

#include "copy_mode/command_table.hpp"
#include "copy_mode/copy_lines.hpp"
#include "copy_mode/copy_mode_data.hpp"
#include "copy_mode/search.hpp"

namespace zenk::server {

namespace {

// The columns of one line that a selection covers, both included.
struct MarkedColumns {
    std::uint32_t from;
    std::uint32_t to;
};

MarkedColumns selected_columns(const CopyModeData& d, OrderedEnds ends, std::uint64_t index, const CopyLine& line) {
    if (d.selection_mode == CopySelectionMode::Line) return {0, line.line_end_x()};
    if (d.rectangle) return {std::min(ends.first.x, ends.last.x), std::max(ends.first.x, ends.last.x)};
    return {index == ends.first.line ? ends.first.x : 0, index == ends.last.line ? ends.last.x : line.line_end_x()};
}

}  // namespace

CopyModeEngine::CopyModeEngine(core::Screen screen, proto::PaneTarget source, bool view_mode,
                               const CopyModeCommandContext& context, bool exit_on_scroll, bool show_position)
    : data_(std::make_unique<CopyModeData>(std::move(screen))) {
    CopyModeData& d = *data_;
    d.source = std::move(source);
    d.view_mode = view_mode;
    d.exit_on_scroll = exit_on_scroll;
    d.show_position = show_position;
    d.word_separators = context.word_separators;
    d.mode_keys_vi = context.mode_keys_vi;
    place_at_pane_cursor(d);
}

// Defaulted here, where CopyModeData is a complete type, as unique_ptr needs in order to delete
// it. A moved-from engine holds a null data_, so it may only be destroyed or assigned to.
CopyModeEngine::~CopyModeEngine() = default;
CopyModeEngine::CopyModeEngine(CopyModeEngine&&) noexcept = default;
CopyModeEngine& CopyModeEngine::operator=(CopyModeEngine&&) noexcept = default;

proto::Result<CopyModeCommandOutcome> CopyModeEngine::execute_command(std::string_view name,
                                                                      std::span<const std::string> words,
                                                                      const CopyModeCommandContext& context) {
    return run_copy_mode_command(*data_, name, words, context);
}

void CopyModeEngine::refresh_from_screen(core::Screen screen) { refresh_copy(*data_, std::move(screen)); }

const proto::PaneTarget& CopyModeEngine::source() const { return data_->source; }
void CopyModeEngine::set_source(proto::PaneTarget source) { data_->source = std::move(source); }
bool CopyModeEngine::view_mode() const { return data_->view_mode; }
bool CopyModeEngine::exit_on_scroll() const { return data_->exit_on_scroll; }
void CopyModeEngine::set_exit_on_scroll(bool on) { data_->exit_on_scroll = on; }
bool CopyModeEngine::show_position() const { return data_->show_position; }
void CopyModeEngine::set_show_position(bool on) { data_->show_position = on; }

core::Screen CopyModeEngine::render_screen() const {
    const CopyModeData& d = *data_;
    core::Screen shown = d.screen.clone_viewport(d.top_line, d.cursor_x, d.cursor_line, {.hyperlinks = true});
    if (!d.has_selection()) return shown;
    const OrderedEnds ends = order_ends(d.selection_start, d.selection_other_end());
    const std::uint64_t first = std::max(ends.first.line, d.top_line);
    const std::uint64_t last = std::min(ends.last.line, d.top_line + d.view_height() - 1);
    // One CopyLine is refilled for each row, so its cell storage can be reused.
    CopyLine line;
    for (std::uint64_t index = first; index <= last && index < d.line_count(); ++index) {
        read_copy_line(d.screen, index, line);
        const MarkedColumns columns = selected_columns(d, ends, index, line);
        shown.mark_selected_row_range(static_cast<std::uint32_t>(index - d.top_line), columns.from, columns.to);
    }
    return shown;
}

// selection_end is given as stored. While the selection is Active its moving end is the cursor, so
// that end shows in the cursor field here, unlike in summary().
CopyModeEngine::Place CopyModeEngine::place() const {
    const CopyModeData& d = *data_;
    return Place{d.top_line,
                 d.cursor(),
                 static_cast<std::uint8_t>(d.selection_state),
                 static_cast<std::uint8_t>(d.selection_mode),
                 d.selection_start,
                 d.selection_end,
                 d.rectangle,
                 d.mark,
                 d.current_match ? std::optional<CopyPosition>(d.current_match->start) : std::nullopt};
}

CopyModeSummary CopyModeEngine::summary() const {
    const CopyModeData& d = *data_;
    CopyModeSummary s;
    // Without a selection these fields keep their defaults, so stale positions left in the data
    // are not reported.
    if (d.has_selection()) {
        s.selection_start = d.selection_start;
        s.selection_end = d.selection_other_end();
        s.selection_present = true;
        s.selection_active = d.selection_state == CopySelectionState::Active;
        s.selection_mode = d.selection_mode;
    }
    s.rectangle = d.rectangle;
    s.view_mode = d.view_mode;
    s.show_position = d.show_position;
    s.history_size = d.history();
    s.cursor_line = d.cursor_line;
    s.cursor_x = d.cursor_x;
    // Lines scrolled up from the bottom: with bottom() = 76 and top_line = 70 this is 6, and at
    // the bottom it is 0.
    s.scroll_position = d.bottom() - d.top_line;
    // The time is set only when the top line is in the history, where line_info has an entry to
    // dereference.
    if (d.top_line < d.history()) s.top_line_time = d.screen.grid().line_info(d.top_line)->time;
    const CopyLine line = copy_line(d.screen, d.cursor_line);
    const WordRange word = word_range(line, d.cursor_x, d.word_separators);
    // Untrimmed, so a cursor on a run of blanks yields those spaces rather than an empty word.
    s.cursor_word = extract_line_range(d.columns(), line, word.start, word.end, false);
    s.cursor_line_text = full_line_text(d.columns(), line);
    // Goes through the owner so that the right half of a wide character finds the link held by its
    // left cell. A link of 0 means the cell has none.
    if (const auto owner = line.owner(d.cursor_x); owner && line.cells[*owner].link != 0) {
        if (const auto uri = d.screen.hyperlink_uri(line.cells[*owner].link)) s.cursor_hyperlink = std::string(*uri);
    }
    s.search_present = !d.search_pattern.empty();
    s.search_pattern = d.search_pattern;
    // May have to search the copy, as the count is worked out when first asked for, so a summary
    // can cost more just after a search has changed.
    const SearchCount count = copy_search::count_matches(d);
    s.search_count = count.matches;
    s.search_match = copy_search::current_match_text(d);
    s.search_count_partial = count.partial;
    return s;
}

void CopyModeEngine::resize(std::uint16_t cols, std::uint16_t rows) { resize_copy(*data_, cols, rows); }

void CopyModeEngine::set_utf8_config(core::Utf8Config config) { data_->screen.set_utf8_config(std::move(config)); }

}  // namespace zenk::server

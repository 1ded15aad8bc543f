/*
 * Changes and queries a pane's terminal together with the one mode that may lie over it. Entering
 * a mode overwrites whichever was there, and size and UTF-8 changes go to the terminal first and
 * then to a copy-mode state if one is held. A capture request is turned into CaptureOptions, whose
 * render_flags supply the bits the renderer takes. The methods take no lock themselves; callers
 * hold the one that make_shared_pane_transcript wraps around the transcript.
 */
#include "panes/pane_transcript.hpp"

#include <algorithm>

#include "zenk/proto/request_records_keys.hpp"
#include "zenk/text/octal_escape.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server {

namespace {

// Merges several lambdas into one callable, so std::visit picks the branch by type and a mode
// without a branch fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// clang 16 does not deduce an aggregate's template arguments by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// A tree chooser's name is a view kept in the mode, so the characters behind it must outlive both
// the mode and the answer; the other names are literals.
std::string_view pane_mode_name(const PaneModeState& mode) {
    return std::visit(
        Overloaded{
            [](const PaneCopyMode& copy) -> std::string_view { return copy.view_mode ? "view-mode" : "copy-mode"; },
            [](const PaneClockMode&) -> std::string_view { return "clock-mode"; },
            [](const PaneTreeMode& tree) { return tree.name; },
        },
        mode);
}

bool PaneTranscript::enter_mode_tree(std::string_view name) {
    // The old name has to be read before the assignment replaces it. With "tree-mode" showing,
    // "buffer-mode" gives true and a second "tree-mode" gives false.
    bool changed = !mode || pane_mode_name(*mode) != name;
    mode = PaneTreeMode{name};
    return changed;
}

void PaneTranscript::set_copy_mode_state(std::optional<PaneCopyMode> copy) {
    if (copy) {
        mode = std::move(*copy);
    } else {
        // Drops whatever mode is set, clock and tree modes included.
        mode.reset();
    }
}

std::uint64_t PaneTranscript::enter_clock_mode() {
    std::uint64_t generation = next_clock_generation;
    // A fresh transcript hands out 1, 2, 3 and so on, so an older number shows that clock mode was
    // entered again since. At UINT64_MAX the counter stays put instead of wrapping to 0.
    if (next_clock_generation != UINT64_MAX) ++next_clock_generation;
    mode = PaneClockMode{generation};
    return generation;
}

void PaneTranscript::set_utf8_config(const core::Utf8Config& config) {
    terminal.set_utf8_config(config);
    // The state is checked as well as the mode, because a PaneCopyMode can hold a null one.
    if (auto* copy = mode ? std::get_if<PaneCopyMode>(&*mode) : nullptr; copy && copy->state) {
        copy->state->set_utf8_config(config);
    }
}

void PaneTranscript::resize(std::uint16_t cols, std::uint16_t rows) {
    terminal.resize(cols, rows);
    if (auto* copy = mode ? std::get_if<PaneCopyMode>(&*mode) : nullptr; copy && copy->state) {
        // Copy mode gets at least one column and one row: 0 by 24 becomes 1 by 24 here, while the
        // terminal above receives the size as given.
        copy->state->resize(std::max<std::uint16_t>(cols, 1), std::max<std::uint16_t>(rows, 1));
    }
}

const CopyModeState* PaneTranscript::copy_mode_state() const {
    const auto* copy = mode ? std::get_if<PaneCopyMode>(&*mode) : nullptr;
    // The pointer is borrowed from the mode, so it must not be kept past a mode change or the
    // release of the transcript's lock.
    return copy ? copy->state.get() : nullptr;
}

std::optional<std::string> PaneTranscript::capture_copy_mode(const core::CaptureRange& range,
                                                             core::RenderOptions flags) const {
    const CopyModeState* state = copy_mode_state();
    if (!state) return std::nullopt;
    return state->render_screen().capture_transcript(range, flags);
}

core::RenderOptions CaptureOptions::render_flags() const {
    using core::RenderOptions;
    std::uint64_t bits = 0;
    if (join_wrapped) bits |= RenderOptions::kJoinWrapped;
    if (escape_ansi) bits |= RenderOptions::kEscapeSequences;
    if (escape_sequences) bits |= RenderOptions::kOctalEscapes;
    // The sense flips here: the option says trim, the flag says keep.
    if (!trim_trailing) bits |= RenderOptions::kKeepTrailing;
    if (trim_spaces) bits |= RenderOptions::kTrimSpaces;
    return RenderOptions{bits};
}

CaptureOptions CaptureOptions::for_request(const proto::CapturePaneRequest& request) {
    CaptureOptions options;
    options.start = request.start;
    options.end = request.end;
    options.start_is_absolute = request.start_is_absolute;
    options.end_is_absolute = request.end_is_absolute;
    options.join_wrapped = request.join_wrapped;
    options.escape_ansi = request.escape_ansi;
    options.escape_sequences = request.escape_sequences;
    // One request flag drives two options, the rendered screen's escapes and those of the bytes
    // the parser holds back.
    options.escape_pending = request.escape_sequences;
    // A request with no flags gives trim_trailing false and trim_spaces true, hence kKeepTrailing
    // with kTrimSpaces. With join_wrapped alone the two are swapped, and only kJoinWrapped is set.
    options.trim_trailing = request.join_wrapped || request.preserve_trailing_spaces;
    options.trim_spaces = !(request.join_wrapped || request.do_not_trim_spaces);
    options.alternate = request.alternate;
    options.use_mode_screen = request.use_mode_screen;
    options.pending_input = request.pending_input;
    options.quiet = request.quiet;
    return options;
}

bool PaneTranscript::absolute_line_matches(std::uint64_t line, std::string_view text) const {
    auto view = terminal.screen().absolute_line_view(line);
    if (!view) return false;
    std::string joined;
    for (const auto& cell : view->cells) {
        if (!cell.padding) joined += cell.text;
    }
    // Only the line is trimmed, so "$ ls  " matches "ls" but not "ls ". An empty text matches any
    // line that exists.
    return text::trim_end(joined).ends_with(text);
}

bool PaneTranscript::clear_for_dead_exit_if_marked() {
    bool marked = clear_on_dead_exit;
    // The mark is taken before the clearing, so one mark clears once and a second call answers
    // false.
    clear_on_dead_exit = false;
    if (marked) {
        terminal.reset_parser();
        mode.reset();
        terminal.screen().clear_history_and_hyperlinks(true);
        terminal.screen().delete_visible_line(0);
    }
    return marked;
}

PaneTranscriptHandle make_shared_pane_transcript(std::uint64_t history_limit, std::uint16_t cols, std::uint16_t rows) {
    auto handle = std::make_shared<PaneTranscriptLock>(history_limit, cols, rows);
    // The rank is set before the handle is given out, so nobody can take the lock without it.
    handle->with_rank(async::LockRank::PaneTranscript);
    return handle;
}

std::string escape_pending_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        // Reading the byte as unsigned keeps 0x80 and above from counting as negative, so UTF-8
        // text passes unchanged. Escape (0x1B) becomes \033 and a backslash \134, while 0x7F is
        // left as it is.
        if (byte < 0x20 || byte == '\\') {
            text::append_octal_escape(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace zenk::server

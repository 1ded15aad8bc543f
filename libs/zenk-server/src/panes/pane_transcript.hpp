// PaneTranscript: what a pane shows, kept for as long as the pane exists:
// its terminal emulator (screen, history, title, modes), its current mode
// (copy or view mode, clock mode, a tree chooser), the count of output
// chunks fed to it, the next clock-mode generation, the mark that clears
// it when a replaced program exits, and the feeds that draw it for the
// attached clients following it (held by those clients, forgotten here
// when the last of them goes).
//
// Shared as a PaneTranscriptHandle: a blocking mutex (rank PaneTranscript,
// taken under the server state and before any output ring) around the
// transcript. The pane's reader feeds it without the state lock.
//
// Thread-safety: only through the handle's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "panes/copy_mode_state.hpp"

namespace zenk::proto {
struct CapturePaneRequest;
}
namespace zenk::render {
class PaneRenderFeed;
}

namespace zenk::server {

struct PaneCopyMode {
    std::shared_ptr<CopyModeState> state;
    bool view_mode = false;
};
struct PaneClockMode {
    std::uint64_t generation = 0;
};
struct PaneTreeMode {
    std::string_view name;  // "tree-mode", "buffer-mode", "client-mode" or "customize-mode"
};
using PaneModeState = std::variant<PaneCopyMode, PaneClockMode, PaneTreeMode>;

std::string_view pane_mode_name(const PaneModeState& mode);

struct PaneTranscript {
    PaneTranscript(std::uint64_t history_limit, std::uint16_t cols, std::uint16_t rows)
        : terminal(cols, rows, history_limit) {}

    // True unless the pane already shows the chooser `name`.
    bool enter_mode_tree(std::string_view name);
    // Copy or view mode with `mode`, or no mode at all.
    void set_copy_mode_state(std::optional<PaneCopyMode> mode);
    // Enters clock mode and answers its generation.
    std::uint64_t enter_clock_mode();
    void set_utf8_config(const core::Utf8Config& config);
    // The pane's new size, for its terminal and for what copy mode shows.
    void resize(std::uint16_t cols, std::uint16_t rows);
    // What copy mode shows, captured; nothing unless the pane is in copy mode.
    std::optional<std::string> capture_copy_mode(const core::CaptureRange& range, core::RenderOptions flags) const;
    // The copy-mode state, when the pane is in copy mode with one.
    const CopyModeState* copy_mode_state() const;
    // Whether the absolute line `line` (history first) ends, once trailing
    // white space is gone, with `text`.
    bool absolute_line_matches(std::uint64_t line, std::string_view text) const;
    // Takes the mark; when it was set, the transcript forgets the old
    // program's screen (parser, mode, history, first row).
    bool clear_for_dead_exit_if_marked();
    // Counts one fed chunk, saturating.
    void count_output_chunk() {
        if (output_sequence != UINT64_MAX) ++output_sequence;
    }

    std::optional<PaneModeState> mode;
    core::TerminalScreen terminal;
    std::uint64_t output_sequence = 0;
    std::uint64_t next_clock_generation = 1;
    bool clear_on_dead_exit = false;
    // One per place the pane is drawn at (clients/attach_target.hpp).
    std::vector<std::weak_ptr<render::PaneRenderFeed>> render_feeds;
};

using PaneTranscriptLock = async::Guarded<PaneTranscript>;
using PaneTranscriptHandle = std::shared_ptr<PaneTranscriptLock>;

// A fresh transcript behind its own lock.
PaneTranscriptHandle make_shared_pane_transcript(std::uint64_t history_limit, std::uint16_t cols, std::uint16_t rows);

// What a capture of a pane asks for.
struct CaptureOptions {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    bool start_is_absolute = false;
    bool end_is_absolute = false;
    bool join_wrapped = false;
    bool escape_ansi = false;       // colours and attributes as escape sequences
    bool escape_sequences = false;  // control characters in octal
    bool trim_trailing = true;
    bool trim_spaces = true;
    bool alternate = false;        // the normal screen kept behind the alternate one
    bool use_mode_screen = false;  // what copy mode shows, when in copy mode
    bool pending_input = false;    // only the bytes the parser holds back
    bool quiet = false;            // no error without an alternate screen
    bool escape_pending = false;   // pending bytes through escape_pending_bytes

    core::CaptureRange range() const { return {start, end, start_is_absolute, end_is_absolute}; }
    core::RenderOptions render_flags() const;

    // What a capture-pane request asks for. Empty trailing positions render
    // as spaces unless -J or -T; trailing spaces are trimmed unless -J or -N.
    static CaptureOptions for_request(const proto::CapturePaneRequest& request);
};

// Control bytes and backslashes as a backslash and three octal digits.
std::string escape_pending_bytes(std::string_view bytes);

}  // namespace zenk::server

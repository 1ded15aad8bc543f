// The pane commands on the client that do more than hand a record to a
// generic runner: split-window (resolution, sizes, reselection),
// list-panes, select-pane, resize-pane, pipe-pane, the transfer commands
// join-pane, move-pane, swap-pane and break-pane, and capture-pane.
//
// Each handler opens its own connection and closes it on return; sizes and
// line bounds are checked before anything is sent. Blocking; the client's
// one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli_args/history.hpp"
#include "zenk/cli_args/pane.hpp"

namespace zenk::proto {
struct PaneSplitSize;
}

namespace zenk::cli {

// The new pane's size from split-window's -l: cells, or a percentage of the
// window that the server is asked for.
struct SplitCells {
    std::uint16_t cells;
    friend bool operator==(const SplitCells&, const SplitCells&) = default;
};
struct SplitPercentage {
    std::uint8_t percent;
    friend bool operator==(const SplitPercentage&, const SplitPercentage&) = default;
};
using SplitSize = std::variant<SplitCells, SplitPercentage>;

std::expected<std::optional<SplitSize>, ExitFailure> parse_split_size(const std::optional<std::string>& text);
// The cells of a percentage of the window's height (width with -h, which
// puts the panes side by side), from the server's "width height" answer.
std::expected<std::uint16_t, ExitFailure> split_cells_from_window_size(std::string_view reply, bool horizontal,
                                                                       std::uint8_t percent);

Outcome run_split_window(const cli_args::SplitWindowArgs& args, const std::string& socket_path);

Outcome run_list_panes(const cli_args::ListPanesArgs& args, const std::string& socket_path);
Outcome run_select_pane(const cli_args::SelectPaneArgs& args, const std::string& socket_path);
Outcome run_resize_pane(const cli_args::ResizePaneArgs& args, const std::string& socket_path);
Outcome run_pipe_pane(const cli_args::PipePaneArgs& args, const std::string& socket_path);
Outcome run_join_pane(const cli_args::JoinPaneArgs& args, const std::string& socket_path);
Outcome run_move_pane(const cli_args::JoinPaneArgs& args, const std::string& socket_path);
Outcome run_swap_pane(const cli_args::SwapPaneArgs& args, const std::string& socket_path);
Outcome run_break_pane(const cli_args::BreakPaneArgs& args, const std::string& socket_path);
Outcome run_capture_pane(const cli_args::CapturePaneArgs& args, const std::string& socket_path);

// join-pane's and move-pane's size: "{p}%" with -p, else -l, else none.
std::expected<std::optional<proto::PaneSplitSize>, ExitFailure> parse_pane_split_size(
    const std::optional<std::string>& size, std::optional<std::uint8_t> percentage);

// A capture line bound: absent, the open bound "-", or a line number.
struct CaptureBound {
    bool open = false;
    std::optional<std::int64_t> line;
    friend bool operator==(const CaptureBound&, const CaptureBound&) = default;
};
std::expected<CaptureBound, ExitFailure> parse_capture_bound(std::string_view option,
                                                            const std::optional<std::string>& text);

}  // namespace zenk::cli

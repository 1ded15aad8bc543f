// Steps shared by the pane-transfer operations within one session and
// across two sessions. Internal to the session module.
#pragma once

#include <optional>

#include "zenk/core/session/session.hpp"

namespace zenk::core::transfer {

// One above the largest pane index of `w` (1 for a window without panes).
std::uint32_t index_above_all(const Window& w);

// The index a broken-out pane's window gets in `d`, shifting `d`'s windows
// for after/before. `source_window` (break within one session) follows a
// shift; the source's own index is accepted when it has one pane.
proto::Result<std::uint32_t> choose_break_index(Session& d, const BreakPaneOptions& options,
                                                std::optional<std::uint32_t>* source_window,
                                                bool source_single_pane);

// A new window for a pane taken out of `from`, with an id from `counter_owner`.
Window window_for_broken_out_pane(Session& counter_owner, const Window& from, const Pane& pane,
                                  const BreakPaneOptions& options);

// Removes a window a join left without panes, picking the next current one.
void drop_emptied_window(Session& s, std::uint32_t index);

// The pane id and index collisions that forbid exchanging `a` and `b`.
proto::Result<void> check_swap_collisions(const Window& first, const Pane& a, const Window& second,
                                          const Pane& b);

}  // namespace zenk::core::transfer

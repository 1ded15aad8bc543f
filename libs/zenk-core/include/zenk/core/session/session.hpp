// Session: one named session of the server.
//
// Windows by window index (never empty), the current and the previous
// window, alert bits per window link, timestamps, group name and working
// directory, and the counters that hand out ids: the window-id counter is
// shared with every session of the store and with every copy of this
// session; everything else is copied deeply, so a copy can be changed as a
// trial and then committed or dropped.
//
// Every operation that reports an error leaves the session (and, for the
// operations on two sessions, both of them) exactly as it was.
//
// Not thread-safe: the server changes sessions under its state lock. The
// window-id counter alone is atomic.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/session/pane_transfer_options.hpp"
#include "zenk/core/session/window_id_counter.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::core {

// Alert bits of a window link.
inline constexpr std::uint8_t kAlertBell = 1;
inline constexpr std::uint8_t kAlertActivity = 2;
inline constexpr std::uint8_t kAlertSilence = 4;
inline constexpr std::uint8_t kAlertMask = 7;

// Reasons carried by the target errors of session operations.
inline constexpr std::string_view kWindowIndexMissing = "window index does not exist in session";
inline constexpr std::string_view kWindowIndexTaken = "window index already exists in session";
inline constexpr std::string_view kPaneIndexMissing = "pane index does not exist in session";

// InvalidTarget naming "session:window" / "session:window.pane".
proto::ZenkError invalid_window_target_with_reason(const proto::SessionName& session,
                                                   std::uint32_t window, std::string_view reason);
proto::ZenkError invalid_pane_target(const proto::SessionName& session, std::uint32_t window,
                                     std::uint32_t pane, std::string_view reason);

// What killing panes removed from the model.
struct PaneKillOutcome {
    std::vector<proto::PaneId> pane_ids;
    bool window_removed = false;
    friend bool operator==(const PaneKillOutcome&, const PaneKillOutcome&) = default;
};

// Seconds since the Unix epoch (0 before it).
std::uint64_t unix_now();

// The next free pane id over `windows`: one above the largest pane id
// (saturating), or `start` when that is larger.
std::uint32_t next_free_pane_id(const std::map<std::uint32_t, Window>& windows, std::uint32_t start);

struct Session {
    proto::SessionName name;
    proto::SessionId id;
    std::optional<std::string> group;
    std::optional<std::string> cwd;
    std::uint64_t created = 0;
    std::uint64_t activity = 0;
    std::optional<std::uint64_t> last_attached;
    std::map<std::uint32_t, Window> windows;
    std::map<std::uint32_t, std::uint8_t> winlink_alerts;
    std::uint32_t active_window = 0;
    std::optional<std::uint32_t> last_window;
    SharedWindowIdCounter window_ids;
    std::uint32_t next_pane_id = 0;

    static Session new_with_initial_window(proto::SessionName name, TerminalSize size,
                                           std::uint32_t window_index, proto::PaneId pane,
                                           proto::WindowId window);

    // ---- Accessors -------------------------------------------------------
    const Window& window() const;
    Window& window_mut();
    const Window* window_at(std::uint32_t index) const;
    Window* window_at_mut(std::uint32_t index);
    const Pane* active_pane() const;
    std::optional<proto::PaneId> active_pane_id() const;
    std::uint32_t active_pane_index() const;
    std::optional<proto::PaneId> pane_id_in_window(std::uint32_t window, std::uint32_t pane) const;
    std::optional<std::uint32_t> window_index_for_pane_id(proto::PaneId pane) const;
    void touch_attached();
    void set_cwd(std::optional<std::string> path);

    // ---- Alert bits ------------------------------------------------------
    std::uint8_t winlink_alert_flags(std::uint32_t window) const;
    std::uint8_t session_alert_flags() const;
    std::vector<std::uint32_t> alerted_window_indexes() const;
    bool add_winlink_alert_flags(std::uint32_t window, std::uint8_t bits);
    bool clear_all_winlink_alert_flags(std::uint32_t window);

    // ---- Window-id counter -----------------------------------------------
    void rebind_window_id_allocator(SharedWindowIdCounter counter);
    // Takes the next window id; an exhausted counter is a broken invariant.
    proto::WindowId take_window_id();

    // ---- Navigation ------------------------------------------------------
    proto::Result<void> select_window(std::uint32_t index);
    proto::Result<std::uint32_t> select_last_window();
    proto::Result<std::uint32_t> next_window() { return next_window_alert_mode(false); }
    proto::Result<std::uint32_t> previous_window() { return previous_window_alert_mode(false); }
    proto::Result<std::uint32_t> next_window_with_alerts() { return next_window_alert_mode(true); }
    proto::Result<std::uint32_t> previous_window_with_alerts() {
        return previous_window_alert_mode(true);
    }
    proto::Result<std::uint32_t> next_window_alert_mode(bool alerts_only);
    proto::Result<std::uint32_t> previous_window_alert_mode(bool alerts_only);
    std::vector<std::uint32_t> ordered_window_indexes_after(std::uint32_t index, bool forward) const;
    void restore_last_window_after_active_unlink();

    // ---- Window operations -----------------------------------------------
    proto::Result<std::pair<std::uint32_t, proto::PaneId>> create_window_at_or_above_with_pane_id(
        TerminalSize size, std::uint32_t index, proto::PaneId pane);
    proto::Result<void> insert_window_with_initial_pane_with_id(std::uint32_t index,
                                                                TerminalSize size,
                                                                proto::PaneId pane);
    proto::Result<std::uint32_t> lowest_available_window_index_at_or_above(std::uint32_t index) const;
    proto::Result<void> insert_existing_window(std::uint32_t index, Window window);
    proto::Result<Window> replace_window(std::uint32_t index, Window window);
    proto::Result<std::optional<Window>> link_window(std::uint32_t index, Window window, bool kill,
                                                     bool select);
    proto::Result<std::optional<Window>> move_window(std::uint32_t source, std::uint32_t destination,
                                                     bool kill, bool select);
    proto::Result<void> swap_windows(std::uint32_t a, std::uint32_t b);
    proto::Result<Window> remove_window(std::uint32_t index);
    std::uint32_t next_active_window_after_removal(std::uint32_t index) const;
    proto::Result<void> rename_window(std::uint32_t index, std::string name);
    proto::Result<void> resize_window(std::uint32_t index, TerminalSize size);
    proto::Result<void> rotate_window(std::uint32_t index, bool first_to_end) {
        return rotate_window_with_zoom(index, first_to_end, false);
    }
    proto::Result<void> rotate_window_with_zoom(std::uint32_t index, bool first_to_end,
                                                bool keep_zoom);
    proto::Result<proto::PaneId> respawn_window_with_pane_id(std::uint32_t index, proto::PaneId pane);
    std::map<std::uint32_t, std::uint32_t> reindex_windows();
    proto::Result<void> make_room_for_window(std::uint32_t index);

    // ---- Pane operations and layout cycle ----------------------------------
    proto::Result<std::uint32_t> split_pane_in_window_with_id_and_direction_before(
        std::uint32_t window, std::uint32_t pane, proto::PaneId new_pane, Orientation orientation,
        bool before);
    proto::Result<std::uint32_t> split_pane_in_window_with_direction_before(
        std::uint32_t window, std::uint32_t pane, Orientation orientation, bool before);
    proto::PaneId allocate_pane_id();
    proto::Result<PaneKillOutcome> kill_pane_in_window(std::uint32_t window, std::uint32_t pane);
    proto::Result<PaneKillOutcome> kill_other_panes_in_window(std::uint32_t window,
                                                              std::uint32_t pane);
    proto::Result<void> resize_pane_in_window(std::uint32_t window, std::uint32_t pane,
                                              const proto::ResizePaneAdjustment& adjustment);
    // A border of the window's layout towards column (or row) `to`: whether
    // it moved.
    proto::Result<bool> drag_border_in_window(std::uint32_t window, const LayoutBorder& border, std::uint16_t to);
    proto::Result<void> select_pane_in_window(std::uint32_t window, std::uint32_t pane);
    proto::Result<std::uint32_t> select_adjacent_pane_in_window(std::uint32_t window,
                                                                std::uint32_t pane,
                                                                PaneDirection direction);
    proto::Result<void> toggle_zoom_in_window(std::uint32_t window, std::uint32_t pane);
    void resize_terminal(std::uint16_t columns, std::uint16_t rows);
    proto::Result<proto::LayoutName> next_layout_in_window_with_main_pane_size(
        std::uint32_t window, std::optional<std::uint16_t> main_width,
        std::optional<std::uint16_t> main_height);
    proto::Result<proto::LayoutName> previous_layout_in_window_with_main_pane_size(
        std::uint32_t window, std::optional<std::uint16_t> main_width,
        std::optional<std::uint16_t> main_height);
    proto::Result<void> select_layout_in_window_with_main_pane_size(
        std::uint32_t window, proto::LayoutName layout, std::optional<std::uint16_t> main_width,
        std::optional<std::uint16_t> main_height);
    proto::Result<void> select_custom_layout_in_window(std::uint32_t window, std::string_view text);
    proto::Result<void> save_old_layout_in_window(std::uint32_t window);
    proto::Result<bool> reapply_old_layout_in_window(std::uint32_t window);
    proto::Result<bool> spread_layout_in_window(std::uint32_t window);

    // ---- Pane transfer -----------------------------------------------------
    // The operations on two sessions fall back to their one-session forms
    // when both name the same session.
    proto::Result<std::uint32_t> break_pane(std::uint32_t window, std::uint32_t pane,
                                            const BreakPaneOptions& options);
    proto::Result<std::uint32_t> break_pane_to_session(std::uint32_t window, std::uint32_t pane,
                                                       Session& destination,
                                                       const BreakPaneOptions& options);
    proto::Result<void> join_pane(std::uint32_t source_window, std::uint32_t source_pane,
                                  std::uint32_t target_window, std::uint32_t target_pane,
                                  const JoinPaneOptions& options);
    proto::Result<void> join_pane_from_session(std::uint32_t target_window,
                                               std::uint32_t target_pane, Session& source,
                                               std::uint32_t source_window,
                                               std::uint32_t source_pane,
                                               const JoinPaneOptions& options);
    proto::Result<void> swap_panes(std::uint32_t window_a, std::uint32_t pane_a,
                                   std::uint32_t window_b, std::uint32_t pane_b, bool detached,
                                   bool keep_zoom);
    proto::Result<void> swap_panes_with_session(std::uint32_t window_a, std::uint32_t pane_a,
                                                Session& other, std::uint32_t window_b,
                                                std::uint32_t pane_b, bool detached,
                                                bool keep_zoom);
    proto::Result<std::uint32_t> last_pane_in_window(std::uint32_t window);

    // ---- Groups --------------------------------------------------------------
    Session clone_as_group_member(proto::SessionName new_name, std::string group_name,
                                  proto::SessionId new_id) const;
    void synchronize_group_from(const Session& source);

    // ---- Helpers used across the operations ----------------------------------
    // The window at `index`, or the window target error.
    proto::Result<Window*> checked_window(std::uint32_t index);
    // The window and the position of pane `pane` in it, or the target errors.
    proto::Result<std::pair<Window*, std::size_t>> checked_pane(std::uint32_t window,
                                                                std::uint32_t pane);
    // Raises the shared window-id counter and `next_pane_id` above the ids
    // of an arriving window.
    void raise_counters_for(const Window& window);
    // Moves every window at `from` or above up by one index.
    proto::Result<void> shift_windows_up_from(std::uint32_t from);

private:
    void select_index(std::uint32_t index);
};

// The size a joined pane asks for, measured along `axis` against the target
// pane (or the whole window with `full_size`); at least 1.
proto::Result<std::optional<std::uint32_t>> join_requested_size(
    const Window& window, std::uint32_t target_pane, Axis axis, bool full_size,
    const std::optional<PaneSplitSize>& size);

// Exchanges pane `a` of `first` with pane `b` of `second`: each takes the
// other's place and rectangle and keeps its own id, index and stamp.
proto::Result<void> apply_swap_between_windows(Window& first, const Pane& a, Window& second,
                                               const Pane& b, bool detached, bool keep_zoom);

}  // namespace zenk::core

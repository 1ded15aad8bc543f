// ServerState: the server state behind the request handler's asynchronous
// lock: sessions, options, environments, hooks, key bindings, paste buffers,
// the message log, and one store per kind of per-pane runtime object (pane
// terminals, transcripts, output channels, output generations, lifecycle
// records, submitted lines, exit records), filed under the pane's runtime
// session name, plus automatic window names, window link groups and the
// marked pane.
//
// Lock order: this state, then one pane transcript, then one output ring.
//
// Thread-safety: external synchronization (only under the state lock).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zenk/core/buffers/buffer_store.hpp"
#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/core/environment/environment_store.hpp"
#include "zenk/core/hooks/hook_store.hpp"
#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session_store.hpp"
#include "panes/pane_output.hpp"
#include "panes/lifecycle_state.hpp"
#include "panes/pane_pipe.hpp"
#include "panes/pane_terminal_store.hpp"
#include "panes/pane_transcript.hpp"

namespace zenk::proto {
struct BreakPaneRequest;
struct JoinPaneRequest;
struct LinkWindowRequest;
struct MoveWindowRequest;
struct MoveWindowResponse;
struct ResizeWindowRequest;
struct SwapPaneRequest;
struct SwapWindowResponse;
enum class RotateWindowDirection : std::uint32_t;
}  // namespace zenk::proto

namespace zenk::server {

struct MessageEntry {
    std::string text;
    std::int64_t time = 0;
    std::uint64_t number = 0;
};

struct AttachedSubmittedLine {
    std::string text;
    std::uint64_t absolute_line = 0;
};

// A (session name, window index) slot.
struct WindowSlot {
    proto::SessionName session;
    std::uint32_t window_index = 0;
    friend bool operator==(const WindowSlot&, const WindowSlot&) = default;
};

struct WindowSlotHash {
    std::size_t operator()(const WindowSlot& slot) const noexcept {
        return std::hash<proto::SessionName>{}(slot.session) * 31 + slot.window_index;
    }
};

struct WindowLinkGroup {
    proto::SessionName runtime_session;
    std::vector<WindowSlot> slots;
};

struct PaneScreenState {
    std::string title;
    std::string path;
    std::uint32_t mode = 0;
    std::uint32_t cursor_style = 0;
    bool alternate_on = false;
};

struct PaneHistoryStats {
    std::uint64_t limit = 0;
    std::uint64_t size = 0;
};

// The first pane of a session's active window.
struct InitialPane {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    proto::PaneId pane_id;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
};

// One place a window kill removed, for the hooks and events that follow.
struct RemovedWindowHookContext {
    proto::SessionName session_name;
    std::uint32_t window_index = 0;
    proto::WindowId window_id;
    std::string window_name;  // empty when the window has none
};

// A session a kill left without windows, and so removed.
struct RemovedSession {
    proto::SessionName session_name;
    proto::SessionId session_id;
};

struct WindowKillResult {
    proto::SessionName session_name;
    std::uint32_t current_window = 0;  // of session_name, after the kill (0 when it went)
    // The places removed from sessions that stay.
    std::vector<RemovedWindowHookContext> removed_windows;
    // Each removed place's panes in order: a pane shown twice is listed twice.
    std::vector<proto::PaneId> removed_panes;
    // Only kill_window_and_emptied_sessions removes whole sessions.
    std::vector<RemovedSession> removed_sessions;
};

// Where create_window_at_requested_index puts a new window and how.
struct WindowPlacement {
    std::optional<std::uint32_t> index;
    bool insert = false;  // with `index`: move the windows there up
    std::optional<std::string> name;
    bool detached = false;
};

struct PaneReaderSetup;
struct RemovedPaneOutputs;
struct PaneSpawnRuntime;
struct PaneSpawnRequest;
struct SplitPlace;
struct RespawnedPane;
struct KilledPaneResult;

// An exited pane whose exit status was not known yet when its output
// ended; looked at again on the next SIGCHLD.
struct PendingPaneExit {
    std::optional<std::uint64_t> generation;
    proto::SessionName session;
    std::uint32_t pane_id = 0;
};
class PaneTerminalReaper;

template <typename T>
using PerSessionPaneMap = std::unordered_map<proto::SessionName, std::unordered_map<proto::PaneId, T>>;

class ServerState {
public:
    ServerState() = default;

    // Sets every pair in the global environment.
    void seed_global_environment(const std::map<std::string, std::string>& environment);

    // The session under which a window's pane objects are filed: its link
    // group's, else the session's runtime owner, else the session itself.
    proto::SessionName runtime_session_name_for_window(const proto::SessionName& session,
                                                       std::uint32_t window_index) const;
    // The runtime owner of a session, else its own name.
    proto::SessionName runtime_owner_or_self(const proto::SessionName& session) const;

    // ---- Pane access by target ---------------------------------------------
    proto::Result<int> pane_master_fd(const proto::SessionName& session, std::uint32_t w, std::uint32_t p) const;
    proto::Result<std::uint32_t> pane_pid_in_window(const proto::SessionName& session, std::uint32_t w,
                                                    std::uint32_t p) const;
    proto::Result<const TerminalProfile*> pane_profile_in_window(const proto::SessionName& session, std::uint32_t w,
                                                                 std::uint32_t p) const;
    proto::Result<std::string> pane_tty_path_in_window(const proto::SessionName& session, std::uint32_t w,
                                                       std::uint32_t p) const;
    proto::Result<pty::PtyMaster> clone_pane_master_if_alive(const proto::SessionName& session, std::uint32_t w,
                                                             std::uint32_t p);
    proto::Result<std::optional<std::string>> pane_runtime_window_name_in_window(const proto::SessionName& session,
                                                                                 std::uint32_t w,
                                                                                 std::uint32_t p) const;
    proto::Result<pty::PtyMaster> active_pane_master(const proto::SessionName& session) const;
    proto::Result<void> ensure_panes_exist(const proto::SessionName& session,
                                           const std::vector<proto::PaneId>& panes) const;
    bool contains_session_terminals(const proto::SessionName& session) const;
    std::optional<PaneExitMetadata> pane_exit_metadata(const proto::SessionName& session, proto::PaneId pane) const;
    std::optional<proto::PaneTarget> pane_target_for_runtime_pane(const proto::SessionName& runtime_session,
                                                                  proto::PaneId pane) const;
    bool pane_output_generation_matches(const proto::SessionName& runtime_session, proto::PaneId pane,
                                        std::optional<std::uint64_t> expected) const;
    proto::Result<PaneOutputSender> pane_output_for_target(const proto::SessionName& session, std::uint32_t w,
                                                           std::uint32_t p) const;

    // ---- Message log, marked pane, automatic window names -------------------
    void add_message(std::string text);
    void trim_message_log();
    std::optional<proto::PaneTarget> marked_pane_target() const;
    bool session_has_marked_pane(const proto::SessionName& session) const;
    proto::Result<void> apply_automatic_window_name(const proto::SessionName& session, std::uint32_t window_index,
                                                    const std::optional<std::string>& name);
    // Resumes the stopped programs of every pane (SIGCHLD).
    void continue_stopped_panes() { pane_terminals.continue_stopped_panes(); }

    // ---- Pane lifecycle records ------------------------------------------
    void record_pane_lifecycle_spawn(const PaneLifecycleSpawn& spawn);
    void update_pane_lifecycle_output_sequence(proto::PaneId pane, std::uint64_t value);
    void sync_pane_lifecycle_dimensions_for_session(const proto::SessionName& session);
    void remove_pane_lifecycles(const std::vector<proto::PaneId>& panes);

    // ---- Output registry (pane_outputs.hpp) -------------------------------
    proto::Result<void> insert_pane_output(const proto::SessionName& session, proto::PaneId pane,
                                           PaneReaderSetup setup);
    void reset_pane_output(const proto::SessionName& session, proto::PaneId pane, PaneReaderSetup setup);
    std::optional<std::pair<PaneTranscriptHandle, PaneOutputSender>> remove_pane_output(
        const proto::SessionName& session, proto::PaneId pane);
    RemovedPaneOutputs remove_pane_outputs(const proto::SessionName& session, const std::vector<proto::PaneId>& panes);
    void insert_existing_pane_outputs(const proto::SessionName& session, RemovedPaneOutputs outputs);
    proto::Result<void> move_pane_outputs_between_sessions(const proto::SessionName& source,
                                                           const proto::SessionName& destination,
                                                           const std::vector<proto::PaneId>& panes);
    proto::Result<void> swap_pane_outputs_between_sessions(const proto::SessionName& first,
                                                           const std::vector<proto::PaneId>& first_panes,
                                                           const proto::SessionName& second,
                                                           const std::vector<proto::PaneId>& second_panes);
    proto::Result<PaneOutputSender> active_pane_output(const proto::SessionName& session) const;
    proto::Result<std::vector<std::pair<proto::PaneId, PaneOutputSender>>> session_pane_outputs(
        const proto::SessionName& session) const;
    std::uint64_t pane_output_generation(const proto::SessionName& session, proto::PaneId pane) const;
    std::uint64_t advance_pane_output_generation(const proto::SessionName& session, proto::PaneId pane);
    std::optional<PaneOutputReceiver> subscribe_runtime_pane_output(const proto::SessionName& session,
                                                                    proto::PaneId pane) const;
    std::optional<std::pair<PaneOutputReceiver, PaneOutputSender>> runtime_pane_output_drain_handles(
        const proto::SessionName& session, proto::PaneId pane) const;
    proto::Result<std::vector<core::events::PaneOutputSubscriptionKey>> pane_output_subscription_keys_for_kill(
        const proto::PaneTarget& target, bool all_other_panes) const;
    proto::Result<std::optional<PaneExitMetadata>> observe_runtime_pane_exit(const proto::SessionName& session,
                                                                             proto::PaneId pane);
    bool remove_pane_terminal_from_runtime(const proto::SessionName& runtime_session, proto::PaneId pane);
    // The history limit of a session's transcripts.
    std::uint64_t history_limit_for_session(const proto::SessionName& session) const;
    void refresh_transcript_limits_for_session(const proto::SessionName& session);

    // ---- pipe-pane ----------------------------------------------------------
    // Replaces the pane's pipe with one running `command` (already expanded;
    // none or empty: only stops the pipe), or with `only_if_none` keeps an
    // existing pipe. Answers the target.
    proto::Result<proto::PaneTarget> pipe_pane(const boost::asio::any_io_executor& runtime,
                                               const proto::PaneTarget& target,
                                               const std::optional<std::string>& command, PanePipeDirections directions,
                                               bool only_if_none);

    // ---- Dead-pane transcript and submitted lines -------------------------
    proto::Result<void> append_bytes_to_runtime_pane_transcript(const proto::SessionName& session, proto::PaneId pane,
                                                                std::string_view bytes);
    proto::Result<bool> clear_runtime_pane_transcript_for_dead_exit_if_marked(const proto::SessionName& session,
                                                                              proto::PaneId pane);
    proto::Result<void> record_attached_submitted_text(const proto::PaneTarget& target, std::string_view bytes);
    void clear_attached_submitted_line(const proto::SessionName& session, proto::PaneId pane);
    bool strip_attached_submitted_line(const proto::SessionName& session, proto::PaneId pane);

    // ---- Spawning, resizing and killing panes (state/pane_spawning.hpp) ----------
    // Starts the program of a new session's first pane.
    proto::Result<void> insert_initial_session_terminal(const proto::SessionName& session,
                                                        const PaneSpawnRequest& spawn);
    // Splits a pane and starts the new pane's program; the session (and the
    // new pane's remain-on-exit) is as it was when any step fails. With
    // `horizontal` the pane's width is divided.
    proto::Result<proto::PaneTarget> split_window(const SplitPlace& place, bool horizontal, bool before,
                                                  const PaneSpawnRequest& spawn, std::optional<bool> remain_on_exit);
    // Starts the first pane of a window the structure operations created or
    // emptied; with `replace_output` the pane keeps its channel and gets a
    // fresh transcript and generation.
    proto::Result<void> spawn_window_terminal(const proto::SessionName& session, std::uint32_t window_index,
                                              const PaneSpawnRequest& spawn, bool replace_output);
    // Replaces a pane's program (a running one only with `kill`): same pane,
    // fresh transcript and output generation. Nothing is undone once the old
    // program has been ended.
    proto::Result<RespawnedPane> respawn_pane(const proto::PaneTarget& target, bool kill,
                                              const PaneSpawnRequest& spawn);
    // Kills the target pane (or every other pane of its window), its window
    // or its whole session when it was the last; nothing changes on failure.
    proto::Result<KilledPaneResult> kill_pane_with_options(proto::PaneTarget target, bool kill_all_others);

    // ---- Transcript queries -----------------------------------------------
    proto::Result<PaneTranscriptHandle> transcript_handle(const proto::PaneTarget& target) const;
    // The transcript of a pane of `session` (any miss: null).
    const PaneTranscriptHandle* find_transcript(const proto::SessionName& session, proto::PaneId pane) const;
    // The same, the pane's runtime session already known.
    const PaneTranscriptHandle* find_runtime_transcript(const proto::SessionName& runtime, proto::PaneId pane) const;
    bool pane_in_mode(const proto::SessionName& session, proto::PaneId pane) const;
    std::optional<std::string> pane_mode_name(const proto::SessionName& session, proto::PaneId pane) const;
    proto::Result<void> set_pane_title(const proto::PaneTarget& target, std::string_view title);
    std::optional<PaneScreenState> pane_screen_state(const proto::SessionName& session, proto::PaneId pane) const;
    // The mode bits of the pane's screen (core::mode), 0 for a pane without
    // one: what the pane's program asked of its terminal, such as bracketed
    // paste (pasted text goes to it between the markers only then) and
    // focus reports.
    std::uint32_t pane_modes(const proto::SessionName& session, std::uint32_t window_index, proto::PaneId pane) const;
    std::optional<PaneHistoryStats> pane_history_stats(const proto::SessionName& session, proto::PaneId pane) const;
    // The bytes of the history's text: read line by line, so asked for only
    // where it is shown.
    std::optional<std::uint64_t> pane_history_bytes(const proto::SessionName& session, proto::PaneId pane) const;
    std::optional<std::uint64_t> pane_clock_mode_generation(const proto::SessionName& session,
                                                            proto::PaneId pane) const;
    std::optional<std::uint64_t> pane_output_sequence(const proto::SessionName& session, proto::PaneId pane) const;
    proto::Result<void> clear_history(const proto::PaneTarget& target, bool reset_hyperlinks);
    // capture-pane: held-back input, what copy mode shows, the saved normal
    // screen or the screen, as `options` asks.
    proto::Result<std::string> capture_transcript(const proto::PaneTarget& target, const CaptureOptions& options) const;
    // The same bytes for a printed capture: whole up to `most` bytes, else
    // taken at once to be made as its client reads it.
    proto::Result<core::PrintedCapture> capture_printed(const proto::PaneTarget& target, const CaptureOptions& options,
                                                        std::size_t most) const;
    // One text per row of the pane's height in the session model.
    proto::Result<std::vector<std::string>> pane_visible_lines(const proto::PaneTarget& target) const;
    // What the pane shows, to draw it: its visible rows, cursor and modes,
    // without the history (a copy of which would cost a frame the whole of it).
    std::optional<core::Screen> pane_render_screen(const proto::SessionName& session, proto::PaneId pane) const;
    std::optional<core::Screen> pane_copy_mode_render_screen(const proto::SessionName& session,
                                                             proto::PaneId pane) const;
    std::optional<CopyModeSummary> pane_copy_mode_summary(const proto::SessionName& session, proto::PaneId pane) const;
    void refresh_transcript_limits_for_scope(const proto::ScopeSelector& scope, proto::OptionName option);

    // ---- Structure operations: session rename, removal, group copies -------
    // (state/session_runtime.cpp)
    // Renames a session in every store keyed by its name; a failure puts
    // back every step already taken.
    proto::Result<void> rename_session(const proto::SessionName& old_name, const proto::SessionName& new_name);
    // Moves a runtime owner's transcripts, output channels, submitted lines,
    // exit records and automatic-name marks to a new name; checks first, so
    // a failure changes nothing.
    proto::Result<void> rename_runtime_session_state(const proto::SessionName& old_name,
                                                     const proto::SessionName& new_name);
    // After `session` left the session store: hands its runtime to
    // `successor` (a group member), or ends its panes. `runtime_owner` and
    // `successor` are what the store reported before the removal.
    // Before either, the session's link slots leave their groups (or pass to
    // the group member left in its place), and the panes of a linked window
    // whose runtime it ends move to a session that still shows the window,
    // where they keep running; a window holding one of `ending_panes` (the
    // pane whose exit or kill removed the session) keeps its panes here, to
    // end with the session.
    proto::Result<void> remove_session_terminals(const proto::SessionName& session,
                                                 const std::optional<proto::SessionName>& runtime_owner,
                                                 const std::optional<proto::SessionName>& successor);
    proto::Result<void> remove_session_terminals(const proto::SessionName& session,
                                                 const std::optional<proto::SessionName>& runtime_owner,
                                                 const std::optional<proto::SessionName>& successor,
                                                 const std::vector<proto::PaneId>& ending_panes);
    // Takes `session` out of the session store with what the state keeps
    // under its name: options, environment, hooks and its runtime (see
    // remove_session_terminals, which `ending_panes` is passed to). Answers
    // the removed session.
    proto::Result<core::Session> remove_session_with_state(const proto::SessionName& session,
                                                           const std::vector<proto::PaneId>& ending_panes = {});
    // Copies `session` into every other member of its group; answers the
    // members, `session` included.
    proto::Result<std::vector<proto::SessionName>> synchronize_session_group_from(const proto::SessionName& session);

    // ---- Structure operations: window link slots (state/window_links.cpp) ---
    // A slot is one place (session, index) that shows a window; the slots of
    // one linked window form a group whose panes are filed under the group's
    // runtime session. The queries do not check that the place exists.
    std::size_t window_link_count(const proto::SessionName& session, std::uint32_t window_index) const;
    std::vector<WindowSlot> window_link_slots_for(const proto::SessionName& session, std::uint32_t window_index) const;
    std::size_t window_linked_session_count(const proto::SessionName& session, std::uint32_t window_index) const;
    std::vector<proto::SessionName> window_linked_sessions_list(const proto::SessionName& session,
                                                                std::uint32_t window_index) const;
    // Joins the target slot to the source slot's group (creating it); the
    // two slots differ.
    void attach_window_link_slot(const proto::SessionName& source, std::uint32_t source_index,
                                 const proto::SessionName& target, std::uint32_t target_index);
    // Leaves the slot's group; a group left with one slot dissolves.
    void detach_window_link_slot(const proto::SessionName& session, std::uint32_t window_index);
    // The windows at two indexes of one session changed places.
    void swap_window_link_slots(const proto::SessionName& session, std::uint32_t a, std::uint32_t b);
    // Automatic-name marks, keyed by the session's runtime owner.
    void mark_auto_named_window(const proto::SessionName& session, std::uint32_t window_index);
    void clear_auto_named_window(const proto::SessionName& session, std::uint32_t window_index);
    bool tracks_auto_named_window(const proto::SessionName& session, std::uint32_t window_index) const;
    void swap_auto_named_window_slots(const proto::SessionName& a_session, std::uint32_t a,
                                      const proto::SessionName& b_session, std::uint32_t b);
    // Copies the window at the slot into every other slot of its group (a
    // group member's link counts for the whole session group) and brings the
    // session groups of those slots into step.
    proto::Result<void> synchronize_linked_window_from_slot(const proto::SessionName& session,
                                                            std::uint32_t window_index);
    // After a link group of these slots, whose panes were filed under
    // `former_runtime`, dissolved: the window left in a single place has
    // its panes' terminals and outputs moved to that place's own runtime
    // session, so that looking them up there finds them.
    proto::Result<void> rehome_dissolved_link_slots(const std::vector<WindowSlot>& slots,
                                                    const proto::SessionName& former_runtime);
    // Does that for every linked window of `session` that differs from the
    // same index of `before`.
    proto::Result<void> synchronize_changed_linked_windows(const proto::SessionName& session,
                                                           const core::Session& before);

    // ---- Structure operations: terminal resizing and rollback --------------
    // (state/resize_terminals.cpp, state/rollback.cpp)
    // Sets every pane's pseudo-terminal and screen to the pane's rectangle;
    // stops at the first pane that cannot be resized.
    proto::Result<void> resize_terminals(const proto::SessionName& session);
    // Applies `change` to the session, resizes its terminals, copies it into
    // its group and records the pane sizes; a failure up to the resize puts
    // the session back as it was.
    template <typename Change>
    auto mutate_session_and_resize_terminals(const proto::SessionName& session, Change&& change)
        -> std::invoke_result_t<Change&, core::Session&>;
    // Puts a saved copy back in place of the session of that name.
    proto::Result<void> replace_session(const proto::SessionName& session, core::Session saved);
    // The rollbacks of a failed resize; each leaves `cause` to its caller and
    // reports only its own failure (naming `cause` in it). The removed
    // terminals and outputs go back under `runtime_session`, where they were
    // taken from.
    proto::Result<void> restore_session_after_resize_error(const proto::SessionName& session, core::Session saved,
                                                           const proto::ZenkError& cause);
    proto::Result<void> restore_session_and_panes_after_resize_error(const proto::SessionName& session,
                                                                     core::Session saved, PaneTerminalMap terminals,
                                                                     RemovedPaneOutputs outputs,
                                                                     const proto::ZenkError& cause,
                                                                     const proto::SessionName& runtime_session);
    // Resizes the first session, and the second only when that succeeded.
    proto::Result<void> resize_two_sessions(const proto::SessionName& first, const proto::SessionName& second);
    proto::Result<void> restore_two_sessions_after_resize_error(const proto::SessionName& first,
                                                                core::Session first_saved,
                                                                const proto::SessionName& second,
                                                                core::Session second_saved,
                                                                const proto::ZenkError& cause);
    // Puts both copies back without resizing anything.
    proto::Result<void> restore_cross_session_snapshots(const proto::SessionName& first, core::Session first_saved,
                                                        const proto::SessionName& second, core::Session second_saved);
    // Puts both copies back and resizes both; the first failure unchanged.
    proto::Result<void> restore_cross_session_window_change(const proto::SessionName& first, core::Session first_saved,
                                                            const proto::SessionName& second,
                                                            core::Session second_saved);

    // Tests only: the next `failures` resizes of `session`'s terminals fail
    // as a pane that cannot be resized would.
    struct ResizeFailureInjection {
        proto::SessionName session;
        std::uint32_t failures = 0;
    };
    std::optional<ResizeFailureInjection> injected_resize_failures;

    // ---- Structure operations: killing windows (state/window_kill.cpp) -----
    // Removes the window from every place that shows it (link slots and
    // session groups), or with `kill_all_others` every other window of the
    // target's session, ending each pane once. Everything is checked before
    // the first place goes; after that there is no rollback.
    proto::Result<WindowKillResult> kill_window(const proto::WindowTarget& target, bool kill_all_others);
    // The same removal for a window whose last pane ended: nothing is left
    // to show in any place, so a session it leaves without windows goes
    // too (as kill-session removes one) instead of the kill being refused.
    proto::Result<WindowKillResult> kill_window_and_emptied_sessions(const proto::WindowTarget& target);
    // The window at the place is shown somewhere outside the session's own
    // group: at another index or in another session, through a link.
    bool window_shown_beyond_session_group(const proto::SessionName& session, std::uint32_t window_index) const;
    // Every pane of every window of `value` has its terminal under the
    // window's runtime session.
    proto::Result<void> ensure_session_panes_exist(const proto::SessionName& session, const core::Session& value) const;

    // ---- Structure operations: moving, swapping, rotating windows ----------
    // (state/window_movement.cpp) Each takes saved copies of the sessions it
    // changes and undoes its steps when a step up to the resize fails.
    proto::Result<proto::MoveWindowResponse> move_window(const proto::MoveWindowRequest& request);
    proto::Result<proto::SwapWindowResponse> swap_window(const proto::WindowTarget& source,
                                                         const proto::WindowTarget& target, bool detached);
    proto::Result<proto::WindowTarget> rotate_window(const proto::WindowTarget& target,
                                                     proto::RotateWindowDirection direction, bool restore_zoom);

    // ---- Structure operations: linking windows (state/window_link_commands.cpp)
    // Shows the source window at a second place too (its panes stay where
    // they are); answers the new place.
    proto::Result<proto::WindowTarget> link_window(const proto::LinkWindowRequest& request);
    // Removes one place of a window shown in several; with `kill_if_last`
    // a window shown once is killed instead. Answers the session and its
    // current window index.
    proto::Result<std::pair<proto::SessionName, std::uint32_t>> unlink_window(const proto::WindowTarget& target,
                                                                              bool kill_if_last);

    // ---- Structure operations: window commands (state/windows.cpp) ---------
    // Navigation changes only the current window and answers it.
    proto::Result<proto::WindowTarget> last_window(const proto::SessionName& session);
    proto::Result<proto::WindowTarget> next_window(const proto::SessionName& session, bool alerts_only);
    proto::Result<proto::WindowTarget> previous_window(const proto::SessionName& session, bool alerts_only);
    proto::Result<proto::WindowTarget> select_window(const proto::WindowTarget& target);
    // Names the window in every place that shows it and ends its automatic
    // naming there.
    proto::Result<proto::WindowTarget> rename_window(const proto::WindowTarget& target, std::string name);
    proto::Result<proto::WindowTarget> resize_window(const proto::ResizeWindowRequest& request);
    // Collapses the window to its first pane at full size, makes it current
    // and starts that pane's program anew (a running window only with
    // `kill`); the other panes end. Nothing is undone once a program ended.
    proto::Result<proto::WindowTarget> respawn_window(const proto::WindowTarget& target, bool kill,
                                                      const PaneSpawnRequest& spawn);
    // A new window of the current window's size with one running pane: at
    // `placement.index` (moving the windows there up with `insert`), else
    // at the lowest free index from the session's base-index. The session
    // is as it was when the pane cannot start; the pane id stays taken.
    proto::Result<proto::WindowTarget> create_window_at_requested_index(const proto::SessionName& session,
                                                                        const WindowPlacement& placement,
                                                                        const PaneSpawnRequest& spawn);
    // Moves what the state keeps per window index outside the session value
    // (link slots, automatic-name marks, window options and hooks) along
    // with windows that changed index; the inverse map undoes it.
    void rekey_window_indexes(const proto::SessionName& session, const std::map<std::uint32_t, std::uint32_t>& moves);

    // ---- Structure operations: pane transfer (state/pane_transfer.cpp) -----
    // A pane keeps its id, program, output channel and transcript wherever
    // it goes; between sessions its runtime follows it.
    proto::Result<proto::PaneTarget> break_pane(const proto::BreakPaneRequest& request);
    proto::Result<proto::PaneTarget> join_pane(const proto::JoinPaneRequest& request);
    proto::Result<std::pair<proto::PaneTarget, proto::PaneTarget>> swap_pane(const proto::SwapPaneRequest& request);
    proto::Result<proto::PaneTarget> last_pane(const proto::WindowTarget& target);

    core::SessionStore sessions;
    core::options::OptionStore options;
    core::EnvironmentStore environment;
    core::HookStore hooks;
    core::BufferStore buffers;
    core::keys::KeyBindingStore key_bindings;
    std::deque<MessageEntry> message_log;
    PaneTerminalStore pane_terminals;
    // Ends the programs of released pane terminals; the serve task installs
    // it before the first pane starts and drains it after the state is gone.
    std::shared_ptr<PaneTerminalReaper> terminal_reaper;
    PerSessionPaneMap<PaneTranscriptHandle> pane_transcripts;
    PerSessionPaneMap<PaneOutputSender> pane_outputs;
    PanePipeStore pane_pipes;
    PerSessionPaneMap<std::uint64_t> pane_output_generations;
    std::unordered_map<proto::PaneId, PaneLifecycleState> pane_lifecycles;
    PerSessionPaneMap<AttachedSubmittedLine> attached_submitted_lines;
    PerSessionPaneMap<PaneExitMetadata> pane_exit_records;
    std::unordered_set<WindowSlot, WindowSlotHash> auto_named_windows;
    std::unordered_map<std::uint64_t, WindowLinkGroup> window_link_groups;
    std::unordered_map<WindowSlot, std::uint64_t, WindowSlotHash> window_link_group_by_slot;
    std::optional<proto::PaneId> marked_pane;
    std::shared_ptr<const PaneSpawnRuntime> spawn_runtime;
    std::vector<PendingPaneExit> pending_pane_exits;
    std::uint64_t next_message_number = 0;
    std::uint64_t next_window_link_group_id = 0;
};

template <typename Change>
auto ServerState::mutate_session_and_resize_terminals(const proto::SessionName& session, Change&& change)
    -> std::invoke_result_t<Change&, core::Session&> {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(proto::ZenkError::session_not_found(session.str()));
    core::Session saved = *found;
    core::Session* target = sessions.session_mut(session);
    if (!target) return std::unexpected(proto::ZenkError::session_not_found(session.str()));
    auto value = change(*target);
    if (!value) {
        if (auto put_back = replace_session(session, std::move(saved)); !put_back) {
            return std::unexpected(put_back.error());
        }
        return value;
    }
    if (auto resized = resize_terminals(session); !resized) {
        if (auto restored = restore_session_after_resize_error(session, std::move(saved), resized.error()); !restored) {
            return std::unexpected(restored.error());
        }
        return std::unexpected(resized.error());
    }
    if (auto synced = synchronize_changed_linked_windows(session, saved); !synced) {
        return std::unexpected(synced.error());
    }
    if (auto synced = synchronize_session_group_from(session); !synced) return std::unexpected(synced.error());
    sync_pane_lifecycle_dimensions_for_session(session);
    return value;
}

// Finds a pane's id by session, window index and pane index.
proto::Result<proto::PaneId> pane_id_for_target(const core::SessionStore& sessions, const proto::SessionName& session,
                                                std::uint32_t w, std::uint32_t p);
proto::Result<InitialPane> initial_pane(const core::SessionStore& sessions, const proto::SessionName& session);

}  // namespace zenk::server

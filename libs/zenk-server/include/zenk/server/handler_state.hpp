// HandlerState: the server state behind the request handler's asynchronous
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
#include <optional>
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
#include "zenk/server/pane_io/pane_output.hpp"
#include "zenk/server/pane_terminals/lifecycle_state.hpp"
#include "zenk/server/pane_terminals/pane_terminal_store.hpp"
#include "zenk/server/pane_terminals/pane_transcript.hpp"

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
    std::uint64_t bytes = 0;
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

struct PaneReaderSetup;
struct RemovedPaneOutputs;

template <typename T>
using PerSessionPaneMap = std::unordered_map<proto::SessionName, std::unordered_map<proto::PaneId, T>>;

class HandlerState {
public:
    HandlerState() = default;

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

    // ---- Dead-pane transcript and submitted lines -------------------------
    proto::Result<void> append_bytes_to_runtime_pane_transcript(const proto::SessionName& session, proto::PaneId pane,
                                                                std::string_view bytes);
    proto::Result<bool> clear_runtime_pane_transcript_for_dead_exit_if_marked(const proto::SessionName& session,
                                                                              proto::PaneId pane);
    proto::Result<void> record_attached_submitted_text(const proto::PaneTarget& target, std::string_view bytes);
    void clear_attached_submitted_line(const proto::SessionName& session, proto::PaneId pane);
    bool strip_attached_submitted_line(const proto::SessionName& session, proto::PaneId pane);

    // ---- Transcript queries -----------------------------------------------
    proto::Result<PaneTranscriptHandle> transcript_handle(const proto::PaneTarget& target) const;
    // The transcript of a pane of `session` (any miss: null).
    const PaneTranscriptHandle* find_transcript(const proto::SessionName& session, proto::PaneId pane) const;
    bool pane_in_mode(const proto::SessionName& session, proto::PaneId pane) const;
    std::optional<std::string> pane_mode_name(const proto::SessionName& session, proto::PaneId pane) const;
    proto::Result<void> set_pane_title(const proto::PaneTarget& target, std::string_view title);
    std::optional<PaneScreenState> pane_screen_state(const proto::SessionName& session, proto::PaneId pane) const;
    std::optional<PaneHistoryStats> pane_history_stats(const proto::SessionName& session, proto::PaneId pane) const;
    std::optional<std::uint64_t> pane_clock_mode_generation(const proto::SessionName& session,
                                                            proto::PaneId pane) const;
    std::optional<std::uint64_t> pane_output_sequence(const proto::SessionName& session, proto::PaneId pane) const;
    proto::Result<void> clear_history(const proto::PaneTarget& target, bool reset_hyperlinks);
    void refresh_transcript_limits_for_scope(const proto::ScopeSelector& scope, proto::OptionName option);

    // ---- Structure operations: session rename, removal, group copies -------
    // (state_session_runtime.cpp)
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
    proto::Result<void> remove_session_terminals(const proto::SessionName& session,
                                                 const std::optional<proto::SessionName>& runtime_owner,
                                                 const std::optional<proto::SessionName>& successor);
    // Copies `session` into every other member of its group; answers the
    // members, `session` included.
    proto::Result<std::vector<proto::SessionName>> synchronize_session_group_from(const proto::SessionName& session);

    core::SessionStore sessions;
    core::options::OptionStore options;
    core::EnvironmentStore environment;
    core::HookStore hooks;
    core::BufferStore buffers;
    core::keys::KeyBindingStore key_bindings;
    std::deque<MessageEntry> message_log;
    PaneTerminalStore pane_terminals;
    PerSessionPaneMap<PaneTranscriptHandle> pane_transcripts;
    PerSessionPaneMap<PaneOutputSender> pane_outputs;
    PerSessionPaneMap<std::uint64_t> pane_output_generations;
    std::unordered_map<proto::PaneId, PaneLifecycleState> pane_lifecycles;
    PerSessionPaneMap<AttachedSubmittedLine> attached_submitted_lines;
    PerSessionPaneMap<PaneExitMetadata> pane_exit_records;
    std::unordered_set<WindowSlot, WindowSlotHash> auto_named_windows;
    std::unordered_map<std::uint64_t, WindowLinkGroup> window_link_groups;
    std::unordered_map<WindowSlot, std::uint64_t, WindowSlotHash> window_link_group_by_slot;
    std::optional<proto::PaneId> marked_pane;
    std::uint64_t next_message_number = 0;
    std::uint64_t next_window_link_group_id = 0;
};

// Finds a pane's id by session, window index and pane index.
proto::Result<proto::PaneId> pane_id_for_target(const core::SessionStore& sessions, const proto::SessionName& session,
                                                std::uint32_t w, std::uint32_t p);
proto::Result<InitialPane> initial_pane(const core::SessionStore& sessions, const proto::SessionName& session);

}  // namespace zenk::server

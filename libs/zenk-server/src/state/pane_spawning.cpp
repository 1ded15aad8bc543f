// Starting pane programs and sizing every pane's pseudo-terminal and screen
// from the session's layout.
#include <algorithm>
#include <map>
#include <utility>

#include "zenk/core/options/option_store.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "zenk/core/session/session.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "state/pane_outputs.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "panes/pane_runtime.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

// Takes the row limit from the session's active window, whichever window the pane itself is in.
// Without an active window the limit is 0, and the result has y 0 and 0 rows.
PtyRectangle pty_rectangle(const core::Session& session, const core::Pane& pane) {
    const core::Window* current = session.window_at(session.active_window);
    return pty_rectangle(current ? current->height : 0, pane);
}

// Cuts a pane's rows to what fits in the area. With area 24, a pane at y 20 and 10 high gets
// min(24 - 20, 10) = 4 rows; a pane at y 30 is moved to y 24 and gets 0 rows. Columns and x pass
// through uncut.
PtyRectangle pty_rectangle(std::uint32_t area, const core::Pane& pane) {
    // y is clamped first because the values are unsigned: with y above area, the subtraction on
    // the next line would wrap to a huge row count.
    std::uint32_t y = std::min<std::uint32_t>(pane.y, area);
    std::uint32_t rows = std::min<std::uint32_t>(area - y, pane.height);
    return PtyRectangle{pane.x, static_cast<std::uint16_t>(y), pane.width, static_cast<std::uint16_t>(rows)};
}

// Only the exact value "off" gives 0 rows. An option that does not resolve, or holds anything
// else, counts as one row.
std::uint16_t status_line_rows(const core::options::OptionStore& options, const proto::SessionName& session) {
    auto status = options.resolve(&session, proto::OptionName::Status);
    return status && *status == "off" ? 0 : 1;
}

std::uint16_t window_rows_for_client(const core::options::OptionStore& options, const proto::SessionName& session,
                                     std::uint16_t client_rows) {
    const std::uint16_t status_rows = status_line_rows(options, session);
    // Never returns less than 1. A client of 24 rows with the status line on leaves 23; one of 1
    // row leaves 1 rather than 0, and so does a client of 0 rows with the status line off.
    // Comparing before subtracting also avoids a negative difference being cast to a large
    // unsigned number.
    return client_rows > status_rows ? static_cast<std::uint16_t>(client_rows - status_rows) : 1;
}

// A shell command is empty only when its string has no characters, so a blank such as " " is not.
// An argument list is empty when it has no entries or when its first entry, the program, is an
// empty string; later empty arguments are allowed.
bool process_command_is_empty(const proto::ProcessCommand& command) {
    if (const auto* shell = std::get_if<proto::ProcessCommand::Shell>(&command.value)) {
        return shell->command.empty();
    }
    const auto& args = std::get<proto::ProcessCommand::Argv>(command.value).args;
    return args.empty() || args.front().empty();
}

namespace {

// A started program not yet filed anywhere: releasing it ends the child and
// closes the reader descriptor.
struct StartedPane {
    PaneTerminal terminal;
    pty::PtyMaster reader;
    std::optional<std::string> automatic_name;
};

// Copies of the ids and the rectangle, taken before the program starts, so that starting, filing
// and recording a pane all use the same values. The session here is the one the caller named; the
// registries are keyed by the runtime session, which is passed separately.
struct SpawnPlace {
    SessionName session;
    proto::SessionId session_id;
    proto::WindowId window_id;
    PaneId pane_id;
    PtyRectangle rectangle;
};

// Profile, names, child and reader descriptor (nothing filed yet).
Result<StartedPane> start_pane_program(const ServerState& state, const SpawnPlace& place, const PaneSpawnRequest& spawn,
                                       const std::optional<std::string>& directory) {
    // The later steps depend on this check: reader_setup dereferences spawn_runtime without
    // testing it, and its callers reach it only after this function has succeeded.
    if (!state.spawn_runtime) return std::unexpected(ZenkError::server("pane runtime is not installed"));
    auto profile = TerminalProfile::for_session(state.environment, state.options, place.session, place.session_id,
                                                spawn.socket_path, spawn.environment, place.pane_id, directory);
    if (!profile) return std::unexpected(profile.error());
    // Both names are read from the profile here because the profile is moved into the terminal
    // just below. The runtime name goes to the terminal, while the automatic name is handed back
    // for the caller to apply to the window.
    std::optional<std::string> runtime_name = profile->runtime_window_name(spawn.command);
    std::optional<std::string> automatic_name = profile->automatic_window_name(spawn.command);
    auto terminal = open_pane_terminal(TerminalSize{place.rectangle.cols, place.rectangle.rows}, std::move(*profile),
                                       std::move(runtime_name), spawn.command, state.spawn_runtime->reaper);
    if (!terminal) return std::unexpected(terminal.error());
    // The reader gets its own descriptor, so it can be moved into the output registry while the
    // terminal goes to pane_terminals. If the clone fails, the local terminal is released on
    // return and nothing has been filed.
    auto reader = clone_terminal_for_output_reader(*terminal, place.session, place.pane_id);
    if (!reader) return std::unexpected(reader.error());
    return StartedPane{std::move(*terminal), std::move(*reader), std::move(automatic_name)};
}

PaneReaderSetup reader_setup(const ServerState& state, pty::PtyMaster reader, const PtyRectangle& rectangle,
                             const PaneSpawnRequest& spawn) {
    return PaneReaderSetup{state.spawn_runtime->executor, std::move(reader),     rectangle.cols,
                           rectangle.rows,                spawn.callbacks.on_chunk, spawn.callbacks.on_exit,
                           spawn.callbacks.on_replies};
}

// Call this only once the pane's output is registered, because the last step reads the output
// generation of that pane. The pid and start path are parameters since the terminal they came from
// has already been moved into pane_terminals.
void record_spawn(ServerState& state, const SessionName& runtime, const SpawnPlace& place,
                  const PaneSpawnRequest& spawn, std::uint32_t pid, const std::string& start_path) {
    PaneLifecycleSpawn record;
    // Without a command in the request the record's command stays unset.
    if (spawn.command) record.command = spawn.command->display_command();
    record.start_path = start_path;
    record.environment = spawn.environment;
    record.process = PaneRunning{pid};
    record.session_id = place.session_id.value;
    record.window_id = place.window_id.value;
    record.pane_id = place.pane_id;
    record.cols = place.rectangle.cols;
    record.rows = place.rectangle.rows;
    state.record_pane_lifecycle_spawn(record);
    // Comes after the spawn record, which it updates: the pane's lifecycle is tied to the current
    // output generation.
    state.update_pane_lifecycle_output_sequence(place.pane_id, state.pane_output_generation(runtime, place.pane_id));
}

}  // namespace

// Starts the program for a session's first pane and files it in order: window name, terminal,
// output, lifecycle record. An error before the terminal is stored drops the started program,
// which ends it.
Result<void> ServerState::insert_initial_session_terminal(const SessionName& session_name,
                                                          const PaneSpawnRequest& spawn) {
    auto initial = initial_pane(sessions, session_name);
    if (!initial) return std::unexpected(initial.error());
    // Used without a null check because initial_pane has just found its pane in this same session.
    const core::Session* session = sessions.session(session_name);
    const core::Window* window = session->window_at(initial->window_index);
    const core::Pane* pane = window ? window->pane(initial->pane_index) : nullptr;
    if (!pane) return std::unexpected(ZenkError::server("initial pane missing for session " + session_name.str()));
    SessionName runtime = runtime_session_name_for_window(session_name, initial->window_index);
    SpawnPlace place{session_name, session->id, window->id, pane->id, pty_rectangle(*session, *pane)};

    auto started = start_pane_program(*this, place, spawn, session->cwd);
    if (!started) return std::unexpected(started.error());
    if (auto named = apply_automatic_window_name(session_name, initial->window_index, started->automatic_name);
        !named) {
        return std::unexpected(named.error());
    }
    // The pid and the working directory must be read before the terminal is moved into
    // pane_terminals on the next step.
    std::uint32_t pid = static_cast<std::uint32_t>(started->terminal.pid());
    std::string start_path = started->terminal.profile().working_directory;
    if (auto stored = pane_terminals.insert_session(runtime, place.pane_id, std::move(started->terminal)); !stored) {
        return std::unexpected(stored.error());
    }
    if (auto registered = insert_pane_output(runtime, place.pane_id,
                                             reader_setup(*this, std::move(started->reader), place.rectangle, spawn));
        !registered) {
        // The terminal is already filed at this point, so it has to be taken out again, or the
        // session would keep a terminal that has no registered output.
        pane_terminals.remove_session(runtime);
        return std::unexpected(registered.error());
    }
    record_spawn(*this, runtime, place, spawn, pid, start_path);
    return {};
}

namespace {

core::Orientation split_orientation(bool horizontal) {
    return horizontal ? core::Orientation::LeftRight : core::Orientation::TopBottom;
}

// The window and pane a split divides in `session`.
std::pair<std::uint32_t, std::uint32_t> split_slot(const core::Session& session, const SplitPlace& place) {
    // An explicit window and pane pair wins; otherwise the split divides the active pane of the
    // active window.
    if (place.pane) return *place.pane;
    return {session.active_window, session.active_pane_index()};
}

}  // namespace

// Changes the session model first, then starts the program in the resulting rectangle, files
// terminal and output, and resizes the session's panes. Each failure after the split takes back
// the steps made so far, in a form that depends on how far it got.
Result<proto::PaneTarget> ServerState::split_window(const SplitPlace& place, bool horizontal, bool before,
                                                    const PaneSpawnRequest& spawn, std::optional<bool> remain_on_exit) {
    // Refused before anything is changed. A request with no command at all passes, as only a
    // command that is present but empty is an error.
    if (spawn.command && process_command_is_empty(*spawn.command)) {
        return std::unexpected(ZenkError::empty_process_command());
    }
    const SessionName& name = place.session;
    core::Session* session = sessions.session_mut(name);
    if (!session) return std::unexpected(ZenkError::session_not_found(name.str()));
    // A split changes the one window it divides: that window is what is
    // kept for undoing it, not the whole session (a session of hundreds of
    // windows would be copied for every new pane). A refused split changes
    // nothing, and the pane id is taken only once the split is made.
    const auto slot = split_slot(*session, place);
    const std::uint32_t w = slot.first;
    const std::uint32_t p = slot.second;
    const core::Window* divided = session->window_at(w);
    std::optional<core::Window> saved_window = divided ? std::optional(*divided) : std::nullopt;
    const std::optional<std::string> session_cwd = session->cwd;
    // Only looks at the next id. It is taken after the split succeeds, and the check there makes
    // sure that it is the same one. If the next id is 7, a refused split leaves 7 for the next
    // pane, while a split undone later has used it up.
    const PaneId pane_id{sessions.next_pane_id()};
    auto new_index = session->split_pane_in_window_with_id_and_direction_before(w, p, pane_id,
                                                                                split_orientation(horizontal), before);
    if (!new_index) return std::unexpected(new_index.error());
    if (sessions.take_pane_id() != pane_id) throw BrokenInvariant("split pane id must be the next one");
    SessionName runtime = runtime_session_name_for_window(name, w);
    const core::Window* window = session->window_at(w);
    if (!window || !saved_window) throw BrokenInvariant("split target window must exist");
    const core::Pane* pane = window->pane(*new_index);
    if (!pane) throw BrokenInvariant("split target window must exist");
    proto::PaneTarget target{name, w, *new_index};
    // Built from the window as it is after the split, so the program starts with the new pane's
    // own size rather than that of the pane it was split from.
    SpawnPlace spawn_place{name, session->id, window->id, pane_id, pty_rectangle(*session, *pane)};
    // The session as it was: the current one with the divided window put back.
    auto session_before = [&]() -> Result<core::Session> {
        const core::Session* now = sessions.session(name);
        if (!now) {
            return std::unexpected(ZenkError::server("failed to roll back session " + name.str() +
                                                     ": session disappeared"));
        }
        core::Session before_split = *now;
        before_split.windows.insert_or_assign(w, *saved_window);
        return before_split;
    };

    // Everything below is undone on failure, the new pane's option too.
    std::optional<core::options::OptionStore> saved_options;
    // Meant to run once, since it moves out both saved values. It returns the error it was given,
    // so callers can pass it straight on; only when the session has vanished does a rollback error
    // replace it.
    auto undo = [&](ZenkError error) -> ZenkError {
        if (saved_options) options = std::move(*saved_options);
        core::Session* current = sessions.session_mut(name);
        if (!current) return ZenkError::server("failed to roll back session " + name.str() + ": session disappeared");
        current->windows.insert_or_assign(w, std::move(*saved_window));
        return error;
    };
    if (remain_on_exit) {
        // The copy of the options is made only when this call is about to set one, and before it
        // does. An empty saved_options therefore tells the rollback that there is nothing to put
        // back.
        saved_options.emplace(options);
        auto set = options.set(proto::ScopeSelector{target}, proto::OptionName::RemainOnExit,
                               *remain_on_exit ? "on" : "off", proto::SetOptionMode::Replace);
        if (!set) return std::unexpected(undo(set.error()));
    }
    std::optional<std::string> directory = spawn.start_directory ? spawn.start_directory : session_cwd;
    auto started = start_pane_program(*this, spawn_place, spawn, directory);
    if (!started) return std::unexpected(undo(started.error()));
    std::uint32_t pid = static_cast<std::uint32_t>(started->terminal.pid());
    std::string start_path = started->terminal.profile().working_directory;
    if (auto stored = pane_terminals.insert_pane(runtime, pane_id, target.window_index, target.pane_index,
                                                 std::move(started->terminal));
        !stored) {
        return std::unexpected(undo(stored.error()));
    }
    if (auto registered = insert_pane_output(
            runtime, pane_id, reader_setup(*this, std::move(started->reader), spawn_place.rectangle, spawn));
        !registered) {
        // Takes out the terminal filed just above before undo restores the window; otherwise
        // pane_terminals would hold an entry for a pane that the session no longer has.
        pane_terminals.remove_pane(runtime, pane_id);
        return std::unexpected(undo(registered.error()));
    }
    // The split also changed the size of the pane it divided, so the whole session is resized. A
    // failure here may come after some terminals have been changed, so the window alone is not
    // enough: output and terminal are removed, then the earlier session goes to
    // restore_session_after_resize_error.
    if (auto resized = resize_terminals(name); !resized) {
        remove_pane_output(runtime, pane_id);
        auto terminal = pane_terminals.remove_pane(runtime, pane_id);
        if (!terminal) {
            return std::unexpected(ZenkError::server("failed to roll back session " + name.str() + " after " +
                                                     resized.error().message() + ": missing pane terminal for " +
                                                     name.str() + ":" + std::to_string(target.window_index) + "." +
                                                     std::to_string(target.pane_index)));
        }
        if (saved_options) options = std::move(*saved_options);
        auto saved = session_before();
        if (!saved) return std::unexpected(saved.error());
        // If the restore itself fails, its error is the one reported; otherwise the caller gets
        // the resize error.
        if (auto restored = restore_session_after_resize_error(name, std::move(*saved), resized.error()); !restored) {
            return std::unexpected(restored.error());
        }
        return std::unexpected(resized.error());
    }
    // The pane exists and runs from here on; a failed copy into the group is
    // reported without undoing it.
    auto synced = synchronize_session_group_from(name);
    // Recorded before the synchronization result is looked at, so a running pane has its lifecycle
    // record even when this call goes on to return an error.
    record_spawn(*this, runtime, spawn_place, spawn, pid, start_path);
    sync_pane_lifecycle_dimensions_for_session(name);
    if (!synced) return std::unexpected(synced.error());
    return target;
}

// Starts the program for the pane at index 0 of a window that is already in the session. The
// caller states through replace_output whether the pane's output is to be reset or newly
// registered.
Result<void> ServerState::spawn_window_terminal(const SessionName& session_name, std::uint32_t window_index,
                                                const PaneSpawnRequest& spawn, bool replace_output) {
    SessionName runtime = runtime_session_name_for_window(session_name, window_index);
    const core::Session* session = sessions.session(session_name);
    if (!session) return std::unexpected(ZenkError::session_not_found(session_name.str()));
    const core::Window* window = session->window_at(window_index);
    if (!window) {
        return std::unexpected(
            core::invalid_window_target_with_reason(session_name, window_index, core::kWindowIndexMissing));
    }
    const core::Pane* pane = window->pane(0);
    if (!pane) {
        return std::unexpected(ZenkError::server("initial pane missing for session " + session_name.str() + ":" +
                                                 std::to_string(window_index)));
    }
    SpawnPlace place{session_name, session->id, window->id, pane->id, pty_rectangle(*session, *pane)};
    // An empty start directory counts as not given, and the session's directory is used.
    std::optional<std::string> directory =
        spawn.start_directory && !spawn.start_directory->empty() ? spawn.start_directory : session->cwd;
    auto started = start_pane_program(*this, place, spawn, directory);
    if (!started) return std::unexpected(started.error());
    if (auto named = apply_automatic_window_name(session_name, window_index, started->automatic_name); !named) {
        return std::unexpected(named.error());
    }
    std::uint32_t pid = static_cast<std::uint32_t>(started->terminal.pid());
    std::string start_path = started->terminal.profile().working_directory;
    if (auto stored =
            pane_terminals.insert_pane(runtime, place.pane_id, window_index, pane->index, std::move(started->terminal));
        !stored) {
        return std::unexpected(stored.error());
    }
    auto setup = reader_setup(*this, std::move(started->reader), place.rectangle, spawn);
    // Resetting reports no failure here, while inserting can be refused. In that case the terminal
    // stored just above is removed again.
    if (replace_output) {
        reset_pane_output(runtime, place.pane_id, std::move(setup));
    } else if (auto registered = insert_pane_output(runtime, place.pane_id, std::move(setup)); !registered) {
        pane_terminals.remove_pane(runtime, place.pane_id);
        return std::unexpected(registered.error());
    }
    record_spawn(*this, runtime, place, spawn, pid, start_path);
    return {};
}

// Runs a new program in an existing pane, which keeps its id and its place in the window.
// Everything that can refuse the request is checked first, and the old program is touched only
// after the new one has started.
Result<RespawnedPane> ServerState::respawn_pane(const proto::PaneTarget& target, bool kill,
                                                const PaneSpawnRequest& spawn) {
    if (spawn.command && process_command_is_empty(*spawn.command)) {
        return std::unexpected(ZenkError::empty_process_command());
    }
    const SessionName& name = target.session_name;
    SessionName runtime = runtime_session_name_for_window(name, target.window_index);
    const core::Session* session = sessions.session(name);
    if (!session) return std::unexpected(ZenkError::session_not_found(name.str()));
    const core::Window* window = session->window_at(target.window_index);
    if (!window) {
        return std::unexpected(
            core::invalid_window_target_with_reason(name, target.window_index, core::kWindowIndexMissing));
    }
    const core::Pane* pane = window->pane(target.pane_index);
    if (!pane) {
        return std::unexpected(
            core::invalid_pane_target(name, target.window_index, target.pane_index, core::kPaneIndexMissing));
    }
    SpawnPlace place{name, session->id, window->id, pane->id, pty_rectangle(*session, *pane)};
    // Holds the window name from before the automatic name is applied further down, with an empty
    // string standing for an unnamed window.
    RespawnedPane outcome{target, false, window->name.value_or(""), pane->id, window->id};
    auto alive = pane_terminals.pane_is_alive(runtime, pane->id, target.window_index, target.pane_index);
    if (!alive) return std::unexpected(alive.error());
    // A live program is replaced only when kill is set; a pane whose program has ended can be
    // respawned either way.
    if (*alive && !kill) return std::unexpected(ZenkError::process_still_running());

    std::optional<std::string> directory = spawn.start_directory ? spawn.start_directory : session->cwd;
    // Started while the old terminal is still filed, so a command that cannot start leaves the old
    // program, its pipe and its output as they were.
    auto started = start_pane_program(*this, place, spawn, directory);
    if (!started) return std::unexpected(started.error());
    if (auto old = pane_terminals.remove_pane(runtime, place.pane_id)) old->terminate_with_bounded_grace();
    // pipe_pane gave the pipe a clone of the old terminal's master, so it belongs to the program
    // being replaced and does not carry over to the new one.
    if (auto pipe = pane_pipes.remove(runtime, place.pane_id)) ActivePanePipe::stop(std::move(*pipe));
    // True only if the old program was alive when checked above, which at this point also means
    // that kill was set.
    outcome.ended_running_program = *alive;
    std::uint32_t pid = static_cast<std::uint32_t>(started->terminal.pid());
    std::string start_path = started->terminal.profile().working_directory;
    if (auto stored = pane_terminals.insert_pane(runtime, place.pane_id, target.window_index, target.pane_index,
                                                 std::move(started->terminal));
        !stored) {
        return std::unexpected(stored.error());
    }
    reset_pane_output(runtime, place.pane_id, reader_setup(*this, std::move(started->reader), place.rectangle, spawn));
    // The exit record describes the program that was replaced. It is erased so that the pane does
    // not appear to have exited while its new program runs; with no records for this runtime
    // session there is nothing to do.
    if (auto records = pane_exit_records.find(runtime); records != pane_exit_records.end()) {
        records->second.erase(place.pane_id);
    }
    if (auto named = apply_automatic_window_name(name, target.window_index, started->automatic_name); !named) {
        return std::unexpected(named.error());
    }
    record_spawn(*this, runtime, place, spawn, pid, start_path);
    sync_pane_lifecycle_dimensions_for_session(name);
    return outcome;
}

}  // namespace zenk::server

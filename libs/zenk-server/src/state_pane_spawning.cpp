// Starting pane programs and sizing every pane's pseudo-terminal and screen
// from the session's layout.
#include <algorithm>
#include <map>
#include <utility>

#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/server/handler_state.hpp"
#include "zenk/server/pane_spawning.hpp"
#include "zenk/server/pane_terminals/pane_outputs.hpp"
#include "zenk/server/pane_terminals/pane_terminal_reaper.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

// Starts the program behind a session's first pane and keeps each pane's pseudo-terminal,
// transcript screen and lifecycle record in step with the layout. Both paths size panes through
// the same rectangle calculation, so a new program starts at the size a later resize would give
// it. Starting runs in stages: the child and its reader descriptor are held in a local value
// first, then the terminal is filed, then its output reader, then the lifecycle record. Terminals
// and outputs are filed under the runtime session name, which can differ from the name of the
// session being handled.
PtyRectangle pty_rectangle(const core::options::OptionStore& options, const core::Session& session,
                           const core::Pane& pane) {
    // With no active window the area is 0, so the result has y 0 and no rows.
    const core::Window* current = session.window_at(session.active_window);
    std::uint32_t area = current ? current->height : 0;
    // The nonzero height test also keeps the subtraction below from wrapping around. A session
    // that has never been attached keeps the full height.
    if (current && current->width != 0 && current->height != 0 && session.last_attached.has_value()) {
        auto status = options.resolve(&session.name, proto::OptionName::Status);
        // An option that resolves to nothing counts as on; only the exact value "off" keeps the
        // row. A window 24 rows high therefore gives 23 usable rows.
        if (!status || *status != "off") area -= 1;
    }
    // Clamping y first keeps area - y from going below zero. With an area of 23, a pane at y 12
    // with height 12 gets min(11, 12) = 11 rows, and a pane at y 30 is placed at y 23 with 0 rows.
    std::uint32_t y = std::min<std::uint32_t>(pane.y, area);
    std::uint32_t rows = std::min<std::uint32_t>(area - y, pane.height);
    return PtyRectangle{pane.x, static_cast<std::uint16_t>(y), pane.width, static_cast<std::uint16_t>(rows)};
}

// Tells whether a command names nothing to run. A shell command is empty when its string is; an
// argument list is empty when it has no elements or when its first one, the program, is an empty
// string. Empty later arguments do not count.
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
    // The terminal and the reader are separate handles, because the terminal goes to
    // pane_terminals while the reader is handed to the pane's output setup.
    PaneTerminal terminal;
    pty::PtyMaster reader;
    std::optional<std::string> automatic_name;
};

// The identity and size of the pane being started, gathered once so that the profile, the terminal
// and the lifecycle record all use the same values. The session here is the one the caller named,
// not the runtime name.
struct SpawnPlace {
    SessionName session;
    proto::SessionId session_id;
    proto::WindowId window_id;
    PaneId pane_id;
    PtyRectangle rectangle;
};

// Profile, names, child and reader descriptor (nothing filed yet).
Result<StartedPane> start_pane_program(const HandlerState& state, const SpawnPlace& place,
                                       const PaneSpawnRequest& spawn,
                                       const std::optional<std::string>& directory) {
    // This check also covers the later uses of spawn_runtime, for the reaper here and for the
    // executor in reader_setup, which do not test it again.
    if (!state.spawn_runtime) return std::unexpected(ZenkError::server("pane runtime is not installed"));
    auto profile = TerminalProfile::for_session(state.environment, state.options, place.session, place.session_id,
                                                spawn.socket_path, spawn.environment, place.pane_id, directory);
    if (!profile) return std::unexpected(profile.error());
    // Both names have to be taken before the profile is moved into open_pane_terminal.
    std::optional<std::string> runtime_name = profile->runtime_window_name(spawn.command);
    std::optional<std::string> automatic_name = profile->automatic_window_name(spawn.command);
    auto terminal = open_pane_terminal(TerminalSize{place.rectangle.cols, place.rectangle.rows}, std::move(*profile),
                                       std::move(runtime_name), spawn.command, state.spawn_runtime->reaper);
    if (!terminal) return std::unexpected(terminal.error());
    // On failure here the terminal is still a local value, so returning releases it and ends the
    // child that was just started.
    auto reader = clone_terminal_for_output_reader(*terminal, place.session, place.pane_id);
    if (!reader) return std::unexpected(reader.error());
    return StartedPane{std::move(*terminal), std::move(*reader), std::move(automatic_name)};
}

// Bundles what insert_pane_output needs: the executor, ownership of the reader, the screen size
// and the two callbacks. It dereferences spawn_runtime, so it may be called only after
// start_pane_program has succeeded.
PaneReaderSetup reader_setup(const HandlerState& state, pty::PtyMaster reader, const PtyRectangle& rectangle,
                             const PaneSpawnRequest& spawn) {
    return PaneReaderSetup{state.spawn_runtime->executor, std::move(reader), rectangle.cols, rectangle.rows,
                           spawn.callbacks.on_chunk, spawn.callbacks.on_exit};
}

// Writes the lifecycle record of a program that is already running. It has to come after
// insert_pane_output, since it copies the pane's current output generation into the record as its
// last step.
void record_spawn(HandlerState& state, const SessionName& runtime, const SpawnPlace& place,
                  const PaneSpawnRequest& spawn, std::uint32_t pid, const std::string& start_path) {
    PaneLifecycleSpawn record;
    // Without an explicit command the record's command is left unset.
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
    // The generation is looked up under the runtime name, the same key under which the output was
    // filed.
    state.update_pane_lifecycle_output_sequence(place.pane_id, state.pane_output_generation(runtime, place.pane_id));
}

}  // namespace

// Starts the program of a session's initial pane and files everything about it. The session must
// already exist in the session store with that pane in its layout. An error before the terminal is
// filed releases the started program along with the local value.
Result<void> HandlerState::insert_initial_session_terminal(const SessionName& session_name,
                                                           const PaneSpawnRequest& spawn) {
    auto initial = initial_pane(sessions, session_name);
    if (!initial) return std::unexpected(initial.error());
    const core::Session* session = sessions.session(session_name);
    const core::Window* window = session->window_at(initial->window_index);
    const core::Pane* pane = window ? window->pane(initial->pane_index) : nullptr;
    if (!pane) return std::unexpected(ZenkError::server("initial pane missing for session " + session_name.str()));
    // The maps below are keyed by this name, whereas the profile and the window naming use
    // session_name.
    SessionName runtime = runtime_session_name_for_window(session_name, initial->window_index);
    SpawnPlace place{session_name, session->id, window->id, pane->id, pty_rectangle(options, *session, *pane)};

    auto started = start_pane_program(*this, place, spawn, session->cwd);
    if (!started) return std::unexpected(started.error());
    if (auto named = apply_automatic_window_name(session_name, initial->window_index, started->automatic_name);
        !named) {
        return std::unexpected(named.error());
    }
    // The pid and the working directory are copied out now because the next step moves the
    // terminal away, and record_spawn still needs both.
    std::uint32_t pid = static_cast<std::uint32_t>(started->terminal.pid());
    std::string start_path = started->terminal.profile().working_directory;
    if (auto stored = pane_terminals.insert_session(runtime, place.pane_id, std::move(started->terminal)); !stored) {
        return std::unexpected(stored.error());
    }
    if (auto registered =
            insert_pane_output(runtime, place.pane_id, reader_setup(*this, std::move(started->reader), place.rectangle, spawn));
        !registered) {
        // A terminal without an output reader must not stay filed, so the entry made just above is
        // taken out again before the error is returned.
        pane_terminals.remove_session(runtime);
        return std::unexpected(registered.error());
    }
    record_spawn(*this, runtime, place, spawn, pid, start_path);
    return {};
}

// Applies the current layout to every pane of the session. It stops at the first runtime whose
// resize fails, and runtimes handled before that keep their new sizes; the restore methods undo
// this by calling it again with the old layout back in place.
Result<void> HandlerState::resize_terminals(const SessionName& session_name) {
    const core::Session* session = sessions.session(session_name);
    if (!session) return std::unexpected(ZenkError::session_not_found(session_name.str()));
    // Windows of one session may belong to different runtime names, and resize_session takes one
    // runtime at a time, so the panes are grouped first.
    std::map<SessionName, std::vector<PaneResize>> by_runtime;
    for (const auto& [index, window] : session->windows) {
        SessionName runtime = runtime_session_name_for_window(session_name, index);
        for (const core::Pane& pane : window.panes) {
            PtyRectangle r = pty_rectangle(options, *session, pane);
            by_runtime[runtime].push_back(PaneResize{r.x, r.y, r.cols, r.rows, pane.id, index, pane.index});
        }
    }
    for (const auto& [runtime, entries] : by_runtime) {
        if (auto resized = pane_terminals.resize_session(runtime, entries); !resized) {
            return std::unexpected(resized.error());
        }
        for (const PaneResize& entry : entries) {
            // A pane without a transcript is skipped; its pseudo-terminal has already been
            // resized.
            if (const PaneTranscriptHandle* transcript = find_transcript(session_name, entry.pane_id)) {
                (*transcript)->with([&](PaneTranscript& pane) {
                    pane.terminal.resize(entry.cols, entry.rows);
                    return 0;
                });
            }
            clear_attached_submitted_line(runtime, entry.pane_id);
        }
    }
    // Runs only once every runtime has been resized, so a failed pass does not reach the lifecycle
    // records.
    sync_pane_lifecycle_dimensions_for_session(session_name);
    return {};
}

}  // namespace zenk::server

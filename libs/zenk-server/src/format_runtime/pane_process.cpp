/*
 * Finds out what runs in a pane and where by asking the operating system first and falling back to
 * what the server state holds. The public functions check that the context has a full pane slot,
 * then run a private reader, through the run's lookup cache when the context has one. The command
 * and path readers get their process from pane_foreground_pid, so within a cached run they share
 * one process lookup. The path functions with a home fall-back end at the session's PWD and then
 * HOME.
 */
#include "format_runtime/pane_process.hpp"

#include "zenk/os/process.hpp"
#include "format_runtime/lookup_cache.hpp"
#include "format_runtime/osc7_path.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server::format_runtime::process {

namespace {

bool has_pane_slot(const RuntimeFormatContext& context) {
    return context.state && context.session && context.window_index && context.pane;
}

// PWD, else HOME, of the session's effective environment.
std::optional<std::string> session_home(const RuntimeFormatContext& context) {
    if (!context.environment) return std::nullopt;
    auto scope = context.session ? std::optional(context.session->name) : std::nullopt;
    if (auto pwd = context.environment->resolve(scope, "PWD")) return pwd;
    return context.environment->resolve(scope, "HOME");
}

}  // namespace

namespace {

// Dereferences state, session, window index and pane without a test, so the caller must have
// passed has_pane_slot. The terminal's foreground group is tried first because it changes with the
// program in front, while the pane's child process stays the same.
std::optional<std::uint32_t> read_foreground_pid(const RuntimeFormatContext& context) {
    const auto& state = *context.state;
    const auto& session = context.session->name;
    if (auto master = state.pane_master_fd(session, *context.window_index, context.pane->index)) {
        if (auto group = os::process::foreground_pid(*master)) return static_cast<std::uint32_t>(*group);
    }
    if (auto pid = state.pane_pid_in_window(session, *context.window_index, context.pane->index)) return *pid;
    return std::nullopt;
}

// Runs inside the cache's read of the command and calls back into the cache for the process; the
// two answers live in different maps, so the nested insert does not touch the map being filled.
std::optional<std::string> read_current_command(const RuntimeFormatContext& context) {
    auto pid = pane_foreground_pid(context);
    if (!pid) return std::nullopt;
    if (auto name = os::process::command_name(static_cast<pid_t>(*pid))) return name;
    auto profile =
        context.state->pane_profile_in_window(context.session->name, *context.window_index, context.pane->index);
    if (!profile) return std::nullopt;
    std::string_view shell = (*profile)->shell;
    // Keeps what follows the last slash: "/bin/zsh" gives "zsh", a bare "zsh" stays whole, and
    // "/bin/" leaves an empty name, which counts as no answer.
    std::string_view file = shell.substr(shell.rfind('/') == std::string_view::npos ? 0 : shell.rfind('/') + 1);
    if (file.empty() || !text::is_valid_utf8(file)) return std::nullopt;
    return std::string(file);
}

std::optional<std::string> read_current_path(const RuntimeFormatContext& context) {
    auto pid = pane_foreground_pid(context);
    if (!pid) return std::nullopt;
    if (auto path = os::process::current_path(static_cast<pid_t>(*pid))) return path;
    auto screen = context.state->pane_screen_state(context.session->name, context.pane->id);
    if (!screen) return std::nullopt;
    return path::pane_path_from_osc7(screen->path);
}

}  // namespace

std::optional<std::uint32_t> pane_foreground_pid(const RuntimeFormatContext& context) {
    if (!has_pane_slot(context)) return std::nullopt;
    auto read = [&] { return read_foreground_pid(context); };
    // The key is the pane id, not its index, which is unique just within a window. A failed read
    // is remembered too, so it is not tried again in the same run.
    return context.lookups ? context.lookups->foreground_pid(context.pane->id.value, read) : read();
}

std::optional<std::string> pane_current_command(const RuntimeFormatContext& context) {
    if (!has_pane_slot(context)) return std::nullopt;
    auto read = [&] { return read_current_command(context); };
    return context.lookups ? context.lookups->current_command(context.pane->id.value, read) : read();
}

std::optional<std::string> pane_current_path(const RuntimeFormatContext& context) {
    if (!has_pane_slot(context)) return std::nullopt;
    auto read = [&] { return read_current_path(context); };
    return context.lookups ? context.lookups->current_path(context.pane->id.value, read) : read();
}

std::optional<std::string> pane_path_or_session_home(const RuntimeFormatContext& context) {
    if (auto path = pane_current_path(context)) return path;
    return session_home(context);
}

std::optional<std::string> pane_start_path_or_session_home(const RuntimeFormatContext& context) {
    if (auto path = context.pane_start_path()) return path;
    return session_home(context);
}

}  // namespace zenk::server::format_runtime::process

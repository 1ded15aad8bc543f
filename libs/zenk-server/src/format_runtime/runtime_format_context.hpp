// RuntimeFormatContext: the variable source of every format expanded against
// the live server (display-message, list commands, the status line, borders,
// titles, hooks, automatic window names ...), and the one entry point that
// expands a template with it.
//
// A context names what the format is about (a session, a window of it, a pane
// of that window, any of them absent) and borrows the stores of the
// ServerState it was built from. A variable name is looked up in a fixed
// order: the live overrides (on-screen geometry, window flags, alerts,
// links), the base values and the caller's named values, the values of the
// hook being run, the runtime variables, the options at the narrowest scope
// the context has, the environment, and last "" for a name the system knows.
//
// Typical use by a handler:
//
//   auto counts = co_await format_runtime::collect_attached_counts(handler);
//   auto state = co_await handler.state().lock();
//   FormatRequester requester{.attached = &counts, .read_only = read_only};
//   std::string text = format_runtime::expand_for_target(*state, format, target, requester);
//
// Thread-safety: a context borrows from the ServerState: build, use and drop
// it while holding the state lock. It takes no lock of its own; some
// variables take a pane transcript's lock briefly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zenk/core/formats/context.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::core {
struct Session;
struct Window;
struct Pane;
class SessionStore;
class EnvironmentStore;
class BufferStore;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::server {

class ServerState;

namespace format_runtime {
class LookupCache;
}

using FormatValuePair = std::pair<std::string, std::string>;

// The number of clients attached to each session (attached and control-mode
// clients); a session that is not listed has none.
using SessionAttachedCounts = std::unordered_map<proto::SessionName, std::uint64_t>;

// Who a format is expanded for.
struct FormatRequester {
    // Attached counts of the sessions; none when absent.
    const SessionAttachedCounts* attached = nullptr;
    // The size of the client the format is shown to.
    std::optional<TerminalSize> client_size{};
    // Values about that client (client_name, client_pid, ...), added as named
    // values.
    std::vector<FormatValuePair> client_values{};
    // A read-only peer: the environment (the server's own variables among
    // them) is never consulted, so it cannot read secrets through a format.
    bool read_only = false;
    // The format values of the hook being run on this task, latest last;
    // empty outside a hook.
    std::span<const FormatValuePair> hook_values{};
};

class RuntimeFormatContext final : public core::FormatVariables {
public:
    RuntimeFormatContext() = default;

    // ---- Building --------------------------------------------------------
    // The stores of `state` and the requester's values; no session, window or
    // pane.
    static RuntimeFormatContext for_state(const ServerState& state, const FormatRequester& requester = {});
    // A session alone (no window, no pane).
    static RuntimeFormatContext for_session(const ServerState& state, const proto::SessionName& session,
                                            const FormatRequester& requester = {});
    // A target: a session target means its current window and that window's
    // active pane, a window target that window and its active pane. A part
    // that does not exist is left out (a missing session leaves the context
    // with the stores alone).
    static RuntimeFormatContext for_target(const ServerState& state, const proto::Target& target,
                                           const FormatRequester& requester = {});

    // ---- Fields ------------------------------------------------------------
    // Stored session, window and pane values and the caller's named values.
    core::FormatContext base;
    // The index under which `window` is linked in `session`; absent when the
    // context is about no particular window.
    std::optional<std::uint32_t> window_index;
    const ServerState* state = nullptr;
    const core::options::OptionStore* options = nullptr;
    // Absent for a read-only requester.
    const core::EnvironmentStore* environment = nullptr;
    const core::SessionStore* sessions = nullptr;
    const core::BufferStore* buffers = nullptr;
    const core::Session* session = nullptr;
    const core::Window* window = nullptr;
    const core::Pane* pane = nullptr;
    std::optional<TerminalSize> client_size;
    // session_width and session_height are "".
    bool hide_session_size = false;
    // The values of the hook being run, latest last.
    std::span<const FormatValuePair> hook_values;
    // Cleared inside the expansion of an automatic window name: a window's
    // name there is its stored name, so a format that names windows (or
    // loops over them) cannot recurse into automatic naming.
    bool automatic_names = true;
    // When set, the host name and what runs in each pane are read once into
    // it and shared by every context copied from this one (a run of many
    // expansions); unset, every expansion reads them again.
    format_runtime::LookupCache* lookups = nullptr;

    // ---- Queries -----------------------------------------------------------
    // The automatic name of the context's window when automatic naming applies
    // to it (its name is maintained automatically, or it has none) and
    // `automatic-rename-format` expands to a non-empty text.
    std::optional<std::string> automatic_window_name() const;
    // The base `session_attached` value as a number; 0 when absent or not one.
    std::uint64_t session_attached_count() const;
    // The directory the pane was started in.
    std::optional<std::string> pane_start_path() const;

    // ---- FormatVariables ---------------------------------------------------
    std::optional<std::string> format_value(core::FormatVariable variable) const override;
    std::optional<std::string> format_value_by_name(std::string_view name) const override;
    std::optional<bool> format_name_exists(std::optional<char> kind, std::string_view name) const override;
    std::optional<std::string> format_loop(char letter, const core::FormatLoopBody& body,
                                           bool count_only) const override;
    // The pane's history and screen as captured, searched line by line.
    std::optional<std::uint64_t> format_search_content(std::string_view pattern, bool regex,
                                                       bool ignore_case) const override;

private:
    // The items of loop `letter` ('S', 'W' or 'P'), each with its
    // `loop_last_flag`; none for a loop that does not apply. Items borrow
    // this context's stores and hook values.
    std::optional<std::vector<RuntimeFormatContext>> loop_items(char letter) const;
    // The item context every loop starts from: this context's stores, no
    // named values.
    RuntimeFormatContext item_for(const core::Session& session, std::uint64_t attached) const;
};

namespace format_runtime {

// Expands `template_text` against the context. With `expand_time` the
// template (never the values variables produce) is first formatted as a
// strftime-style time format with the current local time. Never fails.
std::string render_runtime_template(std::string_view template_text, const RuntimeFormatContext& context,
                                    bool expand_time);

// The same as `context.automatic_window_name()`.
std::optional<std::string> render_automatic_window_name(const RuntimeFormatContext& context);

// One expansion for a target (see RuntimeFormatContext::for_target).
std::string expand_for_target(const ServerState& state, std::string_view template_text, const proto::Target& target,
                              const FormatRequester& requester = {}, bool expand_time = false);

// "1" or "0".
inline std::string bool_string(bool value) { return value ? "1" : "0"; }

}  // namespace format_runtime
}  // namespace zenk::server

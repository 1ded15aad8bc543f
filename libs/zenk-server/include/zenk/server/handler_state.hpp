// HandlerState: the server state behind the request handler's asynchronous
// lock: sessions, options, environments, hooks, key bindings, paste buffers
// and the message log.
//
// Minimal form: a fresh state (no sessions, default stores) and the two
// operations the server core calls. The per-session pane stores and the
// state operations come with the pane terminals.
//
// Thread-safety: external synchronization (only under the state lock).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zenk/core/buffers/buffer_store.hpp"
#include "zenk/core/environment/environment_store.hpp"
#include "zenk/core/hooks/hook_store.hpp"
#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session_store.hpp"

namespace zenk::server {

class HandlerState {
public:
    HandlerState() = default;

    // Sets every pair in the global environment.
    void seed_global_environment(const std::map<std::string, std::string>& environment);

    // Resumes the stopped programs of every pane (SIGCHLD); there are none
    // until panes run programs.
    void continue_stopped_panes() {}

    core::SessionStore sessions;
    core::options::OptionStore options;
    core::EnvironmentStore environment;
    core::HookStore hooks;
    core::keys::KeyBindingStore key_bindings;
    core::BufferStore buffers;
    std::vector<std::string> message_log;
};

}  // namespace zenk::server

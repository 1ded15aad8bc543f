// What the prompt keeps of one attached client, in the client's mode slots
// (clients/client_mode_slots.hpp).
//
// Thread-safety: external synchronization (the attach registry's lock).
#pragma once

#include <cstdint>
#include <memory>

#include "clients/client_registries.hpp"

namespace zenk::server {

namespace prompt {
class ClientPromptState;
}  // namespace prompt

struct PromptClientState {
    // The prompt open on the status line, and how many were ever installed
    // (saturating).
    std::shared_ptr<prompt::ClientPromptState> prompt{};
    std::uint64_t prompt_counter = 0;
};

inline PromptClientState& prompt_slot(ActiveAttach& client) { return client.modes.get<PromptClientState>(); }
inline const PromptClientState& prompt_slot(const ActiveAttach& client) {
    return client.modes.get<PromptClientState>();
}

}  // namespace zenk::server

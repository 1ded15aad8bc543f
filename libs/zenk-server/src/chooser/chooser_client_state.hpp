// What the tree chooser keeps of one attached client, in the client's mode
// slots (clients/client_mode_slots.hpp).
//
// Thread-safety: external synchronization (the attach registry's lock).
#pragma once

#include <cstdint>
#include <optional>

#include "mode_tree/mode_tree_state.hpp"
#include "clients/client_registries.hpp"

namespace zenk::server {

struct ChooserClientState {
    // The chooser open on the client.
    std::optional<ModeTreeClientState> mode_tree{};
    // The chooser overlay as last sent (the frame and the fields it was sent
    // with), drawn again after another overlay covered it.
    std::optional<OverlayFrame> mode_tree_overlay{};
    // The chooser revision: advanced by every open, store and close of the
    // client's chooser and published as the task's overlay floor.
    std::uint64_t tree_generation = 0;
};

inline ChooserClientState& chooser_slot(ActiveAttach& client) { return client.modes.get<ChooserClientState>(); }
inline const ChooserClientState& chooser_slot(const ActiveAttach& client) {
    return client.modes.get<ChooserClientState>();
}

}  // namespace zenk::server

// What menus and popups keep of one attached client, in the client's mode
// slots (clients/client_mode_slots.hpp).
//
// Thread-safety: external synchronization (the attach registry's lock).
#pragma once

#include <cstdint>
#include <optional>

#include "clients/client_registries.hpp"
#include "overlays/overlay_state.hpp"

namespace zenk::server {

struct OverlayClientState {
    // The menu or popup open on the client.
    std::optional<ClientOverlayState> overlay_state{};
    // Raised (saturating) for every menu or popup installed; an overlay
    // carries the value it was installed with.
    std::uint64_t overlay_generation = 0;
};

inline OverlayClientState& overlay_slot(ActiveAttach& client) { return client.modes.get<OverlayClientState>(); }
inline const OverlayClientState& overlay_slot(const ActiveAttach& client) {
    return client.modes.get<OverlayClientState>();
}

}  // namespace zenk::server

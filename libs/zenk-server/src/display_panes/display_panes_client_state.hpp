// What display-panes keeps of one attached client, in the client's mode
// slots (clients/client_mode_slots.hpp).
//
// Thread-safety: external synchronization (the attach registry's lock).
#pragma once

#include <cstdint>
#include <optional>

#include "clients/client_registries.hpp"
#include "display_panes/display_panes_state.hpp"

namespace zenk::server {

struct DisplayPanesClientSlot {
    // The labels shown on the client, and the number of its latest display.
    std::optional<DisplayPanesClientState> display_panes{};
    std::uint64_t display_panes_generation = 0;
};

inline DisplayPanesClientSlot& display_panes_slot(ActiveAttach& client) {
    return client.modes.get<DisplayPanesClientSlot>();
}
inline const DisplayPanesClientSlot& display_panes_slot(const ActiveAttach& client) {
    return client.modes.get<DisplayPanesClientSlot>();
}

}  // namespace zenk::server

// PaneRef: where a pane sits as the client library sees it, by session
// name, window index and pane index (the slot a pane handle addresses).
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <string>

#include "zenk/proto/identity.hpp"

namespace zenk::sdk {

struct PaneRef {
    proto::SessionName session_name;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;

    friend bool operator==(const PaneRef&, const PaneRef&) = default;
};

// The record's debug form, as diagnostics print it:
// `PaneRef { session_name: SessionName("w"), window_index: 0, pane_index: 1 }`.
std::string debug_text(const PaneRef& pane);

}  // namespace zenk::sdk

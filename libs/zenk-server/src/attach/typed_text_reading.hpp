// Whether a client's typed text reads as keys (its key table, the pane's
// key-table option, the prefix keys of its session), as last worked out for
// the pane it went to. Kept by the client's attach task and worked out
// again only when the options or the key bindings have changed since (their
// generations) or the text goes to another pane, session or table: the
// common key then reads no option and no binding.
//
// Thread-safety: owned by one attach task; filled in and read under the
// state lock, whose options and bindings the generations are of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

struct TypedTextReading {
    bool known = false;
    std::uint64_t options = 0;
    std::uint64_t bindings = 0;
    proto::SessionName session;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
    std::optional<std::string> table;
    bool as_keys = false;

    bool holds_for(std::uint64_t options_now, std::uint64_t bindings_now, const proto::SessionName& session_now,
                   std::uint32_t window_now, std::uint32_t pane_now,
                   const std::optional<std::string>& table_now) const {
        return known && options == options_now && bindings == bindings_now && window_index == window_now &&
               pane_index == pane_now && session == session_now && table == table_now;
    }
};

}  // namespace zenk::server

// The invalid-target error the state's window commands give for a window
// index a session does not have: "{session}:{index}" with "window index does
// not exist in session".
#pragma once

#include <cstdint>

#include "zenk/core/session/session.hpp"

namespace zenk::server {

inline proto::ZenkError missing_window(const proto::SessionName& session, std::uint32_t index) {
    return core::invalid_window_target_with_reason(session, index, core::kWindowIndexMissing);
}

}  // namespace zenk::server

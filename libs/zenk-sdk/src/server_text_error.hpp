// How the library reports an answer it cannot use.
#pragma once

#include <string_view>

#include "zenk/sdk/error.hpp"

namespace zenk::sdk::detail {

// A `Protocol` error around the protocol's `Server` error with `text`.
inline Error server_text_error(std::string_view text) { return Error::protocol(proto::ZenkError::server(text)); }

}  // namespace zenk::sdk::detail

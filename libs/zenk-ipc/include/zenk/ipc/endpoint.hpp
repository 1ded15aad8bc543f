// The endpoint rule: which socket a client talks to and a server binds.
//
// Every user has one socket directory, `<base>/zenk-<uid>`, where <base> is
// the canonical form of ZENK_TMPDIR (when set, not empty and existing) or of
// /tmp, and <uid> the real user id; a label names a socket inside it
// ("default" unless the user gives one). Paths are byte strings.
//
// Reads the environment; safe from any thread as long as nobody changes the
// environment meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenk/ipc/io_error.hpp"

namespace zenk::ipc::endpoint {

inline constexpr std::string_view kDefaultLabel = "default";

// The socket of `label` in the user's socket directory. The label's bytes are
// appended verbatim (slashes in it name a deeper path). Fails with NotFound
// "no suitable zenk socket directory" when neither base exists.
IoResult<std::string> endpoint_for_label(std::string_view label);

// The "default" socket.
IoResult<std::string> default_endpoint();

// The first that applies: a socket path given (-S), unchanged; a label given
// (-L); the path in ZENK (up to its first comma) when that variable is set,
// does not start with a comma and names a path whose parent directory's name
// starts with "zenk-"; the default endpoint.
IoResult<std::string> resolve_endpoint(const std::optional<std::string>& label,
                                       const std::optional<std::string>& socket_path);

}  // namespace zenk::ipc::endpoint

// The host name the server shows (formats, client lists).
//
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace zenk::server::host_name {

// The first of: the system host name, the HOSTNAME variable (when valid
// UTF-8), the contents of /etc/hostname, each trimmed of white space, that
// is not empty.
std::optional<std::string> local_hostname();

// The choice behind it, given the three candidates in order of preference.
std::optional<std::string> first_usable_hostname(const std::optional<std::string>& system,
                                                 const std::optional<std::string>& environment,
                                                 const std::optional<std::string>& file);

}  // namespace zenk::server::host_name

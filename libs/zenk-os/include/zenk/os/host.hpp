// The host's name as the system reports it.
//
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenk::os::host {

// gethostname, cleaned by `clean_hostname`; nothing when the call fails or
// nothing is left.
std::optional<std::string> local_hostname();

// The bytes up to the first NUL, converted leniently to UTF-8, trimmed of
// white space (with trailing NUL characters also removed); nothing when empty.
std::optional<std::string> clean_hostname(std::string_view raw);

}  // namespace zenk::os::host

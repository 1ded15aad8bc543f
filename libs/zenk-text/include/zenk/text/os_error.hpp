// Display of operating-system errors: the system's message for the error
// number followed by " (os error N)", e.g. "No such file or directory (os
// error 2)". Messages come from the C locale, so they do not change with the
// process's locale.
//
// Pure function; safe from any thread.
#pragma once

#include <string>
#include <system_error>

namespace zenk::text {

std::string os_error_message(int errnum);

// The same display for an error code of the system category; other
// categories show their own message.
std::string os_error_message(const std::error_code& code);

}  // namespace zenk::text

/*
 * Chooses the host's name from the system, the environment and a file, in that order.
 * local_hostname collects the candidates and first_usable_hostname trims and compares them.
 */
#include "zenk/server/host_name.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zenk/os/host.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server::host_name {

std::optional<std::string> first_usable_hostname(const std::optional<std::string>& system,
                                                 const std::optional<std::string>& environment,
                                                 const std::optional<std::string>& file) {
    // Pointers spare copying the optionals. With no system name, an environment of two spaces and
    // a file holding " box ", the first two are passed over and "box" is returned.
    for (const auto* candidate : {&system, &environment, &file}) {
        if (*candidate) {
            std::string_view trimmed = text::trim(**candidate);
            if (!trimmed.empty()) {
                return std::string(trimmed);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> local_hostname() {
    std::optional<std::string> environment;
    // The null test must come first, as an unset variable has no text to validate.
    if (const char* value = std::getenv("HOSTNAME"); value != nullptr && text::is_valid_utf8(value)) {
        environment = value;
    }
    std::optional<std::string> file;
    if (std::ifstream in("/etc/hostname", std::ios::binary); in) {
        std::ostringstream contents;
        // An empty file sets the fail bit on `contents`, not an exception, and leaves its text
        // empty, so no name comes from it.
        contents << in.rdbuf();
        if (text::is_valid_utf8(contents.str())) {
            file = contents.str();
        }
    }
    return first_usable_hostname(os::host::local_hostname(), environment, file);
}

}  // namespace zenk::server::host_name

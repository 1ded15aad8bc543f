/*
 * Gathers up to three candidate names for the host and picks the first that is not blank.
 * local_hostname drops environment and file text that is not valid UTF-8, then leaves the choice
 * to first_usable_hostname, which touches nothing outside its arguments.
 */
#include "host/host_name.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "zenk/os/host.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server::host_name {

namespace {

// A file that cannot be opened and a read that fails both give nothing; an empty file gives an
// empty string, which the choice later skips.
std::optional<std::string> read_small_file(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    char buf[512];
    ssize_t n;
    // The size is tested after each read, so reading stops once 65536 bytes are held and the chunk
    // just read is dropped; the text so far is still returned.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && contents.size() < 65536) {
        contents.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    return contents;
}

}  // namespace

std::optional<std::string> first_usable_hostname(const std::optional<std::string>& system,
                                                 const std::optional<std::string>& environment,
                                                 const std::optional<std::string>& file) {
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
    if (const char* value = std::getenv("HOSTNAME"); value != nullptr && text::is_valid_utf8(value)) {
        environment = value;
    }
    std::optional<std::string> file = read_small_file("/etc/hostname");
    if (file && !text::is_valid_utf8(*file)) {
        file.reset();
    }
    return first_usable_hostname(os::host::local_hostname(), environment, file);
}

}  // namespace zenk::server::host_name

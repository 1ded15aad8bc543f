/*
 * Turns the kernel's host name into displayable text: cut at the first NUL, decoded leniently,
 * trimmed, and nothing when no text remains.
 */
#include "zenk/os/host.hpp"

#include <unistd.h>

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::os::host {

std::optional<std::string> clean_hostname(std::string_view raw) {
    raw = raw.substr(0, raw.find('\0'));
    std::string text = text::decode_utf8_lossy(raw);
    std::string_view trimmed = text::trim(text);
    while (!trimmed.empty() && trimmed.back() == '\0') {
        trimmed.remove_suffix(1);
    }
    trimmed = text::trim(trimmed);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::optional<std::string> local_hostname() {
    char buf[256] = {};
    // The call never reaches the buffer's last byte, which stays zero, so clean_hostname finds a
    // NUL to cut at.
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        return std::nullopt;
    }
    return clean_hostname(std::string_view(buf, sizeof buf));
}

}  // namespace zenk::os::host

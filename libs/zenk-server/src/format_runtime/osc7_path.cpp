/*
 * Turns the text a shell reports with OSC 7 into a directory path. The report is trimmed, a file
 * URL is cut down to its path part, and that part goes through the percent decoder, which gathers
 * raw bytes and reads them as UTF-8 at the end.
 */
#include "format_runtime/osc7_path.hpp"

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server::format_runtime::path {

namespace {

constexpr std::string_view kFileScheme = "file://";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the percent sign, so a cut-off "%4" at the end stays as
        // written, while "%2F" gives 2 * 16 + 15 = 47, a slash.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return text::decode_utf8_lossy(bytes);
}

std::optional<std::string> pane_path_from_osc7(std::string_view report) {
    std::string_view trimmed = text::trim(report);
    if (trimmed.empty()) return std::nullopt;
    if (!trimmed.starts_with(kFileScheme)) return std::string(trimmed);
    std::string_view rest = trimmed.substr(kFileScheme.size());
    // The fragment is cut first, so a "?" behind the "#" goes with it. When the character is
    // absent, find gives npos and substr keeps the whole text.
    rest = rest.substr(0, rest.find('#'));
    rest = rest.substr(0, rest.find('?'));
    std::string_view path_part;
    if (rest.empty() || rest.front() == '/') {
        path_part = rest;
    } else if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        path_part = rest.substr(slash);
    }
    std::string decoded = percent_decode(path_part);
    if (decoded.empty()) return std::nullopt;
    return decoded;
}

}  // namespace zenk::server::format_runtime::path

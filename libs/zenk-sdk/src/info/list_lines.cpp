// The grammars of the session list, the pane list and the numbers in them.
#include <string>

#include "info/line_fields.hpp"
#include "server_text_error.hpp"
#include "zenk/sdk/info.hpp"
#include "zenk/sdk/session_name.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::sdk::info {

namespace {

using detail::server_text_error;

// Appended: GCC 12 at -O2 wrongly reports `"`" + std::string(text)` as an
// out-of-bounds copy (-Wstringop-overflow).
std::string quoted(std::string_view text) {
    std::string out = "`";
    out += text;
    out += '`';
    return out;
}

// `text` after its one-character `prefix`, parsed as a u32 with `label`;
// "{what} `{text}` omitted `{prefix}` prefix" without it.
Result<std::uint32_t> prefixed_u32(std::string_view text, char prefix, std::string_view what, std::string_view label) {
    // The empty check must come first, as `front()` on an empty view is undefined. A lone prefix
    // passes here, and `parse_u32` then judges the empty rest.
    if (text.empty() || text.front() != prefix) {
        return std::unexpected(server_text_error(std::string(what) + " " + quoted(text) + " omitted `" +
                                                 std::string(1, prefix) + "` prefix"));
    }
    return parse_u32(text.substr(1), label);
}

}  // namespace

std::vector<std::string> output_lines(const proto::CommandOutput& output) {
    // Lossy decoding lets output with invalid bytes still yield lines. The views below point into
    // this local string, which is why each line is copied into the result.
    const std::string text = text::decode_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(output.stdout.data()), output.stdout.size()));
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A `\r` is dropped only as part of a line ending; on an unterminated last line it stays.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        // A final newline leaves nothing to read and so adds no empty line, while blank lines in
        // between are kept: "a\r\n\nb\n" gives "a", "" and "b".
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

// The label and the quoted text go into the error, as in "invalid pane index `x`: " followed by
// the parser's reason.
Result<std::uint32_t> parse_u32(std::string_view text, std::string_view label) {
    auto value = text::parse_int<std::uint32_t>(text);
    if (value) return *value;
    return std::unexpected(server_text_error("invalid " + std::string(label) + " " + quoted(text) + ": " +
                                             std::string(text::message(value.error()))));
}

// Absence covers both an empty field and a malformed one; use `parse_u32` where bad text must be
// an error.
std::optional<std::int32_t> parse_optional_i32(std::string_view text) {
    auto value = text::parse_int<std::int32_t>(text);
    if (!value) return std::nullopt;
    return *value;
}

Result<std::uint32_t> parse_window_id(std::string_view text) {
    return prefixed_u32(text, '@', "window id", "window id");
}

Result<SessionInfo> parse_session_line(std::string_view line) {
    // No limit is given, so an extra tab makes a third field and is refused instead of ending up
    // in the id. An empty line splits into one empty field and is reported as lacking its id.
    auto fields = detail::split_fields(line, '\t');
    if (fields.empty()) return std::unexpected(server_text_error("session info line omitted name"));
    if (fields.size() < 2) return std::unexpected(server_text_error("session info line omitted id"));
    if (fields.size() > 2) return std::unexpected(server_text_error("session info line had trailing fields"));
    // The server's name passes the same checks as a caller's, so an empty name, or one with `:` or
    // `.`, fails the line.
    auto name = session_name(fields[0]);
    if (!name) return std::unexpected(std::move(name).error());
    auto id = prefixed_u32(fields[1], '$', "session id", "session id");
    if (!id) return std::unexpected(std::move(id).error());
    return SessionInfo{name->str(), *id};
}

// "0:1:%5" is window 0, pane 1, id 5. The field count is settled before any number is parsed, then
// the fields are read left to right and the first bad one decides the error.
Result<PaneEntry> parse_pane_list_line(std::string_view line) {
    auto fields = detail::split_fields(line, ':');
    if (fields.empty()) return std::unexpected(server_text_error("pane list line omitted window index"));
    if (fields.size() < 2) return std::unexpected(server_text_error("pane list line omitted pane index"));
    if (fields.size() < 3) return std::unexpected(server_text_error("pane list line omitted pane id"));
    if (fields.size() > 3) return std::unexpected(server_text_error("pane list line had trailing fields"));
    auto window = parse_u32(fields[0], "pane list window index");
    if (!window) return std::unexpected(std::move(window).error());
    auto pane = parse_u32(fields[1], "pane index");
    if (!pane) return std::unexpected(std::move(pane).error());
    auto id = prefixed_u32(fields[2], '%', "pane id", "pane id");
    if (!id) return std::unexpected(std::move(id).error());
    return PaneEntry{*window, *pane, *id};
}

}  // namespace zenk::sdk::info

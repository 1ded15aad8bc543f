// The texts of the error values that library errors carry, and the
// diagnostic helpers.
#include <cstdio>

#include "seconds_text.hpp"
#include "zenk/sdk/error.hpp"

namespace zenk::sdk {

namespace {

// Spelled out as ASCII ranges so that the result does not depend on the locale, as `isalnum`
// would.
bool keeps_in_feature_id(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The lines of a text: split at line feeds, a trailing carriage return
// dropped, no empty last line after a final line feed.
std::vector<std::string_view> text_lines(std::string_view text) {
    // The views point into `text`, which must outlive them. For example "a\r\n\nb\n" gives "a", ""
    // and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Needed for the last line without a line feed: `npos + 1` wraps to 0, so removing that
        // prefix would take nothing away and the loop would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

void write_numbered_error(std::string& out, std::size_t number, std::string_view text) {
    auto lines = text_lines(text);
    // Only an empty text has no lines; a lone line feed gives one empty line and is written as a
    // bare number.
    if (lines.empty()) {
        out += std::to_string(number) + ". <empty SDK diagnostic>";
        return;
    }
    out += std::to_string(number) + ". ";
    out += lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Three spaces put continuation lines under the text that follows a one-digit number and
        // its ". ".
        out += "\n   ";
        out += lines[i];
    }
}

std::string render_broadcast_failure(const BroadcastPaneFailure& failure) {
    std::string text = debug_text(failure.pane) + " failed";
    if (failure.pane_id) text += " (" + proto::to_string(*failure.pane_id) + ")";
    return text + ": " + failure.error.message();
}

// Rust-style debug quoting of a text: backslash and double quote escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Session `a"b`, window 0 and pane 1 give `PaneRef { session_name: SessionName("a\"b"),
// window_index: 0, pane_index: 1 }`.
std::string debug_text(const PaneRef& pane) {
    return "PaneRef { session_name: SessionName(" + debug_quoted(pane.session_name.str()) +
           "), window_index: " + std::to_string(pane.window_index) +
           ", pane_index: " + std::to_string(pane.pane_index) + " }";
}

// Maps a command name to an id made only of ASCII letters, digits, '-', '.' and '_': "new pane"
// becomes "command.new_pane". The mapping loses information, so different names can share an id.
// `normalize_handshake_error` compares against this result, so a change here must hold for both
// sides.
std::string command_feature_id(std::string_view command) {
    if (command.empty()) return "command.<empty>";
    std::string id = "command.";
    std::size_t pos = 0;
    while (pos < command.size()) {
        // Without the cast, bytes from 0x80 up would be negative where `char` is signed and would
        // pass as ASCII.
        auto byte = static_cast<unsigned char>(command[pos]);
        if (byte < 0x80) {
            id += keeps_in_feature_id(command[pos]) ? command[pos] : '_';
            ++pos;
            continue;
        }
        // One '_' per character, however many bytes it takes.
        ++pos;
        while (pos < command.size() && (static_cast<unsigned char>(command[pos]) & 0xC0) == 0x80) ++pos;
        // The lead byte is skipped unconditionally, so even a stray continuation byte moves `pos`
        // forward. The two bytes of "é" (C3 A9) add one '_'.
        id += '_';
    }
    return id;
}

std::string unsupported_capability_hint(std::string_view capability, const std::vector<std::string>& advertised) {
    std::string hint = "connect to a zenk daemon that advertises capability `" + std::string(capability) + "`";
    // With nothing advertised the hint ends here, rather than with a heading and no list.
    if (advertised.empty()) return hint;
    hint += "; supported capabilities: ";
    for (std::size_t i = 0; i < advertised.size(); ++i) {
        if (i != 0) hint += ", ";
        hint += advertised[i];
    }
    return hint;
}

std::string CollectError::message() const {
    if (errors.empty()) return "no SDK diagnostics were collected";
    std::string out = errors.size() == 1 ? std::string("1 SDK diagnostic collected:\n")
                                         : std::to_string(errors.size()) + " SDK diagnostics collected:\n";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        // Separators go between entries only, so the text has no trailing line feed of its own.
        if (i != 0) out += '\n';
        write_numbered_error(out, i + 1, errors[i].message());
    }
    return out;
}

std::string PartialBroadcastFailure::message() const {
    // The total is the sum of both lists: 2 failures and 3 successes read "2 of 5 panes". A pane
    // must therefore be in exactly one of them.
    std::string out = "broadcast failed for " + std::to_string(failures.size()) + " of " +
                      std::to_string(failures.size() + successes.size()) + " panes\n";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i != 0) out += '\n';
        out += std::to_string(i + 1) + ". " + render_broadcast_failure(failures[i]);
    }
    return out;
}

// The screen text comes last and unchanged, since it may run over many lines.
std::string WaitTimeoutError::message() const {
    return "timed out after " + detail::seconds_text(timeout) + "s waiting for visible text to " + matcher +
           "; last visible screen:\n" + last_visible_text;
}

// `expected` is printed as stored, not computed from the size here, so whoever fills the error
// must keep them consistent: 80x24 goes with 1920.
std::string PaneSnapshotShapeError::message() const {
    return "pane snapshot shape mismatch: " + std::to_string(cols) + "x" + std::to_string(rows) + " expects " +
           std::to_string(expected) + " cells, got " + std::to_string(received);
}

}  // namespace zenk::sdk

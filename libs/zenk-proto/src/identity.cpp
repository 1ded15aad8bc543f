/*
 * Formats and parses ids, session names, targets and process commands. Session names are stored
 * sanitised, without '.' or ':', and Target::parse depends on that, since these two characters
 * separate session, window and pane. SessionName::make sanitises whatever it is given, while
 * from_wire keeps text that already has the sanitised form. Printed targets can therefore be
 * parsed back to the same name.
 */
#include "zenk/proto/identity.hpp"

#include <ostream>

#include "zenk/text/octal_escape.hpp"

namespace zenk::proto {

// The prefix tells the id types apart in text: number 1 prints as $1, @1 or %1.
std::string to_string(SessionId id) { return "$" + std::to_string(id.value); }
std::string to_string(WindowId id) { return "@" + std::to_string(id.value); }
std::string to_string(PaneId id) { return "%" + std::to_string(id.value); }

std::ostream& operator<<(std::ostream& os, SessionId id) { return os << to_string(id); }
std::ostream& operator<<(std::ostream& os, WindowId id) { return os << to_string(id); }
std::ostream& operator<<(std::ostream& os, PaneId id) { return os << to_string(id); }

namespace {

// The letter escapes for 0x07..0x0D, in byte order.
constexpr std::string_view kLetterEscapes = "abtnvfr";

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// True when `byte` is one that sanitising writes as a three-digit octal escape.
bool is_octal_escaped_byte(unsigned byte) {
    // Bytes 0x07 to 0x0D are left out because they have letter escapes, and 0x20 to 0x7E because
    // they are not written in octal.
    return byte == 0x00 || (byte >= 0x01 && byte <= 0x06) || (byte >= 0x0E && byte <= 0x1F) || byte >= 0x7F;
}

}  // namespace

// Makes a name printable: a dot becomes an underscore, a tab (0x09) becomes a backslash and the
// letter at index 2, t, and 0x1B becomes \033. It is not idempotent, because each pass doubles the
// backslashes.
std::string sanitize_session_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        // Done before the other tests so that the replacement is handled as an ordinary printable
        // byte.
        if (byte == '.' || byte == ':') byte = '_';
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte <= 0x7E) {
            out += static_cast<char>(byte);
        } else if (byte >= 0x07 && byte <= 0x0D) {
            out += '\\';
            out += kLetterEscapes[byte - 0x07];
        } else {
            text::append_octal_escape(out, byte);
        }
    }
    return out;
}

// Accepts only text that sanitize_session_name could have produced, so an escape must be the very
// one it would choose for that byte.
bool is_sanitized_session_name(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte > 0x7E || byte == '.' || byte == ':') return false;
        if (byte != '\\') continue;
        // A backslash at the end starts an escape that never finishes.
        if (i + 1 >= text.size()) return false;
        char next = text[i + 1];
        if (next == '\\' || kLetterEscapes.find(next) != std::string_view::npos) {
            // Skips the escaped character, so the second of two backslashes is not taken as the
            // start of a new escape.
            i += 1;
            continue;
        }
        if (i + 3 >= text.size() || !is_octal(text[i + 1]) || !is_octal(text[i + 2]) || !is_octal(text[i + 3])) {
            return false;
        }
        // \033 gives 0 + 24 + 3 = 27, a byte written in octal, and passes. \101 gives 65, a plain
        // A, and is refused; \777 gives 511, more than a byte holds.
        unsigned value = (text[i + 1] - '0') * 64u + (text[i + 2] - '0') * 8u + (text[i + 3] - '0');
        if (value > 0xFF || !is_octal_escaped_byte(value)) return false;
        i += 3;
    }
    return true;
}

// For text that has not been sanitised: a backslash in it is always doubled.
Result<SessionName> SessionName::make(std::string_view text) {
    if (text.empty()) return fail(ZenkError::empty_session_name());
    return SessionName(sanitize_session_name(text));
}

Result<SessionName> SessionName::from_wire(std::string_view text) {
    if (text.empty()) return fail(ZenkError::empty_session_name());
    // Returned unchanged, since a second pass would double the backslashes and yield a different
    // name.
    if (is_sanitized_session_name(text)) return SessionName(std::string(text));
    return SessionName(sanitize_session_name(text));
}

std::ostream& operator<<(std::ostream& os, const SessionName& name) { return os << name.str(); }

// Allows one leading plus and any number of leading zeros, so "+007" is 7. Empty text, a lone plus
// and values above 4294967295 give nullopt.
std::optional<std::uint32_t> parse_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after every digit, which keeps the 64-bit value far from overflowing however long
        // the text is.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// target is the whole text being parsed, passed along only so that the error can quote it.
Result<std::uint32_t> parse_window_index(std::string_view target, std::string_view index) {
    if (auto value = parse_index(index)) return *value;
    return fail(ZenkError::invalid_target(target, "window index must be an unsigned integer"));
}

std::string to_string(const WindowTarget& target) {
    return target.session_name.str() + ":" + std::to_string(target.window_index);
}

std::string to_string(const PaneTarget& target) {
    return target.session_name.str() + ":" + std::to_string(target.window_index) + "." +
           std::to_string(target.pane_index);
}

std::ostream& operator<<(std::ostream& os, const WindowTarget& target) { return os << to_string(target); }
std::ostream& operator<<(std::ostream& os, const PaneTarget& target) { return os << to_string(target); }

const SessionName& Target::session_name() const {
    switch (kind()) {
    case Kind::Session:
        return std::get<SessionName>(value);
    case Kind::Window:
        return std::get<WindowTarget>(value).session_name;
    // Leaves the switch so that the function ends in a return on every path.
    case Kind::Pane:
        break;
    }
    return std::get<PaneTarget>(value).session_name;
}

// "main" gives a session, "main:2" a window and "main:2.1" a pane. Without a colon the whole text
// is the name, so "a.b" becomes the session a_b.
Result<Target> Target::parse(std::string_view text) {
    // The session part is read as a name from the wire: a printed target
    // carries its name already sanitised, and sanitising it again would
    // double its backslashes and name another session.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto name = SessionName::from_wire(text);
        if (!name) return fail(name.error());
        return Target{std::move(*name)};
    }
    // Must come before the dereference below, because from_wire fails only on empty text.
    if (colon == 0) return fail(ZenkError::empty_session_name());
    SessionName name = *SessionName::from_wire(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    bool all_digits = !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
    if (all_digits) {
        // The text is known to be digits, so the one failure left is a number too large for 32
        // bits.
        auto window = parse_window_index(text, rest);
        if (!window) return fail(window.error());
        return Target{WindowTarget{std::move(name), *window}};
    }
    // Splits at the first dot, so "main:1.2.3" leaves "2.3" as the pane index, which parse_index
    // refuses.
    auto dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return fail(ZenkError::invalid_target(
            text, "targets must match 'session', 'session:window', or 'session:window.pane'"));
    }
    auto window = parse_window_index(text, rest.substr(0, dot));
    if (!window) return fail(window.error());
    auto pane = parse_index(rest.substr(dot + 1));
    if (!pane) return fail(ZenkError::invalid_target(text, "pane index must be an unsigned integer"));
    return Target{PaneTarget{std::move(name), *window, *pane}};
}

std::string to_string(const Target& target) {
    return std::visit(
        [](const auto& v) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, SessionName>) {
                return v.str();
            } else {
                return to_string(v);
            }
        },
        target.value);
}

std::ostream& operator<<(std::ostream& os, const Target& target) { return os << to_string(target); }

const SessionName& PaneTargetRef::session_name() const {
    if (const auto* slot = std::get_if<PaneTarget>(&value)) return slot->session_name;
    return std::get<Id>(value).session_name;
}

// A shell command is shown as a list of one string, not split into words.
std::vector<std::string> ProcessCommand::display_command() const {
    if (const auto* shell = std::get_if<Shell>(&value)) return {shell->command};
    return std::get<Argv>(value).args;
}

// The number of elements decides the form: {"ls -l"} becomes a shell command, {"ls", "-l"} an
// argument list. A missing or empty list means no command. display_command() gives the same list
// back for both forms.
std::optional<ProcessCommand> ProcessCommand::from_legacy_command(
    const std::optional<std::vector<std::string>>& command) {
    if (!command || command->empty()) return std::nullopt;
    if (command->size() == 1) return ProcessCommand{Shell{command->front()}};
    return ProcessCommand{Argv{*command}};
}

}  // namespace zenk::proto

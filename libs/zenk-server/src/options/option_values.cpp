/*
 * Reads option texts as strict unsigned numbers, converts scopes between the option and legacy
 * forms, and renders environment entries as plain or shell lines. The 32-bit reader and the option
 * lookup both rest on the 64-bit parser, so they accept the same syntax. Failures come back as an
 * empty optional without a reason.
 */
#include "options/option_values.hpp"

#include <limits>
#include <variant>

namespace zenk::server::options {

std::optional<std::uint64_t> parse_unsigned_u64(std::string_view text) {
    // Only one plus is removed, so "++5" fails at the second. The empty test follows the removal
    // so that "+" alone is rejected too.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. At
        // 1844674407370955161 a further digit 5 just fits the maximum 18446744073709551615; a 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> parse_unsigned_u32(std::string_view text) {
    auto value = parse_unsigned_u64(text);
    // 4294967295 is the last value accepted; one more gives none instead of a truncated number.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> option_value_u32(const core::options::OptionStore& store,
                                              const proto::SessionName* session, proto::OptionName option) {
    auto value = store.resolve(session, option);
    // An unset option and a malformed one both end as none, so a caller cannot tell them apart.
    if (!value) return std::nullopt;
    return parse_unsigned_u32(*value);
}

// The conversion loses detail: ServerGlobal becomes Global, which legacy_scope_to_option_scope
// turns back into SessionGlobal.
std::optional<proto::ScopeSelector> option_scope_to_legacy_scope(const proto::OptionScopeSelector& scope) {
    using Kind = proto::OptionScopeSelector::Kind;
    switch (scope.kind()) {
        case Kind::ServerGlobal:
        case Kind::SessionGlobal: return proto::ScopeSelector{proto::ScopeSelector::Global{}};
        case Kind::WindowGlobal: return std::nullopt;
        case Kind::Session: return proto::ScopeSelector{std::get<proto::SessionName>(scope.value)};
        case Kind::Window: return proto::ScopeSelector{std::get<proto::WindowTarget>(scope.value)};
        case Kind::Pane: return proto::ScopeSelector{std::get<proto::PaneTarget>(scope.value)};
    }
    return std::nullopt;
}

proto::OptionScopeSelector legacy_scope_to_option_scope(const proto::ScopeSelector& scope) {
    using Kind = proto::ScopeSelector::Kind;
    switch (scope.kind()) {
        // Leaves the switch for the SessionGlobal return at the end.
        case Kind::Global: break;
        case Kind::Session: return proto::OptionScopeSelector{std::get<proto::SessionName>(scope.value)};
        case Kind::Window: return proto::OptionScopeSelector{std::get<proto::WindowTarget>(scope.value)};
        case Kind::Pane: return proto::OptionScopeSelector{std::get<proto::PaneTarget>(scope.value)};
    }
    return proto::OptionScopeSelector{proto::OptionScopeSelector::SessionGlobal{}};
}

// Windows and panes answer with the session part of their target; a global scope has none.
std::optional<proto::SessionName> scope_session(const proto::ScopeSelector& scope) {
    if (const auto* session = std::get_if<proto::SessionName>(&scope.value)) return *session;
    if (const auto* window = std::get_if<proto::WindowTarget>(&scope.value)) return window->session_name;
    if (const auto* pane = std::get_if<proto::PaneTarget>(&scope.value)) return pane->session_name;
    return std::nullopt;
}

std::optional<proto::SessionName> scope_session(const proto::OptionScopeSelector& scope) {
    if (const auto* session = std::get_if<proto::SessionName>(&scope.value)) return *session;
    if (const auto* window = std::get_if<proto::WindowTarget>(&scope.value)) return window->session_name;
    if (const auto* pane = std::get_if<proto::PaneTarget>(&scope.value)) return pane->session_name;
    return std::nullopt;
}

bool shell_identifier(std::string_view name) {
    if (name.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    // Digits are allowed only after the first character: "A9" passes, "9A" does not.
    if (!letter(name.front())) return false;
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::optional<std::string> render_show_environment_entry(const core::ShowEnvironmentEntry& entry, bool shell_form) {
    // An entry without a value is one marked as removed, shown with a leading "-"; an empty value
    // still prints "NAME=".
    if (!shell_form) return entry.value ? entry.name + "=" + *entry.value : "-" + entry.name;
    // The shell evaluates these lines: a name that is not one identifier
    // could run a command of its own.
    if (!shell_identifier(entry.name)) return std::nullopt;
    if (!entry.value) return "unset " + entry.name + ";";
    std::string escaped;
    for (char c : *entry.value) {
        // These four keep a meaning inside double quotes, the backslash included because it would
        // otherwise act on the next character. The value cost $5 becomes NAME="cost \$5"; export
        // NAME;
        if (c == '"' || c == '$' || c == '\\' || c == '`') escaped += '\\';
        escaped += c;
    }
    return entry.name + "=\"" + escaped + "\"; export " + entry.name + ";";
}

}  // namespace zenk::server::options

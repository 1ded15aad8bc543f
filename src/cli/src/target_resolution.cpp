/*
 * Turns typed targets, or the lack of one, into concrete sessions, windows and panes by asking the
 * server. The lookups meet in exchange, which sends one resolve-target request and sorts the reply
 * into a target or an ExitFailure; the functions around it pick the type to ask for and check that
 * the answer holds that type. When no target was typed, the request goes out without text and the
 * server decides what is current. Helpers at either end read printed output and indexes and shape
 * the wording of lookup errors.
 */
#include "zenk/cli/target_resolution.hpp"

#include <charconv>
#include <vector>

#include "zenk/cli/cli_response.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli::target_resolution {
namespace {

using proto::ResolveTargetType;
using proto::ResponseKind;

// The numbers follow the order of the alternatives in proto::Target: 0 is a session, 1 a window,
// and the rest is labelled a pane.
const char* variant_label(const proto::Target& target) {
    switch (target.value.index()) {
        case 0: return "session target";
        case 1: return "window target";
        default: return "pane target";
    }
}

// For a resolve-target reply that succeeded but holds another alternative than the caller asked
// for.
ExitFailure wrong_variant(const proto::Target& target, const char* wanted) {
    return ExitFailure::error(std::string("resolve-target produced ") + variant_label(target) + " where a " + wanted +
                              " target was required");
}

// The pane part of a typed pane text, for "can't find pane: {}".
std::string pane_part(const std::string& raw) {
    // A pane id such as "%5" is kept whole. Otherwise the text after the last dot counts, so
    // "a.b:1.3" gives "3" even with a dot in the session name; without a dot the whole text is
    // used.
    if (!raw.empty() && raw.front() == '%') return raw;
    const auto dot = raw.rfind('.');
    return dot == std::string::npos ? raw : raw.substr(dot + 1);
}

ExitFailure error_reply_failure(const proto::ZenkError& error, ResolveTargetType type, const std::string& raw) {
    // 11 is the length of "can't find ", the shorter of the two texts compared below.
    if (error.kind() == proto::ZenkError::Kind::InvalidTarget && error.reason().size() >= 11) {
        // The bare reason is already a full sentence for the user, so it is shown in place of
        // error.message().
        if (error.reason().starts_with("can't find ")) return ExitFailure::error(error.reason());
        // This reason doesn't say which pane was meant, so the typed text supplies it: "work:1.9"
        // ends as "can't find pane: 9".
        if (type == ResolveTargetType::Pane && error.reason() == "pane index does not exist in session") {
            return ExitFailure::error("can't find pane: " + pane_part(raw));
        }
    }
    return ExitFailure::error(error.message());
}

// One resolve-target exchange; `raw` is the typed text, absent for the
// current target.
Resolved<proto::Target> exchange(Connection& connection, std::optional<std::string> raw, ResolveTargetType type,
                                 bool window_index, bool prefer_unattached) {
    // The text is copied into the request, not moved, because the error branch below still needs
    // it.
    proto::ResolveTargetRequest request{raw, type, window_index, prefer_unattached};
    auto reply = client::commands::resolve_target(connection, std::move(request));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    if (const auto* error = reply->get_if<ResponseKind::Error>()) {
        // Without typed text there is nothing to quote in the error, so the server's message is
        // used as it is.
        if (!raw) return std::unexpected(ExitFailure::error(error->error.message()));
        return std::unexpected(error_reply_failure(error->error, type, *raw));
    }
    if (const auto* resolved = reply->get_if<ResponseKind::ResolveTarget>()) return resolved->target;
    return std::unexpected(ExitFailure::error("protocol error: unexpected '" +
                                              std::string(cli_response::response_name(*reply)) +
                                              "' response for resolve-target"));
}

}  // namespace

// Cuts at '\n' and drops one '\r' before it, so "a\r\nb\n" gives "a" and "b". Empty lines in
// between are kept, a final '\n' adds no empty line, and empty input gives an empty list.
std::vector<std::string> output_lines(std::string_view bytes) {
    const std::string text = text::decode_utf8_lossy(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The format prints just the name, so one output line is one session. A single line that from_wire
// refuses fails the whole list instead of being skipped.
Resolved<std::vector<proto::SessionName>> list_session_names(Connection& connection) {
    auto reply = client::commands::list_sessions(connection, {std::string("#{session_name}"), std::nullopt,
                                                              std::nullopt, false});
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    auto output = cli_response::expect_command_output(*reply, "list-sessions");
    if (!output) return std::unexpected(std::move(output).error());
    const auto& bytes = (*output)->stdout;
    std::vector<proto::SessionName> names;
    for (const auto& line : output_lines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        // Printed names are already in their safe form: taken as they are.
        auto name = proto::SessionName::from_wire(line);
        if (!name) return fail("invalid session name from server '" + line + "': " + name.error().message());
        names.push_back(std::move(*name));
    }
    return names;
}

// Accepts decimal digits with at most one leading '+': "7" and "+7" give 7. Empty text, a lone
// "+", "-1", "7x" and 4294967296, which no longer fits 32 bits, give nothing.
std::optional<std::uint32_t> parse_index(std::string_view text) {
    // std::from_chars does not take a leading '+', so it is removed by hand. A second one stays
    // and makes the parse fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that isn't a digit, so the end must be
    // compared too, or "7x" would pass as 7.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Just the typed text of the spec is sent. Its parsed form is not consulted here, which leaves the
// meaning of the text to the server.
Resolved<proto::Target> resolve_target_spec(Connection& connection, const TargetSpec& spec, ResolveTargetType type,
                                            bool window_index, bool prefer_unattached) {
    return exchange(connection, spec.raw, type, window_index, prefer_unattached);
}

Resolved<proto::PaneTarget> resolve_pane_target_spec(Connection& connection, const TargetSpec& spec) {
    auto target = resolve_target_spec(connection, spec, ResolveTargetType::Pane, false, false);
    if (!target) return std::unexpected(std::move(target).error());
    if (auto* pane = std::get_if<proto::PaneTarget>(&target->value)) return std::move(*pane);
    return std::unexpected(wrong_variant(*target, "pane"));
}

// An id such as "%3" can sit in the session alternative of a target, as a name with a prefix.
// Window and pane alternatives, and an absent target, give false.
bool names_by_id(const std::optional<proto::Target>& target) {
    if (!target || target->kind() != proto::Target::Kind::Session) return false;
    const std::string& name = std::get<proto::SessionName>(target->value).str();
    return name.starts_with('$') || name.starts_with('@') || name.starts_with('%');
}

Resolved<std::optional<proto::Target>> resolve_id_target(Connection& connection,
                                                         const std::optional<proto::Target>& target) {
    // Targets that don't name an id come back unchanged and cost no request.
    if (!names_by_id(target)) return target;
    const std::string& name = std::get<proto::SessionName>(target->value).str();
    // The prefix decides what to ask for: "%3" a pane, "@2" a window. names_by_id has let just
    // three prefixes through, so what remains is "$". The result may thus be a window or pane
    // although the input was of the session kind.
    const auto type = name.starts_with('%')   ? ResolveTargetType::Pane
                      : name.starts_with('@') ? ResolveTargetType::Window
                                              : ResolveTargetType::Session;
    auto resolved = resolve_target_spec(connection, TargetSpec{name, target}, type, false, false);
    if (!resolved) return std::unexpected(std::move(resolved).error());
    return std::optional(std::move(*resolved));
}

// Unlike resolve_id_target, this asks for a session whatever the prefix, so "@2" or "%3" is also
// sent as a session lookup. An absent session or a plain name is returned without a request.
Resolved<std::optional<proto::SessionName>> resolve_id_session(Connection& connection,
                                                               const std::optional<proto::SessionName>& session) {
    if (!session || !names_by_id(proto::Target{*session})) return session;
    auto resolved =
        resolve_session_target_spec(connection, TargetSpec{session->str(), proto::Target{*session}}, false);
    if (!resolved) return std::unexpected(std::move(resolved).error());
    return std::optional(std::move(*resolved));
}

// Even a text of the plain form session:index is asked: its session part
// may be a prefix, "$" and an id, or "=" and a name, as in any target.
Resolved<proto::WindowTarget> resolve_window_target_spec(Connection& connection, const TargetSpec& spec,
                                                         bool window_index) {
    auto target = resolve_target_spec(connection, spec, ResolveTargetType::Window, window_index, false);
    if (!target) return std::unexpected(std::move(target).error());
    if (auto* window = std::get_if<proto::WindowTarget>(&target->value)) return std::move(*window);
    return std::unexpected(wrong_variant(*target, "window"));
}

Resolved<proto::SessionName> resolve_session_target_spec(Connection& connection, const TargetSpec& spec,
                                                         bool prefer_unattached) {
    auto target = resolve_target_spec(connection, spec, ResolveTargetType::Session, false, prefer_unattached);
    if (!target) return std::unexpected(std::move(target).error());
    if (auto* session = std::get_if<proto::SessionName>(&target->value)) return std::move(*session);
    return std::unexpected(wrong_variant(*target, "session"));
}

// The missing text in the request is what stands for "current"; prefer_unattached is off.
Resolved<proto::SessionName> resolve_current_session_target(Connection& connection) {
    auto target = exchange(connection, std::nullopt, ResolveTargetType::Session, false, false);
    if (!target) return std::unexpected(std::move(target).error());
    if (auto* session = std::get_if<proto::SessionName>(&target->value)) return std::move(*session);
    return std::unexpected(wrong_variant(*target, "session"));
}

Resolved<proto::PaneTarget> resolve_current_pane_target(Connection& connection) {
    // The server answers the pane the client runs in, else the current
    // session's active pane.
    auto target = exchange(connection, std::nullopt, ResolveTargetType::Pane, false, false);
    if (!target) return std::unexpected(std::move(target).error());
    if (auto* pane = std::get_if<proto::PaneTarget>(&target->value)) return std::move(*pane);
    return std::unexpected(wrong_variant(*target, "pane"));
}

// The current window is taken from the current pane, whose session name and window index are
// enough to build it, so both answers come from one lookup.
Resolved<proto::WindowTarget> resolve_window_target_or_current(Connection& connection,
                                                               const std::optional<TargetSpec>& spec) {
    if (spec) return resolve_window_target_spec(connection, *spec, false);
    auto pane = resolve_current_pane_target(connection);
    if (!pane) return std::unexpected(std::move(pane).error());
    return proto::WindowTarget{pane->session_name, pane->window_index};
}

Resolved<proto::WindowTarget> resolve_existing_window_target_or_current(Connection& connection,
                                                                        const std::optional<TargetSpec>& spec) {
    // No spec means the current window, found by the function above. A typed one is sent as a
    // window lookup with window_index off.
    if (!spec) return resolve_window_target_or_current(connection, std::nullopt);
    auto target = resolve_target_spec(connection, *spec, ResolveTargetType::Window, false, false);
    if (!target) return std::unexpected(std::move(target).error());
    if (auto* window = std::get_if<proto::WindowTarget>(&target->value)) return std::move(*window);
    return std::unexpected(wrong_variant(*target, "window"));
}

// window_index is on in both branches. Without a spec this takes two exchanges: the first finds
// the current session, the second asks for a window with that session's name and a colon, such as
// "work:", and no window part.
Resolved<proto::WindowTarget> resolve_window_index_target_or_current_session(Connection& connection,
                                                                            const std::optional<TargetSpec>& spec) {
    if (spec) return resolve_window_target_spec(connection, *spec, true);
    auto session = resolve_current_session_target(connection);
    if (!session) return std::unexpected(std::move(session).error());
    auto parsed = cli_args::parse_target_spec(session->str() + ":");
    if (!parsed) return fail(parsed.error());
    return resolve_window_target_spec(connection, *parsed, true);
}

Resolved<proto::SessionName> resolve_session_listing_target(Connection& connection,
                                                            const std::optional<TargetSpec>& spec) {
    if (spec) return resolve_session_target_spec(connection, *spec, false);
    return resolve_current_session_target(connection);
}

// One trailing colon is dropped before the name is shown, so "work:" reads "can't find client:
// work".
ExitFailure display_panes_client_target_error(std::string_view target) {
    if (!target.empty() && target.back() == ':') target.remove_suffix(1);
    return ExitFailure::error("can't find client: " + std::string(target));
}

// Rewords a failed session lookup with the caller's template: "can't find session: work" and "no
// such session: {}" give "no such session: work". Text before the phrase is dropped and all text
// after it is kept. Messages without the phrase are returned untouched, while a reworded one is a
// new failure made by ExitFailure::error.
ExitFailure normalize_session_lookup_error(ExitFailure failure, std::string_view templ) {
    constexpr std::string_view kLookup = "can't find session: ";
    const auto at = failure.message.find(kLookup);
    if (at == std::string::npos) return failure;
    const std::string rest = failure.message.substr(at + kLookup.size());
    std::string message;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        // At the last character compare sees one character instead of two and can't match, so a
        // closing '{' is copied as it is. After a match the extra step passes over the '}', and
        // "{}" may occur more than once.
        if (templ.compare(i, 2, "{}") == 0) {
            message += rest;
            ++i;
        } else {
            message += templ[i];
        }
    }
    return ExitFailure::error(std::move(message));
}

}  // namespace zenk::cli::target_resolution

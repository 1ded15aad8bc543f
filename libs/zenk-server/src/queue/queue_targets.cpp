/*
 * Turns the -s and -t texts of queued commands into canonical targets, and supplies a target when
 * a command names none. A context holding the current and mouse targets is built first; lookups
 * then try a shortcut on the store before the general resolution. Rewriting a command splits its
 * front flags, chooses a lookup for each target value, and puts the canonical text back beside the
 * parsed target. The plain parsers read text without the store and decide which kinds of target
 * are accepted, so short forms must be resolved before them. Nothing is kept between calls.
 */
#include "queue/queue_targets.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "queue/queue_command_table.hpp"
#include "queue/queue_commands.hpp"
#include "state/requester_pane.hpp"
#include "state/target_support.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::queue {

using core::target_find::LookupFlags;
using core::target_find::TargetLookupSpec;
using core::target_find::TargetType;

namespace {

using Failure = std::unexpected<proto::ZenkError>;

// move-window -r names a session to renumber.
constexpr LookupFlags kQueueRenumberSession = 0x02;

// Latest activity, then latest creation, then highest id, then smallest name.
const core::Session* queue_targets_most_recent_session(const core::SessionStore& sessions) {
    // Stays null for an empty store, which leaves the caller's context without a current target.
    // Otherwise it points into the store, so it holds only while the store is unchanged.
    const core::Session* best = nullptr;
    for (const auto& [name, session] : sessions.iter()) {
        if (best == nullptr) {
            best = &session;
            continue;
        }
        // Tuples compare element by element, so (50, 10, 1) beats (40, 30, 9) on activity alone,
        // and the id counts only when activity and creation are both equal.
        auto key = [](const core::Session& s) { return std::tuple(s.activity, s.created, s.id); };
        // The name breaks a full tie, so the choice does not depend on the order in which the
        // store iterates.
        if (key(session) > key(*best) || (key(session) == key(*best) && session.name.str() < best->name.str())) {
            best = &session;
        }
    }
    return best;
}

// The shared wording for refused targets: command "move-window" and text "a:1.0" give "invalid
// move-window target 'a:1.0': " followed by the reason.
proto::ZenkError queue_targets_invalid(std::string_view command, std::string_view text, std::string_view reason) {
    return proto::ZenkError::server("invalid " + std::string(command) + " target '" + std::string(text) +
                                    "': " + std::string(reason));
}

// True for a non-empty run of decimal digits whose value fits 32 bits. Signs and spaces are
// refused, leading zeros are not: "007" passes.
bool queue_targets_is_u32(std::string_view text) {
    if (text.empty()) return false;
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the value entering the next multiplication is at most
        // 4294967295 and the 64-bit product cannot wrap, however long the text. "4294967296" is
        // refused at its last digit.
        if (number > UINT32_MAX) return false;
    }
    return true;
}

// The session a session lookup of a plain name of a session in the store
// gives (no ":" and none of the forms beginning with "$", "%", "@", "=", "{"
// or "~"), once its current window and pane are found, as the general
// resolution finds it. None for any other text, or when the session has no
// current pane (the general resolution reports that).
const core::Session* queue_targets_plain_session(const core::SessionStore& sessions, std::string_view text,
                                                TargetType type) {
    // Null is not an error here: it tells the caller to go on to the general resolution, which
    // produces the result or the message.
    if (type != TargetType::Session || text.empty()) return nullptr;
    // Only the first character matters for these forms, so a name with one of them further in,
    // such as "a=b", goes on to the next test.
    if (std::string_view("$%@={~").find(text.front()) != std::string_view::npos) return nullptr;
    // Also no ":" or "."; such a text is kept as it is as a name.
    if (!proto::is_sanitized_session_name(text)) return nullptr;
    auto name = proto::SessionName::from_wire(text);
    if (!name) return nullptr;
    const core::Session* session = sessions.session(*name);
    if (session == nullptr) return nullptr;
    // The general resolution needs a current window and pane even for a session target. Without
    // this test the shortcut would accept a session that the longer path reports as an error.
    const core::Window* window = session->window_at(session->active_window);
    if (window == nullptr || window->pane(window->active_pane) == nullptr) return nullptr;
    return session;
}

// The option and hook commands address the scope of the kind of target
// their text names, as the command line reads it: "%1" and "s:1.0" a pane, "@1" and
// "s:1" a window, a session name or "$1" the session. Resolved as the
// table's kind alone, "set-option -w -t @1" would reach the session's
// current window and "set-option -p -t %1" no pane at all. The forms that
// stand for the current, mouse or marked target keep the table's kind.
bool queue_targets_scope_by_form(proto::CommandId command) {
    using C = proto::CommandId;
    return command == C::SetOption || command == C::SetWindowOption || command == C::ShowOptions ||
           command == C::ShowWindowOptions || command == C::SetHook || command == C::ShowHooks;
}

// Picks the lookup type from the shape of the text, without asking the store whether the target
// exists. Texts that stand for a whole current, mouse or marked target say nothing about scope, so
// they are matched first and keep the type given.
TargetType queue_targets_form_type(std::string_view text, TargetType table_type) {
    constexpr std::string_view kWholeForms[] = {"",  ".",       "@", "{active}", "{current}",
                                                "=", "{mouse}", "~", "{marked}"};
    if (std::find(std::begin(kWholeForms), std::end(kWholeForms), text) != std::end(kWholeForms)) return table_type;
    const auto parts = core::target_find::TargetParts::parse(text, TargetType::Session);
    // The narrowest part decides, so the pane is tested before the window: "s:1.0" has both and
    // must count as a pane. With neither part, the text is a session.
    if (parts.pane) return TargetType::Pane;
    if (parts.window) return TargetType::Window;
    return TargetType::Session;
}

// The current target's parts when the context's target is found as it is:
// its session, its window (the session's current one for a session target)
// and its pane (the window's active one unless named), as the general
// resolution finds them. None otherwise: no current target, or one that is
// gone, which the general resolution handles.
struct QueueCurrentParts {
    // Borrowed from the context passed to queue_targets_current_parts, so these parts must not
    // outlive that context or a change of its current target.
    const proto::SessionName* session = nullptr;  // the context's
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
};

// Works from the outside in: session, then window, then pane, giving up at the first one the store
// lacks. With window 2 active in "work" and pane 1 active in that window, a session target "work"
// gives 2 and 1, while a window target "work:3" gives 3 and the active pane of window 3.
std::optional<QueueCurrentParts> queue_targets_current_parts(const core::SessionStore& sessions,
                                                             const TargetFindContext& context) {
    if (!context.current) return std::nullopt;
    const proto::Target& current = *context.current;
    const proto::SessionName& name = current.session_name();
    // Every name but the empty placeholder is sanitized, as the general
    // resolution requires of a name it looks up.
    if (name.empty()) return std::nullopt;
    const core::Session* session = sessions.session(name);
    if (session == nullptr) return std::nullopt;
    std::uint32_t window_index = session->active_window;
    std::optional<std::uint32_t> pane_index;
    if (const auto* window = std::get_if<proto::WindowTarget>(&current.value)) window_index = window->window_index;
    if (const auto* pane = std::get_if<proto::PaneTarget>(&current.value)) {
        window_index = pane->window_index;
        pane_index = pane->pane_index;
    }
    const core::Window* window = session->window_at(window_index);
    if (window == nullptr) return std::nullopt;
    // The fallback has to wait until the window is known, because the active pane belongs to the
    // window the target names, not to the session's active window.
    const std::uint32_t pane = pane_index.value_or(window->active_pane);
    if (window->pane(pane) == nullptr) return std::nullopt;
    return QueueCurrentParts{&name, window_index, pane};
}

}  // namespace

// Tries the sources for the current target from the most to the least specific and stops at the
// first that gives one: the explicit target, the requester's own pane, the active target of the
// caller's session, then the most recently used session. With an empty store and no explicit
// target, the current target may stay unset, which later lookups have to handle.
TargetFindContext queue_target_find_context(const core::SessionStore& sessions, std::uint32_t requester_pid,
                                            const std::optional<proto::SessionName>& current_session,
                                            const std::optional<proto::Target>& current_target,
                                            const std::optional<proto::Target>& mouse_target) {
    TargetFindContext context;
    // Taken without a look at the store. If the target has gone, queue_targets_current_parts finds
    // that out later and leaves it to the general resolution.
    if (current_target) {
        context.current = current_target;
    } else if (auto from_pane = requester_pane_target(sessions, requester_pid)) {
        // A session that yields no active target gives nullopt here, so the chain goes on to the
        // most recent session instead of storing an empty current target.
        context.current = std::move(from_pane);
    } else if (auto own = current_session ? active_session_target(sessions, *current_session) : std::nullopt) {
        context.current = std::move(own);
    } else if (const core::Session* recent = queue_targets_most_recent_session(sessions)) {
        context.current = active_session_target(sessions, recent->name);
    }
    // The mouse target is added beside the current one and does not replace it, so "=" and a
    // missing -t can lead to different panes.
    if (mouse_target) context = context.with_mouse_target(mouse_target);
    return context;
}

std::optional<proto::Target> active_session_target(const core::SessionStore& sessions,
                                                   const proto::SessionName& session) {
    // The namespace must be written out: the unqualified name would call this function again
    // without end.
    return target_support::active_session_target(sessions, session);
}

// Gives the target of a command that has no -t. A usable current target is cut to the type wanted:
// parts "work", 2 and 1 give "work", "work:2" or "work:2.1". Otherwise the general resolution runs
// with no text.
proto::Result<proto::Target> implicit_target_for_type(const core::SessionStore& sessions,
                                                      const TargetFindContext& context, TargetType type,
                                                      std::string_view command) {
    if (const auto parts = queue_targets_current_parts(sessions, context)) {
        switch (type) {
            case TargetType::Session: return proto::Target{*parts->session};
            case TargetType::Window: return proto::Target{proto::WindowTarget{*parts->session, parts->window_index}};
            case TargetType::Pane: break;
        }
        return proto::Target{proto::PaneTarget{*parts->session, parts->window_index, parts->pane_index}};
    }
    auto resolved = core::target_find::resolve_unresolved_target(sessions, std::nullopt, type, 0, context);
    // The lookup's own error is dropped, since the user typed no target it could refer to. The
    // message names the command and the missing flag instead.
    if (!resolved) return Failure(proto::ZenkError::server(std::string(command) + " requires -t target"));
    return resolved;
}

// The name is copied out of the context in the direct case, so the result does not depend on the
// context's lifetime.
proto::Result<proto::SessionName> implicit_session_name(const core::SessionStore& sessions,
                                                        const TargetFindContext& context, std::string_view command) {
    if (const auto parts = queue_targets_current_parts(sessions, context)) return *parts->session;
    auto target = implicit_target_for_type(sessions, context, TargetType::Session, command);
    if (!target) return Failure(std::move(target).error());
    if (target->kind() != proto::Target::Kind::Session) {
        // A lookup of type Session that gives another kind is a mistake in the program, not in the
        // user's input, so it throws instead of returning an error the queue would report.
        throw BrokenInvariant("internal error: entered unreachable code: session target lookup must return a session");
    }
    return std::get<proto::SessionName>(std::move(target->value));
}

// Answers whether implicit_session_name would succeed, with the same error when it would not. The
// direct case returns before any name is copied.
proto::Result<void> check_implicit_session(const core::SessionStore& sessions, const TargetFindContext& context,
                                           std::string_view command) {
    if (queue_targets_current_parts(sessions, context)) return {};
    auto name = implicit_session_name(sessions, context, command);
    if (!name) return Failure(std::move(name).error());
    return {};
}

// Unlike the parsers for one kind of target below, this one accepts every kind and wraps a parse
// error with the label and the text.
proto::Result<proto::Target> parse_target_arg(std::string_view label, std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return Failure(queue_targets_invalid(label, text, target.error().message()));
    return target;
}

// Fills the parts the text leaves out with index 0: "work" becomes pane 0 of window 0, and
// "work:3" becomes pane 0 of window 3. No store is at hand, so the active window and pane play no
// part; a caller that wants them must resolve the text first.
proto::Result<proto::PaneTarget> parse_pane_target(std::string_view /*label*/, std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return Failure(std::move(target).error());
    switch (target->kind()) {
        case proto::Target::Kind::Session:
            return proto::PaneTarget{std::get<proto::SessionName>(target->value), 0, 0};
        case proto::Target::Kind::Window: {
            const auto& window = std::get<proto::WindowTarget>(target->value);
            return proto::PaneTarget{window.session_name, window.window_index, 0};
        }
        case proto::Target::Kind::Pane:
            break;
    }
    return std::get<proto::PaneTarget>(std::move(target->value));
}

proto::Result<proto::SessionName> parse_session_name(std::string_view text) {
    return proto::SessionName::make(text);
}

// Accepts "work:1" alone of the three kinds. A bare session is refused instead of being given a
// default window, and a pane is not cut down to its window.
proto::Result<proto::WindowTarget> parse_window_target(std::string_view label, std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return Failure(std::move(target).error());
    if (target->kind() != proto::Target::Kind::Window) {
        return Failure(proto::ZenkError::server(std::string(label) + " target must match 'session:window'"));
    }
    return std::get<proto::WindowTarget>(std::move(target->value));
}

// A session leaves the index empty, which keeps "no index given" apart from index 0. A pane is
// refused.
proto::Result<NewWindowTarget> parse_new_window_target(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return Failure(std::move(target).error());
    switch (target->kind()) {
        case proto::Target::Kind::Session:
            return NewWindowTarget{std::get<proto::SessionName>(target->value), std::nullopt};
        case proto::Target::Kind::Window: {
            auto& window = std::get<proto::WindowTarget>(target->value);
            // Only the session name is moved from, so the index read after it is still intact.
            return NewWindowTarget{std::move(window.session_name), window.window_index};
        }
        case proto::Target::Kind::Pane:
            break;
    }
    return Failure(queue_targets_invalid("new-window", text, "new-window target must match 'session' or 'session:window'"));
}

// Keeps the session and window forms apart in the result, so the command can tell "work" from
// "work:2". A pane falls through to the error.
proto::Result<proto::MoveWindowTarget> parse_move_window_target(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return Failure(std::move(target).error());
    switch (target->kind()) {
        case proto::Target::Kind::Session:
            return proto::MoveWindowTarget{std::get<proto::SessionName>(std::move(target->value))};
        case proto::Target::Kind::Window:
            return proto::MoveWindowTarget{std::get<proto::WindowTarget>(std::move(target->value))};
        case proto::Target::Kind::Pane:
            break;
    }
    return Failure(
        queue_targets_invalid("move-window", text, "move-window target must match 'session' or 'session:window'"));
}

// Here the window is the refused kind: "work" and "work:1.0" pass, "work:1" does not. Window texts
// must therefore be resolved to a pane before they reach this parser.
proto::Result<proto::SplitWindowTarget> parse_split_window_target(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return Failure(std::move(target).error());
    switch (target->kind()) {
        case proto::Target::Kind::Session:
            return proto::SplitWindowTarget{std::get<proto::SessionName>(std::move(target->value))};
        case proto::Target::Kind::Pane:
            return proto::SplitWindowTarget{std::get<proto::PaneTarget>(std::move(target->value))};
        case proto::Target::Kind::Window:
            break;
    }
    return Failure(queue_targets_invalid("split-window", text, "split-window requires a session or pane target"));
}

// Takes a session or a window. A pane target is an error and is not widened to the window that
// holds it.
proto::Result<proto::SelectLayoutTarget> parse_select_layout_target(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return Failure(std::move(target).error());
    switch (target->kind()) {
        case proto::Target::Kind::Session:
            return proto::SelectLayoutTarget{std::get<proto::SessionName>(std::move(target->value))};
        case proto::Target::Kind::Window:
            return proto::SelectLayoutTarget{std::get<proto::WindowTarget>(std::move(target->value))};
        case proto::Target::Kind::Pane:
            break;
    }
    return Failure(queue_targets_invalid("select-layout", text, "select-layout requires a session or window target"));
}

// The shortcut ignores spec.flags and the context, since a plain name of a stored session needs
// neither. Any other text takes the general path with both.
proto::Result<proto::Target> queue_resolve_target_word(std::string_view text, const TargetLookupSpec& spec,
                                                       const core::SessionStore& sessions,
                                                       const TargetFindContext& context) {
    if (const core::Session* session = queue_targets_plain_session(sessions, text, spec.type)) {
        return proto::Target{session->name};
    }
    return core::target_find::resolve_unresolved_target(sessions, text, spec.type, spec.flags, context);
}

// Gives the target back as text for callers whose parser reads words. The lookup's error is passed
// on unchanged.
proto::Result<std::string> resolve_target_argument_with_spec(std::string_view text, const TargetLookupSpec& spec,
                                                             const core::SessionStore& sessions,
                                                             const TargetFindContext& context) {
    auto resolved = queue_resolve_target_word(text, spec, sessions, context);
    if (!resolved) return Failure(std::move(resolved).error());
    return proto::to_string(*resolved);
}

// Decides from the text alone whether a new-window target names a session or a place in one.
// "work" and "$1" are sessions; "work:2", "+1", "3" and "{end}" are not. An empty text counts as a
// session. A number too large for 32 bits, such as "4294967296", cannot be an index and is read as
// a session name.
bool new_window_target_is_session(std::string_view text) {
    if (text.empty()) return true;
    if (text.find_first_of(":.") != std::string_view::npos) return false;
    if (std::string_view("%+-@").find(text.front()) != std::string_view::npos) return false;
    if (queue_targets_is_u32(text)) return false;
    // Compared as whole texts, so "$" alone is a window token while "$1" still names a session.
    constexpr std::string_view kWindowTokens[] = {"!",      "^",      "$",      "{end}",
                                                  "{last}", "{next}", "{start}", "{previous}"};
    return std::find(std::begin(kWindowTokens), std::end(kWindowTokens), text) == std::end(kWindowTokens);
}

proto::Result<NewWindowTarget> parse_new_window_target_argument(std::string_view text,
                                                                const core::SessionStore& sessions,
                                                                const TargetFindContext& context) {
    const auto colon = text.find(':');
    // Only a text whose first colon is its last character, such as "work:", ends here. The name
    // before it is taken as written, without a lookup, and no index is set.
    if (colon != std::string_view::npos && colon + 1 == text.size()) {
        auto session = proto::SessionName::make(text.substr(0, colon));
        if (!session) return Failure(std::move(session).error());
        return NewWindowTarget{std::move(*session), std::nullopt};
    }
    if (new_window_target_is_session(text)) {
        auto canonical = resolve_target_argument_with_spec(text, TargetLookupSpec{'t', TargetType::Session, 0},
                                                           sessions, context);
        if (!canonical) return Failure(std::move(canonical).error());
        // The canonical text of a session has no window part, so the parser returns it with an
        // empty index.
        return parse_new_window_target(*canonical);
    }
    // Even session:index is resolved: its session part may be a prefix, "$"
    // and an id, or "=" and a name. The index need not exist yet.
    auto canonical = resolve_target_argument_with_spec(
        text, TargetLookupSpec{'t', TargetType::Window, core::target_find::kWindowIndex}, sessions, context);
    if (!canonical) return Failure(std::move(canonical).error());
    return parse_new_window_target(*canonical);
}

proto::Result<std::vector<std::string>> resolve_queue_target_arguments(std::string_view command,
                                                                       std::vector<std::string> words,
                                                                       const core::SessionStore& sessions,
                                                                       const TargetFindContext& context) {
    // Under its full name only: an alias names no command's targets.
    const auto entry = find_queue_command(command);
    // In each of these cases the words come back as they were, not as an error. The name
    // comparison comes last because it needs the entry found by the lookup.
    if (!entry || !entry->route.resolves_targets || proto::command_name(entry->id) != command) return words;
    return resolve_command_target_arguments(entry->id, std::move(words), sessions, context);
}

// A wrapper for callers that hold plain words: it turns them into arguments, resolves those in
// place and turns them back. The parsed targets are dropped, so the caller's parser reads them
// again from the canonical text. Callers should use the returned list and not indices into the old
// one, since splitting joined flags may change the positions.
proto::Result<std::vector<std::string>> resolve_command_target_arguments(proto::CommandId command,
                                                                         std::vector<std::string> words,
                                                                         const core::SessionStore& sessions,
                                                                         const TargetFindContext& context) {
    QueueArguments arguments;
    arguments.reserve(words.size());
    for (std::string& word : words) arguments.push_back(core::command_parser::CommandArgument::text(std::move(word)));
    ResolvedTargetWords resolved;
    if (auto done = resolve_command_target_words(command, arguments, resolved, sessions, context); !done) {
        return Failure(std::move(done).error());
    }
    std::vector<std::string> rewritten;
    rewritten.reserve(arguments.size());
    for (const auto& argument : arguments) rewritten.push_back(argument.text());
    return rewritten;
}

// Rewrites each -s and -t value in place and records its index and parsed target in resolved, so
// that the grammar can take the target without parsing the text again. The indices refer to the
// list as it stands on return, so nothing may be inserted or removed before they are used. On
// failure, earlier values may already be rewritten; the callers here then give up both lists.
proto::Result<void> resolve_command_target_words(proto::CommandId command, QueueArguments& arguments,
                                                 ResolvedTargetWords& resolved, const core::SessionStore& sessions,
                                                 const TargetFindContext& context) {
    using core::command_parser::CommandArgument;
    const auto metadata = core::target_find::command_target_metadata(command);
    // A command without target metadata is a success with nothing changed and nothing recorded,
    // not an error.
    if (!metadata) return {};
    // The command's own flags tell values from flags ("-Xt=" is -X and -t
    // with "="); a command without a grammar is read for -s and -t alone.
    static constexpr QueueFlag kTargetFlagsOnly[] = {QueueFlag::value("-s", "-s target"),
                                                     QueueFlag::value("-t", "-t target")};
    const QueueRoute& route = queue_route(command);
    // split-window reads into a record of its own, so its route carries no
    // request grammar; without its flags a "-h" before "-t" would end the
    // reading and leave the target unresolved.
    std::span<const QueueFlag> flags(kTargetFlagsOnly);
    if (route.command != nullptr) {
        flags = route.command->grammar.flags;
    } else if (route.kind == QueueRoute::Kind::split_window) {
        flags = kSplitWindowCommand.grammar.flags;
    }
    // The list is passed to be changed: a value joined to its flag, as in "-t=", must become an
    // argument of its own, because the loop below replaces the whole argument at the value's
    // index.
    const std::vector<QueueFlagSeen> seen = split_front_flags(arguments, flags, "st");
    // Looked for among all the flags before the loop starts, so "-t work -r" and "-r -t work"
    // choose the same lookup.
    const bool renumber = command == proto::CommandId::MoveWindow &&
                          std::any_of(seen.begin(), seen.end(), [](const QueueFlagSeen& flag) { return flag.letter == 'r'; });

    for (const QueueFlagSeen& flag : seen) {
        // Stays empty for other letters and for a command whose metadata lacks that side; such
        // flags are left to the grammar, as is a flag seen without a value.
        std::optional<TargetLookupSpec> spec;
        if (flag.letter == 's') spec = metadata->source;
        if (flag.letter == 't') spec = metadata->target;
        if (!spec || !flag.value) continue;
        const std::size_t i = *flag.value;
        // Replaces both type and flags of the table's entry, because with -r the text names a
        // session and no longer a window position.
        if (renumber && flag.letter == 't') spec = TargetLookupSpec{'t', TargetType::Session, kQueueRenumberSession};
        if (flag.letter == 't' && queue_targets_scope_by_form(command)) {
            // Only the type changes and the table's flags stay. For set-option, "work:1.0" is
            // looked up as a pane and "work" as a session, whichever type the table gives.
            spec->type = queue_targets_form_type(arguments[i].text(), spec->type);
        }
        // A plain name is its session's canonical text already.
        if (const core::Session* session = queue_targets_plain_session(sessions, arguments[i].text(), spec->type)) {
            // Replaced only when the stored name differs from the typed text, so in the usual case
            // the argument is left alone. The target is recorded either way.
            if (arguments[i].text() != session->name.str()) arguments[i] = CommandArgument::text(session->name.str());
            resolved.emplace_back(i, proto::Target{session->name});
            continue;
        }
        auto target = core::target_find::resolve_unresolved_target(sessions, arguments[i].text(), spec->type,
                                                                   spec->flags, context);
        // The first target that does not resolve ends the whole command; later flags are not
        // looked at.
        if (!target) return Failure(std::move(target).error());
        // The text has to be made before the next line moves the target into resolved. In the
        // other order it would be built from a moved-from value.
        arguments[i] = CommandArgument::text(proto::to_string(*target));
        resolved.emplace_back(i, std::move(*target));
    }
    return {};
}

}  // namespace zenk::server::queue

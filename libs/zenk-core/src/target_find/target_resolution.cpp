/*
 * Turns the text of a command target into a session, window or pane target by looking it up in the
 * session store, which it only reads. Forms that stand for a whole target, such as current, mouse
 * and marked, are answered first. Other text is split, and the parts present choose the path: an
 * explicit session narrows the search, while a lone window or pane starts from the context's
 * current target. The helpers pass indexes along as ResolvedParts, and shape cuts them down to the
 * requested type at the end. Errors travel in Result, and some callers replace them with a
 * fallback's outcome.
 */
#include "zenk/core/target_find/target_resolution.hpp"

#include <limits>
#include <string>
#include <vector>

#include "zenk/core/glob/glob.hpp"
#include "zenk/core/target_find/pane_lookup.hpp"

namespace zenk::core::target_find {

namespace {

using proto::Result;
using proto::SessionName;
using proto::ZenkError;

// ---- Store access --------------------------------------------------------

// The session with exactly this name; text that is no valid session name
// names none.
const Session* find_session(const SessionStore& store, std::string_view name) {
    // Text that would need sanitising is a miss here rather than being altered, so
    // resolve_session_part can try the raw text first and the sanitised form second.
    if (!proto::is_sanitized_session_name(name)) return nullptr;
    auto valid = SessionName::from_wire(name);
    if (!valid) return nullptr;
    return store.session(*valid);
}

template <class F>
void for_each_session(const SessionStore& store, F&& visit) {
    for (const auto& [name, session] : store.iter()) visit(session);
}

// ---- Errors --------------------------------------------------------------

ZenkError not_found(std::string_view kind, std::string_view text) {
    return ZenkError::invalid_target(text, "can't find " + std::string(kind) + ": " + std::string(text));
}

ZenkError no_current_target() { return ZenkError::server("no current target"); }

std::string window_text(const SessionName& session, std::uint32_t index) {
    return session.str() + ":" + std::to_string(index);
}

// None for no candidates, the candidate for one, an ambiguity error for more.
template <class T>
Result<std::optional<T>> unique_match(std::vector<T> candidates, std::string_view text,
                                      std::string_view kind) {
    if (candidates.size() > 1) {
        return proto::fail(ZenkError::invalid_target(text, "ambiguous " + std::string(kind) + " match"));
    }
    // Success holding an empty optional. It lets a caller tell "nothing matched, try the next way"
    // from the ambiguity error, which ends the search.
    Result<std::optional<T>> result(std::in_place);
    if (!candidates.empty()) result->emplace(std::move(candidates.front()));
    return result;
}

// A text of decimal digits (no sign) that fits in 32 bits.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value is at most 4294967295 before the next multiplication
        // and the 64-bit sum cannot wrap, however long the text is. 4294967296 is rejected;
        // leading zeros are accepted, so 007 gives 7.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Drops the indexes that the type has no room for. This is why a pane_index of 0 can serve as a
// filler in parts meant for a session or window target.
proto::Target shape(const ResolvedParts& parts, TargetType type) {
    switch (type) {
    case TargetType::Session:
        return proto::Target{parts.session};
    case TargetType::Window:
        return proto::Target{proto::WindowTarget{parts.session, parts.window_index}};
    case TargetType::Pane:
        break;
    }
    return proto::Target{proto::PaneTarget{parts.session, parts.window_index, parts.pane_index}};
}

// ---- Sessions and windows ------------------------------------------------

Result<ResolvedParts> parts_for_session_current(const SessionStore& store, const SessionName& name) {
    const Session* session = find_session(store, name.str());
    if (!session) return proto::fail(not_found("session", name.str()));
    const Window* window = session->window_at(session->active_window);
    if (!window || !window->pane(window->active_pane)) {
        return proto::fail(not_found("pane", window_text(name, session->active_window)));
    }
    return ResolvedParts{name, session->active_window, window->active_pane};
}

Result<ResolvedParts> target_for_window_current(const SessionStore& store, TargetType type,
                                                const SessionName& name, std::uint32_t index) {
    // Neither the session nor the window is looked up for these types, so an index accepted under
    // kWindowIndex passes through even when no window has it. Only a pane target needs the window
    // to exist, for its active pane.
    if (type != TargetType::Pane) return ResolvedParts{name, index, 0};
    const Session* session = find_session(store, name.str());
    if (!session) return proto::fail(not_found("session", name.str()));
    const Window* window = session->window_at(index);
    if (!window || !window->pane(window->active_pane)) {
        return proto::fail(not_found("pane", window_text(name, index)));
    }
    return ResolvedParts{name, index, window->active_pane};
}

// The empty check must come first, because ^ and $ read the two ends of the window map. An empty
// result sends the caller on to read the text as a number or a name.
std::optional<std::uint32_t> special_window_index(const Session& session, std::string_view text) {
    if (session.windows.empty()) return std::nullopt;
    if (text == "^") return session.windows.begin()->first;
    if (text == "$") return session.windows.rbegin()->first;
    if (text == "!") return session.last_window;
    return std::nullopt;
}

// Steps through the windows that exist, not through index numbers, and wraps at both ends. With
// windows 1, 4 and 7 and 7 active, +1 gives (2 + 1) % 3 = 0, so window 1. If the active window is
// not in the map, there is no starting point and the call fails.
Result<std::uint32_t> cyclic_window_offset(const Session& session, std::string_view text,
                                           std::int32_t offset) {
    std::vector<std::uint32_t> indexes;
    std::optional<std::size_t> position;
    for (const auto& [index, window] : session.windows) {
        if (index == session.active_window) position = indexes.size();
        indexes.push_back(index);
    }
    if (!position) return proto::fail(not_found("window", text));
    const auto count = static_cast<std::int64_t>(indexes.size());
    std::int64_t target = (static_cast<std::int64_t>(*position) + offset) % count;
    if (target < 0) target += count;
    return indexes[static_cast<std::size_t>(target)];
}

// Ways to compare a name, from strict to loose. The resolvers go on to a looser one only when the
// stricter one found nothing.
enum class NameMode { Exact, Prefix, Glob };

bool name_matches(std::string_view name, std::string_view text, NameMode mode) {
    switch (mode) {
    case NameMode::Exact: return name == text;
    case NameMode::Prefix: return name.starts_with(text);
    // The user's text is the pattern and so goes first; swapped, the stored names would be read as
    // patterns.
    case NameMode::Glob: return glob::fnmatch(text, name);
    }
    return false;
}

// Windows without a name are skipped. Two windows of a session with the same name make even Exact
// end in the ambiguity error.
Result<std::optional<std::uint32_t>> unique_window_name_match(const Session& session,
                                                              std::string_view text, NameMode mode) {
    std::vector<std::uint32_t> candidates;
    for (const auto& [index, window] : session.windows) {
        if (window.name && name_matches(*window.name, text, mode)) candidates.push_back(index);
    }
    return unique_match(std::move(candidates), text, "window");
}

Result<std::optional<SessionName>> unique_session_match(const SessionStore& store,
                                                        std::string_view text, NameMode mode) {
    std::vector<SessionName> candidates;
    for_each_session(store, [&](const Session& session) {
        if (name_matches(session.name.str(), text, mode)) candidates.push_back(session.name);
    });
    return unique_match(std::move(candidates), text, "session");
}

// Looks through all windows of the session, not just the active one, and stops at the first that
// holds the id. The list position found is turned into the pane's own index, which is what targets
// carry.
std::optional<ResolvedParts> find_pane_id_in_session(const Session& session, proto::PaneId id) {
    for (const auto& [index, window] : session.windows) {
        if (const auto position = window.position_of_id(id)) {
            return ResolvedParts{session.name, index, window.panes[*position].index};
        }
    }
    return std::nullopt;
}

// Runs the per-session lookup in every session and wants exactly one hit. A session where the
// lookup fails, by a miss or by an ambiguous name, adds nothing. Index 0 present in two sessions
// is therefore ambiguous, while a name found in one session resolves.
Result<ResolvedParts> resolve_window_globally(const SessionStore& store, std::string_view target_text,
                                              std::string_view window, LookupFlags flags) {
    std::vector<ResolvedParts> found;
    for_each_session(store, [&](const Session& session) {
        auto index = resolve_window_in_session(store, target_text, session.name, window, flags);
        if (index) found.push_back(ResolvedParts{session.name, *index, 0});
    });
    auto unique = unique_match(std::move(found), target_text, "window");
    if (!unique) return proto::fail(std::move(unique.error()));
    if (!*unique) return proto::fail(not_found("window", window));
    return std::move(**unique);
}

// The window part without a session part: by id anywhere, else in the
// current session, else searched in every session.
Result<ResolvedParts> resolve_window_from_context(const SessionStore& store,
                                                  std::string_view target_text,
                                                  std::string_view window, bool had_colon,
                                                  LookupFlags flags,
                                                  const TargetFindContext& context) {
    // A bare word read as a window, then as a session, may carry the "=" of
    // an exact name, as a session part does ("-t =work" for a pane).
    LookupFlags session_flags = flags;
    if (!had_colon && window.size() > 1 && window.starts_with('=')) {
        window.remove_prefix(1);
        flags |= kExactWindow;
        session_flags |= kExactSession;
    }
    // Three states matter below: no current target given, one that does not resolve, and one that
    // does. The second keeps its error so that it can be reported if nothing else works.
    std::optional<Result<ResolvedParts>> current;
    if (context.current) current = parts_for_target(store, *context.current);

    if (window.starts_with('@')) {
        auto id = parse_required_prefixed_id(window, '@');
        if (!id) return proto::fail(std::move(id.error()));
        // The current window is tried before the search because the same window id can turn up
        // under several sessions. Searching straight away would call such an id ambiguous even
        // when the current target already points at it.
        if (current && *current) {
            const Session* session = find_session(store, (*current)->session.str());
            const Window* linked = session ? session->window_at((*current)->window_index) : nullptr;
            if (linked && linked->id.value == *id) {
                return ResolvedParts{(*current)->session, (*current)->window_index, 0};
            }
        }
        std::vector<ResolvedParts> found;
        for_each_session(store, [&](const Session& session) {
            for (const auto& [index, w] : session.windows) {
                if (w.id.value == *id) found.push_back(ResolvedParts{session.name, index, 0});
            }
        });
        auto unique = unique_match(std::move(found), target_text, "window");
        if (!unique) return proto::fail(std::move(unique.error()));
        if (!*unique) return proto::fail(not_found("window", window));
        return std::move(**unique);
    }

    // With a usable current target the window is looked for in its session alone; the windows of
    // other sessions are not searched.
    if (current && *current) {
        auto index = resolve_window_in_session(store, target_text, (*current)->session, window, flags);
        if (index) return ResolvedParts{(*current)->session, *index, 0};
        // A bare word may still name a session, and then that session's active window is meant.
        // After a colon the text can only be a window. If the session lookup fails as well, its
        // error is dropped and the window error is the one reported.
        if (!had_colon) {
            if (auto session = resolve_session_part(store, window, session_flags)) {
                return parts_for_session_current(store, *session);
            }
        }
        return proto::fail(std::move(index.error()));
    }

    auto global = resolve_window_globally(store, target_text, window, flags);
    // After a colon the outcome of the search is final, ambiguity included. A bare word goes on to
    // the session lookup even when several windows matched it.
    if (global || had_colon) return global;
    if (auto session = resolve_session_part(store, window, session_flags)) {
        if (auto parts = parts_for_session_current(store, *session)) return parts;
    }
    // For a bare word the search error is not passed on: the report is why the current target
    // failed, or that there is none.
    if (current) return proto::fail(std::move(current->error()));
    return proto::fail(no_current_target());
}

// An explicit pane is resolved whatever the type is. Without one, the type decides whether the
// window must have an active pane.
Result<ResolvedParts> window_then_pane(const SessionStore& store, std::string_view target_text,
                                       TargetType type, const SessionName& session,
                                       std::uint32_t index,
                                       const std::optional<std::string_view>& pane) {
    if (pane) return resolve_pane_in_window(store, target_text, session, index, *pane);
    return target_for_window_current(store, type, session, index);
}

// Only a pane part was given.
Result<ResolvedParts> resolve_pane_only(const SessionStore& store, std::string_view target_text,
                                        const TargetParts& parts, LookupFlags flags,
                                        const TargetFindContext& context) {
    // The caller must have checked that the pane part is set, since it is read here without a
    // test.
    const std::string_view pane = *parts.pane;
    std::optional<Result<ResolvedParts>> current;
    if (context.current) current = parts_for_target(store, *context.current);

    if (pane.starts_with('%')) {
        auto id = parse_required_prefixed_id(pane, '%');
        if (!id) return proto::fail(std::move(id.error()));
        // The same preference as for window ids: a window shared by several sessions would bring
        // its panes up once for each, so the current pane is accepted before the search can call
        // it ambiguous.
        if (current && *current) {
            const Session* session = find_session(store, (*current)->session.str());
            const Window* window = session ? session->window_at((*current)->window_index) : nullptr;
            const Pane* p = window ? window->pane((*current)->pane_index) : nullptr;
            if (p && p->id.value == *id) return **current;
        }
        std::vector<ResolvedParts> found;
        for_each_session(store, [&](const Session& session) {
            for (const auto& [index, window] : session.windows) {
                if (const auto position = window.position_of_id(proto::PaneId{*id})) {
                    found.push_back(ResolvedParts{session.name, index, window.panes[*position].index});
                }
            }
        });
        auto unique = unique_match(std::move(found), target_text, "pane");
        if (!unique) return proto::fail(std::move(unique.error()));
        if (!*unique) return proto::fail(not_found("pane", pane));
        return std::move(**unique);
    }

    // A bare word that is no pane of the current window may name a window.
    const auto window_fallback = [&]() -> std::optional<Result<ResolvedParts>> {
        // A written period says that the text is a pane, so it is not tried again as a window.
        if (parts.had_period) return std::nullopt;
        // Passing false for had_colon lets the word match a session name too, so a pane target may
        // be just a session's name and end at that session's active pane.
        auto window = resolve_window_from_context(store, target_text, pane, false, flags, context);
        // An empty optional means that no window was meant, and the caller reports its own error.
        // A window that was found but has no active pane keeps its error inside the returned
        // Result.
        if (!window) return std::nullopt;
        return target_for_window_current(store, TargetType::Pane, window->session,
                                         window->window_index);
    };

    // Panes win over windows: 1 means pane 1 of the current window if there is one, and only
    // otherwise window 1. When both readings fail, the pane error is returned.
    if (current && *current) {
        auto found = resolve_pane_in_window(store, target_text, (*current)->session,
                                            (*current)->window_index, pane);
        if (found) return found;
        if (auto fallback = window_fallback()) return std::move(*fallback);
        return found;
    }
    // The second test matters: with no usable current target, a fallback that holds an error is
    // passed over, and the error about the current target is reported instead.
    if (auto fallback = window_fallback(); fallback && *fallback) return std::move(*fallback);
    if (current) return proto::fail(std::move(current->error()));
    return proto::fail(no_current_target());
}

Result<ResolvedParts> current_parts(const SessionStore& store, LookupFlags flags,
                                    const TargetFindContext& context) {
    // A current target that does not resolve is no error here; its failure is dropped and the
    // store's default session takes over.
    if (context.current) {
        if (auto parts = parts_for_target(store, *context.current)) return parts;
    }
    auto session = default_session_name(store, flags);
    if (!session) return proto::fail(std::move(session.error()));
    return parts_for_session_current(store, *session);
}

}  // namespace

// Three outcomes: a number, an empty optional for text that is no offset and may still be a name,
// and an error for an offset that is too large. A sign alone is one step, so - gives -1, while -x
// is no offset.
Result<std::optional<std::int32_t>> parse_offset(std::string_view text) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    const std::string_view digits = text.substr(1);
    // The digits are all checked before a value is built, so a name such as +99999999999x is
    // passed on as no offset instead of failing as too large.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 1;
    if (!digits.empty()) {
        value = 0;
        for (char c : digits) {
            value = value * 10 + (c - '0');
            // The size is tested before the sign is applied, so -2147483648 is refused just like
            // +2147483648, and negating a value that passed cannot overflow.
            if (value > std::numeric_limits<std::int32_t>::max()) {
                return proto::fail(ZenkError::invalid_target(text, "offset must fit in a signed integer"));
            }
        }
    }
    if (text.front() == '-') value = -value;
    return std::optional<std::int32_t>(static_cast<std::int32_t>(value));
}

// Unlike parse_offset, this treats other text as an error. Its callers look for the prefix first,
// so %x is a malformed id and is not tried again as a name.
Result<std::uint32_t> parse_required_prefixed_id(std::string_view text, char prefix) {
    const std::string c(1, prefix);
    if (!text.starts_with(prefix)) {
        return proto::fail(ZenkError::invalid_target(text, c + " id target must start with " + c));
    }
    const std::string_view digits = text.substr(1);
    bool all_digits = !digits.empty();
    for (char d : digits) all_digits = all_digits && d >= '0' && d <= '9';
    if (!all_digits) {
        return proto::fail(
            ZenkError::invalid_target(text, c + " id target must be followed by an unsigned integer"));
    }
    // Only digits get this far, so an empty result can only mean that the number is too large.
    const auto value = parse_decimal_u32(digits);
    if (!value) {
        return proto::fail(
            ZenkError::invalid_target(text, c + " id target must fit in an unsigned integer"));
    }
    return *value;
}

// Checks a stored target against the store as it is now and fills in what it leaves out: a session
// target gets the active window and pane, a window target the active pane. The current, mouse and
// marked targets all pass through here, so one whose session, window or pane is gone fails instead
// of yielding dead indexes.
Result<ResolvedParts> parts_for_target(const SessionStore& store, const proto::Target& target) {
    const SessionName& name = target.session_name();
    const Session* session = find_session(store, name.str());
    if (!session) return proto::fail(not_found("session", name.str()));
    std::uint32_t window_index = session->active_window;
    std::optional<std::uint32_t> pane_index;
    if (const auto* w = std::get_if<proto::WindowTarget>(&target.value)) window_index = w->window_index;
    if (const auto* p = std::get_if<proto::PaneTarget>(&target.value)) {
        window_index = p->window_index;
        pane_index = p->pane_index;
    }
    const Window* window = session->window_at(window_index);
    if (!window) return proto::fail(not_found("window", window_text(name, window_index)));
    const std::uint32_t pane = pane_index.value_or(window->active_pane);
    if (!window->pane(pane)) {
        return proto::fail(not_found("pane", window_text(name, window_index) + "." + std::to_string(pane)));
    }
    return ResolvedParts{name, window_index, pane};
}

// Ranks sessions by latest activity, then latest creation, then the name that sorts first, so
// sessions with different names never tie. With kPreferUnattached, a session without last_attached
// and activity 5 beats one that has it and activity 10.
Result<SessionName> default_session_name(const SessionStore& store, LookupFlags flags) {
    const bool prefer_unattached = (flags & kPreferUnattached) != 0;
    bool any_unattached = false;
    // This needs a pass of its own because the preference must lapse when every session has
    // last_attached set; skipping them all would leave no candidate and report that there is no
    // target.
    for_each_session(store, [&](const Session& s) { any_unattached |= !s.last_attached.has_value(); });
    const Session* best = nullptr;
    for_each_session(store, [&](const Session& s) {
        if (prefer_unattached && any_unattached && s.last_attached) return;
        const bool better = !best || s.activity > best->activity ||
                            (s.activity == best->activity &&
                             (s.created > best->created ||
                              (s.created == best->created && s.name.str() < best->name.str())));
        if (better) best = &s;
    });
    if (!best) return proto::fail(no_current_target());
    return best->name;
}

Result<SessionName> resolve_session_part(const SessionStore& store, std::string_view text,
                                         LookupFlags flags) {
    // A leading $ commits to an id: if the id is malformed or unknown, the text is not tried as a
    // name.
    if (text.starts_with('$')) {
        auto id = parse_required_prefixed_id(text, '$');
        if (!id) return proto::fail(std::move(id.error()));
        const Session* found = nullptr;
        for_each_session(store, [&](const Session& s) {
            if (!found && s.id.value == *id) found = &s;
        });
        if (!found) return proto::fail(not_found("session", text));
        return found->name;
    }
    // A name as printed (already sanitised) names its session as it is, so a
    // printed target resolves back to itself; other text is sanitised first,
    // as it was when the session was named.
    if (const Session* exact = find_session(store, text)) return exact->name;
    if (const Session* exact = find_session(store, proto::sanitize_session_name(text))) {
        return exact->name;
    }
    // The raw and the sanitised name both count as exact; the flag rules out only prefixes and
    // patterns.
    if (flags & kExactSession) return proto::fail(not_found("session", text));
    for (NameMode mode : {NameMode::Prefix, NameMode::Glob}) {
        auto unique = unique_session_match(store, text, mode);
        // An ambiguous prefix ends the search before patterns are tried. With sessions work and
        // world, wor fails here, while work was already found by its exact name.
        if (!unique) return proto::fail(std::move(unique.error()));
        if (*unique) return std::move(**unique);
    }
    return proto::fail(not_found("session", text));
}

// Reads the text in a fixed order: id, offset, shorthand, index, then names from exact to pattern.
// The first reading that applies wins, so a window named 3 is hidden by a window with index 3.
// Changing the order changes what existing targets mean.
Result<std::uint32_t> resolve_window_in_session(const SessionStore& store,
                                                std::string_view target_text,
                                                const SessionName& name, std::string_view text,
                                                LookupFlags flags) {
    const Session* session = find_session(store, name.str());
    if (!session) return proto::fail(not_found("session", name.str()));

    if (text.starts_with('@')) {
        auto id = parse_required_prefixed_id(text, '@');
        if (!id) return proto::fail(std::move(id.error()));
        for (const auto& [index, window] : session->windows) {
            if (window.id.value == *id) return index;
        }
        return proto::fail(not_found("window", text));
    }

    // An exact request switches off offsets and shorthands, so a window really named +1 or ! can
    // be reached by writing = before it.
    if (!(flags & kExactWindow)) {
        auto offset = parse_offset(text);
        if (!offset) return proto::fail(std::move(offset.error()));
        if (*offset) {
            // An offset normally walks over existing windows, but with kWindowIndex it is plain
            // arithmetic on the active index, since the result need not be an existing window.
            // With window 3 active, +2 gives 5, and -4 gives -1, which is refused instead of
            // wrapping.
            if (!(flags & kWindowIndex)) return cyclic_window_offset(*session, text, **offset);
            const std::int64_t index = std::int64_t{session->active_window} + **offset;
            if (index < 0 || index > std::numeric_limits<std::uint32_t>::max()) {
                return proto::fail(not_found("window", text));
            }
            return static_cast<std::uint32_t>(index);
        }
        if (const auto special = special_window_index(*session, text)) return *special;
    }

    if (const auto index = parse_decimal_u32(text)) {
        // With kWindowIndex a number stands even if no window has it. Without the flag, a number
        // that fits no window goes on to the name lookup, so a window named 2024 can still be
        // found.
        if (session->window_at(*index) || (flags & kWindowIndex)) return *index;
    }

    auto exact = unique_window_name_match(*session, text, NameMode::Exact);
    if (!exact) return proto::fail(std::move(exact.error()));
    if (*exact) return **exact;
    if (flags & kExactWindow) return proto::fail(not_found("window", text));
    for (NameMode mode : {NameMode::Prefix, NameMode::Glob}) {
        auto unique = unique_window_name_match(*session, text, mode);
        if (!unique) return proto::fail(std::move(unique.error()));
        if (*unique) return **unique;
    }
    // Carries the whole target as typed, while the message names only the window part that failed.
    return proto::fail(
        ZenkError::invalid_target(target_text, "can't find window: " + std::string(text)));
}

// The window must exist, and every form is read relative to it. Pane names play no part: after ids
// and !, the text is tried as a side, an offset, an index and last a position word. A side with no
// neighbour matches none of the later forms and ends in the final error.
Result<ResolvedParts> resolve_pane_in_window(const SessionStore& store, std::string_view target_text,
                                             const SessionName& name, std::uint32_t window_index,
                                             std::string_view text) {
    const Session* session = find_session(store, name.str());
    if (!session) return proto::fail(not_found("session", name.str()));
    const Window* window = session->window_at(window_index);
    if (!window) return proto::fail(not_found("window", window_text(name, window_index)));
    const auto found = [&](std::uint32_t pane) { return ResolvedParts{name, window_index, pane}; };

    if (text.starts_with('%')) {
        auto id = parse_required_prefixed_id(text, '%');
        if (!id) return proto::fail(std::move(id.error()));
        if (const auto position = window->position_of_id(proto::PaneId{*id})) {
            return found(window->panes[*position].index);
        }
        return proto::fail(not_found("pane", text));
    }
    if (text == "!") {
        // last_pane is only an index, so it is confirmed against the window's panes before it is
        // handed out.
        if (window->last_pane && window->pane(*window->last_pane)) return found(*window->last_pane);
        return proto::fail(not_found("pane", text));
    }
    if (const auto pane = directional_pane(*window, text)) return found(*pane);
    auto offset = parse_offset(text);
    if (!offset) return proto::fail(std::move(offset.error()));
    if (*offset) {
        // The step wraps around the pane list, so an offset beyond the last pane is no failure; it
        // fails when the active pane is not in the list.
        if (const auto pane = cyclic_pane_offset(*window, **offset)) return found(*pane);
        return proto::fail(not_found("pane", text));
    }
    if (const auto index = parse_decimal_u32(text); index && window->pane(*index)) {
        return found(*index);
    }
    if (const auto pane = pane_description(*window, text)) return found(*pane);
    return proto::fail(ZenkError::invalid_target(target_text, "can't find pane: " + std::string(text)));
}

Result<proto::Target> current_target_for_type(const SessionStore& store, TargetType type,
                                              LookupFlags flags, const TargetFindContext& context) {
    auto parts = current_parts(store, flags, context);
    if (!parts) return proto::fail(std::move(parts.error()));
    return shape(*parts, type);
}

Result<proto::Target> resolve_unresolved_target(const SessionStore& store,
                                                std::optional<std::string_view> text,
                                                TargetType type, LookupFlags flags,
                                                const TargetFindContext& context) {
    if (!text || *text == "" || *text == "." || *text == "@" || *text == "{active}" ||
        *text == "{current}") {
        return current_target_for_type(store, type, flags, context);
    }
    const std::string_view whole = *text;
    // A lone = has to be caught before the code below takes a leading = as the mark of an exact
    // name. The same goes for the other whole-text forms, which never reach the parser.
    if (whole == "=" || whole == "{mouse}") {
        if (!context.mouse) {
            return proto::fail(ZenkError::server(
                "target form {mouse} is recognized but deferred until mouse event state reaches "
                "the command queue"));
        }
        auto parts = parts_for_target(store, *context.mouse);
        if (!parts) return proto::fail(std::move(parts.error()));
        return shape(*parts, type);
    }
    if (whole == "~" || whole == "{marked}") {
        if (!context.marked) return proto::fail(ZenkError::server("no marked target"));
        auto parts = parts_for_target(store, *context.marked);
        if (!parts) return proto::fail(std::move(parts.error()));
        return shape(*parts, type);
    }

    TargetParts parts = TargetParts::parse(whole, type);
    // Each mark binds its own part: an exact session still allows a loose window match, and the
    // other way round.
    if (parts.session && parts.session->starts_with('=')) {
        parts.session = parts.session->substr(1);
        flags |= kExactSession;
    }
    if (parts.window && parts.window->starts_with('=')) {
        parts.window = parts.window->substr(1);
        flags |= kExactWindow;
    }

    // "work:" for a command that creates a window: the lowest free index.
    if ((flags & kWindowIndex) && parts.had_colon && parts.window && parts.window->empty() &&
        !parts.pane) {
        // This must run before empty parts are dropped below, because the empty window part is
        // what tells this form from one with no window part at all.
        std::optional<SessionName> name;
        if (!parts.session->empty()) {
            auto resolved = resolve_session_part(store, *parts.session, flags);
            if (!resolved) return proto::fail(std::move(resolved.error()));
            name = std::move(*resolved);
        } else {
            if (context.current) {
                // A current target that does not resolve leaves name unset, so the default session
                // is chosen just as if there were no current target.
                if (auto current = parts_for_target(store, *context.current)) name = current->session;
            }
            if (!name) {
                auto fallback = default_session_name(store, flags);
                if (!fallback) return proto::fail(std::move(fallback.error()));
                name = std::move(*fallback);
            }
        }
        const Session* session = find_session(store, name->str());
        if (!session) return proto::fail(not_found("session", whole));
        auto index = session->lowest_available_window_index_at_or_above(0);
        if (!index) return proto::fail(std::move(index.error()));
        // The index is a free one, so there is no window to check and no pane to name; the 0 is
        // only a filler.
        return shape(ResolvedParts{*name, *index, 0}, type);
    }

    // From here on an empty part counts as one not given, so the tests below need only ask whether
    // a part is set.
    if (parts.session && parts.session->empty()) parts.session.reset();
    if (parts.window && parts.window->empty()) parts.window.reset();
    if (parts.pane && parts.pane->empty()) parts.pane.reset();
    parts = TargetParts::map_tokens(parts);

    // A request for a window index has no use for a pane. The test comes after empty parts are
    // dropped, so a pane part with nothing in it is let through.
    if ((flags & kWindowIndex) && parts.pane) {
        return proto::fail(ZenkError::invalid_target(whole, "can't specify pane here"));
    }

    // Only a starting value; each branch below either assigns resolved or returns.
    Result<ResolvedParts> resolved = proto::fail(no_current_target());
    if (parts.session) {
        auto session = resolve_session_part(store, *parts.session, flags);
        if (!session) return proto::fail(std::move(session.error()));
        if (parts.window) {
            auto index = resolve_window_in_session(store, whole, *session, *parts.window, flags);
            if (!index) return proto::fail(std::move(index.error()));
            resolved = window_then_pane(store, whole, type, *session, *index, parts.pane);
        } else if (!parts.pane) {
            resolved = parts_for_session_current(store, *session);
        } else if (parts.pane->starts_with('%')) {
            // An id is looked up in all windows of the named session, so the pane need not be in
            // the active one.
            auto id = parse_required_prefixed_id(*parts.pane, '%');
            if (!id) return proto::fail(std::move(id.error()));
            const Session* s = find_session(store, session->str());
            std::optional<ResolvedParts> found;
            if (s) found = find_pane_id_in_session(*s, proto::PaneId{*id});
            if (!found) return proto::fail(not_found("pane", *parts.pane));
            resolved = std::move(*found);
        } else {
            // Other pane forms, such as offsets and sides, mean something only within one window,
            // and with none given that is the session's active window.
            const Session* s = find_session(store, session->str());
            if (!s) return proto::fail(not_found("session", session->str()));
            resolved = resolve_pane_in_window(store, whole, *session, s->active_window, *parts.pane);
        }
    } else if (parts.window) {
        // had_colon is passed on because it decides whether the word may also be read as a session
        // name.
        auto window = resolve_window_from_context(store, whole, *parts.window, parts.had_colon,
                                                  flags, context);
        if (!window) return proto::fail(std::move(window.error()));
        resolved = window_then_pane(store, whole, type, window->session, window->window_index,
                                    parts.pane);
    } else if (parts.pane) {
        resolved = resolve_pane_only(store, whole, parts, flags, context);
    } else {
        resolved = current_parts(store, flags, context);
    }
    if (!resolved) return proto::fail(std::move(resolved.error()));
    return shape(*resolved, type);
}

}  // namespace zenk::core::target_find

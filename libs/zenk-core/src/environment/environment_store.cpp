/*
 * Holds one global table of environment variables and one per session, and works out from them
 * what a lookup or a child process sees. A session entry takes precedence over the global one of
 * the same name. An entry may have no value: it then marks the variable as removed, which differs
 * from having no entry at all. Setting, clearing and unsetting reach their table through one
 * helper that creates a session's table on first use, while lookups leave the store unchanged.
 */
#include "zenk/core/environment/environment_store.hpp"

#include <algorithm>
#include <utility>

#include "zenk/core/glob/glob.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core {

using proto::ScopeSelector;
using proto::SessionName;

EnvironmentEntries& EnvironmentStore::scope_entries_mut(const ScopeSelector& scope) {
    switch (scope.kind()) {
        case ScopeSelector::Kind::Global: return global_;
        // operator[] creates an empty table for an unknown session, so even an unset that removes
        // nothing leaves one behind, and rename_session then finds that name occupied.
        case ScopeSelector::Kind::Session: return sessions_[std::get<SessionName>(scope.value)];
        case ScopeSelector::Kind::Window:
        case ScopeSelector::Kind::Pane: break;
    }
    // Window and pane scopes have no table, so callers must reject them before any change.
    throw BrokenInvariant("environment mutations are validated before they reach the store");
}

void EnvironmentStore::set(const ScopeSelector& scope, std::string name, std::string value) {
    set_with_flags(scope, std::move(name), std::move(value), 0);
}

void EnvironmentStore::set_with_flags(const ScopeSelector& scope, std::string name, std::string value,
                                      std::uint8_t flags) {
    // Replaces value and flags together, so a plain set(), which passes 0, also drops flags the
    // entry had.
    scope_entries_mut(scope).insert_or_assign(std::move(name), EnvironmentEntry{std::move(value), flags});
}

void EnvironmentStore::clear(const ScopeSelector& scope, const std::string& name) {
    // The entry stays, without a value, and keeps any flags it had. In a session it therefore
    // masks the global variable.
    auto [it, created] = scope_entries_mut(scope).try_emplace(name);
    it->second.value.reset();
}

bool EnvironmentStore::unset(const ScopeSelector& scope, const std::string& name) {
    // Unlike clear(), this removes the entry itself, so a session sees the global value again.
    // False means there was no such entry.
    return scope_entries_mut(scope).erase(name) > 0;
}

// Copies the client's variables that match a pattern into the session. Patterns run in order, and
// a variable matched twice is simply written again with the same value.
void EnvironmentStore::update(const SessionName& session, std::span<const std::string> patterns,
                              const ProcessEnvironment& client) {
    if (patterns.empty()) return;
    const ScopeSelector scope{session};
    EnvironmentEntries& entries = scope_entries_mut(scope);
    // Decode every client name once; patterns are matched character by character.
    std::vector<std::pair<const ProcessEnvironment::value_type*, std::u32string>> names;
    names.reserve(client.size());
    for (const auto& variable : client) names.emplace_back(&variable, text::to_scalars(variable.first));
    for (const std::string& pattern : patterns) {
        const std::u32string pattern_chars = text::to_scalars(pattern);
        bool matched = false;
        for (const auto& [variable, chars] : names) {
            if (!glob::fnmatch_from(pattern_chars, chars, 0, 0)) continue;
            entries.insert_or_assign(variable->first, EnvironmentEntry{variable->second, 0});
            matched = true;
        }
        // A pattern without a match is itself used as the name to clear. For a plain name such as
        // "DISPLAY", this stops the session from falling back to a stale global value.
        if (!matched) clear(scope, pattern);
    }
}

std::optional<std::string> EnvironmentStore::resolve(const std::optional<SessionName>& session,
                                                     std::string_view name) const {
    const std::string key(name);
    if (session) {
        if (const auto record = sessions_.find(*session); record != sessions_.end()) {
            // An entry without a value ends the search too: the caller gets nullopt, not the
            // global value.
            if (const auto entry = record->second.find(key); entry != record->second.end()) return entry->second.value;
        }
    }
    if (const auto entry = global_.find(key); entry != global_.end()) return entry->second.value;
    return std::nullopt;
}

proto::Result<std::vector<ShowEnvironmentEntry>> EnvironmentStore::show_environment_entries(
    const ScopeSelector& scope, bool hidden, const std::optional<std::string>& name) const {
    static const EnvironmentEntries kEmpty;
    const EnvironmentEntries* entries = &kEmpty;
    switch (scope.kind()) {
        case ScopeSelector::Kind::Global: entries = &global_; break;
        case ScopeSelector::Kind::Session:
            // Uses find, not operator[], so showing a session without a table lists nothing and
            // creates nothing.
            if (const auto it = sessions_.find(std::get<SessionName>(scope.value)); it != sessions_.end()) {
                entries = &it->second;
            }
            break;
        case ScopeSelector::Kind::Window:
        case ScopeSelector::Kind::Pane:
            return proto::fail(proto::ZenkError::server("show-environment only supports global or session scope"));
    }
    std::vector<ShowEnvironmentEntry> out;
    if (name) {
        const auto it = entries->find(*name);
        if (it == entries->end()) return proto::fail(proto::ZenkError::server("unknown variable: " + *name));
        // A variable that exists but differs in hidden state gives an empty list; only an unknown
        // name is an error.
        if (it->second.hidden() == hidden) out.push_back({it->first, it->second.value, it->second.flags});
        return out;
    }
    for (const auto& [entry_name, entry] : *entries) {
        if (entry.hidden() == hidden) out.push_back({entry_name, entry.value, entry.flags});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

void EnvironmentStore::apply_to_process_environment(const std::optional<SessionName>& session,
                                                    ProcessEnvironment& child) const {
    // The global table must go first: session entries then overwrite its values, and those without
    // a value erase them.
    for (const auto& [name, entry] : global_) apply_entry_to_child_environment(child, name, entry);
    if (!session) return;
    if (const auto it = sessions_.find(*session); it != sessions_.end()) {
        for (const auto& [name, entry] : it->second) apply_entry_to_child_environment(child, name, entry);
    }
}

void EnvironmentStore::apply_entry_to_child_environment(ProcessEnvironment& child, const std::string& name,
                                                        const EnvironmentEntry& entry) {
    // Erasing, not skipping, also removes a variable the child environment held before this call.
    if (entry.hidden() || !entry.value) {
        child.erase(name);
    } else {
        child.insert_or_assign(name, *entry.value);
    }
}

std::optional<std::map<std::string, std::string>> EnvironmentStore::remove_session(const SessionName& session) {
    auto node = sessions_.extract(session);
    // nullopt means the session had no table; an empty map means it had one without any values.
    if (node.empty()) return std::nullopt;
    std::map<std::string, std::string> values;
    for (auto& [name, entry] : node.mapped()) {
        // Entries without a value are left out, and flags are not carried over.
        if (entry.value) values.emplace(name, std::move(*entry.value));
    }
    return values;
}

proto::Result<void> EnvironmentStore::rename_session(const SessionName& from, const SessionName& to) {
    // Checked before anything is taken out, so a refused rename leaves both tables as they were.
    if (sessions_.contains(to)) {
        return proto::fail(proto::ZenkError::server("environment already exists for session " + to.str()));
    }
    auto node = sessions_.extract(from);
    // A session without a table has nothing to move, and that counts as success.
    if (node.empty()) return {};
    // Changing the key of the extracted node moves the table without copying its entries.
    node.key() = to;
    sessions_.insert(std::move(node));
    return {};
}

}  // namespace zenk::core

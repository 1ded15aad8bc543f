#pragma once

// EnvironmentStore: the environment variables the server gives to the
// programs it starts: one global set and one set per session.
//
// An entry either carries a value or is a removal marker (the variable is to be
// taken out of a child's environment), and may be hidden (flag bit 0). A
// session's set overrides the global one, markers included, when a child's
// environment is built or a variable is resolved. A session has a record only
// once something was stored for it.
//
// Mutations accept only the global and the session scope; callers reject the
// window and pane scopes first, so reaching the store with one is a broken
// invariant.
//
// Thread-safety: external synchronization required (it lives in the server
// state, under its lock).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core {

inline constexpr std::uint8_t kEnvironmentHidden = 0x01;

struct EnvironmentEntry {
    std::optional<std::string> value;  // absent: a removal marker
    std::uint8_t flags = 0;            // kept as given; only the hidden bit is read

    bool hidden() const { return (flags & kEnvironmentHidden) != 0; }
    friend bool operator==(const EnvironmentEntry&, const EnvironmentEntry&) = default;
};

struct ShowEnvironmentEntry {
    std::string name;
    std::optional<std::string> value;
    std::uint8_t flags = 0;

    friend bool operator==(const ShowEnvironmentEntry&, const ShowEnvironmentEntry&) = default;
};

using EnvironmentEntries = std::unordered_map<std::string, EnvironmentEntry>;
// A process environment (a client's, or a child's being built): name to value.
using ProcessEnvironment = std::unordered_map<std::string, std::string>;

class EnvironmentStore {
public:
    void set(const proto::ScopeSelector& scope, std::string name, std::string value);
    void set_with_flags(const proto::ScopeSelector& scope, std::string name, std::string value, std::uint8_t flags);
    // Turns the entry into a removal marker, keeping its flags (a new marker has flags 0).
    void clear(const proto::ScopeSelector& scope, const std::string& name);
    // True when a value or a marker existed and was removed.
    bool unset(const proto::ScopeSelector& scope, const std::string& name);

    // Copies into the session the client's variables that match the patterns
    // (the update-environment list, in order); a pattern nothing matched
    // leaves a removal marker named by the pattern text.
    void update(const proto::SessionName& session, std::span<const std::string> patterns,
                const ProcessEnvironment& client);

    // The value a program of the session would see: session over global; a
    // marker hides the value.
    std::optional<std::string> resolve(const std::optional<proto::SessionName>& session, std::string_view name) const;

    // Entries whose hidden bit equals `hidden`, sorted by name; with `name`,
    // just that entry ("unknown variable: " error when absent).
    proto::Result<std::vector<ShowEnvironmentEntry>> show_environment_entries(
        const proto::ScopeSelector& scope, bool hidden, const std::optional<std::string>& name) const;

    // Applies the global set, then the session's set, to a child's environment.
    void apply_to_process_environment(const std::optional<proto::SessionName>& session,
                                      ProcessEnvironment& child) const;
    // Hidden entries and markers remove the name; others set it.
    static void apply_entry_to_child_environment(ProcessEnvironment& child, const std::string& name,
                                                 const EnvironmentEntry& entry);

    // The removed session's variables that have a value (hidden ones too), or
    // nothing when the session had no record.
    std::optional<std::map<std::string, std::string>> remove_session(const proto::SessionName& session);
    proto::Result<void> rename_session(const proto::SessionName& from, const proto::SessionName& to);

    // The global set, markers included.
    const EnvironmentEntries& global_entries() const { return global_; }

    // The entry map a mutation at this scope works on (a session's is created empty).
    EnvironmentEntries& scope_entries_mut(const proto::ScopeSelector& scope);

private:
    EnvironmentEntries global_;
    std::unordered_map<proto::SessionName, EnvironmentEntries> sessions_;
};

}  // namespace zenk::core

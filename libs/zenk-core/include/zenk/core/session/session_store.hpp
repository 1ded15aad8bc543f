// SessionStore: every session of the server, by name.
//
// Hands out session ids, automatic session names and the server's pane ids,
// creates sessions with their first window, and keeps session groups (members
// holding copies of the same windows) with the runtime owner of each group:
// the member under whose name the server keeps the group's pane programs.
// All sessions share the store's window-id counter, so window ids are unique
// across the server.
//
// Every failed operation leaves the store as it was, except that the
// creations that allocate a session id have advanced `next_session_id`.
// Not thread-safe: changed under the server's state lock (the shared
// window-id counter alone is atomic).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zenk/core/session/session.hpp"

namespace zenk::core {

struct GroupedSessionCreation {
    proto::SessionName session_name;
    std::string group_name;
    proto::SessionName runtime_owner;
    // The member whose windows were copied; absent when the new session got
    // a fresh first window (which needs a pane program of its own).
    std::optional<proto::SessionName> template_session;
    friend bool operator==(const GroupedSessionCreation&, const GroupedSessionCreation&) = default;
};

class SessionStore {
public:
    SessionStore();

    // Lookups.
    const Session* session(const proto::SessionName& name) const;
    Session* session_mut(const proto::SessionName& name);
    bool contains_session(const proto::SessionName& name) const { return sessions_.contains(name); }
    const std::unordered_map<proto::SessionName, Session>& iter() const { return sessions_; }
    std::optional<std::string> session_group_name(const proto::SessionName& name) const;
    std::vector<proto::SessionName> sessions_in_group(std::string_view group) const;
    std::vector<proto::SessionName> session_group_members(const proto::SessionName& name) const;
    std::optional<proto::SessionName> runtime_owner(const proto::SessionName& name) const;
    std::optional<proto::SessionName> runtime_owner_transfer_target(
        const proto::SessionName& name) const;
    const std::unordered_map<std::string, proto::SessionName>& groups() const { return groups_; }

    // Ids and names.
    proto::SessionId allocate_session_id();
    std::pair<proto::SessionName, std::uint32_t> next_automatic_session_identity(
        std::optional<std::string_view> prefix) const;
    // The server's pane-id counter: takes the next id (saturating).
    proto::PaneId take_pane_id();
    std::uint32_t next_session_id() const { return next_session_id_; }
    std::uint32_t next_pane_id() const { return next_pane_id_; }
    const SharedWindowIdCounter& window_id_counter() const { return window_ids_; }

    // Creation.
    proto::Result<void> create_session_with_base_index(const proto::SessionName& name,
                                                       TerminalSize size, std::uint32_t base_index);
    proto::Result<void> create_session_with_base_index_and_id(const proto::SessionName& name,
                                                              TerminalSize size,
                                                              std::uint32_t base_index,
                                                              proto::SessionId id);
    proto::Result<proto::SessionName> create_auto_named_session_with_base_index(
        TerminalSize size, std::uint32_t base_index);
    proto::Result<GroupedSessionCreation> create_grouped_session_with_base_index(
        const proto::SessionName& name, TerminalSize size, std::uint32_t base_index,
        const proto::SessionName& group_target);
    proto::Result<GroupedSessionCreation> create_grouped_session_with_base_index_and_id(
        const proto::SessionName& name, TerminalSize size, std::uint32_t base_index,
        const proto::SessionName& group_target, proto::SessionId id);
    proto::Result<GroupedSessionCreation> create_auto_grouped_session_with_base_index(
        TerminalSize size, std::uint32_t base_index, const proto::SessionName& group_target);

    // Other changes.
    proto::Result<void> insert_existing_session(Session session);
    proto::Result<void> rename_session(const proto::SessionName& old_name,
                                       const proto::SessionName& new_name);
    proto::Result<Session> remove_session(const proto::SessionName& name);

private:
    proto::Result<void> check_new(const proto::SessionName& name, proto::SessionId id) const;
    bool id_in_use(proto::SessionId id) const;
    // A fresh session with its own first window (no checks).
    Session make_fresh(const proto::SessionName& name, TerminalSize size, std::uint32_t base_index,
                       proto::SessionId id);
    void raise_next_session_id(proto::SessionId id);
    GroupedSessionCreation join_group(const proto::SessionName& name, const proto::SessionName& tmpl,
                                      const std::string& group, const proto::SessionName& owner,
                                      proto::SessionId id);

    std::unordered_map<proto::SessionName, Session> sessions_;
    SharedWindowIdCounter window_ids_;
    std::unordered_map<std::string, proto::SessionName> groups_;
    std::uint32_t next_session_id_ = 0;
    std::uint32_t next_pane_id_ = 0;
};

}  // namespace zenk::core

// The session store: lookups, ids, automatic names, creation, groups,
// renames and removals.
#include "zenk/core/session/session_store.hpp"

#include <algorithm>

#include "zenk/core/layout/saturating.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "zenk/types/terminal_size_limit.hpp"

namespace zenk::core {

using proto::SessionName;

// One window-id counter serves the whole store. Sessions created here or inserted later are bound
// to it, so their new window ids come from a single sequence.
SessionStore::SessionStore() : window_ids_(std::make_shared<WindowIdCounter>(0)) {}

const Session* SessionStore::session(const SessionName& name) const {
    auto it = sessions_.find(name);
    return it == sessions_.end() ? nullptr : &it->second;
}

Session* SessionStore::session_mut(const SessionName& name) {
    auto it = sessions_.find(name);
    return it == sessions_.end() ? nullptr : &it->second;
}

// An unknown session and a session without a group both give an empty result.
std::optional<std::string> SessionStore::session_group_name(const SessionName& name) const {
    const Session* s = session(name);
    return s ? s->group : std::nullopt;
}

std::vector<SessionName> SessionStore::sessions_in_group(std::string_view group) const {
    std::vector<SessionName> out;
    for (const auto& [name, s] : sessions_)
        if (s.group && *s.group == group) out.push_back(name);
    // Sorting by name makes the order independent of the container. Choosing the first member as
    // template or new owner relies on this.
    std::sort(out.begin(), out.end(),
              [](const SessionName& a, const SessionName& b) { return a.str() < b.str(); });
    return out;
}

// A session without a group counts as its own only member. The name is returned even if no such
// session exists.
std::vector<SessionName> SessionStore::session_group_members(const SessionName& name) const {
    if (auto group = session_group_name(name)) return sessions_in_group(*group);
    return {name};
}

// An ungrouped session owns itself; for a grouped one the owner recorded in groups_ is returned.
// Empty if the session or the group's entry is missing.
std::optional<SessionName> SessionStore::runtime_owner(const SessionName& name) const {
    const Session* s = session(name);
    if (!s) return std::nullopt;
    if (!s->group) return name;
    auto it = groups_.find(*s->group);
    return it == groups_.end() ? std::nullopt : std::optional(it->second);
}

// Names who would take over from name, and is empty unless name is the owner now. It picks the
// first other member by name, the same choice remove_session makes.
std::optional<SessionName> SessionStore::runtime_owner_transfer_target(const SessionName& name) const {
    const auto group = session_group_name(name);
    if (!group || runtime_owner(name) != name) return std::nullopt;
    for (const SessionName& member : sessions_in_group(*group))
        if (member != name) return member;
    return std::nullopt;
}

bool SessionStore::id_in_use(proto::SessionId id) const {
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [&](const auto& entry) { return entry.second.id == id; });
}

// Starts at next_session_id_ and steps over ids in use, which can lie ahead of the counter. With
// the counter at 4 and 4 and 5 taken, it returns 5 + 1 = 6 and leaves the counter at 7.
proto::SessionId SessionStore::allocate_session_id() {
    std::uint32_t candidate = next_session_id_;
    while (id_in_use(proto::SessionId{candidate})) {
        // Checked before the increment, which would otherwise wrap to 0 and start handing out low
        // ids again.
        if (candidate == sat::u32_max) throw BrokenInvariant("session id space exhausted");
        ++candidate;
    }
    next_session_id_ = sat::add(candidate, 1u);
    return proto::SessionId{candidate};
}

// Finds a free name and returns it with its number, which callers use as the session id. With
// prefix dev, the counter at 4 and dev-4 taken, the result is dev-5 and 5. Nothing is reserved,
// and only the name is checked here; check_new tests the id later.
std::pair<SessionName, std::uint32_t> SessionStore::next_automatic_session_identity(
    std::optional<std::string_view> prefix) const {
    std::uint32_t n = next_session_id_;
    for (;;) {
        const std::string text =
            prefix ? std::string(*prefix) + "-" + std::to_string(n) : std::to_string(n);
        auto name = SessionName::make(text);
        // The text may contain a caller's prefix, so it still has to pass the rules for session
        // names.
        if (!name)
            throw BrokenInvariant(prefix ? "generated grouped session name must be valid"
                                         : "generated default session name must be valid");
        if (!sessions_.contains(*name)) return {*name, n};
        if (n == sat::u32_max) throw BrokenInvariant("no free number left for an automatic session name");
        ++n;
    }
}

proto::PaneId SessionStore::take_pane_id() {
    const proto::PaneId id{next_pane_id_};
    next_pane_id_ = sat::add(next_pane_id_, 1u);
    return id;
}

// Tests both name and id without changing anything, so callers run it before they take pane or
// window ids.
proto::Result<void> SessionStore::check_new(const SessionName& name, proto::SessionId id) const {
    if (sessions_.contains(name)) return proto::fail(proto::ZenkError::duplicate_session(name.str()));
    if (id_in_use(id))
        return proto::fail(
            proto::ZenkError::server("session id " + std::to_string(id.value) + " already exists"));
    return {};
}

// Keeps the counter above an id chosen by the caller; a lower id leaves it alone.
void SessionStore::raise_next_session_id(proto::SessionId id) {
    next_session_id_ = std::max(next_session_id_, sat::add(id.value, 1u));
}

// Takes one pane id and one window id from the store and builds the session without adding it to
// sessions_. Callers do that, after setting the group if there is one.
Session SessionStore::make_fresh(const SessionName& name, TerminalSize size,
                                 std::uint32_t base_index, proto::SessionId id) {
    const proto::PaneId pane = take_pane_id();
    const auto window = window_ids_->take();
    if (!window) throw BrokenInvariant("window id space exhausted");
    Session s = Session::new_with_initial_window(name, clamp_terminal_size(size), base_index, pane,
                                                 proto::WindowId{*window});
    // Replaces the session's own counter with the store's. This comes after the window exists, so
    // the shared counter is asked to stand above that window's id.
    s.rebind_window_id_allocator(window_ids_);
    s.id = id;
    return s;
}

proto::Result<void> SessionStore::create_session_with_base_index(const SessionName& name,
                                                                 TerminalSize size,
                                                                 std::uint32_t base_index) {
    // The id is taken before the name is checked, so a duplicate name still uses up a number.
    const proto::SessionId id = allocate_session_id();
    return create_session_with_base_index_and_id(name, size, base_index, id);
}

proto::Result<void> SessionStore::create_session_with_base_index_and_id(const SessionName& name,
                                                                        TerminalSize size,
                                                                        std::uint32_t base_index,
                                                                        proto::SessionId id) {
    // A rejected name or id returns here, before make_fresh draws a pane id and a window id.
    if (auto ok = check_new(name, id); !ok) return ok;
    Session s = make_fresh(name, size, base_index, id);
    raise_next_session_id(id);
    sessions_.emplace(name, std::move(s));
    return {};
}

proto::Result<SessionName> SessionStore::create_auto_named_session_with_base_index(
    TerminalSize size, std::uint32_t base_index) {
    auto [name, n] = next_automatic_session_identity(std::nullopt);
    if (auto ok = create_session_with_base_index_and_id(name, size, base_index, proto::SessionId{n});
        !ok)
        return proto::fail(ok.error());
    return name;
}

proto::Result<GroupedSessionCreation> SessionStore::create_grouped_session_with_base_index(
    const SessionName& name, TerminalSize size, std::uint32_t base_index,
    const SessionName& group_target) {
    const proto::SessionId id = allocate_session_id();
    return create_grouped_session_with_base_index_and_id(name, size, base_index, group_target, id);
}

// Adds a copy of the template session as a new member. A template without a group is put into the
// group first, so both end up carrying the same group name. The owner is only passed through to
// the result.
GroupedSessionCreation SessionStore::join_group(const SessionName& name, const SessionName& tmpl,
                                                const std::string& group, const SessionName& owner,
                                                proto::SessionId id) {
    Session* t = session_mut(tmpl);
    if (!t) throw BrokenInvariant("template session must exist");
    if (!t->group) {
        t->group = group;
        // Leaves an existing owner in place; the template becomes owner only if the group has no
        // entry yet.
        groups_.try_emplace(group, tmpl);
    }
    Session member = t->clone_as_group_member(name, group, id);
    sessions_.emplace(name, std::move(member));
    raise_next_session_id(id);
    return GroupedSessionCreation{name, group, owner, tmpl};
}

// The target is tried as a session name first, then as a group name; if it is neither, a new group
// of that name is started. The size and base index matter only in the last case, since a joining
// member copies its windows.
proto::Result<GroupedSessionCreation> SessionStore::create_grouped_session_with_base_index_and_id(
    const SessionName& name, TerminalSize size, std::uint32_t base_index,
    const SessionName& target, proto::SessionId id) {
    if (auto ok = check_new(name, id); !ok) return proto::fail(ok.error());
    if (const Session* s = session(target)) {
        // An ungrouped target gives its own name to the group. Joining work creates group work,
        // owned by session work unless that group already has an owner.
        const std::string group = s->group.value_or(target.str());
        auto entry = groups_.find(group);
        const SessionName owner = entry != groups_.end() ? entry->second : target;
        return join_group(name, target, group, owner, id);
    }
    if (auto entry = groups_.find(target.str()); entry != groups_.end()) {
        const std::string group = target.str();
        const SessionName owner = entry->second;
        // The owner serves as template while its session exists; otherwise the first member by
        // name does.
        SessionName tmpl = owner;
        if (!sessions_.contains(owner)) {
            const auto members = sessions_in_group(group);
            if (members.empty())
                return proto::fail(proto::ZenkError::server("session group " + group +
                                                            " has no template session"));
            tmpl = members.front();
        }
        return join_group(name, tmpl, group, owner, id);
    }
    // The first session of a new group has nothing to copy, so it gets a window of its own,
    // becomes the owner and reports no template.
    Session s = make_fresh(name, size, base_index, id);
    raise_next_session_id(id);
    s.group = target.str();
    sessions_.emplace(name, std::move(s));
    groups_.insert_or_assign(target.str(), name);
    return GroupedSessionCreation{name, target.str(), name, std::nullopt};
}

proto::Result<GroupedSessionCreation> SessionStore::create_auto_grouped_session_with_base_index(
    TerminalSize size, std::uint32_t base_index, const SessionName& target) {
    // New members are named after the group rather than the target session: joining x of group dev
    // gives names such as dev-7, not x-7.
    std::string prefix = target.str();
    if (const Session* s = session(target); s && s->group) prefix = *s->group;
    auto [name, n] = next_automatic_session_identity(prefix);
    return create_grouped_session_with_base_index_and_id(name, size, base_index, target,
                                                         proto::SessionId{n});
}

// Adopts a session with its windows and panes. An id already in use is replaced, and the store's
// counters are raised past the ids it brings, so later sessions do not receive them again.
proto::Result<void> SessionStore::insert_existing_session(Session s) {
    if (sessions_.contains(s.name)) return proto::fail(proto::ZenkError::duplicate_session(s.name.str()));
    if (id_in_use(s.id)) s.id = allocate_session_id();
    s.rebind_window_id_allocator(window_ids_);
    raise_next_session_id(s.id);
    next_pane_id_ = next_free_pane_id(s.windows, next_pane_id_);
    if (s.group) {
        auto entry = groups_.find(*s.group);
        // The session is not in sessions_ yet, so its own name has to be compared separately. An
        // owner entry that names neither a stored session nor this one is replaced.
        const bool keep = entry != groups_.end() &&
                          (sessions_.contains(entry->second) || entry->second == s.name);
        if (!keep) groups_.insert_or_assign(*s.group, s.name);
    }
    // The key is copied first because s, including its name, is moved from in the next statement.
    const SessionName key = s.name;
    sessions_.emplace(key, std::move(s));
    return {};
}

proto::Result<void> SessionStore::rename_session(const SessionName& old_name,
                                                 const SessionName& new_name) {
    if (!sessions_.contains(old_name))
        return proto::fail(proto::ZenkError::session_not_found(old_name.str()));
    // Renaming a session to its present name also ends here, as a duplicate.
    if (sessions_.contains(new_name))
        return proto::fail(proto::ZenkError::duplicate_session(new_name.str()));
    // Taking the map node out lets the key change without copying the session. Both checks come
    // first, because from here on the session is missing from the map until the node is put back.
    auto node = sessions_.extract(old_name);
    Session& s = node.mapped();
    s.name = new_name;
    if (s.group) {
        auto entry = groups_.find(*s.group);
        // The group refers to its owner by name, so the entry has to follow the rename; otherwise
        // runtime_owner would return a name that no longer exists.
        if (entry != groups_.end() && entry->second == old_name) entry->second = new_name;
    }
    node.key() = new_name;
    sessions_.insert(std::move(node));
    return {};
}

// Hands the removed session to the caller and repairs its group. It is taken out of the map first,
// so the member list below holds only those that stay.
proto::Result<Session> SessionStore::remove_session(const SessionName& name) {
    auto node = sessions_.extract(name);
    if (!node) return proto::fail(proto::ZenkError::session_not_found(name.str()));
    Session removed = std::move(node.mapped());
    if (removed.group) {
        const auto rest = sessions_in_group(*removed.group);
        if (rest.empty()) {
            // The last member has gone, so the group's entry goes too and a later session can
            // start the name afresh.
            groups_.erase(*removed.group);
        } else {
            auto entry = groups_.find(*removed.group);
            // Ownership moves only if the recorded owner is not among the remaining members. If a,
            // the owner, leaves b and c behind, b takes over; if c leaves, a stays owner.
            const bool owner_left = entry == groups_.end() ||
                                    std::find(rest.begin(), rest.end(), entry->second) == rest.end();
            if (owner_left) groups_.insert_or_assign(*removed.group, rest.front());
        }
    }
    return removed;
}

}  // namespace zenk::core

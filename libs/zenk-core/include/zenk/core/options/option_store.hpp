// OptionStore: every option value set at the server, the global session and
// global window levels, and for single sessions, windows and panes.
//
// What is not stored resolves to the option table's default. A lookup walks
// from the most specific scope to the option's one global level, consulting
// only scopes where the option may be set (user options consult every
// level). Lookups return views into the store or into the constant table:
// they copy nothing, and a view stays valid until the next mutation.
//
// A mutation works on a copy of the one entry it changes and commits only
// when every step succeeded: an error leaves the store exactly as it was.
//
// No lock of its own: external synchronization required (the server state's
// lock). Every operation is synchronous.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zenk/types/change_generation.hpp"
#include "zenk/core/options/option_entry.hpp"

namespace zenk::core::options {

// Reads the text of a number option as the server does everywhere: an
// unsigned decimal with one optional leading "+". None for anything else (no
// digits, a lone sign, any other character, a number past 64 bits).
std::optional<std::uint64_t> parse_option_count(std::string_view text);

// A borrowed view of an OptionScopeSelector, so lookups by a session name and
// indexes need not build (and copy) a selector.
struct OptionScopeView {
    using Kind = proto::OptionScopeSelector::Kind;
    Kind kind = Kind::ServerGlobal;
    std::string_view session;
    std::uint32_t window = 0;
    std::uint32_t pane = 0;

    static OptionScopeView of(const proto::OptionScopeSelector& scope);
    bool is_global() const { return kind == Kind::ServerGlobal || kind == Kind::SessionGlobal || kind == Kind::WindowGlobal; }
};

struct OptionNotification {
    proto::OptionScopeSelector scope;
    std::string name;
    std::uint32_t flags = 0;

    friend bool operator==(const OptionNotification&, const OptionNotification&) = default;
};

struct OptionMutationOutcome {
    std::string name;
    std::optional<OptionName> option;
    std::vector<OptionNotification> notifications;  // at most one

    friend bool operator==(const OptionMutationOutcome&, const OptionMutationOutcome&) = default;
};

namespace detail {
struct WindowKey {
    std::string_view session;
    std::uint32_t window;
};
struct PaneKey {
    std::string_view session;
    std::uint32_t window;
    std::uint32_t pane;
};
// Hash and equality that accept a key or a borrowed view of one.
struct ScopeKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view session) const;
    std::size_t operator()(const proto::SessionName& session) const { return (*this)(std::string_view(session.str())); }
    std::size_t operator()(const WindowKey& key) const;
    std::size_t operator()(const proto::WindowTarget& key) const {
        return (*this)(WindowKey{key.session_name.str(), key.window_index});
    }
    std::size_t operator()(const PaneKey& key) const;
    std::size_t operator()(const proto::PaneTarget& key) const {
        return (*this)(PaneKey{key.session_name.str(), key.window_index, key.pane_index});
    }
};
struct ScopeKeyEqual {
    using is_transparent = void;
    static std::string_view view(const proto::SessionName& s) { return s.str(); }
    static std::string_view view(std::string_view s) { return s; }
    static WindowKey view(const proto::WindowTarget& t) { return {t.session_name.str(), t.window_index}; }
    static WindowKey view(const WindowKey& k) { return k; }
    static PaneKey view(const proto::PaneTarget& t) { return {t.session_name.str(), t.window_index, t.pane_index}; }
    static PaneKey view(const PaneKey& k) { return k; }
    static bool same(std::string_view a, std::string_view b) { return a == b; }
    static bool same(const WindowKey& a, const WindowKey& b) { return a.session == b.session && a.window == b.window; }
    static bool same(const PaneKey& a, const PaneKey& b) {
        return a.session == b.session && a.window == b.window && a.pane == b.pane;
    }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return same(view(a), view(b));
    }
};
}  // namespace detail

class OptionStore {
public:
    using SessionNodes = std::unordered_map<proto::SessionName, OptionNode, detail::ScopeKeyHash, detail::ScopeKeyEqual>;
    using WindowNodes = std::unordered_map<proto::WindowTarget, OptionNode, detail::ScopeKeyHash, detail::ScopeKeyEqual>;
    using PaneNodes = std::unordered_map<proto::PaneTarget, OptionNode, detail::ScopeKeyHash, detail::ScopeKeyEqual>;
    using KnownValues = std::map<OptionName, std::string>;

    // Out of line: copying, comparing or destroying the nested maps is a lot
    // of code, compiled once in option_store.cpp instead of in every user.
    OptionStore();
    OptionStore(const OptionStore& other);
    OptionStore(OptionStore&& other) noexcept;
    OptionStore& operator=(const OptionStore& other);
    OptionStore& operator=(OptionStore&& other) noexcept;
    ~OptionStore();

    // ---- Mutation -------------------------------------------------------

    // set_by_name with the scope converted for the option, its canonical name
    // and no extra flags.
    proto::Result<OptionMutationOutcome> set(const proto::ScopeSelector& scope, OptionName option,
                                             std::optional<std::string_view> value, proto::SetOptionMode mode);

    proto::Result<OptionMutationOutcome> set_by_name(const proto::OptionScopeSelector& scope, std::string_view name,
                                                     std::optional<std::string_view> value, proto::SetOptionMode mode,
                                                     bool only_if_unset, bool unset, bool unset_pane_overrides);

    // Drop a scope (and the scopes inside it); the scope's known values, or
    // none when it had no node.
    std::optional<KnownValues> remove_session(const proto::SessionName& session);
    std::optional<KnownValues> remove_window(const proto::WindowTarget& window);
    std::optional<KnownValues> remove_pane(const proto::PaneTarget& pane);

    // Moves every node of `from` (and its windows and panes) to `to`; a Server
    // error when `to` already has a colliding node (nothing changes then).
    proto::Result<void> rename_session(const proto::SessionName& from, const proto::SessionName& to);
    // Files the session's window and pane nodes under the new window
    // indexes of `moves` (old index to new); a moved node replaces one left
    // at its new index.
    void reindex_session_windows(const proto::SessionName& session,
                                 const std::map<std::uint32_t, std::uint32_t>& moves);

    // The node of exactly the scope, created empty when missing.
    OptionNode& node_for_exact_scope_mut(const proto::OptionScopeSelector& scope);
    // The node of exactly the scope, or none.
    const OptionNode* node_for_exact_scope(const OptionScopeView& scope) const;

    // The entry holding the option's default at the scope, or none (user
    // options, or a default that does not normalise).
    static std::optional<OptionEntry> default_entry_for_scope(const OptionQuery& query,
                                                              const proto::OptionScopeSelector& scope);

    // ---- Resolution -----------------------------------------------------

    // The entry that answers the query at the scope, or none (the caller
    // then uses the default). With an index only an array entry holding that
    // item answers, so each item is inherited separately.
    const OptionEntry* resolve_query(const OptionScopeView& scope, const OptionQuery& query) const;
    const OptionEntry* resolve_query(const proto::OptionScopeSelector& scope, const OptionQuery& query) const {
        return resolve_query(OptionScopeView::of(scope), query);
    }

    // The value in force for a session (or at the server level with no
    // session), a window or a pane: the stored text, else the text default;
    // none for a list default. Views; nothing is copied.
    std::optional<std::string_view> resolve(const proto::SessionName* session, OptionName option) const;
    // The value at the option's own global level (the server, the global
    // session or the global window), else the text default; none for a list
    // default.
    std::optional<std::string_view> resolve_global(OptionName option) const;
    std::optional<std::string_view> resolve_for_window(const proto::SessionName& session, std::uint32_t window,
                                                       OptionName option) const;
    std::optional<std::string_view> resolve_for_pane(const proto::SessionName& session, std::uint32_t window,
                                                     std::uint32_t pane, OptionName option) const;

    // ---- Typed readers ----------------------------------------------------

    static constexpr std::uint64_t kDefaultHistoryLimit = 2000;
    static constexpr std::uint64_t kDefaultMessageLimit = 1000;
    static constexpr std::uint32_t kDefaultBaseIndex = 0;

    // The value in force for a session (without one, at the option's own
    // global level) read by parse_option_count; `fallback` when there is
    // none or it does not read.
    std::uint64_t resolve_count(const proto::SessionName* session, OptionName option, std::uint64_t fallback) const;
    // "history-limit" for a session (the global value without one).
    std::uint64_t history_limit(const proto::SessionName* session) const {
        return resolve_count(session, OptionName::HistoryLimit, kDefaultHistoryLimit);
    }
    // "message-limit", a server option.
    std::uint64_t message_limit() const {
        return resolve_count(nullptr, OptionName::MessageLimit, kDefaultMessageLimit);
    }
    // "base-index" for a session; the fallback too when it does not fit 32 bits.
    std::uint32_t base_index(const proto::SessionName* session) const;

    // The items of an array option in force (the default's items when none
    // is stored); empty for a scalar option.
    std::vector<std::string_view> resolve_array_values(const proto::SessionName* session, OptionName option) const;

    // Option names inside formats (indexes and user options allowed); flag
    // values read "1" or "0". Nothing when the name does not resolve.
    std::optional<std::string> resolve_name_for_format(const proto::SessionName* session, std::string_view name) const;
    std::optional<std::string> resolve_name_for_window_format(const proto::SessionName& session, std::uint32_t window,
                                                              std::string_view name) const;
    std::optional<std::string> resolve_name_for_pane_format(const proto::SessionName& session, std::uint32_t window,
                                                            std::uint32_t pane, std::string_view name) const;

    // ---- Read access ----------------------------------------------------

    const OptionNode& server() const { return server_; }
    const OptionNode& session_global() const { return session_global_; }
    const OptionNode& window_global() const { return window_global_; }
    const SessionNodes& sessions() const { return sessions_; }
    const WindowNodes& windows() const { return windows_; }
    const PaneNodes& panes() const { return panes_; }

    // Changes with every mutation (and with a node handed out for one): a
    // value read from the store holds while this stays the same.
    std::uint64_t generation() const { return generation_.value(); }

    friend bool operator==(const OptionStore&, const OptionStore&);

private:
    // Up to seven nodes consulted in order.
    struct NodeList {
        std::array<const OptionNode*, 8> nodes{};
        std::size_t size = 0;
        void push(const OptionNode* node) {
            if (node != nullptr) nodes[size++] = node;
        }
    };

    const OptionNode* session_node(std::string_view session) const;
    const OptionNode* window_node(std::string_view session, std::uint32_t window) const;
    const OptionNode* pane_node(std::string_view session, std::uint32_t window, std::uint32_t pane) const;
    const OptionNode* global_node(GlobalScope scope) const;
    NodeList resolution_nodes(const OptionScopeView& scope, const OptionMetadata* row) const;
    std::optional<std::string> resolve_name_from_nodes(const NodeList& nodes, std::string_view name) const;
    std::optional<std::string_view> resolve_typed(const OptionScopeView& scope, OptionName option) const;

    OptionNode server_;
    OptionNode session_global_;
    OptionNode window_global_;
    SessionNodes sessions_;
    WindowNodes windows_;
    PaneNodes panes_;
    ChangeGeneration generation_;
};

}  // namespace zenk::core::options

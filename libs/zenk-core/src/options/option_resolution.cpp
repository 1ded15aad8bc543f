// Lookups: which stored entry, or which default, answers for an option.
#include "zenk/core/options/option_store.hpp"

#include <limits>
#include <variant>

#include "zenk/text/number.hpp"

namespace zenk::core::options {
namespace {

using Kind = proto::OptionScopeSelector::Kind;

// Flags become 1 or 0 for use in formats. Text other than exactly "on" counts as 0, and options
// without a row keep their text.
std::string format_rendered_option_value(const OptionQuery& query, std::string text) {
    if (query.metadata != nullptr && query.metadata->value_type == OptionValueType::Flag) {
        return text == "on" ? "1" : "0";
    }
    return text;
}

}  // namespace

namespace detail {
std::size_t ScopeKeyHash::operator()(std::string_view session) const { return std::hash<std::string_view>{}(session); }
std::size_t ScopeKeyHash::operator()(const WindowKey& key) const {
    return (*this)(key.session) * 31 + key.window;
}
// With h as the session's hash, window 2 and pane 1 give (h * 31 + 2) * 31 + 1. The order of the
// steps matters: it lets window 2, pane 1 and window 1, pane 2 hash differently.
std::size_t ScopeKeyHash::operator()(const PaneKey& key) const {
    return ((*this)(key.session) * 31 + key.window) * 31 + key.pane;
}
}  // namespace detail

// Flattens the selector into one struct. The fields a scope lacks keep their defaults, so readers
// must look at kind before using session, window or pane.
OptionScopeView OptionScopeView::of(const proto::OptionScopeSelector& scope) {
    OptionScopeView view;
    view.kind = scope.kind();
    if (const auto* s = std::get_if<proto::SessionName>(&scope.value)) {
        view.session = s->str();
    } else if (const auto* w = std::get_if<proto::WindowTarget>(&scope.value)) {
        view.session = w->session_name.str();
        view.window = w->window_index;
    } else if (const auto* p = std::get_if<proto::PaneTarget>(&scope.value)) {
        view.session = p->session_name.str();
        view.window = p->window_index;
        view.pane = p->pane_index;
    }
    return view;
}

// Null means that nothing is stored for this session, which is the normal case for one without
// options of its own. The window and pane lookups below work the same way.
const OptionNode* OptionStore::session_node(std::string_view session) const {
    auto it = sessions_.find(session);
    return it == sessions_.end() ? nullptr : &it->second;
}

const OptionNode* OptionStore::window_node(std::string_view session, std::uint32_t window) const {
    auto it = windows_.find(detail::WindowKey{session, window});
    return it == windows_.end() ? nullptr : &it->second;
}

const OptionNode* OptionStore::pane_node(std::string_view session, std::uint32_t window, std::uint32_t pane) const {
    auto it = panes_.find(detail::PaneKey{session, window, pane});
    return it == panes_.end() ? nullptr : &it->second;
}

const OptionNode* OptionStore::global_node(GlobalScope scope) const {
    switch (scope) {
    case GlobalScope::Server: return &server_;
    case GlobalScope::Session: return &session_global_;
    case GlobalScope::Window: return &window_global_;
    }
    return &server_;
}

const OptionNode* OptionStore::node_for_exact_scope(const OptionScopeView& scope) const {
    switch (scope.kind) {
    case Kind::ServerGlobal: return &server_;
    case Kind::SessionGlobal: return &session_global_;
    case Kind::WindowGlobal: return &window_global_;
    case Kind::Session: return session_node(scope.session);
    case Kind::Window: return window_node(scope.session, scope.window);
    case Kind::Pane: return pane_node(scope.session, scope.window, scope.pane);
    }
    return nullptr;
}

// Lists the nodes to search, nearest first; the first match wins in the callers. For a pane, an
// option allowed only at window scope gets its window node and then its global root. A user option
// gets pane, window, session, window global, session global and server.
OptionStore::NodeList OptionStore::resolution_nodes(const OptionScopeView& scope, const OptionMetadata* row) const {
    NodeList list;
    const bool user = row == nullptr;
    // A user option has no row to limit it, so it may sit at any scope.
    auto allowed = [&](std::uint8_t bit) { return user || (row->scopes & bit) != 0; };
    auto push_global_roots = [&] {
        if (user) {
            list.push(&window_global_);
            list.push(&session_global_);
            list.push(&server_);
        } else {
            list.push(global_node(row->global_scope()));
        }
    };
    switch (scope.kind) {
    // The global kinds do not look at the row's scopes: a table option asked for here is searched
    // in this one node only.
    case Kind::ServerGlobal: list.push(&server_); break;
    case Kind::SessionGlobal:
        list.push(&session_global_);
        if (user) list.push(&server_);
        break;
    case Kind::WindowGlobal:
        list.push(&window_global_);
        if (user) {
            list.push(&session_global_);
            list.push(&server_);
        }
        break;
    case Kind::Pane:
        if (allowed(kScopePane)) list.push(pane_node(scope.session, scope.window, scope.pane));
        // Falling through widens the search from pane to window to session, and the global roots
        // are added once at the end.
        [[fallthrough]];
    case Kind::Window:
        if (allowed(kScopeWindow)) list.push(window_node(scope.session, scope.window));
        [[fallthrough]];
    case Kind::Session:
        if (allowed(kScopeSession)) list.push(session_node(scope.session));
        push_global_roots();
        break;
    }
    return list;
}

// Without an index the nearest entry answers whole; arrays of different scopes are not merged. The
// loop uses the nodes without a null test, so the list must not hold null ones.
const OptionEntry* OptionStore::resolve_query(const OptionScopeView& scope, const OptionQuery& query) const {
    const auto nodes = resolution_nodes(scope, query.metadata);
    for (std::size_t i = 0; i < nodes.size; ++i) {
        const OptionEntry* entry = nodes.nodes[i]->find(query.name);
        if (entry == nullptr) continue;
        // An entry lacking the wanted item is passed over. If the window holds items 0 and 1 and
        // the global node holds item 3, a query for index 3 is answered by the global node.
        if (!query.index || entry->item(*query.index) != nullptr) return entry;
    }
    return nullptr;
}

// The view points into the stored entry or the table, not at a copy, so a result from the store
// must not be kept across a change to that entry.
std::optional<std::string_view> OptionStore::resolve_typed(const OptionScopeView& scope, OptionName option) const {
    const auto& row = option_metadata(option);
    const auto nodes = resolution_nodes(scope, &row);
    for (std::size_t i = 0; i < nodes.size; ++i) {
        if (const OptionEntry* entry = nodes.nodes[i]->find(row.name)) return std::string_view(entry->rendered);
    }
    // A list default has no single text to point at, so it is reported as no value.
    if (row.default_value.is_list) return std::nullopt;
    return row.default_value.text_value;
}

std::optional<std::string_view> OptionStore::resolve(const proto::SessionName* session, OptionName option) const {
    OptionScopeView scope;
    if (session != nullptr) {
        scope.kind = Kind::Session;
        scope.session = session->str();
    }
    return resolve_typed(scope, option);
}

// Asks at the option's own global scope, so local overrides play no part.
std::optional<std::string_view> OptionStore::resolve_global(OptionName option) const {
    return resolve_typed(OptionScopeView::of(global_scope_selector(option_metadata(option).global_scope())), option);
}

std::optional<std::uint64_t> parse_option_count(std::string_view text) {
    const auto value = text::parse_int<std::uint64_t>(text);
    if (!value) return std::nullopt;
    return *value;
}

std::uint64_t OptionStore::resolve_count(const proto::SessionName* session, OptionName option,
                                         std::uint64_t fallback) const {
    // Without a session the count is read at the option's own global scope.
    const auto text = session != nullptr ? resolve(session, option) : resolve_global(option);
    // The fallback serves both when there is no text and when the text is not a number.
    if (!text) return fallback;
    return parse_option_count(*text).value_or(fallback);
}

std::uint32_t OptionStore::base_index(const proto::SessionName* session) const {
    const std::uint64_t value = resolve_count(session, OptionName::BaseIndex, kDefaultBaseIndex);
    // A plain cast would wrap, turning 4294967296 into 0, so values beyond 32 bits give the
    // default instead.
    return value > std::numeric_limits<std::uint32_t>::max() ? kDefaultBaseIndex : static_cast<std::uint32_t>(value);
}

std::optional<std::string_view> OptionStore::resolve_for_window(const proto::SessionName& session,
                                                                std::uint32_t window, OptionName option) const {
    return resolve_typed(OptionScopeView{Kind::Window, session.str(), window, 0}, option);
}

std::optional<std::string_view> OptionStore::resolve_for_pane(const proto::SessionName& session, std::uint32_t window,
                                                              std::uint32_t pane, OptionName option) const {
    return resolve_typed(OptionScopeView{Kind::Pane, session.str(), window, pane}, option);
}

// The values are views into the store or the table, in index order; gaps between indexes are not
// visible in the result. An option that is no array gives an empty list.
std::vector<std::string_view> OptionStore::resolve_array_values(const proto::SessionName* session,
                                                                OptionName option) const {
    const auto& row = option_metadata(option);
    std::vector<std::string_view> values;
    if (!row.array) return values;
    OptionScopeView scope;
    if (session != nullptr) {
        scope.kind = Kind::Session;
        scope.session = session->str();
    }
    // The query is a temporary, but the entry found belongs to the store and outlives it.
    if (const OptionEntry* entry = resolve_query(scope, OptionQuery{std::string(row.name), std::nullopt, &row})) {
        if (const auto* items = entry->items()) {
            for (const auto& [index, item] : *items) values.emplace_back(item.rendered);
        }
        // A stored array answers even when it is empty: clearing an option must not bring its
        // defaults back.
        return values;
    }
    if (row.default_value.is_list) return {row.default_value.list_value.begin(), row.default_value.list_value.end()};
    return split_array_assignment(row.default_value.text_value, row.separator);
}

// Searches the nodes in the caller's order and ignores the row's scopes, unlike resolve_query.
// Names that are unknown or ambiguous give no value instead of an error.
std::optional<std::string> OptionStore::resolve_name_from_nodes(const NodeList& nodes, std::string_view name) const {
    auto query = resolve_option_name(name);
    if (!query) return std::nullopt;
    for (std::size_t i = 0; i < nodes.size; ++i) {
        const OptionEntry* entry = nodes.nodes[i]->find(query->name);
        if (entry == nullptr) continue;
        if (!query->index) return format_rendered_option_value(*query, entry->rendered);
        if (const ArrayItem* item = entry->item(*query->index)) {
            return format_rendered_option_value(*query, item->rendered);
        }
    }
    // Reached when no node had the entry or the indexed item. A user option has no default, so it
    // stays without a value; a table option gives its whole default text.
    if (query->metadata == nullptr) return std::nullopt;
    return format_rendered_option_value(*query, query->metadata->default_text());
}

std::optional<std::string> OptionStore::resolve_name_for_format(const proto::SessionName* session,
                                                                std::string_view name) const {
    NodeList nodes;
    // The server node comes first, so a user option set on both server and session shows the
    // server's value here, whereas resolve_query would answer with the session's.
    nodes.push(&server_);
    if (session != nullptr) {
        nodes.push(session_node(session->str()));
    } else {
        // Without a session (a configuration loading at start-up, a command
        // from the shell with no session yet) the global values set with -g
        // are still the ones in force, not the defaults.
        nodes.push(&window_global_);
    }
    nodes.push(&session_global_);
    return resolve_name_from_nodes(nodes, name);
}

std::optional<std::string> OptionStore::resolve_name_for_window_format(const proto::SessionName& session,
                                                                       std::uint32_t window,
                                                                       std::string_view name) const {
    // The window global node stands before the session's, so for a user option a global window
    // value hides a session value. Table options meet the same order.
    NodeList nodes;
    nodes.push(&server_);
    nodes.push(window_node(session.str(), window));
    nodes.push(&window_global_);
    nodes.push(session_node(session.str()));
    nodes.push(&session_global_);
    return resolve_name_from_nodes(nodes, name);
}

std::optional<std::string> OptionStore::resolve_name_for_pane_format(const proto::SessionName& session,
                                                                     std::uint32_t window, std::uint32_t pane,
                                                                     std::string_view name) const {
    // As for a window, with the pane's own node ahead of the window's. The server node still comes
    // first.
    NodeList nodes;
    nodes.push(&server_);
    nodes.push(pane_node(session.str(), window, pane));
    nodes.push(window_node(session.str(), window));
    nodes.push(&window_global_);
    nodes.push(session_node(session.str()));
    nodes.push(&session_global_);
    return resolve_name_from_nodes(nodes, name);
}

}  // namespace zenk::core::options

// Mutation of the option store: set, append, unset, removal and renaming.
//
// Every change is computed first, on a copy of the one entry it touches, and
// committed only when all steps succeeded; an error leaves the store as it
// was (no partial array, no node created, no pane override swept).
#include "zenk/core/options/option_store.hpp"

#include <limits>
#include <variant>

namespace zenk::core::options {
namespace {

using Kind = proto::OptionScopeSelector::Kind;
using proto::ZenkError;

// What a mutation does to the entry of its name in the scope's node.
struct EntryChange {
    // None leaves the entry alone, but the commit still reaches for the scope's node and so
    // creates it if needed.
    enum class Action { None, Store, Remove } action = Action::None;
    std::optional<OptionEntry> entry;
};

// Works on the caller's copy of an entry. A failure partway can leave that copy half filled, so
// the caller has to drop it on error.
proto::Result<void> apply_array_mutation(OptionEntry& entry, const OptionQuery& query, std::string_view value,
                                         bool append, std::optional<std::string_view> current_item) {
    auto* items = entry.items();
    if (items == nullptr) return {};
    const auto separator = query.separator();
    if (!query.index) {
        if (!append) items->clear();
        for (auto text : split_array_assignment(value, separator)) {
            std::uint32_t index = 0;
            // New items go after the largest index. Appending two texts to items 0, 1 and 5 files
            // them under 6 and 7; without append the map was just cleared, so numbering starts at
            // 0.
            if (!items->empty()) {
                const auto largest = items->rbegin()->first;
                // Adding 1 would wrap to 0 here and overwrite the first item.
                if (largest == std::numeric_limits<std::uint32_t>::max()) {
                    return proto::fail(ZenkError::invalid_set_option(query.name + " has no free array index"));
                }
                index = largest + 1;
            }
            auto normalized = normalize_scalar_value(query, text, std::nullopt);
            if (!normalized) return proto::fail(normalized.error());
            auto rendered = normalized->rendered();
            items->insert_or_assign(index, ArrayItem{std::move(rendered), std::move(*normalized)});
        }
    } else {
        std::string text(value);
        // Only strings are joined: appending cd to an item ab stores abcd. For other types, or
        // where the item is missing, the new text stands alone.
        if (append && current_item && query.metadata != nullptr &&
            query.metadata->value_type == OptionValueType::String) {
            text = std::string(*current_item) + text;
        }
        auto normalized = normalize_scalar_value(query, text, std::nullopt);
        if (!normalized) return proto::fail(normalized.error());
        auto rendered = normalized->rendered();
        items->insert_or_assign(*query.index, ArrayItem{std::move(rendered), std::move(*normalized)});
    }
    // The items were changed directly, so the joined text is stale until this runs.
    entry.rerender(separator);
    return {};
}

// The query must have a row. One default that does not normalise voids the whole list, so no
// partial array comes out.
std::optional<ArrayItems> default_array_items(const OptionQuery& query) {
    const auto& row = *query.metadata;
    std::vector<std::string_view> texts;
    if (row.default_value.is_list) {
        texts.assign(row.default_value.list_value.begin(), row.default_value.list_value.end());
    } else {
        texts = split_array_assignment(row.default_value.text_value, row.separator);
    }
    ArrayItems items;
    std::uint32_t index = 0;
    for (auto text : texts) {
        auto normalized = normalize_scalar_value(query, text, std::nullopt);
        if (!normalized) return std::nullopt;
        auto rendered = normalized->rendered();
        items.emplace(index++, ArrayItem{std::move(rendered), std::move(*normalized)});
    }
    return items;
}

OptionMutationOutcome build_mutation_outcome(const OptionQuery& query, const proto::OptionScopeSelector& scope) {
    OptionMutationOutcome outcome;
    outcome.name = query.name;
    // A user option has no row to say what it affects, so it is reported with the pane style flag.
    std::uint32_t flags = change::kPaneStyle;
    if (query.metadata != nullptr) {
        outcome.option = query.metadata->option;
        flags = query.metadata->flags;
    }
    // A row without flags gives an outcome with no notifications.
    if (flags != 0) outcome.notifications.push_back(OptionNotification{scope, query.name, flags});
    return outcome;
}

// An array counts as set without an index even when it is empty; with one, only that item counts.
// A scalar entry does not count as set for an indexed query.
bool already_set(const OptionEntry& entry, const OptionQuery& query) {
    if (entry.is_array()) return !query.index || entry.item(*query.index) != nullptr;
    return !query.index;
}

template <class Map, class Pred>
void erase_nodes_if(Map& map, Pred pred) {
    for (auto it = map.begin(); it != map.end();) {
        if (pred(it->first, it->second)) {
            // erase returns the next position, as the old iterator is no longer valid.
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

OptionStore::OptionStore() = default;
OptionStore::OptionStore(const OptionStore& other) = default;
OptionStore::OptionStore(OptionStore&& other) noexcept = default;
OptionStore& OptionStore::operator=(const OptionStore& other) = default;
OptionStore& OptionStore::operator=(OptionStore&& other) noexcept = default;
OptionStore::~OptionStore() = default;
bool operator==(const OptionStore& a, const OptionStore& b) = default;

// Gives the default as an entry that can be stored. There is none for a user option or for a
// default that fails to normalise.
std::optional<OptionEntry> OptionStore::default_entry_for_scope(const OptionQuery& query,
                                                                const proto::OptionScopeSelector& scope) {
    if (query.metadata == nullptr) return std::nullopt;
    const auto& row = *query.metadata;
    if (row.array) {
        auto items = default_array_items(query);
        if (!items) return std::nullopt;
        return OptionEntry::new_array(query, scope, std::move(*items));
    }
    // A list default on an option that is no array has no single text, so the empty text is
    // normalised instead.
    auto value = normalize_scalar_value(
        query, row.default_value.is_list ? std::string_view() : row.default_value.text_value, std::nullopt);
    if (!value) return std::nullopt;
    return OptionEntry::new_scalar(query, scope, std::move(*value));
}

// A missing session, window or pane node is created by the lookup, so calling this merely to read
// would leave empty nodes behind.
OptionNode& OptionStore::node_for_exact_scope_mut(const proto::OptionScopeSelector& scope) {
    // The caller changes the node through the reference.
    generation_.bump();
    switch (scope.kind()) {
    case Kind::ServerGlobal: return server_;
    case Kind::SessionGlobal: return session_global_;
    case Kind::WindowGlobal: return window_global_;
    case Kind::Session: return sessions_[std::get<proto::SessionName>(scope.value)];
    case Kind::Window: return windows_[std::get<proto::WindowTarget>(scope.value)];
    case Kind::Pane: return panes_[std::get<proto::PaneTarget>(scope.value)];
    }
    return server_;
}

proto::Result<OptionMutationOutcome> OptionStore::set(const proto::ScopeSelector& scope, OptionName option,
                                                      std::optional<std::string_view> value,
                                                      proto::SetOptionMode mode) {
    // The three false arguments mean an ordinary set: an existing value may be replaced, nothing
    // is unset and pane overrides stay.
    return set_by_name(legacy_scope_for_option(option, scope), option_metadata(option).name, value, mode, false,
                       false, false);
}

// Checks the request, works out an EntryChange from the stored state and then commits it. The
// returned outcome names the option and carries the flags that others need to react to.
proto::Result<OptionMutationOutcome> OptionStore::set_by_name(const proto::OptionScopeSelector& scope,
                                                              std::string_view name,
                                                              std::optional<std::string_view> value,
                                                              proto::SetOptionMode mode, bool only_if_unset,
                                                              bool unset, bool unset_pane_overrides) {
    // Bumped ahead of the checks, so a refused call moves the generation as well; a commit bumps
    // it again when it fetches the node.
    generation_.bump();
    // The sweep further down reads a window target out of the scope, which only a window scope
    // holds.
    if (unset_pane_overrides && scope.kind() != Kind::Window) {
        return proto::fail(ZenkError::invalid_set_option("unset pane overrides only supports window scope"));
    }
    auto validated = validate_option_name_mutation(name, scope, mode, value, unset);
    if (!validated) return proto::fail(validated.error());
    const OptionQuery& query = *validated;
    const OptionMetadata* row = query.metadata;
    const bool append = mode == proto::SetOptionMode::Append;
    const auto view = OptionScopeView::of(scope);
    const bool global = view.is_global();

    // The const lookup gives null for a missing node instead of creating one, which keeps a failed
    // call from leaving an empty node.
    const OptionNode* exact_node = node_for_exact_scope(view);
    const OptionEntry* existing = exact_node != nullptr ? exact_node->find(query.name) : nullptr;
    // Only the exact scope is looked at: a value inherited from a wider scope does not count as
    // set.
    if (only_if_unset && existing != nullptr && already_set(*existing, query)) {
        return proto::fail(ZenkError::invalid_set_option(query.name + " is already set"));
    }

    EntryChange change;
    using Action = EntryChange::Action;
    if (unset) {
        if (row != nullptr && row->array && query.index) {
            // If the scope has no such array, the action stays None and there is no item to take
            // out.
            if (existing != nullptr && existing->is_array()) {
                OptionEntry copy = *existing;
                copy.items()->erase(*query.index);
                copy.rerender(row->separator);
                // An empty array would still answer lookups and hide wider scopes, so removing the
                // last item removes the entry.
                if (copy.items()->empty()) {
                    change.action = Action::Remove;
                } else {
                    change = {Action::Store, std::move(copy)};
                }
            }
        } else if (global) {
            // Nothing wider stands behind a global table option, so unsetting it stores its
            // default again. A user option has no default and is removed.
            if (auto fallback = default_entry_for_scope(query, scope)) {
                change = {Action::Store, std::move(fallback)};
            } else {
                change.action = Action::Remove;
            }
        } else {
            // With the local entry gone, lookups reach the wider scopes again.
            change.action = Action::Remove;
        }
    } else {
        // The text in force at the scope, and the text stored at exactly it.
        std::optional<std::string> effective;
        if (const OptionEntry* answer = resolve_query(view, query)) {
            if (!query.index) {
                effective = answer->rendered;
            } else if (const ArrayItem* item = answer->item(*query.index)) {
                effective = item->rendered;
            }
        } else if (row != nullptr) {
            effective = row->default_text();
        }
        // Views the stored entry, which stays valid because the store does not change before the
        // commit.
        std::optional<std::string_view> exact;
        if (existing != nullptr) {
            if (existing->is_array()) {
                if (!query.index) {
                    exact = existing->rendered;
                } else if (const ArrayItem* item = existing->item(*query.index)) {
                    exact = item->rendered;
                }
            } else if (!query.index) {
                // A scalar entry has no items, so for an indexed query it leaves exact empty.
                exact = existing->rendered;
            }
        }

        if (row != nullptr && row->array) {
            if (append && !query.index && (!value || value->empty())) {
                // Nothing to append; the scope's node still comes into being.
            } else {
                // Starts from the stored array, else from the defaults at a global scope, else
                // from nothing. Appending one text to an unset option with two defaults thus gives
                // index 2 globally, but index 0 at a session.
                OptionEntry entry = existing != nullptr ? *existing
                                    : global ? default_entry_for_scope(query, scope).value_or(
                                                   OptionEntry::new_array(query, scope, {}))
                                             : OptionEntry::new_array(query, scope, {});
                // The exact text belongs to the stored entry, not to this copy, so clearing the
                // copy's items does not disturb it.
                auto applied = apply_array_mutation(entry, query, value.value_or(std::string_view()), append, exact);
                if (!applied) return proto::fail(applied.error());
                change = {Action::Store, std::move(entry)};
            }
        } else {
            std::optional<std::string_view> current;
            if (row == nullptr || row->value_type == OptionValueType::String) {
                if (append) {
                    // A local append builds only on text stored at that very scope, not on an
                    // inherited one. If the global text is ab and the session has none, a session
                    // append gets no current text, while a global append gets ab.
                    if (exact) {
                        current = exact;
                    } else if (global && effective) {
                        current = *effective;
                    }
                }
            } else if (effective) {
                // For the other types the value in force is handed on in each mode, whether it is
                // stored here, inherited or the default.
                current = *effective;
            }
            auto normalized = normalize_scalar_value(query, value, current);
            if (!normalized) return proto::fail(normalized.error());
            // A fresh entry replaces the old one whole, so the type and option are taken from the
            // row again.
            change = {Action::Store, OptionEntry::new_scalar(query, scope, std::move(*normalized))};
        }
    }

    // Commit: nothing above changed the store.
    if (unset_pane_overrides) {
        const auto& target = std::get<proto::WindowTarget>(scope.value);
        for (auto& [pane, node] : panes_) {
            // Only this option is taken out of the window's panes; their other options stay.
            if (pane.session_name == target.session_name && pane.window_index == target.window_index) {
                node.entries.erase(query.name);
            }
        }
        // This drops empty pane nodes throughout the store, also those of other windows.
        erase_nodes_if(panes_, [](const auto&, const OptionNode& node) { return node.empty(); });
    }
    // Fetched last, since this call can create the node and no error can follow it.
    OptionNode& node = node_for_exact_scope_mut(scope);
    switch (change.action) {
    case Action::None: break;
    case Action::Store: node.entries.insert_or_assign(query.name, std::move(*change.entry)); break;
    case Action::Remove: node.entries.erase(query.name); break;
    }
    return build_mutation_outcome(query, scope);
}

// Takes the node out and hands back its known options; user options are dropped with it. No value
// means that the pane had no node.
std::optional<OptionStore::KnownValues> OptionStore::remove_pane(const proto::PaneTarget& pane) {
    generation_.bump();
    auto handle = panes_.extract(pane);
    if (handle.empty()) return std::nullopt;
    return std::move(handle.mapped()).into_known_values();
}

std::optional<OptionStore::KnownValues> OptionStore::remove_window(const proto::WindowTarget& window) {
    generation_.bump();
    // Panes go even if the window has no node of its own. Their values are not part of the result,
    // which covers the window's options alone.
    erase_nodes_if(panes_, [&](const proto::PaneTarget& pane, const OptionNode&) {
        return pane.session_name == window.session_name && pane.window_index == window.window_index;
    });
    auto handle = windows_.extract(window);
    if (handle.empty()) return std::nullopt;
    return std::move(handle.mapped()).into_known_values();
}

std::optional<OptionStore::KnownValues> OptionStore::remove_session(const proto::SessionName& session) {
    generation_.bump();
    // Windows and panes are keyed on their own, so removing the session's node would not take them
    // along. A session without a node still loses them, yet returns no value.
    erase_nodes_if(windows_, [&](const proto::WindowTarget& w, const OptionNode&) { return w.session_name == session; });
    erase_nodes_if(panes_, [&](const proto::PaneTarget& p, const OptionNode&) { return p.session_name == session; });
    auto handle = sessions_.extract(session);
    if (handle.empty()) return std::nullopt;
    return std::move(handle.mapped()).into_known_values();
}

// Builds all three maps anew and swaps them in only at the end, so a clash found late, say among
// the panes, leaves the earlier maps unchanged too.
proto::Result<void> OptionStore::rename_session(const proto::SessionName& from, const proto::SessionName& to) {
    generation_.bump();
    // Returns a reference to one of two names that both outlive the call. Keys of other sessions
    // come back as they are.
    auto renamed = [&](const proto::SessionName& name) -> const proto::SessionName& {
        return name == from ? to : name;
    };
    SessionNodes sessions;
    for (const auto& [name, node] : sessions_) {
        // Fails when both names have a node, as two old keys then map to the same new one. For
        // windows the index counts too: a:1 and b:1 clash when a becomes b, a:1 and b:2 do not.
        if (!sessions.try_emplace(renamed(name), node).second) {
            return proto::fail(ZenkError::server("session options already exist for session " + to.str()));
        }
    }
    WindowNodes windows;
    for (const auto& [target, node] : windows_) {
        proto::WindowTarget key{renamed(target.session_name), target.window_index};
        if (!windows.try_emplace(key, node).second) {
            return proto::fail(ZenkError::server("window options already exist for " + proto::to_string(key)));
        }
    }
    PaneNodes panes;
    for (const auto& [target, node] : panes_) {
        proto::PaneTarget key{renamed(target.session_name), target.window_index, target.pane_index};
        if (!panes.try_emplace(key, node).second) {
            return proto::fail(ZenkError::server("pane options already exist for " + proto::to_string(key)));
        }
    }
    // Past the last check; from here on nothing returns an error.
    sessions_ = std::move(sessions);
    windows_ = std::move(windows);
    panes_ = std::move(panes);
    return {};
}

namespace {

// Takes out every node whose key `moved` maps to a new key, then files them
// under their new keys.
template <class Map, class Move>
void rekey_nodes(Map& map, Move moved) {
    // All moving nodes leave the map before one is filed again. With moves 1 to 2 and 2 to 1,
    // filing at once would overwrite the node at 2 before it was read.
    std::vector<std::pair<typename Map::key_type, typename Map::mapped_type>> taken;
    for (auto it = map.begin(); it != map.end();) {
        if (auto key = moved(it->first)) {
            taken.emplace_back(std::move(*key), std::move(it->second));
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    // A moved node replaces one that stayed at the target index, so the caller's moves must cover
    // the indexes they land on if those nodes are to survive.
    for (auto& [key, node] : taken) map.insert_or_assign(std::move(key), std::move(node));
}

}  // namespace

// The moves map old window indexes to new ones within one session; other sessions and indexes not
// listed stay put.
void OptionStore::reindex_session_windows(const proto::SessionName& session,
                                          const std::map<std::uint32_t, std::uint32_t>& moves) {
    generation_.bump();
    auto new_index = [&](const proto::SessionName& name, std::uint32_t index) -> std::optional<std::uint32_t> {
        if (name != session) return std::nullopt;
        auto it = moves.find(index);
        // A window that moves to its own index is treated as staying, which spares taking its node
        // out and filing it again.
        if (it == moves.end() || it->second == index) return std::nullopt;
        return it->second;
    };
    rekey_nodes(windows_, [&](const proto::WindowTarget& key) -> std::optional<proto::WindowTarget> {
        auto index = new_index(key.session_name, key.window_index);
        if (!index) return std::nullopt;
        return proto::WindowTarget{key.session_name, *index};
    });
    // Panes follow their window and keep their own index. With window 3 moving to 1, pane 3.2
    // becomes 1.2, even where the window has no node.
    rekey_nodes(panes_, [&](const proto::PaneTarget& key) -> std::optional<proto::PaneTarget> {
        auto index = new_index(key.session_name, key.window_index);
        if (!index) return std::nullopt;
        return proto::PaneTarget{key.session_name, *index, key.pane_index};
    });
}

}  // namespace zenk::core::options

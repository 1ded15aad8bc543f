/*
 * Changes a chooser's state by looking its item keys up in a build, which itself is never
 * modified. Selection, expansion and tags are held as keys rather than pointers, so a key may be
 * missing from a given build, and lookups allow for that. Expanding, collapsing or sorting changes
 * only the state: build.visible still shows the old rows until a new build is made. repeat_search
 * therefore works out the visible rows itself, and clamp_scroll needs a build that matches the
 * current expansion.
 */
#include "chooser/mode_tree_selection.hpp"

#include <algorithm>

namespace zenk::server::mode_tree_selection {

namespace {

// None also for an item that exists but is hidden, for example below a collapsed parent.
std::optional<std::size_t> visible_index(const std::vector<std::string>& visible, std::string_view key) {
    auto it = std::find(visible.begin(), visible.end(), key);
    if (it == visible.end()) return std::nullopt;
    return static_cast<std::size_t>(it - visible.begin());
}

// Brings visible row `i` into view.
void scroll_into_view(ModeTreeClientState& state, std::size_t i) {
    if (i < state.scroll_offset) {
        state.scroll_offset = i;
    } else if (state.list_height != 0 && i >= state.scroll_offset + state.list_height) {
        // Scrolls just far enough to make the row the last one in view: with a list height of 10,
        // row 12 gives offset 3, showing rows 3 to 12. A list height of 0 skips this branch.
        state.scroll_offset = i >= state.list_height - 1 ? i - (state.list_height - 1) : 0;
    }
}

void select_first_visible(ModeTreeClientState& state, const ModeTreeBuild& build) {
    state.selected = build.visible.empty() ? std::nullopt : std::optional(build.visible.front());
    state.scroll_offset = 0;
    state.preview_offset = 0;
}

// Nearest ancestor first.
std::vector<std::string> ancestor_keys(const ModeTreeBuild& build, const ModeTreeItem& item) {
    std::vector<std::string> ancestors;
    std::optional<std::string> parent = item.parent;
    // A malformed parent chain ends after as many steps as there are items.
    for (std::size_t guard = 0; parent && guard <= build.items.size(); ++guard) {
        // Added before the lookup, so a parent key that is not in the build is still returned.
        ancestors.push_back(*parent);
        const ModeTreeItem* next = build.item(*parent);
        parent = next ? next->parent : std::nullopt;
    }
    return ancestors;
}

}  // namespace

void move_selection(ModeTreeClientState& state, const ModeTreeBuild& build, std::int64_t delta, bool wrap) {
    if (!state.selected || build.visible.empty()) {
        select_first_visible(state, build);
        return;
    }
    const auto found = visible_index(build.visible, *state.selected);
    // A selection that is no longer visible restarts at the first row, whatever the delta.
    if (!found) {
        select_first_visible(state, build);
        return;
    }
    const std::int64_t i = static_cast<std::int64_t>(*found);
    const std::int64_t n = static_cast<std::int64_t>(build.visible.size());
    std::int64_t target = 0;
    // Wraps only from the end row itself. With 10 rows, a step of 5 from row 8 stops at row 9, and
    // the next step down goes to row 0.
    if (wrap && delta < 0 && i == 0) {
        target = n - 1;
    } else if (wrap && delta > 0 && i == n - 1) {
        target = 0;
    } else {
        // Signed arithmetic lets the sum go below zero before it is clamped: row 2 with a delta of
        // -5 gives -3, then 0.
        target = std::clamp(i + delta, std::int64_t{0}, n - 1);
    }
    const std::string& key = build.visible[static_cast<std::size_t>(target)];
    // Compared before the selection is overwritten; a move that ends on the same row keeps the
    // preview's scroll position.
    if (key != *state.selected) state.preview_offset = 0;
    state.selected = key;
    scroll_into_view(state, static_cast<std::size_t>(target));
}

void select_edge(ModeTreeClientState& state, const ModeTreeBuild& build, bool last) {
    // Reset even when the edge row was selected already, unlike in move_selection.
    state.preview_offset = 0;
    if (build.visible.empty()) {
        state.selected.reset();
        return;
    }
    const std::size_t target = last ? build.visible.size() - 1 : 0;
    state.selected = build.visible[target];
    scroll_into_view(state, target);
}

void expand_or_child(ModeTreeClientState& state, const ModeTreeBuild& build) {
    if (!state.selected) return;
    const ModeTreeItem* item = build.item(*state.selected);
    if (item == nullptr || item->children.empty()) return;
    // The first call only opens the item; the next one finds it expanded and moves into it.
    if (!state.expanded.contains(item->key)) {
        state.expanded.insert(item->key);
        return;
    }
    for (const std::string& child : item->children) {
        // Child keys without an item are passed over, so the first child present in the build is
        // taken.
        if (!build.items.contains(child)) continue;
        state.selected = child;
        state.preview_offset = 0;
        // The child may not be visible yet if the build predates the expansion; it is then
        // selected without scrolling.
        if (auto i = visible_index(build.visible, child)) scroll_into_view(state, *i);
        return;
    }
}

void collapse_or_parent(ModeTreeClientState& state, const ModeTreeBuild& build) {
    if (!state.selected) return;
    // The erase is both the test and the collapse: it returns 0 when the item was not expanded,
    // and only then does the selection move to the parent.
    if (state.expanded.erase(*state.selected) > 0) return;
    const ModeTreeItem* item = build.item(*state.selected);
    if (item == nullptr || !item->parent) return;
    state.selected = *item->parent;
    state.preview_offset = 0;
    if (auto i = visible_index(build.visible, *item->parent)) scroll_into_view(state, *i);
}

// Leaves the tag of `key` itself alone and clears those at every level below it.
void untag_descendants(ModeTreeClientState& state, const ModeTreeBuild& build, std::string_view key) {
    const ModeTreeItem* item = build.item(key);
    if (item == nullptr) return;
    for (const std::string& child : item->children) {
        state.tagged.erase(child);
        // An item that lists itself as a child is not entered again.
        if (child != key) untag_descendants(state, build, child);
    }
}

void toggle_tag(ModeTreeClientState& state, const ModeTreeBuild& build) {
    if (!state.selected) return;
    const ModeTreeItem* item = build.item(*state.selected);
    if (item == nullptr || item->is_group) return;
    // Untagging ends here and leaves other tags as they are.
    if (state.tagged.erase(item->key) > 0) return;
    // Runs before the insert so that an action on the tags does not reach an item both directly
    // and through its ancestor. Tagging a pane, for instance, drops the tag of its window.
    for (const std::string& ancestor : ancestor_keys(build, *item)) state.tagged.erase(ancestor);
    untag_descendants(state, build, item->key);
    state.tagged.insert(item->key);
}

void tag_all_from(ModeTreeClientState& state, const ModeTreeBuild& build, std::string_view key) {
    const ModeTreeItem* item = build.item(key);
    if (item == nullptr) return;
    // Stops at the first item that is not a group; its children are not tagged. Nested groups are
    // followed down to such items.
    if (!item->is_group) {
        state.tagged.insert(item->key);
        return;
    }
    for (const std::string& child : item->children) {
        if (child != key) tag_all_from(state, build, child);
    }
}

void tag_all(ModeTreeClientState& state, const ModeTreeBuild& build) {
    for (const std::string& root : build.roots) tag_all_from(state, build, root);
}

void cycle_sort(ModeTreeClientState& state) {
    const auto& cycle = state.sort_cycle;
    if (cycle.empty()) return;
    auto it = std::find(cycle.begin(), cycle.end(), state.sort_key);
    // No sort key is treated as standing on the first entry, so the step goes to the second. For a
    // cycle of A, B, C the keys run from none to B, C, A; a cycle with one entry gives that entry.
    if (state.sort_key == ModeTreeSortKey::None || it == cycle.end()) {
        state.sort_key = cycle.size() > 1 ? cycle[1] : cycle[0];
    } else {
        ++it;
        state.sort_key = it == cycle.end() ? cycle.front() : *it;
    }
    state.scroll_offset = 0;
}

void repeat_search(ModeTreeClientState& state, const ModeTreeBuild& build, bool reverse) {
    if (!state.search || !state.selected || build.order.empty()) return;
    const auto& order = build.order;
    auto at = std::find(order.begin(), order.end(), *state.selected);
    if (at == order.end()) return;
    const bool sensitive = std::any_of(state.search->text.begin(), state.search->text.end(),
                                       [](char c) { return c >= 'A' && c <= 'Z'; });
    // Only the needle and the haystack together decide the case rule, so both are lowered or
    // neither is.
    const std::string needle = sensitive ? state.search->text : mode_tree::ascii_lower(state.search->text);
    bool up = state.search->direction == ModeTreeSearchDirection::Up;
    if (reverse) up = !up;
    const std::size_t e = order.size();
    const std::size_t c = static_cast<std::size_t>(at - order.begin());
    const ModeTreeItem* match = nullptr;
    // Starts at 1 and runs up to e, so the current item is tried last, after a full round, and
    // stays selected if it is the only match.
    for (std::size_t i = 1; i <= e && match == nullptr; ++i) {
        // With 5 items and the selection at 1, down tries 2, 3, 4, 0, 1 and up tries 0, 4, 3, 2,
        // 1. Adding e first keeps the unsigned subtraction from going below zero.
        const std::size_t index = up ? (c + e - (i % e)) % e : (c + i) % e;
        const ModeTreeItem* candidate = build.item(order[index]);
        if (candidate == nullptr) continue;
        const std::string haystack = sensitive ? candidate->plain_line : mode_tree::ascii_lower(candidate->plain_line);
        if (haystack.find(needle) != std::string::npos) match = candidate;
    }
    if (match == nullptr) return;
    // Opens the path to the match, which may lie in a collapsed branch. This makes build.visible
    // out of date, so the rows are worked out afresh below before scrolling.
    for (const std::string& ancestor : ancestor_keys(build, *match)) state.expanded.insert(ancestor);
    state.selected = match->key;
    state.preview_offset = 0;
    const auto visible = mode_tree::visible_rows(build.roots, build.items, state.expanded);
    if (auto i = visible_index(visible, match->key)) {
        scroll_into_view(state, *i);
    } else {
        state.scroll_offset = 0;
    }
}

void normalize_selection(ModeTreeClientState& state, const ModeTreeBuild& build) {
    // Fills only an empty selection; a key that is not in the build is left in place.
    if (!state.selected && !build.visible.empty()) state.selected = build.visible.front();
}

void clamp_scroll(ModeTreeClientState& state, const ModeTreeBuild& build) {
    if (build.visible.empty()) {
        state.scroll_offset = 0;
        return;
    }
    // With 5 visible rows an offset of 8 becomes 4, so at least one row remains in view.
    state.scroll_offset = std::min(state.scroll_offset, build.visible.size() - 1);
    if (!state.selected) return;
    // Moves the view up only; a selection below the view does not change the offset.
    if (auto i = visible_index(build.visible, *state.selected); i && *i < state.scroll_offset) state.scroll_offset = *i;
}

// The pointers refer to items inside the build and must not outlive it.
std::vector<const ModeTreeItem*> selected_items(const ModeTreeClientState& state, const ModeTreeBuild& build) {
    std::vector<const ModeTreeItem*> items;
    for (const std::string& key : state.tagged) {
        if (const ModeTreeItem* item = build.item(key)) items.push_back(item);
    }
    // Tags whose items are not in the build are skipped, so a set of only such tags also falls
    // back to the selection.
    if (items.empty()) {
        if (const ModeTreeItem* item = current_selected_item(state, build)) items.push_back(item);
    }
    return items;
}

const ModeTreeItem* current_selected_item(const ModeTreeClientState& state, const ModeTreeBuild& build) {
    return state.selected ? build.item(*state.selected) : nullptr;
}

std::optional<std::string> current_tree_kill_prompt(const ModeTreeClientState& state, const ModeTreeBuild& build) {
    const ModeTreeItem* item = current_selected_item(state, build);
    if (item == nullptr || item->action.kind != ModeTreeAction::Kind::Tree) return std::nullopt;
    const ModeTreeAction& action = item->action;
    // A pane's action has its window set as well, so the pane has to be tested before the window.
    if (action.window && action.pane) return "Kill pane " + std::to_string(*action.pane) + "? ";
    if (action.window) return "Kill window " + std::to_string(*action.window) + "? ";
    return "Kill session " + action.session + "? ";
}

std::optional<std::string> tagged_tree_kill_prompt(const ModeTreeClientState& state) {
    if (state.tagged.empty()) return std::nullopt;
    return "Kill " + std::to_string(state.tagged.size()) + " tagged? ";
}

}  // namespace zenk::server::mode_tree_selection

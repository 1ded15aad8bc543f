// The operations that change or read a chooser's state against one build of
// it: moving the selection, expanding and collapsing, tagging, cycling the
// sort key, repeating a search, keeping the scroll offset sensible, and what
// an action applies to and what a kill question says.
//
// None takes a lock, performs input or output or fails: the caller holds the
// state and the build, and stores and redraws the state afterwards.
// Pure functions; safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mode_tree/mode_tree_state.hpp"

namespace zenk::server::mode_tree_selection {

// Moves by `delta` visible rows; with `wrap`, a step off the first or last
// row lands on the other end.
void move_selection(ModeTreeClientState& state, const ModeTreeBuild& build, std::int64_t delta, bool wrap);
// The first visible row, or the last one with `last`.
void select_edge(ModeTreeClientState& state, const ModeTreeBuild& build, bool last);
// Expands the selected item; when it is expanded already, selects its first child.
void expand_or_child(ModeTreeClientState& state, const ModeTreeBuild& build);
// Collapses the selected item; when it is not expanded, selects its parent.
void collapse_or_parent(ModeTreeClientState& state, const ModeTreeBuild& build);
// Tags or untags the selected item; a new tag drops the tags of its
// ancestors and descendants.
void toggle_tag(ModeTreeClientState& state, const ModeTreeBuild& build);
void untag_descendants(ModeTreeClientState& state, const ModeTreeBuild& build, std::string_view key);
// Tags the top-level items (the children of group headers instead of the headers).
void tag_all(ModeTreeClientState& state, const ModeTreeBuild& build);
void tag_all_from(ModeTreeClientState& state, const ModeTreeBuild& build, std::string_view key);
// The next key of the sort cycle; the scroll goes back to the top.
void cycle_sort(ModeTreeClientState& state);
// The next item after the selection (in the stored direction, flipped with
// `reverse`) whose plain line holds the stored search text; case-sensitive
// only when the text has an upper-case ASCII letter.
void repeat_search(ModeTreeClientState& state, const ModeTreeBuild& build, bool reverse);
// Selects the first visible row when nothing is selected.
void normalize_selection(ModeTreeClientState& state, const ModeTreeBuild& build);
// Keeps the scroll offset inside the list and not below the selection.
void clamp_scroll(ModeTreeClientState& state, const ModeTreeBuild& build);
// The tagged items in key order; without tags the selected item alone.
std::vector<const ModeTreeItem*> selected_items(const ModeTreeClientState& state, const ModeTreeBuild& build);
const ModeTreeItem* current_selected_item(const ModeTreeClientState& state, const ModeTreeBuild& build);
// "Kill pane 1? ", "Kill window 2? ", "Kill session a? ".
std::optional<std::string> current_tree_kill_prompt(const ModeTreeClientState& state, const ModeTreeBuild& build);
// "Kill 3 tagged? ".
std::optional<std::string> tagged_tree_kill_prompt(const ModeTreeClientState& state);

}  // namespace zenk::server::mode_tree_selection

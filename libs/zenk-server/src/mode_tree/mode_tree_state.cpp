/*
 * Turns a chooser launch into the state a client keeps, arranges a builder's items into rows, and
 * fits selection and scrolling to those rows. Items refer to each other by string keys into one
 * map, and the client state names its selected and expanded items by the same keys, so both can be
 * matched against a fresh set of items. finalize walks the tree from its roots and has to come
 * before settle_after_build, which reads the visible rows it made. Each row also carries an
 * action, which yields the text for a command template or the target the row names.
 */
#include "mode_tree/mode_tree_state.hpp"

#include <algorithm>
#include <utility>

namespace zenk::server {

// A pane or pane id given without a window has no effect on the results: target_string and
// current_target both test the window first and then treat the row as a session.
ModeTreeAction ModeTreeAction::tree(std::string session, std::optional<std::uint32_t> window,
                                    std::optional<std::uint32_t> pane, std::optional<std::uint32_t> pane_id) {
    ModeTreeAction action;
    action.kind = Kind::Tree;
    action.session = std::move(session);
    action.window = window;
    action.pane = pane;
    action.pane_id = pane_id;
    return action;
}

ModeTreeAction ModeTreeAction::for_buffer(std::string name) {
    // Fields of the other kinds keep their defaults here and in the sibling factories. Equality
    // compares every field, so two actions made for the same buffer are equal.
    ModeTreeAction action;
    action.kind = Kind::Buffer;
    action.buffer = std::move(name);
    return action;
}

ModeTreeAction ModeTreeAction::for_client(std::uint32_t id) {
    // The control flag stays false; a caller that knows the client is a control-mode one sets it
    // on the returned action.
    ModeTreeAction action;
    action.kind = Kind::Client;
    action.client = id;
    return action;
}

ModeTreeAction ModeTreeAction::for_option(proto::OptionScopeSelector scope, std::string name) {
    ModeTreeAction action;
    action.kind = Kind::Option;
    action.option_scope = std::move(scope);
    action.option_name = std::move(name);
    return action;
}

ModeTreeAction ModeTreeAction::for_key(std::string table, std::string key, std::uint64_t code) {
    ModeTreeAction action;
    action.kind = Kind::Key;
    action.key_table = std::move(table);
    action.key_name = std::move(key);
    action.key_code = code;
    return action;
}

// The pane index only decides that the row is a pane; the text carries the pane id. Session
// "work", window 2, pane index 0 and id 7 give "=work:2.%7", while the same row without a pane
// gives "=work:2.".
std::optional<std::string> ModeTreeAction::target_string() const {
    switch (kind) {
        case Kind::None: return std::nullopt;
        case Kind::Tree:
            if (!window) return "=" + session + ":";
            if (!pane) return "=" + session + ":" + std::to_string(*window) + ".";
            return "=" + session + ":" + std::to_string(*window) + ".%" + std::to_string(pane_id.value_or(0));
        case Kind::Buffer: return buffer;
        case Kind::Client: return std::to_string(client);
        case Kind::Option:
        case Kind::Key: return std::nullopt;
    }
    return std::nullopt;
}

// Unlike target_string this uses the pane index, not the id. The session text is checked again by
// from_wire, and a name it rejects gives no target.
std::optional<proto::Target> ModeTreeAction::current_target() const {
    if (kind != Kind::Tree) return std::nullopt;
    auto name = proto::SessionName::from_wire(session);
    if (!name) return std::nullopt;
    if (!window) return proto::Target{*name};
    if (!pane) return proto::Target{proto::WindowTarget{*name, *window}};
    return proto::Target{proto::PaneTarget{*name, *window, *pane}};
}

// The pointer leads into this build's own map, so it must not outlive the build. A key without an
// item gives null.
const ModeTreeItem* ModeTreeBuild::item(std::string_view key) const {
    auto it = items.find(std::string(key));
    return it == items.end() ? nullptr : &it->second;
}

namespace mode_tree {

std::string_view kind_command(ModeTreeKind kind) {
    switch (kind) {
        case ModeTreeKind::Tree: return "choose-tree";
        case ModeTreeKind::Buffer: return "choose-buffer";
        case ModeTreeKind::Client: return "choose-client";
        case ModeTreeKind::Customize: return "customize-mode";
    }
    // Reached only by a value outside the enumeration, which is then treated as a tree chooser.
    return "choose-tree";
}

std::string_view kind_mode_name(ModeTreeKind kind) {
    switch (kind) {
        case ModeTreeKind::Tree: return "tree-mode";
        case ModeTreeKind::Buffer: return "buffer-mode";
        case ModeTreeKind::Client: return "client-mode";
        case ModeTreeKind::Customize: return "customize-mode";
    }
    return "tree-mode";
}

// The first entry matters most: state_for_launch takes it as the sort key when the launch names
// none. An empty sequence leaves that key at None.
std::vector<ModeTreeSortKey> default_order_seq(ModeTreeKind kind) {
    using K = ModeTreeSortKey;
    switch (kind) {
        case ModeTreeKind::Tree: return {K::Index, K::Name, K::Activity};
        case ModeTreeKind::Buffer: return {K::Creation, K::Name, K::Size};
        case ModeTreeKind::Client: return {K::Name, K::Size, K::Creation, K::Activity};
        case ModeTreeKind::Customize: return {};
    }
    return {};
}

std::optional<std::string> default_template(ModeTreeKind kind) {
    switch (kind) {
        case ModeTreeKind::Tree: return "switch-client -Zt '%%'";
        case ModeTreeKind::Buffer: return "paste-buffer -p -b '%%'";
        case ModeTreeKind::Client: return "detach-client -t '%%'";
        // Customize has no default command, so its state has a template only when the launch
        // brings one.
        case ModeTreeKind::Customize: return std::nullopt;
    }
    return std::nullopt;
}

std::string_view sort_key_name(ModeTreeSortKey key) {
    switch (key) {
        case ModeTreeSortKey::Index: return "index";
        case ModeTreeSortKey::Name: return "name";
        case ModeTreeSortKey::Activity: return "activity";
        case ModeTreeSortKey::Creation: return "creation";
        case ModeTreeSortKey::Size: return "size";
        case ModeTreeSortKey::None: return "";
    }
    return "";
}

ModeTreeClientState state_for_launch(const ModeTreeLaunch& launch, proto::SessionName session) {
    ModeTreeClientState state;
    state.session_name = std::move(session);
    // Formats the launch leaves out differ in outcome: the key format falls back to a default,
    // while the row and filter formats stay unset.
    state.key_format = launch.key_format.value_or(std::string(kDefaultKeyFormat));
    state.sort_cycle = default_order_seq(launch.kind);
    state.row_format = launch.row_format;
    state.filter_format = launch.filter_format;
    state.template_text = launch.template_text ? launch.template_text : default_template(launch.kind);
    state.reversed = launch.reversed;
    state.show_all_group_members = launch.show_all_group_members;
    state.auto_accept = launch.auto_accept;
    state.preview = launch.preview;
    state.tree_level = launch.tree_level;
    state.kind = launch.kind;
    // An explicit key is taken as it is, even one missing from the kind's cycle, such as Size for
    // a tree.
    if (launch.sort_key != ModeTreeSortKey::None) {
        state.sort_key = launch.sort_key;
    } else if (!state.sort_cycle.empty()) {
        state.sort_key = state.sort_cycle.front();
    }
    return state;
}

// The prefix keeps the three sorts of tree key apart in one map: session "work" gives
// "session:work", its window 2 "window:work:2" and pane 0 of that "pane:work:2:0".
std::string session_key(std::string_view session) { return "session:" + std::string(session); }

std::string window_key(std::string_view session, std::uint32_t window) {
    return "window:" + std::string(session) + ":" + std::to_string(window);
}

std::string pane_key(std::string_view session, std::uint32_t window, std::uint32_t pane) {
    return "pane:" + std::string(session) + ":" + std::to_string(window) + ":" + std::to_string(pane);
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        // The explicit range leaves the bytes of multibyte UTF-8 characters alone and does not
        // depend on the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

bool matches_filter(const ModeTreeClientState& state, std::string_view plain_line,
                    const std::optional<std::string>& filter_result) {
    // The format filter has the first word, so a row it drops cannot be brought back by matching
    // text. The comparison is exact: "0" drops the row, "00" keeps it.
    if (filter_result && (filter_result->empty() || *filter_result == "0")) return false;
    // An empty text filter counts as no filter.
    if (state.filter_text && !state.filter_text->empty()) {
        return ascii_lower(plain_line).find(ascii_lower(*state.filter_text)) != std::string::npos;
    }
    return true;
}

namespace {

// Recurses through the children whether or not they are expanded. The children must form a tree: a
// cycle would never end, and an item reached through two parents would be listed twice.
void mode_tree_push_order(const std::map<std::string, ModeTreeItem>& items, const std::string& key,
                          std::vector<std::string>& order) {
    order.push_back(key);
    auto it = items.find(key);
    // A key without an item still stays in the order as a leaf, so readers have to allow for a
    // failed lookup.
    if (it == items.end()) return;
    for (const std::string& child : it->second.children) mode_tree_push_order(items, child, order);
}

void mode_tree_push_visible(const std::map<std::string, ModeTreeItem>& items, const std::set<std::string>& expanded,
                            const std::string& key, std::vector<std::string>& visible) {
    visible.push_back(key);
    auto it = items.find(key);
    // A collapsed item hides its whole subtree, even descendants that are in the expanded set
    // themselves; they show again once it is opened.
    if (it == items.end() || it->second.children.empty() || !expanded.contains(key)) return;
    for (const std::string& child : it->second.children) mode_tree_push_visible(items, expanded, child, visible);
}

}  // namespace

std::vector<std::string> visible_rows(const std::vector<std::string>& roots,
                                      const std::map<std::string, ModeTreeItem>& items,
                                      const std::set<std::string>& expanded) {
    std::vector<std::string> visible;
    for (const std::string& root : roots) mode_tree_push_visible(items, expanded, root, visible);
    return visible;
}

ModeTreeBuild finalize(std::map<std::string, ModeTreeItem> items, std::vector<std::string> roots,
                       const ModeTreeClientState& state) {
    ModeTreeBuild build;
    // Both walks read the roots and items, so they must finish before the two moves below empty
    // the arguments.
    for (const std::string& root : roots) mode_tree_push_order(items, root, build.order);
    build.visible = visible_rows(roots, items, state.expanded);
    build.roots = std::move(roots);
    build.items = std::move(items);
    return build;
}

// Worked example for Normal with 24 area rows: two thirds is 16; with 5 visible rows that exceeds
// the need, so the list gets half, 12. With 12 area rows two thirds is 8, under the minimum of 10,
// so the list takes all 12 and no preview is left.
std::size_t list_height(std::size_t area_rows, std::size_t visible_rows, ModeTreePreview preview) {
    const std::size_t h = area_rows;
    const std::size_t r = std::min<std::size_t>(visible_rows, 65535);
    std::size_t l = h;
    switch (preview) {
        case ModeTreePreview::Normal:
            l = (h / 3) * 2;
            if (l > r) l = h / 2;
            if (l < 10) l = h;
            break;
        // At most a quarter of the area, no more than the rows there are, but at least 2: 24 area
        // rows and 3 visible rows give 3.
        case ModeTreePreview::Big: l = std::max<std::size_t>(std::min(h / 4, r), 2); break;
        case ModeTreePreview::Off: l = h; break;
    }
    // A preview of fewer than 2 rows is given up. Testing h < l first keeps the unsigned
    // subtraction from wrapping, as with Big in a 1-row area, where l is 2.
    if (h < l || h - l < 2) l = h;
    return l;
}

void settle_after_build(ModeTreeClientState& state, const ModeTreeBuild& build,
                        const std::optional<std::string>& default_selection, std::optional<std::size_t> area_rows) {
    if (!build.visible.empty()) {
        // The test is against all items, not the visible ones, so a selection inside a collapsed
        // parent is kept.
        if (!state.selected || !build.items.contains(*state.selected)) {
            state.selected = default_selection ? default_selection : std::optional(build.visible.front());
            state.scroll_offset = 0;
        }
    } else {
        state.selected.reset();
        state.scroll_offset = 0;
    }
    // The height has to be set before the scrolling below, which measures the window with it.
    if (area_rows) state.list_height = list_height(*area_rows, build.visible.size(), state.preview);

    const auto& visible = build.visible;
    auto found = state.selected ? std::find(visible.begin(), visible.end(), *state.selected) : visible.end();
    if (found != visible.end()) {
        const std::size_t i = static_cast<std::size_t>(found - visible.begin());
        if (i < state.scroll_offset) {
            state.scroll_offset = i;
        } else if (state.list_height > 0 && i >= state.scroll_offset + state.list_height) {
            // Puts the selection on the last row of the list: row 14 with height 10 gives offset
            // 5, showing rows 5 to 14. The height test above keeps the subtraction of 1 from
            // wrapping.
            state.scroll_offset = i - std::min(i, state.list_height - 1);
        }
    }
    // The empty case comes first because size() - 1 would wrap to a huge number.
    if (visible.empty()) {
        state.scroll_offset = 0;
    } else if (state.scroll_offset > visible.size() - 1) {
        state.scroll_offset = visible.size() - 1;
        if (!state.selected) state.selected = visible.front();
    }
    if (found != visible.end()) {
        const std::size_t i = static_cast<std::size_t>(found - visible.begin());
        if (i < state.scroll_offset) state.scroll_offset = i;
    }
}

}  // namespace mode_tree
}  // namespace zenk::server

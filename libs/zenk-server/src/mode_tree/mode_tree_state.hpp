// The tree chooser's model: the four kinds of chooser with their commands,
// sort cycles and default templates; the launch record a chooser command
// parses into; the per-client chooser state (ModeTreeClientState) that the
// attach registry keeps for every client showing a chooser; and the rows a
// chooser is rebuilt into from the live server (ModeTreeBuild), with the
// filters and the ordering of a build into rows.
//
// A chooser belongs to a session: every attached client of that session that
// shows it holds a copy of the same state. Nothing of a build is kept: every
// redraw and every key builds the rows again.
//
// Pure values and functions; safe for concurrent use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

enum class ModeTreeKind : std::uint8_t { Tree = 0, Buffer = 1, Client = 2, Customize = 3 };

enum class ModeTreeSortKey : std::uint8_t { Index = 0, Name = 1, Activity = 2, Creation = 3, Size = 4, None = 5 };

enum class ModeTreePreview : std::uint8_t { Off = 0, Big = 1, Normal = 2 };

// The level a tree chooser works at.
enum class ModeTreeLevel : std::uint8_t { Sessions = 0, Windows = 1, Panes = 2 };

enum class ModeTreeSearchDirection : std::uint8_t { Down = 0, Up = 1 };

struct ModeTreeSearch {
    std::string text;
    ModeTreeSearchDirection direction = ModeTreeSearchDirection::Down;
    friend bool operator==(const ModeTreeSearch&, const ModeTreeSearch&) = default;
};

// What one chooser command asks for.
struct ModeTreeLaunch {
    std::optional<std::string> row_format;
    std::optional<std::string> filter_format;
    std::optional<std::string> key_format;
    std::optional<std::string> template_text;
    bool reversed = false;
    bool show_all_group_members = false;
    bool auto_accept = false;
    bool zoom = false;
    ModeTreePreview preview = ModeTreePreview::Normal;
    ModeTreeLevel tree_level = ModeTreeLevel::Panes;
    ModeTreeKind kind = ModeTreeKind::Tree;
    ModeTreeSortKey sort_key = ModeTreeSortKey::None;
    friend bool operator==(const ModeTreeLaunch&, const ModeTreeLaunch&) = default;
};

// One open chooser as a client of its session holds it.
struct ModeTreeClientState {
    proto::SessionName session_name;
    std::string key_format;
    std::vector<ModeTreeSortKey> sort_cycle;
    // The client's pane when the chooser opened.
    std::optional<proto::PaneTarget> origin_pane;
    std::optional<std::string> row_format;
    // An item is dropped when this expands to "" or "0".
    std::optional<std::string> filter_format;
    std::optional<std::string> filter_text;
    std::optional<std::string> template_text;
    std::optional<ModeTreeSearch> search;
    // Key of the selected item.
    std::optional<std::string> selected;
    // The pane opening zoomed, unzoomed again when the chooser closes.
    std::optional<proto::PaneTarget> zoomed;
    std::set<std::string> tagged;
    std::set<std::string> expanded;
    // Index in `visible` of the first row shown.
    std::size_t scroll_offset = 0;
    // First preview line shown; 0 whenever the selection moves.
    std::size_t preview_offset = 0;
    // Rows the list has; set by every build.
    std::size_t list_height = 0;
    bool reversed = false;
    bool show_all_group_members = false;
    bool auto_accept = false;
    ModeTreePreview preview = ModeTreePreview::Normal;
    ModeTreeLevel tree_level = ModeTreeLevel::Panes;
    ModeTreeKind kind = ModeTreeKind::Tree;
    ModeTreeSortKey sort_key = ModeTreeSortKey::None;
    // The user of a requester that could only read when it opened the
    // chooser: its formats see no environment, and what it runs keeps
    // those rights, also once the requester has gone.
    std::optional<std::uint32_t> read_only_user;
    friend bool operator==(const ModeTreeClientState&, const ModeTreeClientState&) = default;
};

// What a row stands for.
struct ModeTreeAction {
    enum class Kind : std::uint8_t { None, Tree, Buffer, Client, Option, Key };
    Kind kind = Kind::None;
    // Tree: the session, and the window, pane index and pane id when present.
    std::string session;
    std::optional<std::uint32_t> window;
    std::optional<std::uint32_t> pane;
    std::optional<std::uint32_t> pane_id;
    // Buffer: the buffer's name.
    std::string buffer;
    // Client: its id and whether it is a control-mode client.
    std::uint32_t client = 0;
    bool control = false;
    // Option: the scope the option is listed at, and its name.
    proto::OptionScopeSelector option_scope;
    std::string option_name;
    // Key: the key table, the key's name and its code.
    std::string key_table;
    std::string key_name;
    std::uint64_t key_code = 0;

    static ModeTreeAction tree(std::string session, std::optional<std::uint32_t> window = std::nullopt,
                               std::optional<std::uint32_t> pane = std::nullopt,
                               std::optional<std::uint32_t> pane_id = std::nullopt);
    static ModeTreeAction for_buffer(std::string name);
    static ModeTreeAction for_client(std::uint32_t id);
    static ModeTreeAction for_option(proto::OptionScopeSelector scope, std::string name);
    static ModeTreeAction for_key(std::string table, std::string key, std::uint64_t code);

    // The text a command template receives for the row: "=s:" for a
    // session, "=s:w." for a window, "=s:w.%id" for a pane, the buffer name,
    // the client id; none for no action, an option or a key.
    std::optional<std::string> target_string() const;
    // Tree rows only: the session, window or pane the row names.
    std::optional<proto::Target> current_target() const;
    friend bool operator==(const ModeTreeAction&, const ModeTreeAction&) = default;
};

struct ModeTreeItem {
    ModeTreeAction action;
    std::string key;
    std::vector<std::string> children;
    // The row as drawn, and the text the text filter looks at.
    std::string line;
    std::string plain_line;
    std::vector<std::string> preview_lines;
    std::optional<std::string> parent;
    std::size_t depth = 0;
    // A header that cannot be tagged itself.
    bool is_group = false;
    // `line` and `plain_line` are not worked out yet: the build left them
    // for the rows that are drawn (mode_tree_build::complete_texts).
    bool texts_pending = false;
};

struct ModeTreeBuild {
    std::vector<std::string> roots;
    // Every key, depth first, parents before children.
    std::vector<std::string> order;
    // The keys of the rows shown: expanded items show their children.
    std::vector<std::string> visible;
    std::map<std::string, ModeTreeItem> items;
    // The text filter matched nothing and the rows are shown unfiltered.
    bool no_matches = false;

    const ModeTreeItem* item(std::string_view key) const;
};

namespace mode_tree {

// Rows 0 to 9 are keyed 0 to 9, rows 10 to 35 M-a to M-z, later rows not.
inline constexpr std::string_view kDefaultKeyFormat =
    "#{?#{e|<:#{line},10},#{line},#{e|<:#{line},36},M-#{a:#{e|+:97,#{e|-:#{line},10}}}}";

std::string_view kind_command(ModeTreeKind kind);
// The pane mode a chooser's origin pane is in while it is open.
std::string_view kind_mode_name(ModeTreeKind kind);
std::vector<ModeTreeSortKey> default_order_seq(ModeTreeKind kind);
std::optional<std::string> default_template(ModeTreeKind kind);
// "index", "name", "activity", "creation", "size"; "" for none.
std::string_view sort_key_name(ModeTreeSortKey key);

// The state a launch opens with for `session` (before zoom, origin pane and
// the expansion of the tree).
ModeTreeClientState state_for_launch(const ModeTreeLaunch& launch, proto::SessionName session);

// Item keys.
std::string session_key(std::string_view session);
std::string window_key(std::string_view session, std::uint32_t window);
std::string pane_key(std::string_view session, std::uint32_t window, std::uint32_t pane);

// Whether a row passes the format filter (`filter_result`: the filter's
// expansion, none without a filter) and the text filter (case-insensitive
// for ASCII letters).
bool matches_filter(const ModeTreeClientState& state, std::string_view plain_line,
                    const std::optional<std::string>& filter_result);

// Completes a builder's items and roots into a build: every key in `order`,
// the rows of expanded items in `visible`.
ModeTreeBuild finalize(std::map<std::string, ModeTreeItem> items, std::vector<std::string> roots,
                       const ModeTreeClientState& state);
// The visible rows of `roots` over `items` with `expanded`.
std::vector<std::string> visible_rows(const std::vector<std::string>& roots,
                                      const std::map<std::string, ModeTreeItem>& items,
                                      const std::set<std::string>& expanded);

// The list's rows in an area of `area_rows` rows holding `visible_rows`
// rows with the given preview.
std::size_t list_height(std::size_t area_rows, std::size_t visible_rows, ModeTreePreview preview);

// Selection and scrolling after a build: a selection the build lost falls
// back to `default_selection` (else the first visible row), the list height
// of an area of `area_rows` rows (none: the session is gone, the height
// stays), and the scroll offset kept around the selection.
void settle_after_build(ModeTreeClientState& state, const ModeTreeBuild& build,
                        const std::optional<std::string>& default_selection, std::optional<std::size_t> area_rows);

// ASCII letters lowered, everything else unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace mode_tree
}  // namespace zenk::server

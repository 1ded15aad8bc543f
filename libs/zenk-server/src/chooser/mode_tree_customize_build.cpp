/*
 * Builds the tree of a customize chooser as a map of items by key plus an ordered list of root
 * keys, both handed to finalize at the end. The session's name, active window and active pane
 * decide the four option scopes. One shared map then passes through the option helper, once per
 * scope, and through the key table helper. For a row, both helpers fill a format context, render
 * the row template, apply the filters and record the new key in its parent's child list. A parent
 * is inserted after its rows, when that list is complete.
 */
#include "chooser/mode_tree_customize_build.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"
#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/options/option_show.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::server::mode_tree_customize_build {

const std::string_view kDefaultCustomizeRowFormat = "#{customize_name} #{customize_value}";

namespace {

using format_runtime::render_runtime_template;

constexpr std::string_view kKeysGroupKey = "customize:keys";

struct CustomizeGroup {
    std::string key;
    std::string label;
    proto::OptionScopeSelector scope;
};

// Makes a fresh context per row, so no name or value carries over from the row before. The
// requester counts as read-only as soon as the chooser has a read-only user.
RuntimeFormatContext customize_row_context(const ModeTreeClientState& chooser, const ServerState& state,
                                           std::string name, std::string value, std::string scope) {
    RuntimeFormatContext context =
        RuntimeFormatContext::for_state(state, FormatRequester{.read_only = chooser.read_only_user.has_value()});
    context.base.add_named_value("customize_name", std::move(name));
    context.base.add_named_value("customize_value", std::move(value));
    context.base.add_named_value("customize_scope", std::move(scope));
    return context;
}

// The name before the first space, the value after it.
std::pair<std::string, std::string> split_listing_line(const std::string& line) {
    // Just the first space splits: "name a b" gives "name" and "a b". A line without a space
    // becomes a name with an empty value.
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return {line, std::string()};
    return {line.substr(0, space), line.substr(space + 1)};
}

ModeTreeItem customize_group_item(std::string key, std::string label, std::string plain, std::size_t depth,
                                  std::optional<std::string> parent, std::vector<std::string> children) {
    ModeTreeItem item;
    item.key = std::move(key);
    item.line = std::move(label);
    item.plain_line = std::move(plain);
    item.depth = depth;
    item.parent = std::move(parent);
    item.children = std::move(children);
    item.is_group = true;
    return item;
}

void add_option_group(const ModeTreeClientState& chooser, const ServerState& state, std::string_view row_format,
                      const CustomizeGroup& group, std::map<std::string, ModeTreeItem>& items) {
    std::vector<std::string> children;
    for (const std::string& line : core::options::show_options_lines_with_mode(state.options, group.scope, false)) {
        auto [name, value] = split_listing_line(line);
        // Name and value go in as copies, because the action and the preview lines below use them
        // again.
        const RuntimeFormatContext context = customize_row_context(chooser, state, name, value, group.key);
        std::string text = render_runtime_template(row_format, context, true);
        // A template that renders to nothing would leave a blank row, so the raw listing line
        // stands in, and the filters then see that line.
        if (text.empty()) text = line;
        // Stays unset when the chooser has no format filter, which keeps "no filter" apart from a
        // filter that rendered to an empty string.
        std::optional<std::string> filter;
        if (chooser.filter_format) filter = render_runtime_template(*chooser.filter_format, context, false);
        if (!mode_tree::matches_filter(chooser, text, filter)) continue;
        ModeTreeItem item;
        item.key = group.key + ":" + line;
        item.action = ModeTreeAction::for_option(group.scope, name);
        // The copy must come before the move on the next line; in the other order the shown line
        // would be empty.
        item.line = text;
        item.plain_line = std::move(text);
        item.preview_lines = {"scope " + group.key, "name " + name, "value " + value};
        item.parent = group.key;
        item.depth = 1;
        children.push_back(item.key);
        // The map key is a separate copy, so moving it into the map leaves the key inside the item
        // intact.
        std::string key = item.key;
        items.insert_or_assign(std::move(key), std::move(item));
    }
    // Runs even when no row passed the filters, with an empty child list. The plain text of a
    // group is its key, not its label.
    items.insert_or_assign(group.key,
                           customize_group_item(group.key, group.label, group.key, 0, std::nullopt, std::move(children)));
}

void add_key_tables(const ModeTreeClientState& chooser, const ServerState& state, std::string_view row_format,
                    std::uint32_t client, std::map<std::string, ModeTreeItem>& items) {
    const std::string group_key(kKeysGroupKey);
    std::vector<std::string> tables;
    for (const auto& [name, table] : state.key_bindings.tables()) {
        const std::string table_key = group_key + ":" + name;
        // Listed before its bindings are looked at, so filtering cannot drop the table. A table T
        // gets the key "customize:keys:T".
        tables.push_back(table_key);
        std::vector<std::string> children;
        const auto bindings =
            state.key_bindings.list_bindings(std::string_view(name), core::keys::KeyBindingSortOrder::Key, false);
        for (const core::keys::KeyBindingDisplay& binding : bindings) {
            // For bindings customize_scope holds the table name, while for options it holds the
            // group key; a row template used for both sees either.
            const RuntimeFormatContext context =
                customize_row_context(chooser, state, binding.key_text, binding.command_text, name);
            std::string text = render_runtime_template(row_format, context, true);
            if (text.empty()) text = binding.key_text + " " + binding.command_text;
            // The format filter is for options: bindings see the text filter only.
            if (!mode_tree::matches_filter(chooser, text, std::nullopt)) continue;
            ModeTreeItem item;
            item.key = table_key + ":" + binding.key_text;
            item.action = ModeTreeAction::for_key(name, binding.key_text, binding.binding.key);
            item.line = text;
            item.plain_line = std::move(text);
            item.preview_lines = {"table " + name, "key " + binding.key_text, "command " + binding.command_text};
            item.parent = table_key;
            item.depth = 2;
            children.push_back(item.key);
            std::string key = item.key;
            items.insert_or_assign(std::move(key), std::move(item));
        }
        // Tables sit at depth 1, between the "customize:keys" group at 0 and the bindings at 2.
        ModeTreeItem table_item = customize_group_item(table_key, name, name, 1, group_key, std::move(children));
        table_item.preview_lines = {"references " + std::to_string(table.references)};
        items.insert_or_assign(table_key, std::move(table_item));
    }
    // The client number appears in the label alone: client 3 reads "Key Bindings (3)", while the
    // key stays the same for all clients.
    items.insert_or_assign(group_key, customize_group_item(group_key, "Key Bindings (" + std::to_string(client) + ")",
                                                           "keys", 0, std::nullopt, std::move(tables)));
}

}  // namespace

proto::Result<ModeTreeBuild> build_customize_items(const ModeTreeClientState& chooser, const ServerState& state,
                                                   std::uint32_t client) {
    // The pointer, and the name reference taken from it below, point into the state, so the state
    // must stay locked until the build is done.
    const core::Session* session = state.sessions.session(chooser.session_name);
    if (session == nullptr) return std::unexpected(proto::ZenkError::session_not_found(chooser.session_name.str()));
    const proto::SessionName& name = session->name;
    const std::uint32_t window = session->active_window;
    // The order here is the order of the roots. Window and pane scopes are fixed to what is active
    // at this moment, so a rebuild after a window switch lists other options under the same group
    // keys.
    const std::array<CustomizeGroup, 4> groups{{
        {"customize:server", "Server Options", proto::OptionScopeSelector{proto::OptionScopeSelector::ServerGlobal{}}},
        {"customize:session", "Session Options", proto::OptionScopeSelector{name}},
        {"customize:window", "Window Options", proto::OptionScopeSelector{proto::WindowTarget{name, window}}},
        {"customize:pane", "Pane Options",
         proto::OptionScopeSelector{proto::PaneTarget{name, window, session->active_pane_index()}}},
    }};
    const std::string_view row_format =
        chooser.row_format ? std::string_view(*chooser.row_format) : kDefaultCustomizeRowFormat;
    std::map<std::string, ModeTreeItem> items;
    // Keeps the intended order apart from the map, which sorts by key and would put
    // "customize:keys" ahead of "customize:server".
    std::vector<std::string> roots;
    for (const CustomizeGroup& group : groups) {
        roots.push_back(group.key);
        add_option_group(chooser, state, row_format, group, items);
    }
    roots.emplace_back(kKeysGroupKey);
    add_key_tables(chooser, state, row_format, client, items);
    return mode_tree::finalize(std::move(items), std::move(roots), chooser);
}

}  // namespace zenk::server::mode_tree_customize_build

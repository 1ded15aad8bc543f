// The rows of a customize chooser: the groups and their options as
// show-options lists them, the key tables and their bindings, row formats
// that fall back to the listing line, the format filter that leaves the
// bindings alone, and the chooser whose session has gone.
#include "chooser/mode_tree_customize_build.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

#include "state/server_state.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::server {
namespace {

using mode_tree_customize_build::build_customize_items;

// Builds the rows of a customize chooser from a real server state and looks them up by key. Each
// test takes a state with session "a" and a chooser launched for that session, then passes both
// through a helper that unwraps the result. Keys are made from the group and the listing line, or
// from the key table and the key, so a test can name a row without walking the tree. The builder
// only reads the chooser and the state, so after a change to either the rows must be built again.
// The session has to exist, as the session, window and pane options are read through it.
proto::SessionName customize_session_name(std::string_view text) { return *proto::SessionName::make(text); }

ServerState customize_state() {
    ServerState state;
    EXPECT_TRUE(state.sessions.create_session_with_base_index(customize_session_name("a"), {80, 24}, 0));
    return state;
}

ModeTreeClientState customize_chooser() {
    ModeTreeLaunch launch;
    // The launch only sets the kind. The session named below is not looked up here, so the same
    // chooser also serves the test whose state has no session.
    launch.kind = ModeTreeKind::Customize;
    return mode_tree::state_for_launch(launch, customize_session_name("a"));
}

ModeTreeBuild built(const ModeTreeClientState& chooser, const ServerState& state, std::uint32_t client = 7) {
    auto build = build_customize_items(chooser, state, client);
    // The error text is read only when the check fails, so a good result never has its error
    // accessed.
    EXPECT_TRUE(build) << build.error().text();
    // After a failure the caller gets an empty build, in which a lookup finds no row. Tests that
    // read through the pointer check it for null first where the row is their subject.
    return build ? std::move(*build) : ModeTreeBuild{};
}

TEST(CustomizeBuild, GroupsOptionsAndBindings) {
    const ServerState state = customize_state();
    ModeTreeClientState chooser = customize_chooser();
    ModeTreeBuild build = built(chooser, state);
    EXPECT_EQ(build.roots, (std::vector<std::string>{"customize:server", "customize:session", "customize:window",
                                                     "customize:pane", "customize:keys"}));
    EXPECT_EQ(build.visible, build.roots) << "groups start collapsed";
    struct Group {
        std::string key;
        std::string line;
    };
    for (const Group& group : std::vector<Group>{{"customize:server", "Server Options"},
                                                 {"customize:session", "Session Options"},
                                                 {"customize:window", "Window Options"},
                                                 {"customize:pane", "Pane Options"},
                                                 {"customize:keys", "Key Bindings (7)"}}) {
        // The lookup gives a null pointer for an unknown key, so the check must come before the
        // fields are read.
        const ModeTreeItem* item = build.item(group.key);
        ASSERT_NE(item, nullptr) << group.key;
        EXPECT_EQ(item->line, group.line);
        EXPECT_TRUE(item->is_group) << group.key;
        EXPECT_EQ(item->action.kind, ModeTreeAction::Kind::None) << group.key;
        EXPECT_EQ(item->depth, 0u) << group.key;
    }

    // An option row is its show-options line, keyed by it.
    const ModeTreeItem* status = build.item("customize:session:status on");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->line, "status on");
    EXPECT_EQ(status->parent, "customize:session");
    EXPECT_EQ(status->depth, 1u);
    EXPECT_FALSE(status->is_group);
    // The scope line shows the key of the group, while the name and the value are split from the
    // listing line.
    EXPECT_EQ(status->preview_lines, (std::vector<std::string>{"scope customize:session", "name status", "value on"}));
    // The action carries the option's name alone, without its value, and aims at the session the
    // chooser was opened for.
    EXPECT_EQ(status->action, ModeTreeAction::for_option(proto::OptionScopeSelector{customize_session_name("a")},
                                                         "status"));
    struct Scope {
        std::string group;
        proto::OptionScopeSelector scope;
    };
    // The session group was covered by the status row. Window options aim at window 0 and pane
    // options at pane 0 in it, the only ones this state has, while server options are global.
    for (const Scope& c : std::vector<Scope>{
             {"customize:server", proto::OptionScopeSelector{proto::OptionScopeSelector::ServerGlobal{}}},
             {"customize:window", proto::OptionScopeSelector{proto::WindowTarget{customize_session_name("a"), 0}}},
             {"customize:pane", proto::OptionScopeSelector{proto::PaneTarget{customize_session_name("a"), 0, 0}}}}) {
        const ModeTreeItem* group = build.item(c.group);
        ASSERT_FALSE(group->children.empty()) << c.group;
        // The first child stands for its group: the check fails if a group's rows are built with
        // the scope of another group.
        EXPECT_EQ(build.item(group->children.front())->action.option_scope, c.scope) << c.group;
    }

    // A binding row sits under its table, which sits under the bindings group.
    const ModeTreeItem* detach = build.item("customize:keys:prefix:d");
    ASSERT_NE(detach, nullptr);
    EXPECT_EQ(detach->line, "d detach-client");
    EXPECT_EQ(detach->depth, 2u);
    EXPECT_EQ(detach->parent, "customize:keys:prefix");
    // The binding is identified by its table, the key as text and the key's code. For "d" the code
    // is the character itself.
    EXPECT_EQ(detach->action, ModeTreeAction::for_key("prefix", "d", 'd'));
    EXPECT_EQ(detach->preview_lines,
              (std::vector<std::string>{"table prefix", "key d", "command detach-client"}));
    const ModeTreeItem* prefix = build.item("customize:keys:prefix");
    ASSERT_NE(prefix, nullptr);
    EXPECT_TRUE(prefix->is_group);
    EXPECT_EQ(prefix->depth, 1u);
    EXPECT_EQ(prefix->preview_lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The count after "references " is left open.
    EXPECT_EQ(prefix->preview_lines.front().rfind("references ", 0), 0u);
    // The table is searched for, not expected at a fixed place, because other tables are listed
    // beside it.
    EXPECT_NE(std::ranges::find(build.item("customize:keys")->children, "customize:keys:prefix"),
              build.item("customize:keys")->children.end());

    // Expanded groups show their rows in listing order.
    chooser.expanded = {"customize:session"};
    build = built(chooser, state);
    // Five groups plus at least one option row make more than 5. The session group is second, so
    // its first child lands at index 2.
    ASSERT_GT(build.visible.size(), 5u);
    EXPECT_EQ(build.visible[1], "customize:session");
    EXPECT_EQ(build.visible[2], "customize:session:" + build.item(build.visible[2])->line);
    EXPECT_EQ(build.visible[2], build.item("customize:session")->children.front());
}

TEST(CustomizeBuild, RowFormats) {
    const ServerState state = customize_state();
    struct Case {
        std::string format;
        std::string option_line;
        std::string binding_line;
    };
    // The same fields mean different things on the two kinds of row. The scope is the group's key
    // for an option but the bare table name for a binding, and the value of a binding is its
    // command.
    const std::vector<Case> cases{
        {"#{customize_scope}", "customize:server", "prefix"},
        {"#{customize_name}=#{customize_value}", "escape-time=500", "d=detach-client"},
        // Empty: the listing line, or the key and its command.
        {"#{?#{customize_name},,}", "escape-time 500", "d detach-client"},
    };
    for (const Case& c : cases) {
        ModeTreeClientState chooser = customize_chooser();
        chooser.row_format = c.format;
        const ModeTreeBuild build = built(chooser, state);
        // A row format changes the line but not the key, so the option is still found by its
        // listing line.
        const ModeTreeItem* option = build.item("customize:server:escape-time 500");
        ASSERT_NE(option, nullptr) << c.format;
        EXPECT_EQ(option->line, c.option_line) << c.format;
        // None of these formats holds a time, so the plain line and the line are equal.
        EXPECT_EQ(option->plain_line, c.option_line) << c.format;
        EXPECT_EQ(build.item("customize:keys:prefix:d")->line, c.binding_line) << c.format;
    }
}

TEST(CustomizeBuild, Filters) {
    const ServerState state = customize_state();
    ModeTreeClientState chooser = customize_chooser();
    // Counted without a filter, as the reference for the check that the format filter removes no
    // binding.
    const std::size_t all_bindings = built(chooser, state).item("customize:keys:prefix")->children.size();

    // The format filter picks options only; every binding stays.
    chooser.filter_format = "#{m:*mouse*,#{customize_name}}";
    ModeTreeBuild build = built(chooser, state);
    std::size_t options = 0;
    // The pattern is matched against the name alone, so the check reads the action's option name
    // and not the line, which also holds the value.
    for (const auto& [key, item] : build.items) {
        if (item.action.kind != ModeTreeAction::Kind::Option) continue;
        ++options;
        EXPECT_NE(item.action.option_name.find("mouse"), std::string::npos) << key;
    }
    // Without this check the loop would pass on a build that holds no option at all.
    EXPECT_GT(options, 0u);
    EXPECT_EQ(build.item("customize:keys:prefix")->children.size(), all_bindings);

    // The text filter reaches bindings too; a table with none left still shows.
    chooser.filter_format.reset();
    // The text matches one server option. Groups and tables stay as rows even when their list of
    // children becomes empty.
    chooser.filter_text = "escape-time";
    build = built(chooser, state);
    EXPECT_EQ(build.item("customize:server")->children, (std::vector<std::string>{"customize:server:escape-time 500"}));
    EXPECT_TRUE(build.item("customize:session")->children.empty());
    EXPECT_TRUE(build.item("customize:keys:prefix")->children.empty());
    EXPECT_EQ(build.item("customize:keys")->children.size(), state.key_bindings.tables().size());
}

TEST(CustomizeBuild, AChangedValueGivesTheRowANewKey) {
    ServerState state = customize_state();
    const ModeTreeClientState chooser = customize_chooser();
    ASSERT_TRUE(built(chooser, state).item("customize:session:status on"));
    // The value is set on session "a" itself, the scope that the chooser's session rows are read
    // from.
    ASSERT_TRUE(state.options.set(proto::ScopeSelector{customize_session_name("a")}, proto::OptionName::Status,
                                  "off", proto::SetOptionMode::Replace));
    const ModeTreeBuild build = built(chooser, state);
    // Anything that remembers a row by its old key, such as a selection, no longer finds it after
    // the change. Rows of other options keep their keys.
    EXPECT_FALSE(build.item("customize:session:status on"));
    EXPECT_TRUE(build.item("customize:session:status off"));
    EXPECT_TRUE(build.item("customize:server:escape-time 500"));
}

TEST(CustomizeBuild, AGoneSessionIsAnError) {
    const ServerState state;
    // The builder is called directly, because the helper would report the expected error as a
    // failed test. A missing session gives an error and not an empty list.
    auto build = build_customize_items(customize_chooser(), state, 7);
    ASSERT_FALSE(build);
    EXPECT_EQ(build.error().message(), "session not found: a");
}

}  // namespace
}  // namespace zenk::server

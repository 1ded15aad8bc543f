/*
 * Checks how format variables, loops and name tests get their answers from a server state. A
 * fixture builds one session with three windows; the tests change its options, environment,
 * buffers, names and flags, and read the effect through contexts made for the state, a session or
 * a target, by single lookups or by expanding whole templates. Steps within a test build on each
 * other, so their order matters. The copy mode test at the end needs no server state and reads a
 * summary directly.
 */
#include "format_runtime/runtime_format_context.hpp"

#include <gtest/gtest.h>

#include "pane_terminals/profile_test_support.hpp"
#include "zenk/core/formats/expand.hpp"
#include "format_runtime/copy_mode_summary.hpp"
#include "state/server_state.hpp"
#include "zenk/text/date.hpp"
#include "session_names.hpp"

namespace zenk::server {
namespace {

using proto::ScopeSelector;

using session_names::name;
// Dereferences the parse result unchecked, so `text` must be a valid target.
proto::Target parsed_target(std::string_view text) { return *proto::Target::parse(text); }

// Sessions and windows of the model alone: no pane programs.
class FormatContextFixture : public ::testing::Test {
protected:
    // Leaves "main" with windows 1, 3 and 4, window 1 being current. Index 2 stays free, so a
    // window's index differs from its position: window 3 is the second.
    void SetUp() override {
        ASSERT_TRUE(state.sessions.create_session_with_base_index(name("main"), {80, 24}, 1));
        core::Session& main = *state.sessions.session_mut(name("main"));
        ASSERT_TRUE(main.create_window_at_or_above_with_pane_id({80, 24}, 3, state.sessions.take_pane_id()));
        ASSERT_TRUE(main.create_window_at_or_above_with_pane_id({80, 24}, 4, state.sessions.take_pane_id()));
        // Splits pane 4.0; the new pane is 4.1 and becomes the window's active one, which the pane
        // loop and the flag tests rely on.
        ASSERT_TRUE(main.split_pane_in_window_with_id_and_direction_before(4, 0, state.sessions.take_pane_id(),
                                                                           core::Orientation::TopBottom, false));
    }

    // Looks the session up on each call, so a test that adds sessions holds no reference across
    // the change.
    core::Session& main() { return *state.sessions.session_mut(name("main")); }

    // A failed ASSERT here leaves only this helper; the test is marked as failed but runs on.
    void set_option(const proto::OptionScopeSelector& scope, std::string_view option, std::string_view value) {
        ASSERT_TRUE(state.options.set_by_name(scope, option, value, proto::SetOptionMode::Replace, false, false, false));
    }

    // `time` turns on the pass that converts % sequences such as %H; by default they stay in the
    // text.
    std::string expand(std::string_view format, const RuntimeFormatContext& context, bool time = false) {
        return format_runtime::render_runtime_template(format, context, time);
    }

    ServerState state;
    // Handed to contexts by pointer through FormatRequester::attached; as a member it outlives the
    // contexts a test makes.
    SessionAttachedCounts one_client{{name("main"), 1}};
};

TEST_F(FormatContextFixture, LookupOrderAndScopes) {
    const std::vector<FormatValuePair> hook{{"hook", "first"}, {"hook", "latest"}, {"window_index", "hooked"}};
    FormatRequester requester{.client_size = TerminalSize{100, 30}, .client_values = {{"client_width", "7"}}, .hook_values = hook};
    auto context = RuntimeFormatContext::for_target(state, parsed_target("main:4.1"), requester);
    EXPECT_EQ(context.format_value_by_name("client_width"), "7");        // a named value before client_size
    EXPECT_EQ(context.format_value_by_name("client_height"), "30");
    // The caller's values need no session or window to answer.
    EXPECT_EQ(RuntimeFormatContext::for_state(state, requester).format_value_by_name("client_width"), "7");
    EXPECT_EQ(context.format_value_by_name("hook"), "latest");            // the last hook value of a name
    EXPECT_EQ(context.format_value_by_name("window_index"), "4");         // the base before hook values
    EXPECT_EQ(context.format_value_by_name("pane_pipe"), "");             // known, no value anywhere
    EXPECT_EQ(context.format_value_by_name("pane_pipex"), std::nullopt);  // unknown

    // Options answer at the narrowest scope the context has.
    set_option(proto::OptionScopeSelector{proto::OptionScopeSelector::SessionGlobal{}}, "@where", "global");
    // The same name is set again at each narrower level, so the text that comes back tells which
    // level answered.
    set_option(proto::OptionScopeSelector{name("main")}, "@where", "session");
    set_option(proto::OptionScopeSelector{proto::WindowTarget{name("main"), 4}}, "@where", "window");
    set_option(proto::OptionScopeSelector{proto::PaneTarget{name("main"), 4, 1}}, "@where", "pane");
    set_option(proto::OptionScopeSelector{proto::OptionScopeSelector::ServerGlobal{}}, "@server", "server");
    // Without a session the global level answers: a configuration's -g.
    EXPECT_EQ(RuntimeFormatContext::for_state(state).format_value_by_name("@where"), "global");
    EXPECT_EQ(RuntimeFormatContext::for_state(state).format_value_by_name("@server"), "server");
    EXPECT_EQ(RuntimeFormatContext::for_session(state, name("main")).format_value_by_name("@where"), "session");
    auto window_only = RuntimeFormatContext::for_target(state, parsed_target("main:4"));
    // With the pane cleared, the window is the narrowest scope left and the pane's own "@where"
    // cannot answer.
    window_only.pane = nullptr;
    EXPECT_EQ(window_only.format_value_by_name("@where"), "window");
    // This context was made before the options were set, so it looks them up when asked and keeps
    // no earlier copy.
    EXPECT_EQ(context.format_value_by_name("@where"), "pane");

    // The environment by its own name, the session's entry before the global.
    state.environment.set(ScopeSelector{ScopeSelector::Global{}}, "EDITOR", "vi");
    EXPECT_EQ(context.format_value_by_name("EDITOR"), "vi");
    state.environment.set(ScopeSelector{name("main")}, "EDITOR", "ed");
    EXPECT_EQ(context.format_value_by_name("EDITOR"), "ed");

    // A session that does not exist leaves the stores alone.
    auto missing = RuntimeFormatContext::for_target(state, parsed_target("gone:1"));
    // The context stays usable without a session: below, the session's name expands to nothing and
    // the server option still answers.
    EXPECT_EQ(missing.session, nullptr);
    EXPECT_EQ(expand("[#{session_name}]#{@server}", missing), "[]server");
}

TEST_F(FormatContextFixture, LoopsOverSessionsWindowsAndPanes) {
    FormatRequester requester{.attached = &one_client, .client_values = {{"client_name", "tty"}}};
    auto context = RuntimeFormatContext::for_target(state, parsed_target("main"), requester);
    // Windows come in index order, 1, 3, 4, and the flag is 1 for the last of them alone.
    EXPECT_EQ(expand("#{W:#{window_index}:#{loop_last_flag} }", context), "1:0 3:0 4:1 ");
    // Loops over the panes of the target's window: 0, then 1 with the star of the active pane.
    EXPECT_EQ(expand("#{P:#{pane_index}#{?pane_active,*,}}",
                     RuntimeFormatContext::for_target(state, parsed_target("main:4"))),
              "01*");
    // Item contexts start afresh: no caller values inside.
    EXPECT_EQ(expand("#{W:[#{client_name}]}", context), "[][][]");
    // The loop leaves the outer context's own values in place.
    EXPECT_EQ(expand("#{client_name}", context), "tty");

    // In a session loop only the calling session has its attached count.
    ASSERT_TRUE(state.sessions.create_session_with_base_index(name("other"), {80, 24}, 0));
    // "other" has two clients here but must read as 0 when the loop starts from "main".
    SessionAttachedCounts both{{name("main"), 1}, {name("other"), 2}};
    auto from_main = RuntimeFormatContext::for_target(state, parsed_target("main"), FormatRequester{.attached = &both});
    std::string sessions = expand("#{S:#{session_name}=#{session_attached},}", from_main);
    // Either order of the sessions passes; only the counts matter.
    EXPECT_TRUE(sessions == "main=1,other=0," || sessions == "other=0,main=1,") << sessions;

    // Counting, and loops that do not apply.
    core::FormatExpandState expansion;
    core::FormatLoopBody body(expansion, "x");
    // With true as the last argument the loop answers its number of items instead of the expanded
    // bodies, so the "x" does not appear.
    EXPECT_EQ(context.format_loop('W', body, true), "3");
    EXPECT_EQ(context.format_loop('P', body, true), "1");  // main's current window has one pane
    EXPECT_EQ(context.format_loop('S', body, true), "2");
    auto sessionless = RuntimeFormatContext::for_state(state);
    // nullopt says that the loop does not apply, which a caller can tell from an empty or zero
    // result.
    EXPECT_EQ(sessionless.format_loop('W', body, false), std::nullopt);
    EXPECT_EQ(sessionless.format_loop('P', body, true), std::nullopt);
    EXPECT_EQ(context.format_loop('L', body, false), std::nullopt);
}

TEST_F(FormatContextFixture, NameTests) {
    // A colon in a session name becomes an underscore, so the lookup of "my:box" below has to find
    // this session.
    ASSERT_TRUE(state.sessions.create_session_with_base_index(name("my_box"), {80, 24}, 0));
    ASSERT_TRUE(main().rename_window(3, "editor"));
    auto context = RuntimeFormatContext::for_target(state, parsed_target("main"));
    // An empty name is a plain false; nullopt is kept for a kind of test that does not exist, as
    // with 'x' below.
    EXPECT_EQ(context.format_name_exists('s', ""), false);
    EXPECT_EQ(context.format_name_exists('s', "my:box"), true);  // looked up as the name it would become
    EXPECT_EQ(context.format_name_exists('s', "nobody"), false);
    EXPECT_EQ(context.format_name_exists('w', "editor"), true);
    // Without a kind, the name of a window is found as well.
    EXPECT_EQ(context.format_name_exists(std::nullopt, "editor"), true);
    EXPECT_EQ(context.format_name_exists('x', "editor"), std::nullopt);
    // No session means no windows to search, which answers false, unlike a window loop, which
    // gives nullopt.
    EXPECT_EQ(RuntimeFormatContext::for_state(state).format_name_exists('w', "editor"), false);
    // A window is also found by the automatic name it shows.
    set_option(proto::OptionScopeSelector{proto::OptionScopeSelector::WindowGlobal{}}, "automatic-rename-format",
               "auto#{window_index}");
    EXPECT_EQ(context.format_name_exists('w', "auto4"), true);
    EXPECT_EQ(context.format_name_exists('w', "auto3"), false);  // renamed by hand: keeps its name
}

TEST_F(FormatContextFixture, AutomaticWindowNames) {
    const auto window_scope = proto::OptionScopeSelector{proto::OptionScopeSelector::WindowGlobal{}};
    // Makes a new context on each call, so every check sees the names and the format as they are
    // at that moment.
    auto window_name = [&](std::string_view target_text) {
        return RuntimeFormatContext::for_target(state, parsed_target(target_text)).format_value_by_name("window_name");
    };
    // The format uses window_name itself, which would never end if the inner name were the
    // automatic one again.
    set_option(window_scope, "automatic-rename-format", "w#{window_index}-#{window_name}");
    ASSERT_TRUE(main().rename_window(3, "named"));
    EXPECT_EQ(window_name("main:3"), "named");  // renamed by hand
    EXPECT_EQ(window_name("main:4"), "w4-");    // no stored name yet: the automatic one
    // Stores a name without ending automatic naming, whereas rename_window fixes the name for
    // good: window 4 still follows the format below.
    ASSERT_TRUE(state.apply_automatic_window_name(name("main"), 4, std::string("stored")));
    EXPECT_EQ(window_name("main:4"), "w4-stored");  // inside, window_name is the stored name
    auto context = RuntimeFormatContext::for_target(state, parsed_target("main:4"));
    // Lookup by enumerator must agree with lookup by name.
    EXPECT_EQ(context.format_value(core::FormatVariable::WindowName), "w4-stored");

    // A format that expands to nothing leaves the stored name.
    set_option(window_scope, "automatic-rename-format", "#{?pane_dead,dead,}");
    // No pane is dead, so the condition takes its empty branch.
    EXPECT_EQ(window_name("main:4"), "stored");

    // A format that names windows, loops over them or tests names does not
    // recurse into automatic naming.
    set_option(window_scope, "automatic-rename-format", "<#{W:#{window_name},}#{N/w:named}>");
    // Window 1 has no stored name and gives just ",", windows 3 and 4 give "named," and "stored,",
    // and the name test adds 1.
    EXPECT_EQ(window_name("main:4"), "<,named,stored,1>");
}

TEST_F(FormatContextFixture, TimePassSeesOnlyTheTemplate) {
    // The value looks like a time sequence itself; it must come out as "%H" and not as the hour.
    FormatRequester requester{.client_values = {{"value", "%H"}}};
    auto context = RuntimeFormatContext::for_target(state, parsed_target("main"), requester);
    // The hour is taken before and after the expansion, and either may match, so the test holds
    // when the hour changes in between.
    const auto before = text::format_local_time("%H", std::time(nullptr));
    std::string expanded = expand("%H #{value}", context, true);
    const auto after = text::format_local_time("%H", std::time(nullptr));
    EXPECT_TRUE(expanded == before + " %H" || expanded == after + " %H") << expanded;
    EXPECT_EQ(expand("%H #{value}", context, false), "%H %H");
    // A sequence such as %Q, which standard strftime does not define, must not empty the whole
    // result.
    EXPECT_FALSE(expand("%Q%H", context, true).empty());
}

// The stored sizes, which the pane programs have: a client's status line is
// no part of the window it shows.
TEST_F(FormatContextFixture, VisibleGeometry) {
    // Null `counts` means that the caller gives no attached counts, which differs from a count for
    // "main".
    auto value = [&](std::string_view target_text, std::string_view variable, const SessionAttachedCounts* counts) {
        auto context =
            RuntimeFormatContext::for_target(state, parsed_target(target_text), FormatRequester{.attached = counts});
        return context.format_value_by_name(variable);
    };
    EXPECT_EQ(value("main:1", "window_height", nullptr), "24");
    EXPECT_EQ(value("main:1", "window_height", &one_client), "24");
    EXPECT_EQ(value("main:1", "session_height", nullptr), "");  // nobody attached
    EXPECT_EQ(value("main:1", "session_height", &one_client), "24");

    auto hidden =
        RuntimeFormatContext::for_target(state, parsed_target("main:1"), FormatRequester{.attached = &one_client});
    // The session's size is withheld even though a client is attached; the window's size is not
    // affected.
    hidden.hide_session_size = true;
    EXPECT_EQ(hidden.format_value_by_name("session_width"), "");
    EXPECT_EQ(hidden.format_value_by_name("window_width"), "80");

    // Zoomed: the layout comes from an unzoomed copy, the pane sizes from
    // the zoomed one; the stored geometry stays.
    const std::string layout = *value("main:4.1", "window_layout", &one_client);
    // Comes after `layout` was read, so the unzoomed layout is there to compare with.
    ASSERT_TRUE(main().toggle_zoom_in_window(4, 1));
    EXPECT_EQ(value("main:4.1", "window_layout", &one_client), layout);
    EXPECT_EQ(value("main:4.1", "window_visible_layout", &one_client), layout);
    // Unzoomed, pane 1 lies below pane 0 and has only part of the 24 rows; zoomed, it has all of
    // them and starts at row 0.
    EXPECT_EQ(value("main:4.1", "pane_height", &one_client), "24");
    EXPECT_EQ(value("main:4.1", "pane_top", &one_client), "0");
    EXPECT_EQ(value("main:4.1", "pane_flags", &one_client), "*Z");
    EXPECT_EQ(value("main:4.0", "pane_flags", &one_client), "");
    EXPECT_EQ(value("main:4.1", "window_zoomed_flag", &one_client), "1");
    // No star here: window 4 is zoomed but is not the session's current window.
    EXPECT_EQ(value("main:4", "window_raw_flags", &one_client), "Z");

    // A pane at 0 of size 0 ends at 0, not at -1 or 65535.
    core::Pane empty;
    auto context = RuntimeFormatContext::for_target(state, parsed_target("main:1"));
    // The context only points at the pane, so `empty` has to live as long as the context is used.
    context.pane = &empty;
    EXPECT_EQ(context.format_value_by_name("pane_right"), "0");
}

TEST_F(FormatContextFixture, WindowAndSessionFlags) {
    // Going to 3 and back to 1 makes window 3 the last one visited, which gives it the "-" in its
    // flags.
    ASSERT_TRUE(main().select_window(3));
    ASSERT_TRUE(main().select_window(1));
    main().add_winlink_alert_flags(3, core::kAlertActivity | core::kAlertBell | core::kAlertSilence);
    // Activity, bell and silence show as #, ! and ~. window_flags doubles the # so that it
    // survives a further expansion, while the raw form keeps one.
    EXPECT_EQ(
        expand("#{window_flags}|#{window_raw_flags}", RuntimeFormatContext::for_target(state, parsed_target("main:3"))),
        "##!~-|#!~-");
    main().add_winlink_alert_flags(4, core::kAlertBell);
    auto context = RuntimeFormatContext::for_session(state, name("main"));
    // Lists only windows with alerts, by index, each followed by its alert marks; the "-" of
    // window 3 is no alert and is left out.
    EXPECT_EQ(context.format_value_by_name("session_alerts"), "3#!~,4!");
    EXPECT_EQ(context.format_value_by_name("window_bell_flag"), "");  // no window: known, no value
    EXPECT_EQ(context.format_value_by_name("pane_marked"), "");
    // Has an answer without any pane, whereas pane_marked needs one to say "0".
    EXPECT_EQ(context.format_value_by_name("pane_marked_set"), "0");
    EXPECT_EQ(RuntimeFormatContext::for_target(state, parsed_target("main:4.1")).format_value_by_name("pane_marked"),
              "0");
}

TEST_F(FormatContextFixture, ServerValuesAndBuffers) {
    testing::EnvOverride env;
    // Takes UID out of the process environment, so that it cannot be the source of an answer.
    env.set("UID", std::nullopt);
    auto context = RuntimeFormatContext::for_target(state, parsed_target("main"));
    EXPECT_EQ(context.format_value_by_name("uid"), "");  // not the process's user id: a known name
    // A known name without a value of its own still falls through to the session's environment.
    state.environment.set(ScopeSelector{name("main")}, "uid", "777");
    EXPECT_EQ(context.format_value_by_name("uid"), "777");

    const auto start = context.format_value_by_name("start_time");
    ASSERT_TRUE(start);
    // Two reads must agree: the value is a fixed moment, not the current time.
    EXPECT_EQ(context.format_value_by_name("start_time"), start);

    EXPECT_EQ(context.format_value_by_name("buffer_name"), "");
    std::string wide;
    // Two bytes for each of 60 characters make 120; the stray FF byte stored after them makes the
    // size 121.
    for (int i = 0; i < 60; ++i) wide += "\xc3\xa9";  // é
    ASSERT_TRUE(state.buffers.set(std::string("wide"), wide + "\xff", 0));
    EXPECT_EQ(context.format_value_by_name("buffer_name"), "wide");
    EXPECT_EQ(context.format_value_by_name("buffer_size"), "121");
    // The sample is the first 100 bytes, which here are 50 whole characters.
    EXPECT_EQ(context.format_value_by_name("buffer_sample"), wide.substr(0, 100));
    // The stray byte is replaced in the text shown, while buffer_size counts the stored bytes.
    EXPECT_EQ(context.format_value_by_name("buffer_full"), wide + "\xef\xbf\xbd");
}

TEST(CopyModeVariables, EveryPartOfTheSummary) {
    CopyModeSummary summary;
    summary.cursor_x = 4;
    summary.cursor_line = 12;
    summary.cursor_word = "word";
    summary.cursor_line_text = "a line";
    summary.scroll_position = 3;
    summary.top_line_time = -1;
    summary.selection_present = true;
    summary.selection_mode = CopySelectionMode::Line;
    // Line first, then column: selection_start_y is 2 and selection_start_x is 1.
    summary.selection_start = CopyPosition{2, 1};
    summary.search_count = 9;
    summary.search_match = "needle";
    summary.search_pattern = "nee";
    // nullopt marks a part that the summary lacks, such as the unset selection end, or a name that
    // is no copy mode variable, such as pane_title. A missing hyperlink is "" instead, and flags
    // left unset read "0".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"copy_cursor_x", "4"},       {"copy_cursor_y", "12"},         {"copy_cursor_word", "word"},
        {"copy_cursor_line", "a line"}, {"copy_cursor_hyperlink", ""},  {"scroll_position", "3"},
        {"top_line_time", "-1"},      {"selection_present", "1"},      {"selection_active", "0"},
        {"selection_mode", "line"},   {"selection_start_x", "1"},      {"selection_start_y", "2"},
        {"selection_end_x", std::nullopt}, {"rectangle_toggle", "0"},  {"search_present", "0"},
        {"search_timed_out", "0"},    {"search_count", "9"},           {"search_count_partial", "0"},
        {"search_match", "needle"},   {"pane_search_string", "nee"},   {"pane_title", std::nullopt},
    };
    for (const auto& [variable, expected] : cases) EXPECT_EQ(copy_mode_variable(summary, variable), expected) << variable;
    // Once emptied, an optional part answers nullopt and not an empty text.
    summary.selection_mode.reset();
    summary.search_match.reset();
    EXPECT_EQ(copy_mode_variable(summary, "selection_mode"), std::nullopt);
    EXPECT_EQ(copy_mode_variable(summary, "search_match"), std::nullopt);
}

}  // namespace
}  // namespace zenk::server

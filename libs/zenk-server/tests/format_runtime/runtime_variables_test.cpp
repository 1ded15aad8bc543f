/*
 * Checks what format variables and templates expand to over a live server state whose panes run
 * real programs. SetUp builds sessions, windows, panes, options, environment and attach counts
 * afresh for each test; the tests then read them through RuntimeFormatContext, one name at a time,
 * or as whole templates through format_runtime. The order in SetUp matters: panes exist before
 * programs start in them, the programs are waited for before their names are read, and the attach
 * counts are taken after the client registers. Many expected values follow from numbers in SetUp,
 * so a change there has to be traced into the tests.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "live_state_fixture.hpp"
#include "zenk/async/channel.hpp"
#include "clients/client_registries.hpp"
#include "format_runtime/attached_counts.hpp"
#include "host/host_name.hpp"

namespace zenk::server {
namespace {

using proto::ScopeSelector;
using testing::session_name;
using testing::target;

// Expected directories go through this because a running process reports its directory with
// symbolic links resolved, while the test directory's path may lead through one. If the path can't
// be resolved it comes back unchanged, so a mismatch shows up in the comparison rather than here.
std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// One server state with everything a format can be about:
//   alpha:0  one pane running sleep, marked; bell; the last window; named
//            automatically from its program
//   alpha:1  the current window, two panes side by side: .0 runs sleep in
//            clock mode with the alternate screen on, .1 runs
//            cat, has a title, mouse modes, output and a lifecycle record;
//            linked into beta as beta:5
//   alpha:3  a dead pane (exit status 3); activity and silence
//   beta:0   one pane running sleep
// One client is attached to alpha; two paste buffers; a session environment
// for alpha and a global one.
class RuntimeVariables : public testing::LiveStateFixture {
protected:
    // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body, so the tests
    // can rely on every asserted step having worked.
    void SetUp() override {
        testing::EnvOverride& env = process_env;
        // The uid and user rows expect exactly these values, so both variables are shown to come
        // from the environment and not from the account that runs the test.
        env.set("UID", "4242").set("USER", "format-user");
        ServerState& s = live();
        // Base index 0 makes the first windows alpha:0 and beta:0. Two sessions created in a fresh
        // state is also why next_session_id is expected to be 2.
        ASSERT_TRUE(s.sessions.create_session_with_base_index(session_name("alpha"), {80, 24}, 0));
        ASSERT_TRUE(s.sessions.create_session_with_base_index(session_name("beta"), {80, 24}, 0));
        core::Session& alpha = session("alpha");
        // Asking for 1 and then 3 leaves index 2 free, so loops and the end flag are tested over a
        // gap. Pane ids come from the session store and not from alpha, which keeps them distinct
        // across both sessions.
        ASSERT_TRUE(alpha.create_window_at_or_above_with_pane_id({80, 24}, 1, s.sessions.take_pane_id()));
        ASSERT_TRUE(alpha.create_window_at_or_above_with_pane_id({80, 24}, 3, s.sessions.take_pane_id()));
        // The last argument, false, puts the new pane after the old one, so it becomes alpha:1.1
        // on the right. The 80 columns divide into 40 for the left pane, 1 for the border and 39
        // for the right one, which therefore starts at column 41 and ends at 79.
        ASSERT_TRUE(alpha.split_pane_in_window_with_id_and_direction_before(1, 0, s.sessions.take_pane_id(),
                                                                            core::Orientation::LeftRight, false));
        // Going to 0 and then to 1 makes window 0 the last window, which gives it the "-" flag,
        // and leaves 1 current.
        ASSERT_TRUE(alpha.select_window(0));
        ASSERT_TRUE(alpha.select_window(1));
        // The same two steps for panes: .0 becomes the last pane and .1 the active one. Targets
        // that name only alpha or alpha:1 therefore resolve to pane 1.1.
        ASSERT_TRUE(alpha.select_pane_in_window(1, 0));
        ASSERT_TRUE(alpha.select_pane_in_window(1, 1));
        // Alerts are set directly, without a program that rings or prints. Window 0 then shows "!"
        // and window 3 "#~", and session_alerts joins them as "0!,3#~".
        alpha.add_winlink_alert_flags(0, core::kAlertBell);
        alpha.add_winlink_alert_flags(3, core::kAlertActivity | core::kAlertSilence);
        // Gives alpha a last-attached time, which the table dereferences. Beta is never touched,
        // so its session_last_attached stays empty.
        alpha.touch_attached();

        // The linked window: beta shows alpha's window 1 at index 5; the
        // link group names alpha as the runtime session of its panes.
        ASSERT_TRUE(session("beta").link_window(5, *alpha.window_at(1), false, false));
        // The group lists both slots under key 0, and the map below leads from each slot back to
        // that key. A lookup can so start from beta:5 as well as from alpha:1; the three entries
        // have to agree.
        s.window_link_groups[0] = WindowLinkGroup{
            session_name("alpha"), {WindowSlot{session_name("alpha"), 1}, WindowSlot{session_name("beta"), 5}}};
        s.window_link_group_by_slot[WindowSlot{session_name("alpha"), 1}] = 0;
        s.window_link_group_by_slot[WindowSlot{session_name("beta"), 5}] = 0;

        ::mkdir((dir.path + "/left").c_str(), 0700);
        ::mkdir((dir.path + "/right").c_str(), 0700);
        // With exec the shell is replaced by the program, so the returned pid is that of sleep or
        // cat itself, and pane_pid can be compared with it. Each pane that a path row looks at
        // gets its own directory, so a mix-up of panes would show.
        sleeper = start_pane("alpha", 0, 0, "exec sleep 30", dir.path);
        left = start_pane("alpha", 1, 0, "exec sleep 30", dir.path + "/left");
        right = start_pane("alpha", 1, 1, "exec cat", dir.path + "/right");
        start_pane("alpha", 3, 0, "exit 3", dir.path);
        start_pane("beta", 0, 0, "exec sleep 30", dir.path);
        // Right after the start the process may still be the shell that has not reached its exec,
        // so the tests wait until the expected command name is seen.
        ASSERT_TRUE(wait_for_command(sleeper, "sleep"));
        ASSERT_TRUE(wait_for_command(left, "sleep"));
        ASSERT_TRUE(wait_for_command(right, "cat"));

        // Polls for the exit of "exit 3" for at most 500 rounds of 10 ms, about 5 seconds. The
        // outer result tells whether the lookup worked; the inner one stays empty as long as no
        // exit has been observed.
        dead_pane = pane_id("alpha", 3, 0);
        for (int i = 0; i < 500 && !dead; ++i) {
            auto observed = s.observe_runtime_pane_exit(session_name("alpha"), dead_pane);
            ASSERT_TRUE(observed);
            dead = *observed;
            if (!dead) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Catches the timeout of the loop above, since the table reads dead->time without a
        // further check.
        ASSERT_TRUE(dead);

        // The name is handed in here, not read from the process; it makes window_name "sleep" for
        // alpha:0.
        ASSERT_TRUE(s.apply_automatic_window_name(session_name("alpha"), 0, std::string("sleep")));

        auto alpha_name = session_name("alpha");
        // Bytes go straight into the transcript instead of through the program, so they are in
        // place when the call returns and need no wait. This one sets the title. Together with the
        // next append it makes two, which is the expected pane_output_sequence of "2".
        ASSERT_TRUE(s.append_bytes_to_runtime_pane_transcript(alpha_name, pane_id("alpha", 1, 1),
                                                              "\x1b]2;build log\x07"));
        // Turns on standard mouse reports, SGR coordinates and bracketed paste, then prints. "ab",
        // a line break and "cd" leave the cursor at column 2 of row 1, counted from zero. One
        // mouse mode being on is enough to make mouse_any_flag 1.
        ASSERT_TRUE(s.append_bytes_to_runtime_pane_transcript(alpha_name, pane_id("alpha", 1, 1),
                                                              "\x1b[?1000h\x1b[?1006h\x1b[?2004hab\r\ncd"));
        // Switches the left pane to the alternate screen, so alternate_on differs between the two
        // panes of one window.
        ASSERT_TRUE(s.append_bytes_to_runtime_pane_transcript(alpha_name, pane_id("alpha", 1, 0), "\x1b[?1049h"));
        (*s.find_transcript(alpha_name, pane_id("alpha", 1, 0)))->with([](PaneTranscript& t) {
            // Only the left pane enters a mode, which lets pane_in_mode and pane_mode be checked
            // both set and unset.
            return t.enter_clock_mode();
        });
        // The one lifecycle record of the fixture. The "%" in the second argument is there for the
        // encoding: pane_start_command is expected as "cat", the byte 0x1f and "a%25b". Panes
        // without a record have to find their start path in the environment.
        s.record_pane_lifecycle_spawn({std::vector<std::string>{"cat", "a%b"}, std::string("/srv/start"),
                                       std::nullopt, PaneRunning{static_cast<std::uint32_t>(right)}, 0, 1,
                                       pane_id("alpha", 1, 1), 39, 24});
        // One mark for the whole server: alpha, its window 0 and that pane report it as theirs,
        // while pane_marked_set is 1 even when asked from beta.
        s.marked_pane = pane_id("alpha", 0, 0);

        // No name is given, so the store picks one; the second buffer becomes buffer1 and is the
        // one the buffer variables show. "newest contents" has 15 characters, the expected
        // buffer_size.
        ASSERT_TRUE(s.buffers.set(std::nullopt, "older", 0));
        ASSERT_TRUE(s.buffers.set(std::nullopt, "newest contents", 0));

        // PWD exists for alpha alone and HOME globally. A start path without a lifecycle record
        // thus ends at PWD in alpha and at HOME in beta.
        s.environment.set(ScopeSelector{alpha_name}, "PWD", "/from/pwd");
        s.environment.set(ScopeSelector{alpha_name}, "ZENK_FMT_TEST", "from-session");
        s.environment.set(ScopeSelector{ScopeSelector::Global{}}, "HOME", "/home/fmt");
        // Set for alpha only, so that the same name has no value when asked from beta.
        ASSERT_TRUE(s.options.set_by_name(proto::OptionScopeSelector{alpha_name}, "@theme", "dark",
                                          proto::SetOptionMode::Replace, false, false, false));

        // The client must be registered before the counts are added, since they are taken from the
        // registry at that moment and do not follow later changes.
        attach("alpha", 9001);
        format_runtime::add_attached_counts(counts, attached);
    }

    // Registers a client by its record alone. The receiving end of the channel is dropped when
    // this returns, so nothing reads what is sent to the client; the tests only need it to be
    // counted.
    void attach(std::string_view session_text, std::uint32_t pid) {
        auto [sender, receiver] = async::unbounded_channel<AttachControl>();
        attached.register_client(pid, ActiveAttach{session_name(session_text), pid, 0, AccessMode::ReadWrite, {}, {},
                                                   {}, sender, {}, 0, {}});
    }

    // For panes that exist only: the lookup result is dereferenced without a check. w and p are
    // the window and pane index within the session, while the returned id stays with the pane.
    proto::PaneId pane_id(std::string_view session_text, std::uint32_t w, std::uint32_t p) {
        return *pane_id_for_target(live().sessions, session_name(session_text), w, p);
    }

    // A member and not a local of SetUp, because uid and user are looked up after SetUp has
    // returned.
    testing::EnvOverride process_env;
    ActiveAttachState attached;
    // Filled once at the end of SetUp. Requesters hold a pointer to it, so it has to outlive the
    // contexts made from them.
    SessionAttachedCounts counts;
    // Pids of the programs in alpha:0.0, alpha:1.0 and alpha:1.1, kept so the tests can compare
    // them with what the panes report.
    pid_t sleeper = 0;
    pid_t left = 0;
    pid_t right = 0;
    proto::PaneId dead_pane;
    // Empty until the polling loop in SetUp has seen the pane's program exit; afterwards it holds
    // the time that pane_dead_time must show.
    std::optional<PaneExitMetadata> dead;
};

// One lookup of the table: the name is resolved in a context made for the target and compared with
// the expected value.
struct Row {
    std::string target;  // a target text; "=name" is the session alone
    std::string name;
    // No value and an empty value are different results. nullopt means that the name resolves to
    // nothing, as for no_such_variable; "" means a known name with nothing to show, as for
    // pane_pipe.
    std::optional<std::string> expected;
};

// A failing row does not stop the others, and its message names the target and the variable.
TEST_F(RuntimeVariables, EveryVariableOverTheLiveState) {
    const ServerState& s = live();
    const core::Session& alpha = session("alpha");
    // Without a host name both host rows expect an empty string. The short form ends before the
    // first dot, so "box.lan" gives "box"; with no dot, find returns npos and substr keeps the
    // whole name.
    const std::string host = host_name::local_hostname().value_or("");
    // The two lists test precedence. The hook's session_id replaces the real one, while the
    // client's window_flags loses to the live flags; client_name comes through because nothing
    // ahead of it supplies one.
    const std::vector<FormatValuePair> hook{{"hook", "after-split-window"}, {"session_id", "$99"}};
    const std::vector<FormatValuePair> client{{"client_name", "/dev/pts/9"}, {"window_flags", "named"}};
    // Descriptor 0 of a pane's program is its terminal, so the path behind it is what pane_tty
    // must show.
    const auto tty_of = [](pid_t pid) { return os::process::fd_path(pid, 0); };

    // A target without a window means the session's current one, so session_path for alpha is the
    // directory of pane 1.1. Coordinates count from zero and include the last cell: pane_right is
    // 41 + 39 - 1 = 79 and pane_bottom 0 + 24 - 1 = 23. window_flags doubles the "#" of an
    // activity alert, because a single one would start a format; window_raw_flags keeps it single.
    // Beta counts 2 windows because the linked one is included.
    const std::vector<Row> rows = {
        // Server, host and stores.
        {"alpha", "pid", std::to_string(::getpid())},
        {"alpha", "uid", "4242"},
        {"alpha", "user", "format-user"},
        {"alpha", "host", host},
        {"alpha", "host_short", host.substr(0, host.find('.'))},
        {"alpha", "version", "0.2.0"},
        {"alpha", "socket_path", ""},
        {"alpha", "config_files", ""},
        {"alpha", "server_sessions", "2"},
        {"alpha", "next_session_id", "2"},
        // Sessions.
        {"alpha", "session_name", "alpha"},
        {"alpha", "session_id", "$99"},  // the hook's value comes before the runtime variable
        {"beta", "session_windows", "2"},
        {"alpha", "session_created", std::to_string(alpha.created)},
        {"alpha", "session_last_attached", std::to_string(*alpha.last_attached)},
        {"beta", "session_last_attached", ""},
        {"alpha", "session_attached", "1"},
        {"beta", "session_attached", "0"},
        {"alpha", "session_many_attached", "0"},
        {"alpha", "active_window_index", "1"},
        {"alpha", "last_window_index", "3"},
        {"alpha", "session_active", "1"},
        {"alpha", "session_format", "0"},
        {"=alpha", "session_format", "1"},
        {"alpha", "session_marked", "1"},
        {"beta", "session_marked", "0"},
        {"alpha", "session_group", ""},
        {"alpha", "session_grouped", "0"},
        {"alpha", "session_group_list", "alpha"},
        {"alpha", "session_group_size", "1"},
        {"alpha", "session_group_attached", "1"},
        {"alpha", "session_group_many_attached", "0"},
        {"alpha", "session_group_attached_list", "alpha"},
        {"beta", "session_group_attached_list", ""},
        {"alpha", "session_alert", "#!~"},
        {"beta", "session_alert", ""},
        {"alpha", "session_alerts", "0!,3#~"},
        {"alpha", "session_bell_flag", "1"},
        {"alpha", "session_activity_flag", "1"},
        {"alpha", "session_silence_flag", "1"},
        {"beta", "session_bell_flag", "0"},
        // With a client attached: the stored size (a client's status line
        // is not part of its windows).
        {"alpha", "session_width", "80"},
        {"alpha", "session_height", "24"},
        {"beta", "session_width", ""},
        {"beta", "session_height", ""},
        {"alpha", "session_path", real_path(dir.path + "/right")},
        // Windows.
        {"alpha:0", "window_index", "0"},
        {"alpha:0", "window_name", "sleep"},
        {"alpha:3", "window_name", "sh[dead]"},
        {"alpha:0", "window_flags", "!-"},
        {"alpha:1", "window_flags", "*"},
        {"alpha:3", "window_flags", "##~"},
        {"alpha:3", "window_raw_flags", "#~"},
        {"alpha:1", "window_active", "1"},
        {"alpha:0", "window_last_flag", "1"},
        {"alpha:0", "window_bell_flag", "1"},
        {"alpha:1", "window_bell_flag", "0"},
        {"alpha:3", "window_activity_flag", "1"},
        {"alpha:3", "window_silence_flag", "1"},
        {"alpha:1", "window_linked", "1"},
        {"beta:5", "window_linked", "1"},
        {"alpha:0", "window_linked", "0"},
        {"alpha:1", "window_linked_sessions", "2"},
        {"alpha:0", "window_linked_sessions", "1"},
        {"alpha:1", "window_linked_sessions_list", "alpha,beta"},
        {"alpha:0", "window_linked_sessions_list", "alpha"},
        {"alpha:0", "window_start_flag", "1"},
        {"alpha:3", "window_start_flag", "0"},
        {"alpha:3", "window_end_flag", "1"},
        {"alpha:0", "window_marked_flag", "1"},
        {"alpha:1", "window_marked_flag", "0"},
        {"alpha:1", "window_zoomed_flag", "0"},
        {"alpha:1", "window_format", "0"},
        {"alpha:1", "window_active_clients", "1"},
        {"alpha:0", "window_active_clients", "0"},
        {"alpha:1", "window_active_sessions", "1"},
        {"alpha:1", "window_bigger", "0"},
        {"alpha:1", "window_offset_x", "0"},
        {"alpha:1", "window_offset_y", "0"},
        {"alpha:1", "window_panes", "2"},
        {"alpha:1", "window_width", "80"},
        {"alpha:1", "window_height", "24"},
        {"beta:0", "window_height", "24"},
        // Panes: stored geometry and identity.
        {"alpha:1.1", "pane_index", "1"},
        {"alpha:1.1", "pane_left", "41"},
        {"alpha:1.1", "pane_top", "0"},
        {"alpha:1.1", "pane_right", "79"},
        {"alpha:1.1", "pane_at_left", "0"},
        {"alpha:1.0", "pane_at_left", "1"},
        {"alpha:1.1", "pane_at_top", "1"},
        {"alpha:1.1", "pane_at_right", "1"},
        {"alpha:1.0", "pane_at_right", "0"},
        // Panes: their size.
        {"alpha:1.1", "pane_width", "39"},
        {"alpha:1.1", "pane_height", "24"},
        {"alpha:1.1", "pane_bottom", "23"},
        {"alpha:1.1", "pane_at_bottom", "1"},
        {"beta:0.0", "pane_height", "24"},
        {"alpha:1.1", "pane_active", "1"},
        {"alpha:1.1", "pane_format", "1"},
        {"alpha:1.1", "pane_flags", "*"},
        {"alpha:1.0", "pane_flags", ""},
        {"alpha:1.0", "pane_last", "1"},
        {"alpha:1.1", "pane_last", "0"},
        {"alpha:1.1", "pane_zoomed_flag", "0"},
        {"alpha:0.0", "pane_marked", "1"},
        {"alpha:1.0", "pane_marked", "0"},
        {"beta:0.0", "pane_marked_set", "1"},
        // Panes: process, screen and lifecycle.
        {"alpha:1.1", "pane_pid", std::to_string(right)},
        {"alpha:1.1", "pane_tty", tty_of(right)},
        {"beta:5.1", "pane_pid", std::to_string(right)},  // through the link, the same program
        {"alpha:1.1", "pane_current_command", "cat"},
        {"alpha:1.0", "pane_current_command", "sleep"},
        {"alpha:1.0", "pane_current_path", real_path(dir.path + "/left")},
        {"alpha:1.1", "pane_path", real_path(dir.path + "/right")},
        {"alpha:1.1", "pane_start_path", "/srv/start"},
        {"alpha:0.0", "pane_start_path", "/from/pwd"},  // no lifecycle record: the session's PWD
        {"beta:0.0", "pane_start_path", "/home/fmt"},   // no PWD either: HOME
        {"alpha:1.1", "pane_start_command", "cat\x1f" "a%25b"},
        {"alpha:1.1", "pane_generation", "1"},
        {"alpha:1.1", "pane_lifecycle_generation", "1"},
        {"alpha:1.1", "pane_revision", "1"},
        {"alpha:1.1", "pane_lifecycle_revision", "1"},
        {"alpha:1.1", "pane_output_sequence", "2"},
        {"alpha:1.1", "pane_title", "build log"},
        {"alpha:1.1", "pane_in_mode", "0"},
        {"alpha:1.0", "pane_in_mode", "1"},
        {"alpha:1.0", "pane_mode", "clock-mode"},
        {"alpha:1.1", "pane_mode", ""},
        {"alpha:1.1", "pane_dead", "0"},
        {"alpha:1.1", "pane_dead_status", ""},
        {"alpha:3.0", "pane_dead", "1"},
        {"alpha:3.0", "pane_dead_status", "3"},
        {"alpha:3.0", "pane_dead_signal", ""},
        {"alpha:3.0", "pane_dead_time", std::to_string(dead->time)},
        {"alpha:1.1", "cursor_x", "2"},
        {"alpha:1.1", "cursor_y", "1"},
        {"alpha:1.0", "alternate_on", "1"},
        {"alpha:1.1", "alternate_on", "0"},
        {"alpha:1.1", "history_size", "0"},
        {"alpha:1.1", "history_bytes", "0"},
        {"alpha:1.1", "history_limit", "2000"},
        {"alpha:1.1", "mouse_standard_flag", "1"},
        {"alpha:1.1", "mouse_button_flag", "0"},
        {"alpha:1.1", "mouse_utf8_flag", "0"},
        {"alpha:1.1", "mouse_sgr_flag", "1"},
        {"alpha:1.1", "bracket_paste_flag", "1"},
        {"alpha:1.1", "mouse_all_flag", "0"},
        {"alpha:1.1", "mouse_any_flag", "1"},
        {"alpha:1.0", "mouse_any_flag", "0"},
        // Copy mode: not in copy mode, no value (and off the known names).
        {"alpha:1.1", "copy_cursor_x", std::nullopt},
        {"alpha:1.1", "selection_present", std::nullopt},
        // Clients and buffers.
        {"alpha", "client_width", "100"},
        {"alpha", "client_height", "30"},
        {"alpha", "client_name", "/dev/pts/9"},
        {"alpha:1", "window_flags", "*"},  // a caller's named value never hides the live flags
        {"alpha", "buffer_name", "buffer1"},
        {"alpha", "buffer_size", "15"},
        {"alpha", "buffer_sample", "newest contents"},
        {"alpha", "buffer_full", "newest contents"},
        // Hook values, options, environment, known and unknown names.
        {"alpha", "hook", "after-split-window"},
        {"alpha", "status", "on"},
        {"alpha", "@theme", "dark"},
        {"beta", "@theme", std::nullopt},
        {"alpha", "ZENK_FMT_TEST", "from-session"},
        {"beta", "ZENK_FMT_TEST", std::nullopt},
        {"alpha", "pane_pipe", ""},
        {"alpha", "no_such_variable", std::nullopt},
    };

    // The client size is 100x30 on purpose unlike the stored 80x24: client_width must show the
    // first and session_width the second.
    FormatRequester requester{.attached = &counts, .client_size = TerminalSize{100, 30}, .client_values = client, .hook_values = hook};
    for (const auto& row : rows) {
        // The "=" is a mark of this table only and is cut off before the name is used. for_session
        // makes a context about the session itself, so session_format is 1 there and 0 for the
        // plain target "alpha".
        auto context = row.target.starts_with('=')
                           ? RuntimeFormatContext::for_session(s, session_name(row.target.substr(1)), requester)
                           : RuntimeFormatContext::for_target(s, target(row.target), requester);
        EXPECT_EQ(context.format_value_by_name(row.name), row.expected) << row.target << " " << row.name;
    }
}

// Whole templates instead of single names, with neither hook nor client values in the requester,
// so the results come from the live state.
TEST_F(RuntimeVariables, ExpansionsThroughTheEntryPoint) {
    FormatRequester requester{.attached = &counts};
    auto expand = [&](std::string_view target_text, std::string_view format) {
        return format_runtime::expand_for_target(live(), format, target(target_text), requester);
    };
    // The target names only the session; the current window 1 and its active pane 1 are filled in.
    // No name was applied to that window, and it shows the program of its active pane.
    EXPECT_EQ(expand("alpha", "#S:#I.#P #W #F"), "alpha:1.1 cat *");
    // Visits the windows by index and skips the unused 2. The condition has an empty first branch,
    // so "|" is written after each window but the last.
    EXPECT_EQ(expand("alpha", "#{W:#I#{window_flags}#{?loop_last_flag,,|}}"), "0!-|1*|3##~");
    // Loops over the panes of the target window. The space belongs to the loop body, so one also
    // follows the last pane.
    EXPECT_EQ(expand("alpha:1", "#{P:#{pane_index}=#{pane_current_command} }"), "0=sleep 1=cat ");
    // These ask whether a window or session of that name exists, and answer 1 or 0: "sleep" is
    // alpha:0, "cat" is alpha:1, and "nothing" matches no window.
    EXPECT_EQ(expand("alpha:1", "#{N/w:sleep} #{N/w:cat} #{N/w:nothing} #{N/s:beta}"), "1 1 0 1");
    // Loop items: only the calling session has its attached count.
    std::string sessions = expand("alpha", "#{S:#{session_name}=#{session_attached} }");
    // Each item is searched for by itself, so the order of the sessions does not matter. The
    // closing space keeps a count such as 12 from passing as 1.
    EXPECT_NE(sessions.find("alpha=1 "), std::string::npos) << sessions;
    EXPECT_NE(sessions.find("beta=0 "), std::string::npos) << sessions;
}

// Takes the sources of a directory away or adds them one at a time, so the steps build on each
// other and their order must stay.
TEST_F(RuntimeVariables, ProcessSourcesFallBackInOrder) {
    ServerState& s = live();
    auto alpha = session_name("alpha");
    // Makes a new context for each lookup, so each value reflects the environment and transcript
    // as they are at that point.
    auto value = [&](std::string_view target_text, std::string_view name) {
        return RuntimeFormatContext::for_target(s, target(target_text)).format_value_by_name(name);
    };
    // The report is a file URL. Its host part is not used in the result, and "%20" is decoded,
    // which gives "/srv/other dir".
    const std::string report = "\x1b]7;file://elsewhere/srv/other%20dir\x07";
    // The directory the process is in wins over what it reported with OSC 7.
    ASSERT_TRUE(s.append_bytes_to_runtime_pane_transcript(alpha, pane_id("alpha", 1, 1), report));
    EXPECT_EQ(value("alpha:1.1", "pane_current_path"), real_path(dir.path + "/right"));

    // A pane whose process is gone shows its shell's name, and for its
    // directory the session's PWD, else HOME, until the program reports one.
    EXPECT_EQ(value("alpha:3.0", "pane_current_command"), "sh");
    EXPECT_EQ(value("alpha:3.0", "pane_current_path"), "/from/pwd");
    // With alpha's own PWD gone, the global HOME is the next source.
    s.environment.unset(ScopeSelector{alpha}, "PWD");
    EXPECT_EQ(value("alpha:3.0", "pane_current_path"), "/home/fmt");
    // The transcript still takes bytes after the program has exited, so a report can be fed to the
    // dead pane.
    ASSERT_TRUE(s.append_bytes_to_runtime_pane_transcript(alpha, dead_pane, report));
    EXPECT_EQ(value("alpha:3.0", "pane_current_path"), "/srv/other dir");
    // session_path follows the pane of the target here; alpha's active pane would have given the
    // "right" directory.
    EXPECT_EQ(value("alpha:3.0", "session_path"), "/srv/other dir");
}

// A read-only requester must not reach environment values by any way: by name, through a variable
// that falls back on them, or inside a loop.
TEST_F(RuntimeVariables, ReadOnlyRequestersGetNoEnvironment) {
    FormatRequester read_only{.attached = &counts};
    read_only.read_only = true;
    auto context = RuntimeFormatContext::for_target(live(), target("alpha:0.0"), read_only);
    // Both names are set, one for alpha and one globally, so the missing values come from the
    // read-only flag and not from the scope.
    EXPECT_EQ(context.format_value_by_name("ZENK_FMT_TEST"), std::nullopt);
    EXPECT_EQ(context.format_value_by_name("HOME"), std::nullopt);
    // Known names still expand, and environment fall-backs stay empty.
    EXPECT_EQ(context.format_value_by_name("pane_start_path"), "");
    // The contexts the loop makes for each window have to carry the restriction over. Alpha's
    // three windows each give an empty pair of brackets.
    auto loop = format_runtime::render_runtime_template("#{W:[#{ZENK_FMT_TEST}]}", context, false);
    EXPECT_EQ(loop, "[][][]");
    // The same target and name without the flag, to show that the value was there to be withheld.
    FormatRequester read_write{.attached = &counts};
    EXPECT_EQ(RuntimeFormatContext::for_target(live(), target("alpha:0.0"), read_write)
                  .format_value_by_name("ZENK_FMT_TEST"),
              "from-session");
}

// Expected sums: alpha has the attached client 9001 from SetUp and the control client 9002; beta
// has the control client 9003 and the attached client 9004. Client 9005 has no session and adds to
// neither.
TEST_F(RuntimeVariables, CountsAttachedAndControlClientsPerSession) {
    ActiveControlState control;
    // In each pair the text becomes a const char*, so the entries share one type. An empty text
    // stands for a control client without a session.
    for (auto [pid, on] : {std::pair{9002u, "alpha"}, std::pair{9003u, "beta"}, std::pair{9005u, ""}}) {
        auto [events, receiver] = async::unbounded_channel<ControlServerEvent>();
        ActiveControl record{{}, proto::ControlMode::Plain, std::nullopt, events};
        // Tests the first character, so the empty text leaves the session name unset.
        if (*on) record.session_name = session_name(on);
        control.register_client(pid, std::move(record));
    }
    attach("beta", 9004);
    // Starts empty instead of reusing the fixture's counts, which were taken before beta got its
    // client.
    SessionAttachedCounts all;
    // Both calls add to what the map already holds, which is how the two kinds of client come to
    // one sum. Adding the same registry twice would count its clients twice.
    format_runtime::add_attached_counts(all, attached);
    format_runtime::add_attached_counts(all, control);
    EXPECT_EQ(all.at(session_name("alpha")), 2u);
    EXPECT_EQ(all.at(session_name("beta")), 2u);
}

}  // namespace
}  // namespace zenk::server

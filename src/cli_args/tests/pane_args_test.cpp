// Records of the pane commands, resize-pane's word rewriting and
// select-pane's check.
#include <gtest/gtest.h>

#include "translate_support.hpp"

namespace zenk::cli_args {
namespace {

using testing::Accepted;
using testing::expect_accepted;
using testing::expect_refused;
using testing::kTryHelp;
using testing::Refused;
using testing::spec;
using testing::Words;
using K = CommandKind;

TEST(PaneArgs, TransferAndModeForms) {
    const Accepted<K::CopyMode> copy[] = {
        {"copy-mode", {}, {}},
        {"copy-mode", {"-u", "-t", "%4"}, {.target = spec("%4"), .page_up = true}},
        {"copy-mode", {"-s", "%1", "-t", "%2"}, {.source = spec("%1"), .target = spec("%2")}},
        {"copy-mode",
         {"-deHMqS"},
         {.page_down = true,
          .exit_on_scroll = true,
          .hide_position = true,
          .mouse_drag_start = true,
          .cancel_mode = true,
          .scrollbar_scroll = true}},
    };
    expect_accepted(copy);
    const Accepted<K::JoinPane> join[] = {
        {"join-pane", {"-h", "-l", "10", "-s", "%1"}, {.horizontal = true, .size = "10", .source = spec("%1")}},
        {"join-pane", {"-p", "255", "-s", "%1"}, {.percentage = 255, .source = spec("%1")}},
        {"join-pane", {"-l", "-5", "-s", "%1"}, {.size = "-5", .source = spec("%1")}},
        {"join-pane", {"-h", "-s", "%2"}, {.horizontal = true, .source = spec("%2")}},  // -h is never help
    };
    expect_accepted(join);
    const Accepted<K::MovePane> move[] = {
        {"move-pane", {"-s", "1.2", "-p", "30"}, {.percentage = 30, .source = spec("1.2")}},
        {"move-pane",
         {"-bdfv", "-s", "%1", "-t", "%2"},
         {.before = true,
          .detached = true,
          .full_size = true,
          .vertical = true,
          .source = spec("%1"),
          .target = spec("%2")}},
    };
    expect_accepted(move);
    const Accepted<K::PipePane> pipe[] = {
        {"pipe-pane", {}, {}},
        {"pipe-pane", {"-o"}, {.once = true}},
        {"pipe-pane", {"-o", "cat >> log"}, {.once = true, .command = Words{"cat >> log"}}},
        {"pipe-pane", {"cat", "-n"}, {.command = Words{"cat", "-n"}}},
        {"pipe-pane", {"-t", "%1", "cat", "-o", "x"}, {.target = spec("%1"), .command = Words{"cat", "-o", "x"}}},
        {"pipe-pane", {"-IO", "cat"}, {.stdin = true, .stdout = true, .command = Words{"cat"}}},
    };
    expect_accepted(pipe);
    const Accepted<K::SwapPane> swap[] = {
        {"swap-pane", {}, {}},
        {"swap-pane",
         {"-dDZ", "-s", "%1", "-t", "%2"},
         {.detached = true, .down = true, .source = spec("%1"), .target = spec("%2"), .preserve_zoom = true}},
        {"swap-pane", {"-U"}, {.up = true}},
    };
    expect_accepted(swap);
    const Accepted<K::BreakPane> brk[] = {
        {"break-pane",
         {"-P", "-F", "#{pane_id}", "-n", "logs"},
         {.format = "#{pane_id}", .print_target = true, .name = "logs"}},
        {"break-pane",
         {"-ad", "-s", "%1", "-t", ":2"},
         {.after = true, .detached = true, .source = spec("%1"), .target = spec(":2")}},
    };
    expect_accepted(brk);
}

TEST(PaneArgs, SelectionListingAndProgramForms) {
    const Accepted<K::ClockMode> clock[] = {
        {"clock-mode", {}, {}},
        {"clock-mode", {"-t", "%1"}, {.target = spec("%1")}},
    };
    expect_accepted(clock);
    const Accepted<K::KillPane> kill[] = {
        {"kill-pane", {"-a", "-t", "%2"}, {.kill_all_except = true, .target = spec("%2")}},
    };
    expect_accepted(kill);
    const Accepted<K::ListPanes> list[] = {
        {"list-panes",
         {"-a", "-s", "-F", "#{pane_id}"},
         {.all_sessions = true, .short_format = true, .format = "#{pane_id}"}},
    };
    expect_accepted(list);
    const Accepted<K::SelectPane> select[] = {
        {"select-pane", {"-m", "-T", "name"}, {.mark = true, .title = "name"}},
        {"select-pane", {"-D", "-t", "%3"}, {.down = true, .target = spec("%3")}},
        {"select-pane", {"-M"}, {.clear_marked = true}},
        {"select-pane", {"-L"}, {.left = true}},
    };
    expect_accepted(select);
    const Accepted<K::RespawnPane> respawn[] = {
        {"respawn-pane", {}, {}},
        {"respawn-pane", {"-k", "-c", "-tmp"}, {.start_directory = "-tmp", .kill = true}},
        {"respawn-pane", {"--", "ls", "-la"}, {.command = Words{"ls", "-la"}}},
        {"respawn-pane",
         {"-e", "A=1", "-e", "B=2", "-t", "%1", "top"},
         {.environment = Words{"A=1", "B=2"}, .target = spec("%1"), .command = Words{"top"}}},
    };
    expect_accepted(respawn);
    const Accepted<K::SplitWindow> split[] = {
        {"split-window", {}, {}},
        {"split-window", {"-h"}, {.horizontal = true}},
        {"split-window", {"-v"}, {.vertical = true}},
        {"split-window",
         {"-l", "30%", "-t", "work:1", "top"},
         {.size = "30%", .target = spec("work:1"), .command = Words{"top"}}},
        {"split-window", {"-l", "-5"}, {.size = "-5"}},
        {"split-window", {"-e", "A=1", "-e", "B=2", "-d"}, {.detached = true, .environment = Words{"A=1", "B=2"}}},
        {"split-window", {"vim", "-d"}, {.command = Words{"vim", "-d"}}},
        {"split-window", {"--", "-x"}, {.command = Words{"-x"}}},
    };
    expect_accepted(split);
    const Accepted<K::DisplayPanes> display[] = {
        {"display-panes", {}, {}},
        {"display-panes", {"-d", "0"}, {.duration_ms = 0}},
        {"display-panes",
         {"-N", "-d", "18446744073709551615"},
         {.duration_ms = 18446744073709551615u, .no_command = true}},
        {"display-panes",
         {"-b", "select-pane", "-t", "%%"},
         {.non_blocking = true, .template_words = Words{"select-pane", "-t", "%%"}}},
    };
    expect_accepted(display);
    const Accepted<K::SelectLayout> layout[] = {
        {"select-layout", {}, {}},
        {"select-layout", {"tiled"}, {.layout = "tiled"}},
        {"select-layout", {"-t", ":1", "even-horizontal"}, {.target = spec(":1"), .layout = "even-horizontal"}},
    };
    expect_accepted(layout);
}

TEST(ResizePaneArgs, ANumberApartFromItsDirection) {
    const Accepted<K::ResizePane> cases[] = {
        {"resize-pane", {"-D"}, {.down = 1}},
        {"resize-pane", {"-D", "5"}, {.down = 5}},
        {"resize-pane", {"-D5"}, {.down = 5}},
        {"resize-pane", {"-t", "%1", "-D", "5"}, {.target = spec("%1"), .down = 5}},
        {"resize-pane", {"-D", "-t", "%1", "5"}, {.target = spec("%1"), .down = 5}},
        {"resize-pane", {"-D", "+5"}, {.down = 5}},
        {"resize-pane", {"-D", "0"}, {.down = 0}},
        {"resize-pane", {"-U", "-t", "%1"}, {.target = spec("%1"), .up = 1}},
        {"resize-pane", {"-L", "65535"}, {.left = 65535}},
        {"resize-pane", {"-R"}, {.right = 1}},
        {"resize-pane", {"-x", "80", "-t", "%2"}, {.target = spec("%2"), .columns = 80}},
        {"resize-pane", {"-y", "24"}, {.rows = 24}},
        {"resize-pane", {"-Z"}, {.zoom = true}},
        {"resize-pane", {"-M"}, {.mouse = true}},
        {"resize-pane", {}, {}},
    };
    expect_accepted(cases);
}

TEST(PaneArgs, Refusals) {
    const std::string resize_usage = "\n\nUsage: resize-pane [OPTIONS]" + kTryHelp;
    const Refused cases[] = {
        {"join-pane",
         {"-t", "%1"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  -s <SOURCE>\n\n"
         "Usage: join-pane -s <SOURCE> -t <TARGET>" +
             kTryHelp},
        {"move-pane",
         {"-h", "-v", "-s", "%1"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-h' cannot be used with '-v'\n\nUsage: move-pane -s <SOURCE> -h" + kTryHelp},
        {"join-pane",
         {"-l", "10", "-p", "50", "-s", "%1"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-l <SIZE>' cannot be used with '-p <PERCENTAGE>'\n\n"
         "Usage: join-pane -s <SOURCE> -l <SIZE>" +
             kTryHelp},
        {"join-pane",
         {"-p", "256", "-s", "%1"},
         ErrorKind::ValueValidation,
         "error: invalid value '256' for '-p <PERCENTAGE>': 256 is not in 0..=255" + kTryHelp},
        {"swap-pane",
         {"-D", "-U"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-D' cannot be used with '-U'\n\nUsage: swap-pane -D" + kTryHelp},
        {"break-pane",
         {"-a", "-b"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used with '-b'\n\nUsage: break-pane -a" + kTryHelp},
        {"clock-mode",
         {"-a"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-a' found\n\nUsage: clock-mode [OPTIONS]" + kTryHelp},
        {"list-panes",
         {"-f", "x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-f' found\n\nUsage: list-panes [OPTIONS]" + kTryHelp},
        // resize-pane: a number apart from its letter must be the last word,
        // and the joined form cannot be typed; these come before any other check.
        {"resize-pane", {"-D", "5", "-t", "%1"}, ErrorKind::UnknownArgument, "error: unexpected argument '5'"},
        {"resize-pane", {"-D=5"}, ErrorKind::UnknownArgument, "error: unexpected argument '-D=5'"},
        {"resize-pane", {"-x", "1", "-R=", "-Q"}, ErrorKind::UnknownArgument, "error: unexpected argument '-R='"},
        {"resize-pane",
         {"-D", "70000"},
         ErrorKind::ValueValidation,
         "error: invalid value '70000' for '-D [<DOWN>]': 70000 is not in 0..=65535" + kTryHelp},
        {"resize-pane",
         {"-x", "50%"},
         ErrorKind::ValueValidation,
         "error: invalid value '50%' for '-x <COLUMNS>': invalid digit found in string" + kTryHelp},
        {"resize-pane",
         {"-U", "-D", "3"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-U [<UP>]' cannot be used with '-D [<DOWN>]'\n\nUsage: resize-pane -U [<UP>]" +
             kTryHelp},
        {"resize-pane",
         {"-x", "80", "-y", "24"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-x <COLUMNS>' cannot be used with '-y <ROWS>'\n\nUsage: resize-pane -x <COLUMNS>" +
             kTryHelp},
        {"resize-pane",
         {"-Z", "-D"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-Z' cannot be used with '-D [<DOWN>]'\n\nUsage: resize-pane -Z" + kTryHelp},
        {"resize-pane", {"5"}, ErrorKind::UnknownArgument, "error: unexpected argument '5' found" + resize_usage},
        {"resize-pane",
         {"-M", "-Z"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-M' cannot be used with '-Z'\n\nUsage: resize-pane -M" + kTryHelp},
        {"select-pane",
         {"-U", "-m"},
         ErrorKind::ArgumentConflict,
         "error: select-pane -U/-D/-L/-R cannot be combined with -m, -M, or -T"},
        {"select-pane",
         {"-L", "-T", "name"},
         ErrorKind::ArgumentConflict,
         "error: select-pane -U/-D/-L/-R cannot be combined with -m, -M, or -T"},
        {"select-pane",
         {"-R", "-M"},
         ErrorKind::ArgumentConflict,
         "error: select-pane -U/-D/-L/-R cannot be combined with -m, -M, or -T"},
        {"select-pane",
         {"-m", "-M"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-m' cannot be used with '-M'\n\nUsage: select-pane -m" + kTryHelp},
        {"select-pane",
         {"-U", "-D"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-U' cannot be used with '-D'\n\nUsage: select-pane -U" + kTryHelp},
        {"select-pane",
         {"-Z"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-Z' found\n\nUsage: select-pane [OPTIONS]" + kTryHelp},
        {"split-window",
         {"-h", "-v"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-h' cannot be used with '-v'\n\nUsage: split-window -h" + kTryHelp},
        // Letters split-window does not declare are refused, not taken as the program.
        {"split-window",
         {"-P"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-P' found\n\n  tip: to pass '-P' as a value, use '-- -P'\n\n"
         "Usage: split-window [OPTIONS] [COMMAND]..." +
             kTryHelp},
        {"split-window",
         {"-c", "/tmp"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-c' found\n\n  tip: to pass '-c' as a value, use '-- -c'\n\n"
         "Usage: split-window [OPTIONS] [COMMAND]..." +
             kTryHelp},
        {"display-panes",
         {"-d", "-5"},
         ErrorKind::ValueValidation,
         "error: invalid value '-5' for '-d <DURATION_MS>': invalid digit found in string" + kTryHelp},
        {"display-panes",
         {"-d", "ten"},
         ErrorKind::ValueValidation,
         "error: invalid value 'ten' for '-d <DURATION_MS>': invalid digit found in string" + kTryHelp},
        {"select-layout",
         {"-E"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-E' found\n\n  tip: to pass '-E' as a value, use '-- -E'\n\n"
         "Usage: select-layout [OPTIONS] [LAYOUT]" +
             kTryHelp},
        {"select-layout",
         {"a", "b"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'b' found\n\nUsage: select-layout [OPTIONS] [LAYOUT]" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args

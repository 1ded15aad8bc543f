// Records of the window commands.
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

// Both commands end in a free list of command words, so the cases mostly settle which words are
// still options and which already belong to the command.
TEST(WindowArgs, NewAndRespawnWindow) {
    // The value of -e is not split at commas: "A=1,B=2" stays one entry, while two -e options give
    // two. The waiting -c takes "-tmp" whole instead of letting it be read as -t with the value
    // "mp". In "-tb" the b is the target, not the -b switch. P is undeclared, so "-dP" moves to
    // the command entirely and detached stays false. An empty -n is accepted, although an empty -t
    // is refused.
    const Accepted<K::NewWindow> create[] = {
        {"new-window", {}, {}},
        {"new-window", {"-a"}, {.after = true}},
        {"new-window", {"-b"}, {.before = true}},
        {"new-window", {"-e", "A=1", "-e", "B=2"}, {.environment = Words{"A=1", "B=2"}}},
        {"new-window", {"-e", "A=1,B=2"}, {.environment = Words{"A=1,B=2"}}},
        {"new-window", {"-c", "-tmp"}, {.start_directory = "-tmp"}},
        {"new-window", {"-c", "/tmp"}, {.start_directory = "/tmp"}},
        {"new-window",
         {"-n", "", "-t", "work:2", "top", "-d"},
         {.target = spec("work:2"), .name = "", .command = Words{"top", "-d"}}},
        // Words holding a letter new-window does not declare begin the command.
        {"new-window", {"-P"}, {.command = Words{"-P"}}},
        {"new-window", {"-k", "sh"}, {.command = Words{"-k", "sh"}}},
        {"new-window", {"-dP"}, {.command = Words{"-dP"}}},
        // A value glued to its letter is the rest of the word, whatever it holds.
        {"new-window", {"-c/tmp"}, {.start_directory = "/tmp"}},
        {"new-window", {"--detach"}, {.command = Words{"--detach"}}},
        {"new-window", {"-ad"}, {.after = true, .detached = true}},
        {"new-window", {"-tb"}, {.target = spec("b")}},
        {"new-window", {"-t", "-x"}, {.target = spec("-x")}},
        {"new-window", {"vim", "-d"}, {.command = Words{"vim", "-d"}}},
    };
    expect_accepted(create);
    // The second "-c" follows "sh" and so belongs to the command, even though -c is also an option
    // of respawn-window; start_directory stays unset there. In the last case -c is still waiting
    // for its value and takes "-x".
    const Accepted<K::RespawnWindow> respawn[] = {
        {"respawn-window", {}, {}},
        {"respawn-window",
         {"-k", "-t", ":1", "sh", "-c", "exit 3"},
         {.kill = true, .target = spec(":1"), .command = Words{"sh", "-c", "exit 3"}}},
        {"respawn-window", {"-c", "-x", "-e", "A=1"}, {.start_directory = "-x", .environment = Words{"A=1"}}},
    };
    expect_accepted(respawn);
}

// These records have at most one positional, or none, so a word that fits neither an option nor
// that positional is refused rather than collected into a command.
TEST(WindowArgs, ArrangementForms) {
    // "-x" is the match string when nothing else waits for a value, but after -t it becomes the
    // target pane and "foo" is the match string. The target pane is compared as text, not as a
    // TargetSpec.
    const Accepted<K::FindWindow> find[] = {
        {"find-window",
         {"-iCN", "foo"},
         {.case_insensitive = true, .search_content = true, .search_name = true, .match_string = "foo"}},
        {"find-window", {"-x"}, {.match_string = "-x"}},
        {"find-window", {"-t", "-x", "foo"}, {.target_pane = "-x", .match_string = "foo"}},
        {"find-window", {"-rTZ", "bar"}, {.regex = true, .search_title = true, .zoom = true, .match_string = "bar"}},
    };
    expect_accepted(find);
    // With no words the target stays empty, and the record does not fill in a current window.
    // Adding -a only sets kill_others; the target is recorded the same way.
    const Accepted<K::KillWindow> kill[] = {
        {"kill-window", {}, {}},
        {"kill-window", {"-a", "-t", ":1"}, {.target = spec(":1"), .kill_others = true}},
    };
    expect_accepted(kill);
    // -s appears in every case because link-window requires it, while -t may be left out. "-bdk"
    // sets three switches in one word; -a and -b are tried separately because they exclude each
    // other.
    const Accepted<K::LinkWindow> link[] = {
        {"link-window", {"-s", "a:1"}, {.source = spec("a:1")}},
        {"link-window",
         {"-a", "-s", "a:1", "-t", "b:3"},
         {.after = true, .source = spec("a:1"), .target = spec("b:3")}},
        {"link-window",
         {"-bdk", "-s", "a:1"},
         {.before = true, .detached = true, .kill_target = true, .source = spec("a:1")}},
    };
    expect_accepted(link);
    // -r goes together with -d and -t, but conflicts with -k and with -s, so the case that names a
    // source does without -r. The target "s:" is kept as typed in the spec.
    const Accepted<K::MoveWindow> move[] = {
        {"move-window", {"-r"}, {.reindex = true}},
        {"move-window", {"-r", "-d", "-t", "s:"}, {.reindex = true, .detached = true, .target = spec("s:")}},
        {"move-window",
         {"-k", "-s", ":1", "-t", ":2"},
         {.kill_target = true, .source = spec(":1"), .target = spec(":2")}},
    };
    expect_accepted(move);
    // The source is required, and Refusals checks that -t alone is not enough. Both ends are given
    // here so that a mix-up of the two fields would show.
    const Accepted<K::SwapWindow> swap[] = {
        {"swap-window", {"-d", "-s", ":1", "-t", ":2"}, {.detached = true, .source = spec(":1"), .target = spec(":2")}},
    };
    expect_accepted(swap);
    // The format is stored as typed, with "#{window_index}" left unexpanded.
    const Accepted<K::ListWindows> list[] = {
        {"list-windows", {}, {}},
        {"list-windows", {"-a", "-F", "#{window_index}"}, {.all_sessions = true, .format = "#{window_index}"}},
        {"list-windows", {"-t", "work"}, {.target = spec("work")}},
    };
    expect_accepted(list);
    // A window name is not held to the rules of a session name: an empty one is accepted here,
    // while rename-session refuses it. "-new" is taken as the name despite its hyphen, and "-t0"
    // means the same as "-t" followed by "0".
    const Accepted<K::RenameWindow> rename[] = {
        {"rename-window", {""}, {.new_name = ""}},
        {"rename-window", {"-new"}, {.new_name = "-new"}},
        {"rename-window", {"-t", "0", "work"}, {.target = spec("0"), .new_name = "work"}},
        {"rename-window", {"-t0", "work"}, {.target = spec("0"), .new_name = "work"}},
    };
    expect_accepted(rename);
    // Opposite directions do not exclude each other here: "-L -R" and "-DU" set both switches,
    // unlike -D and -U of rotate-window. Width 0 and height 65535 are the two ends of the accepted
    // range, and 0 must stay distinct from a width that was not given.
    const Accepted<K::ResizeWindow> resize[] = {
        {"resize-window", {}, {}},
        {"resize-window", {"-L", "-R", "3"}, {.left = true, .right = true, .adjustment = 3}},
        {"resize-window", {"-x", "0", "-y", "65535"}, {.width = 0, .height = 65535}},
        {"resize-window", {"-DU", "-t", ":1"}, {.down = true, .up = true, .target = spec(":1")}},
    };
    expect_accepted(resize);
    // -D and -U are shown in separate cases because the parser refuses them together. -Z combines
    // with a direction and sets only restore_zoom.
    const Accepted<K::RotateWindow> rotate[] = {
        {"rotate-window", {"-D", "-Z"}, {.down = true, .restore_zoom = true}},
        {"rotate-window", {"-U", "-t", ":1"}, {.up = true, .target = spec(":1")}},
    };
    expect_accepted(rotate);
    // -k sets kill_if_last and leaves the target alone, so both are recorded side by side.
    const Accepted<K::UnlinkWindow> unlink[] = {
        {"unlink-window", {"-k", "-t", ":1"}, {.kill_if_last = true, .target = spec(":1")}},
    };
    expect_accepted(unlink);
    // One record, four commands.
    const Accepted<K::SelectWindow> select[] = {{"select-window", {"-t", ":3"}, {.target = spec(":3")}}};
    expect_accepted(select);
    // Sharing a record does not merge the commands: each name has its own CommandKind, and
    // payload() asks the translated command for exactly that kind, so a name translated to another
    // of the four fails here.
    const Accepted<K::LastPane> last[] = {{"last-pane", {}, {}}};
    expect_accepted(last);
    const Accepted<K::NextLayout> next[] = {{"next-layout", {"-t", ":1"}, {.target = spec(":1")}}};
    expect_accepted(next);
    // An omitted target is allowed here too and leaves the record at its defaults.
    const Accepted<K::PreviousLayout> previous[] = {{"previous-layout", {}, {}}};
    expect_accepted(previous);
}

// Translation must fail with the given kind and exactly the given text, including the blank lines,
// the usage line and the help footer.
TEST(WindowArgs, Refusals) {
    // A conflict's usage line shows the first of the clashing options but not the second, after
    // any required option that was given: link-window prints "-s <SOURCE> -a". In "-t -d", d is a
    // letter of new-window, so the target counts as missing; "-t -x" is accepted above because x
    // is not. For resize-window, "abc" reaches the number reader and fails there, while "-5" is
    // stopped earlier as an unexpected argument, with a tip to put "--" before it. A height of
    // 65536 is one past the limit.
    const Refused cases[] = {
        {"new-window",
         {"-a", "-b"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used with '-b'\n\nUsage: new-window -a" + kTryHelp},
        {"new-window",
         {"-t", ""},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-t <TARGET>': invalid session name: session names must be non-empty" + kTryHelp},
        {"new-window",
         {"-t", "-d"},
         ErrorKind::InvalidValue,
         "error: a value is required for '-t <TARGET>' but none was supplied" + kTryHelp},
        {"new-window",
         {"-d", "-d"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-d' cannot be used multiple times\n\nUsage: new-window [OPTIONS] [COMMAND]..." +
             kTryHelp},
        {"respawn-window",
         {"-t", "a", "-t", "b"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-t <TARGET>' cannot be used multiple times\n\n"
         "Usage: respawn-window [OPTIONS] [COMMAND]..." +
             kTryHelp},
        {"find-window",
         {},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <MATCH_STRING>\n\n"
         "Usage: find-window <MATCH_STRING>" +
             kTryHelp},
        {"find-window",
         {"a", "b"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'b' found\n\nUsage: find-window [OPTIONS] <MATCH_STRING>" + kTryHelp},
        {"link-window",
         {},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  -s <SOURCE>\n\n"
         "Usage: link-window -s <SOURCE>" +
             kTryHelp},
        {"link-window",
         {"-a", "-b", "-s", ":1"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used with '-b'\n\nUsage: link-window -s <SOURCE> -a" + kTryHelp},
        {"move-window",
         {"-a"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-a' found\n\nUsage: move-window [OPTIONS]" + kTryHelp},
        {"move-window",
         {"-r", "-k"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-r' cannot be used with '-k'\n\nUsage: move-window -r" + kTryHelp},
        {"move-window",
         {"-r", "-s", ":1"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-r' cannot be used with '-s <SOURCE>'\n\nUsage: move-window -r" + kTryHelp},
        {"swap-window",
         {"-t", ":2"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  -s <SOURCE>\n\n"
         "Usage: swap-window -s <SOURCE> -t <TARGET>" +
             kTryHelp},
        {"resize-window",
         {"-y", "65536"},
         ErrorKind::ValueValidation,
         "error: invalid value '65536' for '-y <HEIGHT>': 65536 is not in 0..=65535" + kTryHelp},
        {"resize-window",
         {"-L", "abc"},
         ErrorKind::ValueValidation,
         "error: invalid value 'abc' for '[ADJUSTMENT]': invalid digit found in string" + kTryHelp},
        {"resize-window",
         {"-L", "-5"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-5' found\n\n  tip: to pass '-5' as a value, use '-- -5'\n\n"
         "Usage: resize-window [OPTIONS] [ADJUSTMENT]" +
             kTryHelp},
        {"rotate-window",
         {"-D", "-U"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-D' cannot be used with '-U'\n\nUsage: rotate-window -D" + kTryHelp},
        {"kill-window",
         {"foo"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'foo' found\n\nUsage: kill-window [OPTIONS]" + kTryHelp},
        {"select-window",
         {"-l"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-l' found\n\nUsage: select-window [OPTIONS]" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args

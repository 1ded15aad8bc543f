// Records of the client commands.
#include <gtest/gtest.h>

#include "translate_support.hpp"

namespace zenk::cli_args {
namespace {

using testing::Accepted;
using testing::expect_accepted;
using testing::expect_refused;
using testing::kTryHelp;
using testing::Refused;
using testing::session;
using testing::spec;
using testing::Words;
using K = CommandKind;

TEST(ClientArgs, AcceptedForms) {
    // The first row gives no words and expects all defaults. In the last row -F and -f are
    // different options, and -t is read as a target spec, so a pane id such as %5 is accepted.
    const Accepted<K::ListClients> list[] = {
        {"list-clients", {}, {}},
        {"list-clients", {"-r", "-O", "name"}, {.sort_order = "name", .reversed = true}},
        {"list-clients",
         {"-F", "#{client_name}", "-f", "x", "-t", "%5"},
         {.format = "#{client_name}", .filter = "x", .target_session = spec("%5")}},
    };
    expect_accepted(list);
    // -E takes the next word as its command even though "-c" looks like a flag. -s is compared
    // with a session name and not with a target spec, while -t stays plain text.
    const Accepted<K::DetachClient> detach[] = {
        {"detach-client", {}, {}},
        {"detach-client", {"-E", "-c"}, {.exec_command = "-c"}},
        {"detach-client",
         {"-aP", "-s", "work", "-t", "mine"},
         {.all_other_clients = true,
          .kill_on_detach = true,
          .target_session = session("work"),
          .target_client = "mine"}},
    };
    expect_accepted(detach);
    // The name ends in an underscore because switch is a C++ keyword. Rows with -l, -n, -p and -t
    // are kept apart, since the refusals below show that such choices conflict. Here -t is plain
    // text, so "-x" is accepted as it stands.
    const Accepted<K::SwitchClient> switch_[] = {
        {"switch-client", {}, {}},
        {"switch-client",
         {"-l", "-r", "-Z", "-E"},
         {.skip_environment_update = true, .last_session = true, .toggle_read_only = true, .zoom = true}},
        {"switch-client", {"-t", "-x"}, {.target = "-x"}},
        {"switch-client", {"-c", "mine", "-T", "prefix"}, {.target_client = "mine", .key_table = "prefix"}},
        {"switch-client", {"-n", "-O", "name"}, {.next_session = true, .sort_order = "name"}},
        {"switch-client", {"-p"}, {.previous_session = true}},
    };
    expect_accepted(switch_);
    // -A may be repeated and keeps its values in order. -L is a flag without a value, so in "-L
    // 10" the number is the separate adjustment, just as in the row with 10 alone. 4294967295 is
    // the largest value that fits in 32 unsigned bits. "-lRS" packs three flags, and the values
    // after -C, -r and -t are kept as plain text.
    const Accepted<K::RefreshClient> refresh[] = {
        {"refresh-client", {}, {}},
        {"refresh-client", {"-A", "%1:on", "-A", "%2:off"}, {.subscriptions = Words{"%1:on", "%2:off"}}},
        {"refresh-client", {"-B", "n:%*:#{pane_id}"}, {.subscriptions_format = Words{"n:%*:#{pane_id}"}}},
        {"refresh-client",
         {"-f", "read-only", "-F", "active-pane"},
         {.flags = "read-only", .flags_alias = "active-pane"}},
        {"refresh-client", {"-L", "10"}, {.pan_left = true, .adjustment = 10}},
        {"refresh-client", {"10"}, {.adjustment = 10}},
        {"refresh-client", {"-c", "-D", "-U"}, {.clear_pan = true, .pan_down = true, .pan_up = true}},
        {"refresh-client", {"4294967295"}, {.adjustment = 4294967295u}},
        {"refresh-client",
         {"-lRS", "-C", "80x24", "-r", "%1:rgb", "-t", "-x"},
         {.control_size = "80x24",
          .clipboard_query = true,
          .colour_report = "%1:rgb",
          .pan_right = true,
          .status_only = true,
          .target_client = "-x"}},
    };
    expect_accepted(refresh);
    // A lone "-" is accepted as a client name.
    const Accepted<K::SuspendClient> suspend[] = {
        {"suspend-client", {}, {}},
        {"suspend-client", {"-t", "-"}, {.target_client = "-"}},
    };
    expect_accepted(suspend);
}

TEST(ClientArgs, Refusals) {
    // The two empty values give the same message, although one is read as a target spec and the
    // other as a session name. In the switch-client rows the usage line shows only the argument
    // that came first. 4294967296 is one above the largest adjustment. "-5" is read as a number
    // out of range and not as an unknown flag, so the message speaks of its value. A second number
    // has no positional left to fill, and suspend-client has none at all, so both words are
    // unexpected.
    const Refused cases[] = {
        {"list-clients",
         {"-t", ""},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-t <TARGET_SESSION>': invalid session name: session names must be non-empty" +
             kTryHelp},
        {"detach-client",
         {"-s", ""},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-s <TARGET_SESSION>': invalid session name: session names must be non-empty" +
             kTryHelp},
        {"switch-client",
         {"-l", "-n"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-l' cannot be used with '-n'\n\nUsage: switch-client -l" + kTryHelp},
        {"switch-client",
         {"-t", "work", "-p"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-t <TARGET>' cannot be used with '-p'\n\nUsage: switch-client -t <TARGET>" + kTryHelp},
        {"refresh-client",
         {"4294967296"},
         ErrorKind::ValueValidation,
         "error: invalid value '4294967296' for '[ADJUSTMENT]': 4294967296 is not in 0..=4294967295" + kTryHelp},
        {"refresh-client",
         {"-5"},
         ErrorKind::ValueValidation,
         "error: invalid value '-5' for '[ADJUSTMENT]': -5 is not in 0..=4294967295" + kTryHelp},
        {"refresh-client",
         {"1", "2"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '2' found\n\nUsage: refresh-client [OPTIONS] [ADJUSTMENT]" + kTryHelp},
        {"suspend-client",
         {"x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'x' found\n\nUsage: suspend-client [OPTIONS]" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args

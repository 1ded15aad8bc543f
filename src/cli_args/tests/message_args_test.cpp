// Records of server-access, show-messages, display-message, list-commands
// and next-window / previous-window.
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

TEST(MessageArgs, AcceptedForms) {
    const Accepted<K::ServerAccess> access[] = {
        {"server-access", {"alice"}, {.user = "alice"}},
        {"server-access", {"-a", "-r", "alice"}, {.add = true, .read_only = true, .user = "alice"}},
        {"server-access", {"-d", "-w", "alice"}, {.deny = true, .write = true, .user = "alice"}},
        {"server-access", {"-a", "-bob"}, {.add = true, .user = "-bob"}},
    };
    expect_accepted(access);
    const Accepted<K::ShowMessages> show[] = {
        {"show-messages", {}, {}},
        {"show-messages", {"-JT", "-t", "mine"}, {.jobs = true, .terminals = true, .target_client = "mine"}},
    };
    expect_accepted(show);
    // Any word with a letter other than t and p begins the message.
    const Accepted<K::DisplayMessage> display[] = {
        {"display-message", {"-p", "hello", "world"}, {.print = true, .message = Words{"hello", "world"}}},
        {"display-message", {"hello", "-p"}, {.message = Words{"hello", "-p"}}},
        {"display-message", {"-F", "x"}, {.message = Words{"-F", "x"}}},
        {"display-message", {"-p", "-d", "500", "hi"}, {.print = true, .message = Words{"-d", "500", "hi"}}},
        {"display-message", {"-pv", "hi"}, {.message = Words{"-pv", "hi"}}},
        {"display-message", {"-t", "-x", "hi"}, {.target = "-x", .message = Words{"hi"}}},
    };
    expect_accepted(display);
    const Accepted<K::ListCommands> list[] = {
        {"list-commands", {}, {}},
        {"list-commands", {"-F", "-x"}, {.format = "-x"}},
        {"list-commands", {"-x"}, {.command = "-x"}},
        {"list-commands", {"-F", "#{command_list_name}", "lsk"}, {.format = "#{command_list_name}", .command = "lsk"}},
    };
    expect_accepted(list);
    const Accepted<K::NextWindow> next[] = {
        {"next-window", {"-a"}, {.alerts_only = true}},
        {"next-window", {"-t", "work"}, {.target = spec("work")}},
    };
    expect_accepted(next);
    const Accepted<K::PreviousWindow> previous[] = {
        {"previous-window", {"-a", "-t", "work"}, {.alerts_only = true, .target = spec("work")}}};
    expect_accepted(previous);
}

TEST(MessageArgs, Refusals) {
    const Refused cases[] = {
        {"server-access",
         {"-a", "-dw"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used with '-d'\n\nUsage: server-access -a -w" + kTryHelp},
        {"server-access",
         {"alice", "bob"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'bob' found\n\nUsage: server-access [OPTIONS] [USER]" + kTryHelp},
        {"show-messages",
         {"-t", "-x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-x' found\n\nUsage: show-messages [OPTIONS]" + kTryHelp},
        {"list-commands",
         {"a", "b"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'b' found\n\nUsage: list-commands [OPTIONS] [COMMAND]" + kTryHelp},
        {"next-window",
         {"-a", "-t", ""},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-t <TARGET>': invalid session name: session names must be non-empty" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args

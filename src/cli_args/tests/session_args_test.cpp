// Records of the session commands and of lock-client.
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

TEST(SessionArgs, AcceptedForms) {
    // Option parsing stops at "vim", so "-x 10" after it joins the command and cols stays unset. E
    // is not a letter of new-session, so "-dE" goes to the command as a whole and detached stays
    // false. Both -s and -t hold session names here, which turns "a.b" and "a:b" alike into "a_b".
    // 65535 is the largest accepted column count.
    const Accepted<K::NewSession> create[] = {
        {"new-session", {"-d", "vim", "-x", "10"}, {.detached = true, .command = Words{"vim", "-x", "10"}}},
        {"new-session",
         {"-e", "A=1", "-e", "B=2", "-f", "x", "-f", "y"},
         {.environment = Words{"A=1", "B=2"}, .flags = Words{"x", "y"}}},
        {"new-session", {"-c", "-work"}, {.working_directory = "-work"}},
        {"new-session", {"-n", "-work"}, {.window_name = "-work"}},
        {"new-session", {"-s", "a.b", "-t", "a:b"}, {.session_name = session("a_b"), .group_target = session("a_b")}},
        {"new-session", {"-x", "65535", "-X"}, {.kill_other_clients = true, .cols = 65535}},
        {"new-session", {"-E"}, {.command = Words{"-E"}}},
        {"new-session", {"-dE"}, {.command = Words{"-dE"}}},
    };
    expect_accepted(create);
    // The clustered "-aC" sets both switches. The target is held as a TargetSpec, which keeps the
    // typed text beside its parsed reading.
    const Accepted<K::KillSession> kill[] = {
        {"kill-session", {}, {}},
        {"kill-session",
         {"-aC", "-t", "work"},
         {.kill_all_except_target = true, .clear_alerts = true, .target = spec("work")}},
    };
    expect_accepted(kill);
    // E is a declared letter here, unlike in new-session, so "-dErx" sets four switches at once.
    // The waiting -c takes "-dir" whole although d is also a switch of this command. Each -f adds
    // one entry, in the order given.
    const Accepted<K::AttachSession> attach[] = {
        {"attach-session", {}, {}},
        {"attach-session",
         {"-dErx", "-c", "-dir", "-f", "read-only", "-f", "ignore-size", "-t", "work"},
         {.working_directory = "-dir",
          .detach_other_clients = true,
          .skip_environment_update = true,
          .flags = Words{"read-only", "ignore-size"},
          .read_only = true,
          .target = spec("work"),
          .kill_other_clients = true}},
    };
    expect_accepted(attach);
    // With -t already satisfied, "-new" becomes the new name despite its hyphen. The name is
    // sanitised while it is read, so "my:work" is stored as "my_work".
    const Accepted<K::RenameSession> rename[] = {
        {"rename-session", {"new"}, {.new_name = session("new")}},
        {"rename-session", {"-t", "old", "-new"}, {.target = spec("old"), .new_name = session("-new")}},
        {"rename-session", {"my:work"}, {.new_name = session("my_work")}},
    };
    expect_accepted(rename);
    // The sort order is stored as plain text without being checked against known orders, so
    // "anything" is accepted. Format and filter are likewise stored unexpanded.
    const Accepted<K::ListSessions> list[] = {
        {"list-sessions", {}, {}},
        {"list-sessions",
         {"-r", "-F", "#{session_name}", "-f", "x", "-O", "anything"},
         {.format = "#{session_name}", .filter = "x", .sort_order = "anything", .reversed = true}},
    };
    expect_accepted(list);
    // The target of lock-client is kept as text rather than as a TargetSpec, and it may begin with
    // a hyphen, so "-c" is its value.
    const Accepted<K::LockClient> lock[] = {
        {"lock-client", {}, {}},
        {"lock-client", {"-t", "-c"}, {.target = "-c"}},
    };
    expect_accepted(lock);
    // Translation does not ask whether the session exists; it only records the target.
    const Accepted<K::HasSession> has[] = {
        {"has-session", {"-t", "anything-at-all"}, {.target = spec("anything-at-all")}}};
    expect_accepted(has);
}

TEST(SessionArgs, Refusals) {
    // Builds the text of a value error from the offending value, the argument as the parser
    // displays it, and the reader's cause. It suits only errors without a usage line, so the other
    // kinds below spell out their text.
    const auto invalid = [](const std::string& value, const std::string& arg, const std::string& cause) {
        return "error: invalid value '" + value + "' for '" + arg + "': " + cause + kTryHelp;
    };
    // One cause serves -s of new-session, the new name of rename-session and -t of has-session,
    // since all of them refuse an empty session name.
    const std::string empty_name = "invalid session name: session names must be non-empty";
    // Two refusals of a hyphen word after a waiting option differ in kind. For new-session "-n
    // -d", d is a switch of the command, so -n is reported as lacking its value. For kill-session
    // "-t -x", the target takes no hyphen words and x is undeclared, so "-x" itself is reported as
    // unexpected. The column cases sit just outside the range on either side: -1 and 65536.
    const Refused cases[] = {
        {"new-session", {"-s", ""}, ErrorKind::ValueValidation, invalid("", "-s <SESSION_NAME>", empty_name)},
        {"new-session",
         {"-x", "65536"},
         ErrorKind::ValueValidation,
         invalid("65536", "-x <COLS>", "65536 is not in 0..=65535")},
        {"new-session", {"-x", "-1"}, ErrorKind::ValueValidation, invalid("-1", "-x <COLS>", "-1 is not in 0..=65535")},
        {"new-session",
         {"-n", "-d"},
         ErrorKind::InvalidValue,
         "error: a value is required for '-n <WINDOW_NAME>' but none was supplied" + kTryHelp},
        {"rename-session",
         {},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <NEW_NAME>\n\n"
         "Usage: rename-session <NEW_NAME>" +
             kTryHelp},
        {"rename-session", {""}, ErrorKind::ValueValidation, invalid("", "<NEW_NAME>", empty_name)},
        {"rename-session",
         {"a", "b"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'b' found\n\nUsage: rename-session [OPTIONS] <NEW_NAME>" + kTryHelp},
        // -t takes "-new" (the positional after it takes such words), then the name is missing.
        {"rename-session",
         {"-t", "-new"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <NEW_NAME>\n\n"
         "Usage: rename-session -t <TARGET> <NEW_NAME>" +
             kTryHelp},
        {"kill-session",
         {"-a", "-a"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used multiple times\n\nUsage: kill-session [OPTIONS]" + kTryHelp},
        {"kill-session",
         {"-t", "-x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-x' found\n\nUsage: kill-session [OPTIONS]" + kTryHelp},
        {"has-session", {"-t", ""}, ErrorKind::ValueValidation, invalid("", "-t <TARGET>", empty_name)},
        {"attach-session",
         {"-D"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-D' found\n\nUsage: attach-session [OPTIONS]" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args

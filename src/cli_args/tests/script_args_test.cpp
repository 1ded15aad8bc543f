// Records of if-shell, wait-for, run-shell and source-file.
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

// Each table is tied to one CommandKind. expect_accepted sends the words through the command
// translation and compares the resulting payload with the expected one, so a field left out of an
// initialiser is still checked: it must have kept its default. Designated initialisers have to
// follow the declaration order of the record's fields.
TEST(ScriptArgs, AcceptedForms) {
    // The target here is an already parsed proto::Target, not a TargetSpec, and "work:" reads as
    // session "work". In "-Ftwork:" the F is a switch, then t takes the rest of the word as its
    // value. After "-t work:" the words "-x", "-y" and "-z" fill condition, then-command and
    // else-command in that order.
    const Accepted<K::IfShell> if_shell[] = {
        {"if-shell", {"true", "display-message yes"}, {.condition = "true", .then_command = "display-message yes"}},
        {"if-shell",
         {"-bF", "#{session_name}", "a", "b"},
         {.background = true,
          .format_mode = true,
          .condition = "#{session_name}",
          .then_command = "a",
          .else_command = "b"}},
        {"if-shell",
         {"-Ftwork:", "1", "a"},  // a value glued to its letter after another
         {.format_mode = true, .target = proto::Target{session("work")}, .condition = "1", .then_command = "a"}},
        {"if-shell",
         {"-t", "work:", "-x", "-y", "-z"},  // the words may begin with "-"
         {.target = proto::Target{session("work")}, .condition = "-x", .then_command = "-y", .else_command = "-z"}},
    };
    expect_accepted(if_shell);
    // A bare channel leaves all three mode switches off. The channel may begin with a hyphen, so
    // "-chan" after -U is the name itself, not a cluster of letters.
    const Accepted<K::WaitFor> wait[] = {
        {"wait-for", {"chan"}, {.channel = "chan"}},
        {"wait-for", {"-S", "chan"}, {.signal = true, .channel = "chan"}},
        {"wait-for", {"-L", "chan"}, {.lock = true, .channel = "chan"}},
        {"wait-for", {"-U", "-chan"}, {.unlock = true, .channel = "-chan"}},
    };
    expect_accepted(wait);
    // The first command word ends option parsing, so in "echo -b" the -b stays with the command
    // and background remains false. Delays are read as floating point: "1e1" gives 10.0. The
    // expected delays 2.5, 10.0 and -5.0 are exact in binary, which is why comparing with ==
    // works.
    const Accepted<K::RunShell> run[] = {
        {"run-shell", {}, {}},
        {"run-shell",
         {"-b", "-d", "2.5", "sleep", "1"},
         {.background = true, .delay_seconds = 2.5, .command = Words{"sleep", "1"}}},
        {"run-shell", {"-d", "1e1", "true"}, {.delay_seconds = 10.0, .command = Words{"true"}}},
        {"run-shell", {"-d", "-5"}, {.delay_seconds = -5.0}},  // no range is checked here
        {"run-shell",
         {"-C", "display-message", "hi"},
         {.as_commands = true, .command = Words{"display-message", "hi"}}},
        {"run-shell", {"echo", "-b"}, {.command = Words{"echo", "-b"}}},
        {"run-shell",
         {"-c", "/tmp", "-E", "-t", "%1", "ls"},
         {.show_stderr = true, .start_directory = "/tmp", .target = spec("%1"), .command = Words{"ls"}}},
    };
    expect_accepted(run);
    // Once the first path is seen, later words are paths even when they look like switches, so
    // "a.conf -v" leaves verbose unset. A lone "-" is a path, and repeating it keeps both entries.
    // After -F, "-x" starts the list.
    const Accepted<K::SourceFile> source[] = {
        {"source-file", {"-q", "a.conf", "b.conf"}, {.quiet = true, .paths = Words{"a.conf", "b.conf"}}},
        {"source-file", {"a.conf", "-v"}, {.paths = Words{"a.conf", "-v"}}},
        {"source-file", {"-", "-"}, {.paths = Words{"-", "-"}}},
        {"source-file",
         {"-nv", "-t", "work", "x.conf"},
         {.parse_only = true, .verbose = true, .target = spec("work"), .paths = Words{"x.conf"}}},
        {"source-file", {"-F", "-x"}, {.expand_paths = true, .paths = Words{"-x"}}},
    };
    expect_accepted(source);
}

TEST(ScriptArgs, Refusals) {
    // The whole rendered text is compared, so a change of wording or of argument order in a usage
    // line fails here. Value errors have no usage line; missing arguments and conflicts do, and it
    // reflects what was given: -L alone yields "wait-for -L <CHANNEL>". An empty delay and a
    // non-numeric one have different causes.
    const Refused cases[] = {
        {"if-shell",
         {"test -f x"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <THEN_COMMAND>\n\n"
         "Usage: if-shell <CONDITION> <THEN_COMMAND>" +
             kTryHelp},
        {"if-shell",
         {"-t", "work:x", "a", "b"},
         ErrorKind::ValueValidation,
         "error: invalid value 'work:x' for '-t <TARGET>': invalid target 'work:x': targets must match "
         "'session', 'session:window', or 'session:window.pane'" +
             kTryHelp},
        {"wait-for",
         {"-L", "-U", "chan"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-L' cannot be used with '-U'\n\nUsage: wait-for -L <CHANNEL>" + kTryHelp},
        {"wait-for",
         {"-L"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <CHANNEL>\n\nUsage: wait-for -L <CHANNEL>" +
             kTryHelp},
        {"run-shell",
         {"-d", "soon", "true"},
         ErrorKind::ValueValidation,
         "error: invalid value 'soon' for '-d <DELAY_SECONDS>': invalid float literal" + kTryHelp},
        {"run-shell",
         {"-d", "", "true"},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-d <DELAY_SECONDS>': cannot parse float from empty string" + kTryHelp},
        {"source-file",
         {},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <PATHS>...\n\n"
         "Usage: source-file <PATHS>..." +
             kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args

// Records of set-hook, show-hooks, set-environment and show-environment,
// and the two readers of hook names.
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
using K = CommandKind;

// Checks how hook names and the words of four configuration commands become typed records or exact
// error texts. The two hook readers are called directly, while the command tests hand whole tables
// of rows to expect_accepted and expect_refused. An accepted row pairs words with the record they
// give; a refused row pairs them with an error kind and the full message. The helpers hook and
// session_target build the expected values. The result of hook_name_from_str is dereferenced
// unchecked, so hook must be given only names that lookup knows.
proto::HookName hook(std::string_view name) { return *proto::hook_name_from_str(name); }
proto::Target session_target(std::string_view name) { return proto::Target{session(name)}; }

TEST(HookNames, IndexedReader) {
    // The result holds either the parsed name and index or the complete error text, so a single
    // equality check covers both outcomes.
    struct Case {
        const char* word;
        std::expected<IndexedHookName, std::string> result;
    };
    // The argument is the text the error should quote, not always the word that was read: for
    // "bogus[1]" the row passes just "bogus".
    const auto unknown = [](std::string_view w) { return std::unexpected("unknown hook: " + std::string(w)); };
    const auto bad_index = [](std::string_view w) { return std::unexpected("invalid hook index: " + std::string(w)); };
    // The index must fit 32 unsigned bits: 4294967295 is 2^32 - 1 and is accepted, while
    // 4294967296 is one more and is refused. A plus sign before the digits is admitted, but a plus
    // alone, a minus or an empty pair of brackets is not. A doubled closing bracket spoils the
    // index, not the name.
    const Case cases[] = {
        {"after-new-window", IndexedHookName{hook("after-new-window"), std::nullopt}},
        {"after-new-window[2]", IndexedHookName{hook("after-new-window"), 2}},
        {"after-new-window[+2]", IndexedHookName{hook("after-new-window"), 2}},
        {"pane-exited[4294967295]", IndexedHookName{hook("pane-exited"), 4294967295u}},
        {"after-new-window[]", bad_index("after-new-window[]")},
        {"after-new-window[-1]", bad_index("after-new-window[-1]")},
        {"after-new-window[x]", bad_index("after-new-window[x]")},
        {"after-new-window[+]", bad_index("after-new-window[+]")},
        {"after-new-window[4294967296]", bad_index("after-new-window[4294967296]")},
        {"after-new-window[1]]", bad_index("after-new-window[1]]")},
        {"after-new-window[1", unknown("after-new-window[1")},  // no closing bracket: the whole word
        {"after-new-window[", unknown("after-new-window[")},
        {"bogus[1]", unknown("bogus")},  // a good index, an unknown name: the name alone
        {"[1]", unknown("")},
        {"After-New-Window", unknown("After-New-Window")},  // exact case only
    };
    // EXPECT_EQ lets the loop go on after a failing row; the streamed word tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(parse_hook_with_index(c.word), c.result) << c.word;
}

// The word that the indexed reader would split into a name and index 1 fails here, because the
// brackets are looked up as part of the name.
TEST(HookNames, PlainReaderKeepsBracketsInTheName) {
    EXPECT_EQ(parse_hook_name("session-created"), hook("session-created"));
    EXPECT_EQ(parse_hook_name("after-new-window[1]"),
              std::unexpected(std::string("unknown hook: after-new-window[1]")));
}

// Fields that a row does not name keep their defaults, so each row also says which options must
// stay unset.
TEST(ConfigArgs, AcceptedForms) {
    // The cluster "-aRpuw" sets five flags from one word. The targets "work" and "work:" give the
    // same target, so a trailing colon adds nothing. The command is optional: a hook with index 2
    // and no command is still a full record.
    const Accepted<K::SetHook> set_hook[] = {
        {"set-hook",
         {"-g", "after-new-window", "display-message hi"},
         {.global = true, .hook = {hook("after-new-window"), std::nullopt}, .command = "display-message hi"}},
        {"set-hook", {"-g", "after-new-window[2]"}, {.global = true, .hook = {hook("after-new-window"), 2}}},
        {"set-hook",
         {"-g", "-t", "work", "after-new-window"},
         {.global = true, .target = session_target("work"), .hook = {hook("after-new-window"), std::nullopt}}},
        {"set-hook",
         {"-aRpuw", "-t", "work:", "pane-exited"},
         {.append = true,
          .pane = true,
          .run_immediately = true,
          .target = session_target("work"),
          .unset = true,
          .window = true,
          .hook = {hook("pane-exited"), std::nullopt}}},
    };
    expect_accepted(set_hook);
    // The designators follow the field order of the record, not the order of the letters typed:
    // "-wp" is expected as pane, then window.
    const Accepted<K::ShowHooks> show_hooks[] = {
        {"show-hooks", {}, {}},
        {"show-hooks", {"-g", "-t", "work"}, {.global = true, .target = session_target("work")}},  // refused later
        {"show-hooks", {"-wp", "pane-exited"}, {.pane = true, .window = true, .hook = hook("pane-exited")}},
    };
    expect_accepted(show_hooks);
    // Here -t takes a session name, not a target, so the colon in "a:b" does not separate
    // anything: it becomes an underscore and the name is "a_b". The letter -r is stored as clear.
    const Accepted<K::SetEnvironment> set_env[] = {
        {"set-environment", {"-g", "NAME", "value"}, {.global = true, .name = "NAME", .value = "value"}},
        {"set-environment", {"-t", "a:b", "NAME"}, {.target = session("a_b"), .name = "NAME"}},
        {"set-environment",
         {"-Fhr", "-g", "NAME"},
         {.global = true, .format = true, .hidden = true, .clear = true, .name = "NAME"}},
        {"set-environment", {"-gu", "NAME"}, {.global = true, .unset = true, .name = "NAME"}},
    };
    expect_accepted(set_env);
    // No scope is needed here: the empty word list is accepted, whereas set-environment must have
    // -g or -t. The letter -h means hidden, not help.
    const Accepted<K::ShowEnvironment> show_env[] = {
        {"show-environment", {}, {}},
        {"show-environment", {"-g", "-h", "-s"}, {.global = true, .hidden = true, .shell_format = true}},
        {"show-environment", {"-t", "work", "PATH"}, {.target = session("work"), .name = "PATH"}},
    };
    expect_accepted(show_env);
}

TEST(ConfigArgs, Refusals) {
    // Puts the hook reader's own text into the frame the parser adds. The frame quotes the word as
    // typed and the cause quotes what the reader chose, so "bogus[1]" appears whole in the first
    // half and as "bogus" in the second.
    const auto bad_hook = [](const std::string& word, const std::string& cause) {
        return "error: invalid value '" + word + "' for '<HOOK>': " + cause + kTryHelp;
    };
    // The usage line depends on the failure. For a missing or conflicting argument it shows the
    // arguments given plus the required ones, so "-p after-new-window" yields "-p <-g|-t <TARGET>>
    // <HOOK>". For an unexpected word it is the general form with [OPTIONS]. An empty session name
    // is an invalid value, not the same as leaving -t out.
    const Refused cases[] = {
        {"set-hook",
         {"-g", "after-new-window[-1]"},
         ErrorKind::ValueValidation,
         bad_hook("after-new-window[-1]", "invalid hook index: after-new-window[-1]")},
        {"set-hook", {"-g", "bogus[1]"}, ErrorKind::ValueValidation, bad_hook("bogus[1]", "unknown hook: bogus")},
        {"set-hook",
         {"-p", "after-new-window"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <-g|-t <TARGET>>\n\n"
         "Usage: set-hook -p <-g|-t <TARGET>> <HOOK>" +
             kTryHelp},
        {"set-hook",
         {"-g"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <HOOK>\n\n"
         "Usage: set-hook <-g|-t <TARGET>> <HOOK>" +
             kTryHelp},
        // The command is one word: an unquoted command line is refused.
        {"set-hook",
         {"-g", "after-new-window", "display-message", "x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'x' found\n\nUsage: set-hook [OPTIONS] <-g|-t <TARGET>> <HOOK> [COMMAND]" +
             kTryHelp},
        {"show-hooks",
         {"bogus"},
         ErrorKind::ValueValidation,
         "error: invalid value 'bogus' for '[HOOK]': unknown hook: bogus" + kTryHelp},
        {"set-environment",
         {"NAME", "value"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <-g|-t <TARGET>>\n\n"
         "Usage: set-environment <-g|-t <TARGET>> <NAME> <VALUE>" +
             kTryHelp},
        {"set-environment",
         {"-g", "-t", "work", "NAME"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-g' cannot be used with '-t <TARGET>'\n\n"
         "Usage: set-environment <-g|-t <TARGET>> <NAME>" +
             kTryHelp},
        {"set-environment",
         {"-g", "-r", "-u", "NAME"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-r' cannot be used with '-u'\n\n"
         "Usage: set-environment -r <-g|-t <TARGET>> <NAME>" +
             kTryHelp},
        // "-x" is read as letters: the value takes no word that begins with "-".
        {"set-environment",
         {"-g", "NAME", "-x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-x' found\n\n  tip: to pass '-x' as a value, use '-- -x'\n\n"
         "Usage: set-environment [OPTIONS] <-g|-t <TARGET>> <NAME> [VALUE]" +
             kTryHelp},
        {"show-environment",
         {"-g", "-t", "work"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-g' cannot be used with '-t <TARGET>'\n\nUsage: show-environment -g" + kTryHelp},
        {"show-environment",
         {"-t", ""},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-t <TARGET>': invalid session name: session names must be non-empty" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args

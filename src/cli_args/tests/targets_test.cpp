// Target specifications, session names and option targets: the three value
// readers of targets and names.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/cli_args/per_command.hpp"
#include "zenk/cli_args/session.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {
namespace {

using proto::PaneTarget;
using proto::SessionName;
using proto::Target;
using proto::WindowTarget;

// The result of make is dereferenced without a check, so the text passed in must be one it
// accepts, which rules out an empty name.
SessionName name(std::string_view text) { return *SessionName::make(text); }

const std::string kEmptyName = "invalid session name: session names must be non-empty";

// Two results are checked for each text: raw must equal the input unchanged, while target holds a
// reading only where the text has a plain one.
TEST(TargetSpecs, KeepTheTextAndThePlainReading) {
    struct Case {
        std::string text;
        std::optional<Target> target;
    };
    // "work:2.1" splits into session "work", window 2 and pane 1. A std::nullopt target is not an
    // error: the spec still succeeds, as for "work:1.", which lacks a pane number, and ":1", which
    // lacks a session.
    const Case cases[] = {
        {"work", Target{name("work")}},
        {"work:2", Target{WindowTarget{name("work"), 2}}},
        {"work:2.1", Target{PaneTarget{name("work"), 2, 1}}},
        {"a.b", Target{name("a_b")}},  // sanitised reading, raw text kept
        {"%3", Target{name("%3")}},    // no colon: read as a session name
        {"=work", Target{name("=work")}},
        {"work:editor", std::nullopt},  // a window by name: the server resolves it
        {"work:", std::nullopt},
        {"work:1.", std::nullopt},
        {":1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto spec = parse_target_spec(c.text);
        // The assertion must come before the dereferences below; it ends the test at the first
        // text that fails to parse.
        ASSERT_TRUE(spec) << c.text;
        EXPECT_EQ(spec->raw, c.text);
        EXPECT_EQ(spec->target, c.target) << c.text;
    }
    // Unlike the texts in the table, an empty one fails outright instead of giving a spec without
    // a target.
    EXPECT_EQ(parse_target_spec(""), std::unexpected(kEmptyName));
}

TEST(TargetSpecs, SessionNamesAreSanitised) {
    EXPECT_EQ(parse_session_name("my:work"), name("my_work"));
    EXPECT_EQ(parse_session_name("a.b")->str(), "a_b");
    // The input holds a real tab character; the result holds a backslash followed by the letter t.
    EXPECT_EQ(parse_session_name("tab\there")->str(), "tab\\there");
    EXPECT_EQ(parse_session_name(""), std::unexpected(kEmptyName));
}

TEST(TargetSpecs, OptionTargets) {
    // A trailing colon is dropped and what precedes it is the session name. For "a:b:" that leaves
    // "a:b", sanitised to "a_b", and for ":" it leaves an empty name, which is refused.
    EXPECT_EQ(parse_option_target("work:"), Target{name("work")});
    EXPECT_EQ(parse_option_target("a:b:"), Target{name("a_b")});
    EXPECT_EQ(parse_option_target("work:1.2"), (Target{PaneTarget{name("work"), 1, 2}}));
    EXPECT_EQ(parse_option_target("work"), Target{name("work")});
    EXPECT_EQ(parse_option_target(":"), std::unexpected(kEmptyName));
    // A window that is not a number is an error here, whereas parse_target_spec accepts
    // "work:editor" and leaves its target empty.
    EXPECT_EQ(
        parse_option_target("work:x"),
        std::unexpected(std::string(
            "invalid target 'work:x': targets must match 'session', 'session:window', or 'session:window.pane'")));
    // With a pane part present, the cause names the window index instead of listing the accepted
    // forms.
    EXPECT_EQ(parse_option_target("work:x.1"),
              std::unexpected(std::string("invalid target 'work:x.1': window index must be an unsigned integer")));
}

TEST(TargetSpecs, ReadersNameTheArgumentAndTheValue) {
    // The reader returns only the cause; the parser puts the value and the argument's display form
    // in front of it.
    testing::expect_error(parse_command_args<SessionTargetArgs>("has-session", {"-t", ""}), ErrorKind::ValueValidation,
                          "error: invalid value '' for '-t <TARGET>': " + kEmptyName + testing::kTryHelp);
    // Text that is not UTF-8 never reaches the function.
    testing::expect_error(parse_command_args<SessionTargetArgs>("has-session", {"-t", "\xff"}), ErrorKind::InvalidUtf8,
                          "error: invalid UTF-8 was detected in one or more arguments\n\n"
                          "Usage: has-session [OPTIONS]" +
                              testing::kTryHelp);
    const auto anything = testing::ok(parse_command_args<SessionTargetArgs>("has-session", {"-t", "anything-at-all"}));
    EXPECT_EQ(anything.target->raw, "anything-at-all");
    // The -t of new-session is read as a session name, so "a:b" is the group "a_b", not window "b"
    // of session "a".
    const auto group = testing::ok(parse_command_args<NewSessionArgs>("new-session", {"-t", "a:b"}));
    EXPECT_EQ(group.group_target, name("a_b"));
}

}  // namespace
}  // namespace zenk::cli_args

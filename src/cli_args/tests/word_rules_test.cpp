// How the argument parser reads words: clusters, attached values, "--",
// values that begin with "-", trailing lists, repeats, missing values,
// unknown letters and words. Cases run on real records where one shows the
// rule, on a probe record where none does.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/cli_args/message.hpp"
#include "zenk/cli_args/mode_tree.hpp"
#include "zenk/cli_args/pane.hpp"
#include "zenk/cli_args/per_command.hpp"
#include "zenk/cli_args/record.hpp"
#include "zenk/cli_args/session.hpp"

namespace zenk::cli_args {
namespace {

using testing::expect_error;
using testing::kTryHelp;
using testing::ok;
using testing::Words;

// An option with a bare value, a group around it, a repeated option.
struct ProbeArgs {
    std::optional<std::uint16_t> down;
    bool zoom = false;
    std::optional<TargetSpec> target;
    std::vector<std::string> env;

    static const ArgRecord<ProbeArgs>& record() {
        using A = ProbeArgs;
        static constexpr Field<A> fields[] = {
            arg::optional_value<&A::down>('D', "down", "1", readers::u16()),
            arg::flag<&A::zoom>('Z', "zoom"),
            arg::option<&A::target>('t', "target", target_spec_reader()),
            arg::repeated<&A::env>('e', "env")};
        static constexpr GroupDecl groups[] = {arg::exclusive_group("adjustment", {"down", "zoom"})};
        static constexpr ArgRecord<A> r{fields, groups};
        return r;
    }
};

TEST(WordRules, NoWordsGiveEveryDefault) {
    const auto args = ok(parse_command_args<NewSessionArgs>("new-session", {}));
    EXPECT_EQ(args, NewSessionArgs{});
}

TEST(WordRules, ClustersAndAttachedValues) {
    struct Case {
        Words words;
        bool all;
        std::optional<std::string> format;
    };
    const Case cases[] = {
        {{"-as"}, true, std::nullopt},                             // two switches in one word
        {{"-Fx"}, false, "x"},                                     // the rest of the word is the value
        {{"-aFx"}, true, "x"},         {{"-aF", "x"}, true, "x"},  // or the next word
        {{"-F=x"}, false, "=x"},                                   // an equals sign is part of the value
        {{"-F="}, false, "="},
        {{"-F", ""}, false, ""},
    };
    for (const auto& c : cases) {
        const auto args = ok(parse_command_args<ListPanesArgs>("list-panes", c.words));
        EXPECT_EQ(args.all_sessions, c.all) << c.words.front();
        EXPECT_EQ(args.format, c.format) << c.words.front();
    }
}

TEST(WordRules, AWordIsAValueWhereTheNextPositionalTakesOne) {
    struct Case {
        Words words;
        bool detached;
        std::optional<std::string> name;
        Words command;
    };
    const Case cases[] = {
        {{"-dP"}, true, std::nullopt, {}},  // every character a letter: a cluster
        {{"-dnPA"}, true, "PA", {}},
        // A value letter takes the rest of the word, whatever letters it holds.
        {{"-dnwork"}, true, "work", {}},
        {{"-n=work"}, false, "=work", {}},
        {{"-dqn"}, false, std::nullopt, {"-dqn"}},  // q is no letter: the whole word is a command word
        {{"-n", "-work"}, false, "-work", {}},  // a waiting option takes it instead
    };
    for (const auto& c : cases) {
        const auto args = ok(parse_command_args<NewSessionArgs>("new-session", c.words));
        EXPECT_EQ(args.detached, c.detached) << c.words.front();
        EXPECT_EQ(args.window_name, c.name) << c.words.front();
        EXPECT_EQ(args.command, c.command) << c.words.front();
    }
}

TEST(WordRules, TrailingWordsTakeEverythingAfterTheirFirst) {
    struct Case {
        Words words;
        bool detached;
        Words command;
    };
    const Case cases[] = {
        {{"-d", "vim", "-d"}, true, {"vim", "-d"}},
        {{"-d", "vim", "-x", "10"}, true, {"vim", "-x", "10"}},
        {{"-E"}, false, {"-E"}},        // E is no letter: the word starts the list
        {{"-dE"}, false, {"-dE"}},      // the whole word, -d not set
        {{"--", "-d"}, false, {"-d"}},  // "--" ends option parsing and is dropped
        {{"vim", "--", "x"}, false, {"vim", "--", "x"}},
        {{"--frob", "x"}, false, {"--frob", "x"}},
    };
    for (const auto& c : cases) {
        const auto args = ok(parse_command_args<NewSessionArgs>("new-session", c.words));
        EXPECT_EQ(args.detached, c.detached) << c.words.front();
        EXPECT_EQ(args.command, c.command) << c.words.front();
    }
}

TEST(WordRules, HyphenValuesOfOptionsAndPositionals) {
    EXPECT_EQ(ok(parse_command_args<NewSessionArgs>("new-session", {"-c", "-work"})).working_directory, "-work");
    EXPECT_EQ(ok(parse_command_args<NewSessionArgs>("new-session", {"-c", "--"})).working_directory, "--");

    const auto message = ok(parse_command_args<DisplayMessageArgs>("display-message", {"-t", "-x", "hi"}));
    EXPECT_EQ(message.target, "-x");
    EXPECT_EQ(message.message, (Words{"hi"}));

    const auto size = ok(parse_command_args<JoinPaneArgs>("join-pane", {"-l", "-5", "-s", "%1"}));
    EXPECT_EQ(size.size, "-5");

    const auto tree = ok(parse_command_args<ChooseTreeArgs>("choose-tree", {"--", "-x"}));
    EXPECT_EQ(tree.template_words, (Words{"-x"}));
    EXPECT_FALSE(tree.windows_collapsed);
}

TEST(WordRules, RepeatedOptionsKeepTheirOrder) {
    const auto args =
        ok(parse_command_args<NewSessionArgs>("new-session", {"-e", "A=1", "-e", "B=2", "-f", "x", "-f", "y"}));
    EXPECT_EQ(args.environment, (Words{"A=1", "B=2"}));
    EXPECT_EQ(args.flags, (Words{"x", "y"}));
}

TEST(WordRules, CountedLetters) {
    EXPECT_EQ(ok(parse_command_args<ChooseTreeArgs>("choose-tree", {"-N", "-N"})).preview, 2);
    EXPECT_EQ(ok(parse_command_args<ChooseTreeArgs>("choose-tree", {"-NNr"})).preview, 2);
    EXPECT_EQ(ok(parse_command_args<ChooseTreeArgs>("choose-tree", {})).preview, 0);
}

TEST(WordRules, OptionWithABareValue) {
    struct Case {
        Words words;
        std::optional<std::uint16_t> down;
        bool has_target;
    };
    const Case cases[] = {
        {{"-D"}, 1, false},   {{"-D", "5"}, 5, false},       {{"-D5"}, 5, false},
        {{"-D", "-t", "%1"}, 1, true}, {{}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto args = ok(parse_command_args<ProbeArgs>("probe", c.words));
        EXPECT_EQ(args.down, c.down);
        EXPECT_EQ(args.target.has_value(), c.has_target);
    }
    expect_error(parse_command_args<ProbeArgs>("probe", {"-D", "x"}), ErrorKind::ValueValidation,
                 "error: invalid value 'x' for '-D [<DOWN>]': invalid digit found in string" + kTryHelp);
    expect_error(parse_command_args<ProbeArgs>("probe", {"-D", "-Z"}), ErrorKind::ArgumentConflict,
                 "error: the argument '-D [<DOWN>]' cannot be used with '-Z'\n\nUsage: probe -D [<DOWN>]" + kTryHelp);
}

TEST(WordRules, Failures) {
    struct Case {
        const char* why;
        Words words;
        ErrorKind kind;
        std::string rendered;
    };
    const Case cases[] = {
        {"an option as the last word",
         {"-x"},
         ErrorKind::InvalidValue,
         "error: a value is required for '-x <COLS>' but none was supplied" + kTryHelp},
        {"an option followed by letters of the command",
         {"-n", "-d"},
         ErrorKind::InvalidValue,
         "error: a value is required for '-n <WINDOW_NAME>' but none was supplied" + kTryHelp},
        {"a switch given twice",
         {"-d", "-d"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-d' cannot be used multiple times\n\nUsage: new-session [OPTIONS] [COMMAND]..." +
             kTryHelp},
        {"an option given twice",
         {"-n", "a", "-n", "b"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-n <WINDOW_NAME>' cannot be used multiple times\n\nUsage: new-session [OPTIONS] "
         "[COMMAND]..." +
             kTryHelp},
        {"a number out of range",
         {"-x", "65536"},
         ErrorKind::ValueValidation,
         "error: invalid value '65536' for '-x <COLS>': 65536 is not in 0..=65535" + kTryHelp},
        {"a negative number",
         {"-x", "-1"},
         ErrorKind::ValueValidation,
         "error: invalid value '-1' for '-x <COLS>': -1 is not in 0..=65535" + kTryHelp},
        {"an empty session name",
         {"-s", ""},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-s <SESSION_NAME>': invalid session name: session names must be non-empty" +
             kTryHelp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_error(parse_command_args<NewSessionArgs>("new-session", c.words), c.kind, c.rendered);
    }
}

TEST(WordRules, UnknownLettersAndWords) {
    // Without positionals there is nothing to pass the word to, so no tip.
    expect_error(parse_command_args<SessionTargetArgs>("has-session", {"-x"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '-x' found\n\nUsage: has-session [OPTIONS]" + kTryHelp);
    // The letter is named alone, even inside a cluster.
    expect_error(parse_command_args<ListPanesArgs>("list-panes", {"-ah"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '-h' found\n\nUsage: list-panes [OPTIONS]" + kTryHelp);
    expect_error(parse_command_args<SessionTargetArgs>("lock-session", {"-t", "a", "b"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument 'b' found\n\nUsage: lock-session [OPTIONS]" + kTryHelp);
    // An option waiting for its value does not take a word that looks like a
    // flag when no hyphen value is allowed.
    expect_error(parse_command_args<SessionTargetArgs>("has-session", {"-t", "-x"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '-x' found\n\nUsage: has-session [OPTIONS]" + kTryHelp);
    // With a positional that has no hyphen values, the tip shows how to pass it.
    expect_error(parse_command_args<ServerAccessArgs>("server-access", {"-a", "alice", "bob"}),
                 ErrorKind::UnknownArgument,
                 "error: unexpected argument 'bob' found\n\nUsage: server-access [OPTIONS] [USER]" + kTryHelp);
    // A long word: the closest long flag is suggested.
    expect_error(parse_command_args<ListPanesArgs>("list-panes", {"--hel"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '--hel' found\n\n  tip: a similar argument exists: '--help'\n\n"
                 "Usage: list-panes --help" +
                     kTryHelp);
    expect_error(parse_command_args<ListPanesArgs>("list-panes", {"--frob"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '--frob' found\n\nUsage: list-panes [OPTIONS]" + kTryHelp);
    expect_error(
        parse_command_args<ListPanesArgs>("list-panes", {"--help=x"}), ErrorKind::TooManyValues,
        "error: unexpected value 'x' for '--help' found; no more were expected\n\nUsage: list-panes --help" + kTryHelp);
}

TEST(WordRules, TipForAHyphenWordWherePositionalsTakeNone) {
    // set-option's positionals take no hyphen values, so -F stays a letter.
    struct SetLike {
        bool global = false;
        std::string option;
        static const ArgRecord<SetLike>& record() {
            static constexpr Field<SetLike> fields[] = {arg::flag<&SetLike::global>('g', "global"),
                                                        arg::required_positional<&SetLike::option>("option")};
            static constexpr ArgRecord<SetLike> r{fields};
            return r;
        }
    };
    expect_error(parse_command_args<SetLike>("set-like", {"-F", "status"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '-F' found\n\n  tip: to pass '-F' as a value, use '-- -F'\n\n"
                 "Usage: set-like [OPTIONS] <OPTION>" +
                     kTryHelp);
    EXPECT_EQ(ok(parse_command_args<SetLike>("set-like", {"--", "-F"})).option, "-F");
}

TEST(WordRules, HelpIsOnlyTheLongFlag) {
    const auto help = parse_command_args<ListPanesArgs>("list-panes", {"--help"});
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().kind(), ErrorKind::DisplayHelp);
    EXPECT_TRUE(help.error().is_display());
    EXPECT_EQ(help.error().exit_code(), 0);
    // -h is the record's own letter where it declares one.
    EXPECT_TRUE(ok(parse_command_args<JoinPaneArgs>("join-pane", {"-h", "-s", "%2"})).horizontal);
    // After the trailing list has started, --help is a word like any other.
    EXPECT_EQ(ok(parse_command_args<DisplayMessageArgs>("display-message", {"hi", "--help"})).message,
              (Words{"hi", "--help"}));
}

}  // namespace
}  // namespace zenk::cli_args

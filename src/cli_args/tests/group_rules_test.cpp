// Groups, conflicts and required arguments: what is checked once every word
// is read, and the usage line each failure shows.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/cli_args/config.hpp"
#include "zenk/cli_args/message.hpp"
#include "zenk/cli_args/pane.hpp"
#include "zenk/cli_args/per_command.hpp"
#include "zenk/cli_args/record.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::cli_args {
namespace {

using testing::expect_error;
using testing::kTryHelp;
using testing::ok;
using testing::Words;

// A required exclusive group and a conflict declared on both arguments (the
// shape of set-environment), and a required trailing list.
struct EnvLikeArgs {
    // Set by -g. The group in record() demands this or target, but not both.
    bool global = false;
    std::optional<proto::SessionName> target;
    // This and unset exclude each other through a conflict declared on each field, not through a
    // group, so the other way of refusing a pair is exercised too.
    bool clear = false;
    bool unset = false;
    std::string name;
    // Optional because the word may be left out; name is a plain string since the parser refuses a
    // command line without it.
    std::optional<std::string> value;

    // The arrays are static constants, like the record built over them, so the returned reference
    // stays valid for the whole run.
    static const ArgRecord<EnvLikeArgs>& record() {
        using A = EnvLikeArgs;
        // Conflicts and groups refer to fields by their string ids, such as "unset", not by their
        // letters, so an id must be changed in all places together. Positionals take words in
        // declaration order: "NAME value" fills name first, then value.
        static constexpr Field<A> fields[] = {arg::flag<&A::global>('g', "global"),
                                              arg::option<&A::target>('t', "target", session_name_reader()),
                                              arg::flag<&A::clear>('r', "clear").conflicts_with({"unset"}),
                                              arg::flag<&A::unset>('u', "unset").conflicts_with({"clear"}),
                                              arg::required_positional<&A::name>("name"),
                                              arg::positional<&A::value>("value")};
        // Required means at least one member, exclusive means at most one, so exactly one of the
        // two must be given.
        static constexpr GroupDecl groups[] = {arg::required_exclusive_group("scope", {"global", "target"})};
        static constexpr ArgRecord<A> r{fields, groups};
        return r;
    }
};

// The counterpart of EnvLikeArgs with a group that is required but not exclusive, so -g and -t may
// come together, and with a trailing list that must not be empty.
struct HookLikeArgs {
    bool global = false;
    // A target rather than a session name, so "work:" with its colon can be read here.
    std::optional<proto::Target> target;
    std::string hook;
    std::vector<std::string> command;

    static const ArgRecord<HookLikeArgs>& record() {
        using A = HookLikeArgs;
        // The trailing list comes last because it takes every word after the hook, even one that
        // looks like an option: in "h -x y" the command is "-x", "y".
        static constexpr Field<A> fields[] = {
            arg::flag<&A::global>('g', "global"),
            arg::option<&A::target>('t', "target", option_target_reader()),
            arg::required_positional<&A::hook>("hook"),
            arg::trailing<&A::command>("command").required()};
        static constexpr GroupDecl groups[] = {arg::required_group("scope", {"global", "target"})};
        static constexpr ArgRecord<A> r{fields, groups};
        return r;
    }
};

// The reason in why goes to SCOPED_TRACE, which names the row in a failure message.
struct Case {
    const char* why;
    Words words;
    ErrorKind kind;
    std::string rendered;
};

TEST(GroupRules, ExclusiveGroups) {
    // server-access has two exclusive groups, -a with -d and -r with -w. On a conflict the usage
    // line keeps the first member given and drops the other. In the last row "-dw" is read as two
    // letters, so -d clashes with -a while -w, from the other group, stays in the usage line.
    const Case cases[] = {
        {"two of one group",
         {"-a", "-d", "alice"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used with '-d'\n\nUsage: server-access -a <USER>" + kTryHelp},
        {"in one cluster",
         {"-ad", "alice"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used with '-d'\n\nUsage: server-access -a <USER>" + kTryHelp},
        {"the other group",
         {"-r", "-w", "alice"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-r' cannot be used with '-w'\n\nUsage: server-access -r <USER>" + kTryHelp},
        {"letters of the command are no user",
         {"-a", "-dw"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-a' cannot be used with '-d'\n\nUsage: server-access -a -w" + kTryHelp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_error(parse_command_args<ServerAccessArgs>("server-access", c.words), c.kind, c.rendered);
    }
    // One member of each group together is fine.
    const auto both = ok(parse_command_args<ServerAccessArgs>("server-access", {"-a", "-r", "alice"}));
    EXPECT_TRUE(both.add && both.read_only);
    // The letter b is not one of the command's options, so the whole word becomes the user instead
    // of an error. Compare "-dw" above, whose letters are all known and which is therefore never
    // taken as a user.
    EXPECT_EQ(ok(parse_command_args<ServerAccessArgs>("server-access", {"-a", "-bob"})).user, "-bob");

    // The required -s comes first in the usage line although it was typed last.
    expect_error(parse_command_args<JoinPaneArgs>("join-pane", {"-h", "-v", "-s", "%1"}), ErrorKind::ArgumentConflict,
                 "error: the argument '-h' cannot be used with '-v'\n\nUsage: join-pane -s <SOURCE> -h" + kTryHelp);
    // Options that take a value are shown by their placeholders, not by the values typed: 10 and
    // 50 do not appear.
    expect_error(parse_command_args<JoinPaneArgs>("join-pane", {"-l", "10", "-p", "50", "-s", "%1"}),
                 ErrorKind::ArgumentConflict,
                 "error: the argument '-l <SIZE>' cannot be used with '-p <PERCENTAGE>'\n\n"
                 "Usage: join-pane -s <SOURCE> -l <SIZE>" +
                     kTryHelp);
    // The letters -h and -l belong to different groups and so combine. The size stays text at this
    // stage.
    const auto join = ok(parse_command_args<JoinPaneArgs>("join-pane", {"-h", "-l", "10", "-s", "%1"}));
    EXPECT_TRUE(join.horizontal);
    EXPECT_EQ(join.size, "10");

    // Three members given: the first one names all the others.
    expect_error(parse_command_args<ShowOptionsArgs>("show-options", {"-s", "-w", "-p"}), ErrorKind::ArgumentConflict,
                 "error: the argument '-s' cannot be used with:\n  -w\n  -p\n\nUsage: show-options -s" + kTryHelp);
}

TEST(GroupRules, RequiredGroupsAndConflictLists) {
    // When the exclusive group is also required, the usage line keeps the whole group, "<-g|-t
    // <TARGET>>", instead of only the first member given. With a conflict list, the first argument
    // stays and the other is dropped, so -r is shown and -u is not.
    const Case cases[] = {
        {"neither member of a required group",
         {"NAME", "value"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <-g|-t <TARGET>>\n\n"
         "Usage: env-like <-g|-t <TARGET>> <NAME> <VALUE>" +
             kTryHelp},
        {"both members of a required exclusive group",
         {"-g", "-t", "work", "NAME"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-g' cannot be used with '-t <TARGET>'\n\n"
         "Usage: env-like <-g|-t <TARGET>> <NAME>" +
             kTryHelp},
        {"a conflict list",
         {"-g", "-r", "-u", "NAME"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-r' cannot be used with '-u'\n\nUsage: env-like -r <-g|-t <TARGET>> <NAME>" + kTryHelp},
        {"a required positional",
         {"-g"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <NAME>\n\n"
         "Usage: env-like <-g|-t <TARGET>> <NAME>" +
             kTryHelp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_error(parse_command_args<EnvLikeArgs>("env-like", c.words), c.kind, c.rendered);
    }
    // The dot in a session name is replaced by an underscore, so "a.b" is stored as "a_b".
    const auto env = ok(parse_command_args<EnvLikeArgs>("env-like", {"-t", "a.b", "NAME"}));
    EXPECT_EQ(env.target->str(), "a_b");
    EXPECT_EQ(env.name, "NAME");

    // A group that admits several members needs one at least.
    expect_error(parse_command_args<HookLikeArgs>("hook-like", {"after-new-window", "x"}),
                 ErrorKind::MissingRequiredArgument,
                 "error: the following required arguments were not provided:\n  <-g|-t <TARGET>>\n\n"
                 "Usage: hook-like <-g|-t <TARGET>> <HOOK> <COMMAND>..." +
                     kTryHelp);
    // Both members of the group are given and accepted. Since "h" fills the hook, "-x" falls to
    // the trailing list and is not reported as an unknown option.
    const auto hook = ok(parse_command_args<HookLikeArgs>("hook-like", {"-g", "-t", "work:", "h", "-x", "y"}));
    EXPECT_TRUE(hook.global);
    EXPECT_EQ(hook.command, (Words{"-x", "y"}));
    // A required trailing list needs at least one word; with only the hook given, the list itself
    // is named as missing.
    expect_error(parse_command_args<HookLikeArgs>("hook-like", {"-g", "h"}), ErrorKind::MissingRequiredArgument,
                 "error: the following required arguments were not provided:\n  <COMMAND>...\n\n"
                 "Usage: hook-like <-g|-t <TARGET>> <HOOK> <COMMAND>..." +
                     kTryHelp);
}

TEST(GroupRules, RequiredOptionNamesTheCommandGiven) {
    // Both names share one record, so the name in the usage line has to come from the argument of
    // parse_command_args, not from the record.
    for (const char* name : {"join-pane", "move-pane"}) {
        expect_error(parse_command_args<JoinPaneArgs>(name, {"-t", "%1"}), ErrorKind::MissingRequiredArgument,
                     "error: the following required arguments were not provided:\n  -s <SOURCE>\n\nUsage: " +
                         std::string(name) + " -s <SOURCE> -t <TARGET>" + kTryHelp);
    }
    expect_error(parse_command_args<SetOptionArgs>("set-option", {}), ErrorKind::MissingRequiredArgument,
                 "error: the following required arguments were not provided:\n  <OPTION>\n\n"
                 "Usage: set-option <OPTION>" +
                     kTryHelp);
}

TEST(RecordMatching, ReadsOnlyWhatTheParserStored) {
    // The parser always stores required values; matches from elsewhere may not.
    ArgMatches empty;
    // Even a flag needs an entry in the matches, and reading stops at the first one missing:
    // global is declared first, so it is the one named. This message has its own wording and
    // carries neither a usage line nor the closing help hint.
    const auto missing = HookLikeArgs::record().read_arguments(empty);
    expect_error(missing, ErrorKind::MissingRequiredArgument,
                 "error: The following required argument was not provided: global");

    ArgMatches wrong;
    // The id is right but the stored type is not: global is read as a bool and finds a string.
    wrong.entry("global", false).values.emplace_back(std::string("yes"));
    // A wrong type can come only from a mistake in the program, not from the words typed, so it
    // throws instead of returning an error.
    EXPECT_THROW((void)HookLikeArgs::record().read_arguments(wrong), BrokenInvariant);
}

}  // namespace
}  // namespace zenk::cli_args

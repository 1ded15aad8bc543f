// Command translation: names to command kinds, the words and the command
// text a command carries, the checks run after parsing, and errors handed
// back unchanged.
#include "zenk/cli_args/queue.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "translate_support.hpp"
#include "zenk/cli_args/command_payload.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/command_table.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::cli_args {
namespace {

using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;
using testing::expect_error;
using testing::kTryHelp;
using testing::ok;
using testing::translate;
using testing::Words;

ParsedCommand parsed(std::string name, const Words& words = {}) {
    ParsedCommand command;
    command.name = std::move(name);
    for (const auto& w : words) command.args.push_back(CommandArgument::text(w));
    return command;
}

TEST(Translation, EveryAcceptedNameGivesItsOwnKind) {
    struct Case {
        const char* name;
        Words words;
        CommandKind kind;
    };
    const Case cases[] = {
        {"kill-server", {}, CommandKind::KillServer},
        {"start-server", {}, CommandKind::StartServer},
        {"lock-server", {}, CommandKind::LockServer},
        {"has-session", {}, CommandKind::HasSession},
        {"lock-session", {}, CommandKind::LockSession},
        {"last-window", {}, CommandKind::LastWindow},
        {"join-pane", {"-s", "%1"}, CommandKind::JoinPane},
        {"move-pane", {"-s", "%1"}, CommandKind::MovePane},
        {"set-option", {"-g", "status", "on"}, CommandKind::SetOption},
        {"set-window-option", {"mode-keys", "vi"}, CommandKind::SetWindowOption},
        {"show-options", {}, CommandKind::ShowOptions},
        {"show-window-options", {}, CommandKind::ShowWindowOptions},
        {"clearphist", {}, CommandKind::ClearPromptHistory},
        {"showphist", {}, CommandKind::ShowPromptHistory},
        {"new-session", {"-d"}, CommandKind::NewSession},
        {"choose-tree", {"-s"}, CommandKind::ChooseTree},
    };
    for (const auto& c : cases) {
        const auto command = ok(translate(c.name, c.words));
        EXPECT_EQ(command.kind(), c.kind) << c.name;
    }
    EXPECT_EQ(ok(translate("move-pane", {"-s", "%1"})).get<CommandKind::MovePane>().source.raw, "%1");
}

TEST(Translation, UnknownNamesAreUnsupported) {
    // Other aliases are the command parser's business; case and prefixes count.
    for (const char* name : {"neww", "lsw", "New-Session", "new", "frobnicate"}) {
        const auto command = ok(translate(name, {"-x", "y"}));
        ASSERT_EQ(command.kind(), CommandKind::Unsupported) << name;
        EXPECT_EQ(command.get<CommandKind::Unsupported>(), (UnsupportedCommandArgs{name, {"-x", "y"}}));
        EXPECT_EQ(command.name(), name);
    }
}

TEST(Translation, EveryCommandOfTheTableHasItsOwnParse) {
    // --help reaches each command's own parser setup, under the command's name.
    std::size_t commands = 0;
    for (const auto& entry : core::command_parser::command_table()) {
        const std::string name(entry.name);
        const auto help = translate(name, {"--help"});
        ASSERT_FALSE(help.has_value()) << name << " translated to " << help->kind();
        EXPECT_EQ(help.error().kind(), ErrorKind::DisplayHelp) << name << ": " << help.error().rendered();
        EXPECT_NE(help.error().rendered().find("Usage: " + name), std::string::npos) << help.error().rendered();
        ++commands;
    }
    EXPECT_EQ(commands, 90u);
}

TEST(Translation, QueuedCommandsKeepTheirCanonicalText) {
    struct Case {
        const char* name;
        Words words;
        std::string text;
    };
    const Case cases[] = {
        {"display-message", {}, "display-message"},
        {"display-message", {"two words"}, "display-message 'two words'"},
        {"display-message", {"it's"}, "display-message 'it'\\''s'"},
        {"display-message", {""}, "display-message ''"},
        {"display-message", {"-p", "$HOME", "~", "#{pane_id}"}, "display-message -p $HOME ~ '#{pane_id}'"},
        {"display-message", {"a;b", "{x}", "\"q\""}, "display-message 'a;b' '{x}' '\"q\"'"},
    };
    for (const auto& c : cases) {
        const auto command = ok(translate(c.name, c.words));
        const auto& args = command.get<CommandKind::DisplayMessage>();
        EXPECT_EQ(args.command_text, c.text);
    }
    // The words reach the parser unquoted.
    EXPECT_EQ(ok(translate("display-message", {"two words"})).get<CommandKind::DisplayMessage>().message,
              (Words{"two words"}));

    const auto tree = ok(translate("choose-tree", {"-s"}));
    EXPECT_EQ(tree.get<CommandKind::ChooseTree>().command_text, "choose-tree -s");
    EXPECT_TRUE(tree.get<CommandKind::ChooseTree>().sessions_collapsed);

    // An alias and the full name give equal commands, named canonically.
    const auto alias = ok(translate("clearphist", {"-T", "search"}));
    const auto full = ok(translate("clear-prompt-history", {"-T", "search"}));
    EXPECT_EQ(alias, full);
    EXPECT_EQ(alias.get<CommandKind::ClearPromptHistory>().command_text, "clear-prompt-history -T search");
    EXPECT_EQ(alias.name(), "clear-prompt-history");
}

TEST(Translation, ABlockArgumentIsItsCommandText) {
    auto inner = core::command_parser::parse_command_string("new-window ; split-window -h");
    ASSERT_TRUE(inner);
    ParsedCommand command = parsed("display-message", {"-p"});
    command.args.push_back(CommandArgument::block(std::move(*inner)));
    const auto translated = ok(queue::command_from_parsed(std::move(command)));
    const auto& args = translated.get<CommandKind::DisplayMessage>();
    EXPECT_EQ(args.message, (Words{"{ new-window ; split-window -h }"}));
    EXPECT_EQ(args.command_text, "display-message -p { new-window ; split-window -h }");
}

TEST(Translation, ChecksAfterTheParse) {
    struct Case {
        const char* name;
        Words words;
        ErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"server-access", {}, ErrorKind::MissingRequiredArgument, "missing user argument"},
        {"server-access",
         {"-l", "alice"},
         ErrorKind::TooManyValues,
         "server-access -l does not accept a user argument"},
        {"set-option",
         {"status", "off"},
         ErrorKind::MissingRequiredArgument,
         "set-option requires a target or one of -g, -s, -w, or -p"},
        {"set-option",
         {"-s", "-w", "escape-time", "0"},
         ErrorKind::ArgumentConflict,
         "set-option accepts at most one of -s, -w, or -p"},
        {"set-window-option",
         {"-w", "mode-keys", "vi"},
         ErrorKind::UnknownArgument,
         "command set-window-option: unknown flag -w"},
        {"set-window-option",
         {"-s", "-w", "mode-keys", "vi"},
         ErrorKind::UnknownArgument,
         "command set-window-option: unknown flag -s"},
        {"set-window-option",
         {"-U", "mode-keys"},
         ErrorKind::UnknownArgument,
         "command set-window-option: unknown flag -U"},
        {"show-options",
         {"-g", "-p"},
         ErrorKind::ArgumentConflict,
         "show-options does not support combining -g and -p"},
        {"show-window-options",
         {"-g", "-p"},
         ErrorKind::ArgumentConflict,
         "show-options does not support combining -g and -p"},
        {"show-window-options", {"-q"}, ErrorKind::UnknownArgument, "command show-window-options: unknown flag -q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error(translate(c.name, c.words), c.kind, std::string("error: ") + c.message);
    }

    struct Accepted {
        const char* name;
        Words words;
    };
    const Accepted accepted[] = {
        {"server-access", {"-l"}},
        {"server-access", {"-a", "alice"}},
        {"server-access", {"-t"}},
        {"set-option", {"-g", "-s", "escape-time", "0"}},
        {"set-option", {"-t", "work", "status", "on"}},
        {"set-option", {"-p", "status", "on"}},
        {"set-window-option", {"mode-keys", "vi"}},
        {"show-window-options", {"-g", "-v"}},
    };
    for (const auto& a : accepted) EXPECT_TRUE(translate(a.name, a.words).has_value()) << a.name;

    EXPECT_EQ(ok(translate("server-access", {"-t"})).get<CommandKind::ServerAccess>().user, "-t");
    const auto set = ok(translate("set-option", {"-g", "history-limit", "-5"}));
    EXPECT_EQ(set.get<CommandKind::SetOption>().value, "-5");
    const auto append = ok(translate("set-option", {"-g", "status", "-a"})).get<CommandKind::SetOption>();
    EXPECT_TRUE(append.append);
    EXPECT_FALSE(append.value);
    const auto scoped = ok(translate("set-option", {"-t", "work:", "status", "on"})).get<CommandKind::SetOption>();
    EXPECT_EQ(scoped.target, proto::Target{*proto::SessionName::make("work")});
}

TEST(Translation, ParserErrorsComeBackUnchanged) {
    expect_error(translate("kill-server", {"-x"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '-x' found\n\nUsage: kill-server" + kTryHelp);
    // Messages name the canonical command also for an alias.
    expect_error(translate("showphist", {"now"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument 'now' found\n\nUsage: show-prompt-history [OPTIONS]" + kTryHelp);
    expect_error(translate("set-option", {"-F", "-g", "status", "on"}), ErrorKind::UnknownArgument,
                 "error: unexpected argument '-F' found\n\n  tip: to pass '-F' as a value, use '-- -F'\n\n"
                 "Usage: set-option [OPTIONS] <OPTION> [VALUE]" +
                     kTryHelp);
    const auto help = translate("move-pane", {"--help"});
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().kind(), ErrorKind::DisplayHelp);
}

TEST(Translation, CommandsAreValues) {
    const auto first = ok(translate("has-session", {"-t", "work"}));
    Command copy = first;
    EXPECT_EQ(copy, first);
    Command moved = std::move(copy);
    EXPECT_EQ(moved, first);
    EXPECT_NE(moved, ok(translate("lock-session", {"-t", "work"})));  // same record, other kind
    EXPECT_EQ(moved.get_if<CommandKind::LockSession>(), nullptr);
    EXPECT_THROW((void)moved.get<CommandKind::LockSession>(), BrokenInvariant);
    EXPECT_EQ(ok(translate("kill-server")), ok(translate("kill-server")));
}

}  // namespace
}  // namespace zenk::cli_args

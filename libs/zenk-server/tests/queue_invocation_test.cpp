/*
 * Checks how one queued command becomes a typed invocation. The fixture cases send a ParsedCommand
 * with a session store and a find context through parse_queue_invocation, so they cover target
 * resolution and the choice of result variant as well as the flags. The QueueSessionParsers cases
 * hand plain word lists to single parsers, where targets are read without that earlier step.
 * Failures are compared as text through two accessors: message() puts "server error: " before a
 * plain server error, while text() gives the bare wording, so an expectation has to match the
 * accessor it uses.
 */
#include "queue/queue_invocation.hpp"

#include <gtest/gtest.h>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/queue_targets.hpp"
#include "queue/session_parsers.hpp"

#include "session_names.hpp"

namespace zenk::server::queue {
namespace {

using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;
using core::target_find::TargetFindContext;
using proto::Request;
using proto::RequestKind;

using session_names::sname;

// Every word becomes a text argument. A test that needs a braced block pushes it onto args
// afterwards, which places the block behind the words.
ParsedCommand command_of(std::string name, std::vector<std::string> words) {
    ParsedCommand command{std::move(name), {}, 1};
    for (auto& word : words) command.args.push_back(CommandArgument::text(std::move(word)));
    return command;
}

// Two sessions and a current pane in work. A result that names play shows that an explicit target
// was followed; a result that names work without -t shows the fallback to the current pane.
class QueueInvocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no case runs on a
        // half-filled store. Base index 0 agrees with the window 0 that the context names below.
        ASSERT_TRUE(sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
        ASSERT_TRUE(sessions.create_session_with_base_index(sname("play"), {80, 24}, 0));
        context.current = proto::Target{proto::PaneTarget{sname("work"), 0, 0}};
    }

    proto::Result<QueueInvocation> parse(std::string name, std::vector<std::string> words) {
        return parse_queue_invocation(command_of(std::move(name), std::move(words)), std::nullopt, sessions, context);
    }
    // The request, or the error's text.
    proto::Result<Request> request(std::string name, std::vector<std::string> words) {
        auto invocation = parse(std::move(name), std::move(words));
        if (!invocation) return std::unexpected(invocation.error());
        // std::get throws std::bad_variant_access if the command became another alternative, so
        // this helper suits only names that yield a Request. For start-server, which yields a
        // Noop, a test has to call parse().
        return std::get<Request>(std::move(invocation->value));
    }
    std::string error(std::string name, std::vector<std::string> words) {
        auto invocation = parse(std::move(name), std::move(words));
        // error() may not be called on a successful result, so success is turned into a marker
        // that equals no expected message. A command that is wrongly accepted then shows up as an
        // ordinary text mismatch.
        return invocation ? "<ok>" : invocation.error().message();
    }

    core::SessionStore sessions;
    TargetFindContext context;
};

TEST_F(QueueInvocationTest, NoArgumentCommandsAndStartServer) {
    // start-server succeeds without producing a request, yet it still checks its arguments: the
    // extra word below is refused just as it is for kill-server.
    auto noop = parse("start-server", {});
    ASSERT_TRUE(noop);
    EXPECT_TRUE(std::holds_alternative<QueueInvocation::Noop>(noop->value));
    EXPECT_EQ(error("start-server", {"x"}), "server error: unexpected argument 'x' for start-server");
    EXPECT_EQ(error("kill-server", {"now"}), "server error: unexpected argument 'now' for kill-server");
    EXPECT_EQ(request("kill-server", {})->kind(), RequestKind::KillServer);
    EXPECT_EQ(request("lock-server", {})->kind(), RequestKind::LockServer);
}

TEST_F(QueueInvocationTest, UnclaimedNamesAndBlocks) {
    EXPECT_EQ(error("list-commands", {}), "server error: unsupported command in queue: list-commands");
    // The choosers read their arguments themselves, blocks included: a block
    // is written back into the template as command text.
    ParsedCommand with_block = command_of("choose-tree", {"-Z"});
    // The block is empty on purpose: template_text must be set because a block was given, whatever
    // it holds.
    with_block.args.push_back(CommandArgument::block(ParsedCommands{}));
    auto launched = parse_queue_invocation(with_block, std::nullopt, sessions, context);
    ASSERT_TRUE(launched);
    const auto* launch = std::get_if<ModeTreeLaunch>(&launched->value);
    // A fatal check, because the lines after it dereference the pointer that std::get_if leaves
    // null for any other alternative.
    ASSERT_NE(launch, nullptr);
    EXPECT_TRUE(launch->zoom);
    EXPECT_TRUE(launch->template_text);
    EXPECT_EQ(error("find-window", {"-x", "a"}), "server error: unsupported flag '-x' for find-window");

    // The counterpart to the choosers: a command that takes only words refuses a block, and the
    // error names the command.
    ParsedCommand rename = command_of("rename-session", {});
    rename.args.push_back(CommandArgument::block(ParsedCommands{}));
    auto blocked = parse_queue_invocation(rename, std::nullopt, sessions, context);
    EXPECT_EQ(blocked.error().text(), "rename-session does not accept a parsed command-list argument");
}

TEST_F(QueueInvocationTest, TheSwitchClaimsEachFormInItsStep) {
    // Which variant each name becomes; short names as their commands.
    const struct {
        const char* name;
        std::vector<std::string> words;
        // The position of the alternative inside the invocation's variant. Other tests tie some of
        // them down: 0 is Request, 1 is Noop and 8 is ModeTreeLaunch. Adding or moving an
        // alternative shifts these numbers even when parsing is unchanged, so this table must be
        // updated with it.
        std::size_t variant;
    } claimed[] = {
        {"start-server", {}, 1},
        {"source-file", {"-q", "a.conf"}, 4},
        {"confirm", {"kill-server"}, 6},
        {"confirm-before", {"kill-server"}, 6},
        {"show-prompt-history", {}, 7},
        {"rename", {"x"}, 0},
        {"choose-tree", {"-s"}, 8},
        {"find-window", {"x"}, 8},
    };
    for (const auto& c : claimed) {
        auto invocation = parse(c.name, c.words);
        // The streamed error() is evaluated only when the assertion fails, so it is never read
        // from a successful result. A failure here also ends the test, leaving the later names
        // unchecked.
        ASSERT_TRUE(invocation) << c.name << ": " << invocation.error();
        EXPECT_EQ(invocation->value.index(), c.variant) << c.name;
    }
    // Menus and popups: a braced item command stands for its commands' text.
    ParsedCommand menu = command_of("menu", {"Kill", "X"});
    // "Kill", "X" and this block together make one menu item. The block is turned back into text,
    // so kill-window with its argument -a must come out as "kill-window -a".
    ParsedCommands kill;
    kill.push_command(ParsedCommand{"kill-window", {CommandArgument::text("-a")}, 1});
    menu.args.push_back(CommandArgument::block(std::move(kill)));
    auto claimed_menu = parse_queue_invocation(menu, std::nullopt, sessions, context);
    ASSERT_TRUE(claimed_menu) << claimed_menu.error();
    const auto& overlay = std::get<OverlayQueueCommand>(claimed_menu->value);
    EXPECT_EQ(std::get<ParsedDisplayMenuCommand>(overlay).items.front().command, "kill-window -a");
    auto popup = parse("popup", {"-w", "10"});
    ASSERT_TRUE(popup) << popup.error();
    EXPECT_EQ(std::get<ParsedDisplayPopupCommand>(std::get<OverlayQueueCommand>(popup->value)).width,
              PopupSizeSpec::cells(10));
    // The word after -w is taken as its value even though it starts with a dash. "-5" therefore
    // reaches the size check and fails there, not as an unknown flag.
    EXPECT_EQ(error("popup", {"-w", "-5"}), "server error: invalid popup size '-5'");
    // "source" is an alias of the command table the queue does not take.
    EXPECT_EQ(error("source", {"a"}), "server error: unsupported command in queue: source");
}

TEST_F(QueueInvocationTest, TargetsAreResolvedBeforeTheParser) {
    // A unique prefix resolves to the session's full name.
    auto kill = request("kill-session", {"-t", "pl"});
    ASSERT_TRUE(kill) << kill.error();
    EXPECT_EQ(*kill, Request::make<RequestKind::KillSession>(proto::KillSessionRequest{sname("play"), false, false}));
    // A failed lookup has its own error form, without the "server error: " prefix seen in the
    // other messages.
    EXPECT_EQ(error("has-session", {"-t", "nothere"}), "invalid target 'nothere': can't find session: nothere");
    // The short name is rename-session, with its target resolved too.
    auto renamed = request("rename", {"-tpla", "new"});
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(*renamed, Request::make<RequestKind::RenameSession>(proto::RenameSessionRequest{sname("play"), sname("new")}));
}

TEST_F(QueueInvocationTest, QueuedNewWindow) {
    // Unwraps the NewWindowRequest held inside QueuedNewWindow and passes a parse error on
    // unchanged, so the cases below can compare either one directly.
    auto window = [&](std::vector<std::string> words) -> proto::Result<proto::NewWindowRequest> {
        auto invocation = parse("new-window", std::move(words));
        if (!invocation) return std::unexpected(invocation.error());
        return std::get<QueuedNewWindow>(invocation->value).request;
    };
    // The first -d is a flag, but "--" ends the flags, so the last -d belongs to the command. Both
    // -e values are kept in the order given. With no -t the session comes from the current pane,
    // and no window index is chosen.
    auto plain = window({"-d", "-e", "A=1", "-e", "B=2", "--", "top", "-d"});
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->target, sname("work"));
    EXPECT_TRUE(plain->detached);
    EXPECT_EQ(plain->environment, (std::vector<std::string>{"A=1", "B=2"}));
    EXPECT_EQ(plain->command, (std::vector<std::string>{"top", "-d"}));
    EXPECT_FALSE(plain->window_index);
    // -a without -t: after the implicit window, in its session.
    auto after = window({"-a"});
    // The current window is 0, so "after" means index 0 + 1 = 1, and shift_windows asks for room
    // to be made there.
    EXPECT_EQ(after->window_index, 1u);
    EXPECT_TRUE(after->shift_windows);
    // -b uses the target window's own index: play resolves to its window 0, so the new window is
    // to go at 0.
    EXPECT_EQ(window({"-b", "-t", "play"})->window_index, 0u);
    EXPECT_EQ(window({"-t", "play:7"})->target, sname("play"));
    EXPECT_EQ(window({"-k"}).error().text(), "unexpected argument '-k' for new-window");
    // One unknown letter spoils the whole word: -d is valid alone, but "-dx" is refused and quoted
    // in full.
    EXPECT_EQ(window({"-dx"}).error().text(), "unexpected argument '-dx' for new-window");
    // 4294967295 is the largest 32-bit unsigned value. Inserting after it would need index + 1,
    // which would wrap to 0, so the parser must report an error instead.
    EXPECT_EQ(window({"-a", "-t", "play:4294967295"}).error().text(), "window index space exhausted for new-window");
    EXPECT_EQ(window({"-a", "-t", "gone:"}).error().kind(), proto::ZenkError::Kind::SessionNotFound);

    ParsedCommand with_block = command_of("new-window", {"-d"});
    with_block.args.push_back(CommandArgument::block(ParsedCommands{}));
    EXPECT_EQ(parse_queue_invocation(with_block, std::nullopt, sessions, context).error().text(),
              "new-window command must be a string argument");
}

TEST(QueueSessionParsers, NewSession) {
    auto parse = [](std::vector<std::string> words) { return parse_new_session(CommandTokens(std::move(words))); };
    // The first word that is not a flag starts the command. "-x 5" after top is therefore passed
    // to top, and the session size stays unset.
    auto with_command = parse({"-d", "-s", "work", "top", "-x", "5"});
    ASSERT_TRUE(with_command);
    const auto& record = with_command->get<RequestKind::NewSessionExt>();
    EXPECT_EQ(record.session_name, sname("work"));
    EXPECT_TRUE(record.detached);
    EXPECT_FALSE(record.size);
    EXPECT_EQ(record.command, (std::vector<std::string>{"top", "-x", "5"}));

    // When only one dimension is given, the other comes from 80x24: -x 100 gives 100x24 and -y 30
    // gives 80x30. With neither, the size stays empty and no default is filled in.
    EXPECT_EQ(parse({"-x", "100"})->get<RequestKind::NewSessionExt>().size, (TerminalSize{100, 24}));
    EXPECT_EQ(parse({"-y", "30"})->get<RequestKind::NewSessionExt>().size, (TerminalSize{80, 30}));
    EXPECT_EQ(parse({"-x", "+50"})->get<RequestKind::NewSessionExt>().size, (TerminalSize{50, 24}));
    EXPECT_FALSE(parse({})->get<RequestKind::NewSessionExt>().size);
    // -X implies detaching as well as killing, so one flag sets both fields. Repeated -f values
    // are collected in order.
    auto both = parse({"-X", "-f", "a", "-f", "b", "-e", "A=1"})->get<RequestKind::NewSessionExt>();
    EXPECT_TRUE(both.detach_other_clients && both.kill_other_clients);
    EXPECT_EQ(both.flags, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(parse({"-t", "grp"}));

    // A group target given with -t excludes both a window name and a command; alone it is
    // accepted, as shown just above. 70000 fails because a 16-bit value ends at 65535.
    const std::pair<std::vector<std::string>, std::string> failures[] = {
        {{"-t", "grp", "-n", "name"}, "command or window name given with target"},
        {{"-t", "grp", "vi"}, "command or window name given with target"},
        {{"-x", "70000"}, "new-session -x expects an unsigned 16-bit integer: number too large to fit in target type"},
        {{"-q"}, "unsupported new-session flag: -q"},
        {{"-s"}, "missing -s session"},
    };
    for (const auto& [words, text] : failures) {
        auto result = parse(words);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().text(), text);
    }
    // An empty name counts as a value that was given, so the failure comes from the name check and
    // not from "missing -s session".
    EXPECT_EQ(parse({"-s", ""}).error().kind(), proto::ZenkError::Kind::EmptySessionName);
}

TEST(QueueSessionParsers, KillAndAttachSession) {
    auto kill = [](std::vector<std::string> words) { return parse_kill_session(CommandTokens(std::move(words))); };
    EXPECT_EQ(kill({}).error().text(), "kill-session requires -t target");
    EXPECT_EQ(kill({"-aZ", "-t", "work"}).error().text(), "unsupported kill-session flag: -aZ");
    // In a cluster, t takes the rest of the word: "-aCtwork" reads as -a, -C and -t work. It must
    // give the same request as the separate words further down.
    EXPECT_EQ(*kill({"-aCtwork"}),
              Request::make<RequestKind::KillSession>(proto::KillSessionRequest{sname("work"), true, true}));
    EXPECT_EQ(kill({"work"}).error().text(), "unexpected argument 'work' for kill-session");
    EXPECT_EQ(*kill({"-a", "-C", "-t", "work"}),
              Request::make<RequestKind::KillSession>(proto::KillSessionRequest{sname("work"), true, true}));

    auto attach = [](std::vector<std::string> words) { return parse_attach_session(CommandTokens(std::move(words))); };
    // target_spec keeps the text exactly as typed. target holds the same text as a session name,
    // in which the colon has become an underscore, so "work:1" turns into work_1.
    auto spec = attach({"-t", "work:1"})->get<RequestKind::AttachSessionExt2>();
    EXPECT_EQ(spec.target_spec, "work:1");
    EXPECT_EQ(spec.target, sname("work_1"));
    auto flags = attach({"-x", "-f", "a", "-f", "b"})->get<RequestKind::AttachSessionExt2>();
    EXPECT_TRUE(flags.detach_other_clients && flags.kill_other_clients);
    EXPECT_EQ(flags.flags, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(attach({})->get<RequestKind::AttachSessionExt2>().target);
    EXPECT_EQ(attach({"-z"}).error().text(), "unsupported attach-session flag: -z");
}

TEST(QueueSessionParsers, RenameAndSessionRequests) {
    core::SessionStore sessions;
    TargetFindContext none;
    auto rename = [&](std::vector<std::string> words) {
        return parse_rename_session(CommandTokens(std::move(words)), sessions, none);
    };
    // rename-session does not know -x as a flag, so "-x" becomes the new name and "newname" is the
    // surplus word that the error quotes.
    EXPECT_EQ(rename({"-x", "newname"}).error().text(), "unexpected argument 'newname' for rename-session");
    EXPECT_EQ(rename({}).error().text(), "missing rename-session new-name");
    // Without any session there is no implicit target, even with -t.
    EXPECT_EQ(rename({"-t", "work", "new"}).error().text(), "rename-session requires -t target");
    EXPECT_EQ(parse_session_request(CommandTokens({"-t", "work"}), "lock-session", sessions, none).error().text(),
              "lock-session requires -t target");

    // From here on the store holds one session, so an omitted target resolves to work although the
    // context is still empty. The lambdas capture the store by reference and see the new session.
    ASSERT_TRUE(sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
    EXPECT_EQ(*rename({"--", "-t"}),
              Request::make<RequestKind::RenameSession>(proto::RenameSessionRequest{sname("work"), sname("-t")}));
    auto session_request = [&](std::string_view command, std::vector<std::string> words) {
        return parse_session_request(CommandTokens(std::move(words)), command, sessions, none);
    };
    // One parser serves several commands and uses the command name to decide which flags apply: -a
    // is refused for has-session but accepted for next-window.
    EXPECT_EQ(session_request("has-session", {"-a"}).error().text(), "unsupported has-session flag: -a");
    EXPECT_EQ(*session_request("next-window", {"-a"}),
              Request::make<RequestKind::NextWindow>(proto::NextWindowRequest{sname("work"), true}));
    // No session called other exists in the store, yet the request is built. This parser takes an
    // explicit target as written and does not check that it exists.
    EXPECT_EQ(*session_request("last-window", {"-t", "other"}),
              Request::make<RequestKind::LastWindow>(sname("other")));
    EXPECT_EQ(session_request("has-session", {"x"}).error().text(), "unexpected argument 'x' for has-session");
}

TEST(QueueSessionParsers, ListSessions) {
    // The sort order is passed on unchecked, so "bogus" arrives in the request as it stands. The
    // empty second field is the filter, which -f would set.
    auto parsed = parse_list_sessions(CommandTokens({"-F", "#{session_name}", "-O", "bogus", "-r"}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, Request::make<RequestKind::ListSessions>(
                           proto::ListSessionsRequest{"#{session_name}", std::nullopt, "bogus", true}));
    EXPECT_EQ(parse_list_sessions(CommandTokens({"x"})).error().text(), "unexpected argument 'x' for list-sessions");
    EXPECT_EQ(parse_list_sessions(CommandTokens({"-f"})).error().text(), "missing -f filter");
}

}  // namespace
}  // namespace zenk::server::queue

// The command-name switch reaches the parsers of the pane, client, display,
// window, window link, layout and buffer commands, after the queue has
// resolved their target flags.
#include "queue/queue_invocation.hpp"

#include "queue_parser_test_support.hpp"
#include "zenk/core/command_parser/command_parser.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;
using proto::RequestKind;

class QueueInvocationParsers : public QueueParserFixture {
protected:
    proto::Result<Request> request(std::string name, std::vector<std::string> list,
                                   const std::optional<std::string>& cwd = std::nullopt) {
        core::command_parser::ParsedCommand command{std::move(name), {}, 1};
        for (auto& word : list) command.args.push_back(core::command_parser::CommandArgument::text(std::move(word)));
        auto invocation = parse_queue_invocation(std::move(command), cwd, sessions, context);
        if (!invocation) return std::unexpected(invocation.error());
        // split-window's request comes with what follows it.
        if (auto* split = std::get_if<QueuedSplitWindow>(&invocation->value)) return std::move(split->request);
        if (!std::holds_alternative<Request>(invocation->value)) {
            return std::unexpected(proto::ZenkError::message("not a request"));
        }
        return std::get<Request>(std::move(invocation->value));
    }
};

TEST_F(QueueInvocationParsers, EveryNameReachesItsParser) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
        RequestKind kind;
    };
    const std::vector<Case> cases = {
        {"kill-window", {}, RequestKind::KillWindow},
        {"rename-window", {"logs"}, RequestKind::RenameWindow},
        {"resize-window", {"-t", "work:1", "-x", "100"}, RequestKind::ResizeWindow},
        {"rotate-window", {}, RequestKind::RotateWindow},
        {"respawn-window", {"-k"}, RequestKind::RespawnWindow},
        {"select-window", {"-t", "work:1"}, RequestKind::SelectWindow},
        {"last-pane", {}, RequestKind::LastPane},
        {"next-layout", {}, RequestKind::NextLayout},
        {"previous-layout", {}, RequestKind::PreviousLayout},
        {"link-window", {"-s", "work:1", "-t", "work:5"}, RequestKind::LinkWindow},
        {"move-window", {"-r"}, RequestKind::MoveWindow},
        {"swap-window", {"-s", "work:1", "-t", "work:1"}, RequestKind::SwapWindow},
        {"unlink-window", {"-t", "work:1"}, RequestKind::UnlinkWindow},
        {"pipe-pane", {"-t", "work", "cat"}, RequestKind::PipePane},
        {"swap-pane", {"-D"}, RequestKind::SwapPane},
        {"break-pane", {}, RequestKind::BreakPane},
        {"select-pane", {"-L"}, RequestKind::SelectPaneAdjacent},
        {"kill-pane", {}, RequestKind::KillPane},
        {"respawn-pane", {"-k"}, RequestKind::RespawnPane},
        {"split-window", {"-h", "top"}, RequestKind::SplitWindowExt},
        {"resize-pane", {"-Z"}, RequestKind::ResizePane},
        {"display-panes", {}, RequestKind::DisplayPanes},
        {"select-layout", {"tiled"}, RequestKind::SelectLayout},
        {"join-pane", {"-s", "work", "-t", "work"}, RequestKind::JoinPane},
        {"move-pane", {"-s", "work", "-t", "work"}, RequestKind::MovePane},
        {"capture-pane", {"-p", "-t", "work"}, RequestKind::CapturePane},
        {"clear-history", {"-t", "work"}, RequestKind::ClearHistory},
        {"show-messages", {}, RequestKind::ShowMessages},
        {"display-message", {"hello"}, RequestKind::DisplayMessage},
        {"list-panes", {"-t", "work"}, RequestKind::ListPanes},
        {"list-windows", {"-t", "work"}, RequestKind::ListWindows},
        {"lock-client", {}, RequestKind::LockClient},
        {"list-clients", {}, RequestKind::ListClients},
        {"detach-client", {}, RequestKind::DetachClientExt},
        {"server-access", {"-l"}, RequestKind::ServerAccess},
        {"switch-client", {"-t", "work"}, RequestKind::SwitchClientExt3},
        {"refresh-client", {"-S"}, RequestKind::RefreshClient},
        {"suspend-client", {}, RequestKind::SuspendClient},
        {"set-buffer", {"text"}, RequestKind::SetBuffer},
        {"load-buffer", {"in.txt"}, RequestKind::LoadBuffer},
        {"save-buffer", {"out.txt"}, RequestKind::SaveBuffer},
        {"show-buffer", {}, RequestKind::ShowBuffer},
        {"delete-buffer", {}, RequestKind::DeleteBuffer},
        {"list-buffers", {}, RequestKind::ListBuffers},
        {"paste-buffer", {}, RequestKind::PasteBuffer},
    };
    for (const auto& c : cases) {
        auto result = request(c.command, c.words);
        ASSERT_TRUE(result) << c.command << ": " << result.error();
        EXPECT_EQ(result->kind(), c.kind) << c.command;
    }
}

// At the prompt or in a binding, the lists, capture-pane and clear-history
// act on the current pane, window or session without -t, and join-pane
// brings its pane to the current one.
TEST_F(QueueInvocationParsers, ListsAndHistoryCommandsTakeTheCurrentTarget) {
    EXPECT_EQ(*request("list-windows", {}), Request::from(proto::ListWindowsRequest{sname("work"), std::nullopt}));
    EXPECT_EQ(*request("list-panes", {"-F", "x"}),
              Request::from(proto::ListPanesRequest{sname("work"), 1u, std::string("x")}));
    EXPECT_EQ(*request("clear-history", {}), Request::from(proto::ClearHistoryRequest{pane("work", 1, 0), false}));
    const auto joined = request("join-pane", {"-h", "-s", "work"});
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->get<RequestKind::JoinPane>().target, pane("work", 1, 0));
    const auto captured = request("capture-pane", {"-p"});
    ASSERT_TRUE(captured) << captured.error();
    EXPECT_EQ(captured->get<RequestKind::CapturePane>().target, pane("work", 1, 0));
    // With no session to fall back on, -t is required as before.
    const auto bare = [&](std::string name) {
        core::command_parser::ParsedCommand command{std::move(name), {}, 1};
        auto parsed = parse_queue_invocation(std::move(command), std::nullopt, empty_sessions, empty_context);
        return parsed ? std::string("parsed") : parsed.error().message();
    };
    EXPECT_EQ(bare("list-windows"), server_error("list-windows requires -t target"));
    EXPECT_EQ(bare("clear-history"), server_error("clear-history requires -t target"));
}

// A session or a window named alone with -t is its current pane, as on the
// command line; the session's windows count from 1, so a pane 0 of window 0
// filled in without a look-up would not exist.
TEST_F(QueueInvocationParsers, PaneCommandsTakeTheCurrentPaneOfANamedSession) {
    const auto target_of = [&](std::string name, std::vector<std::string> words) -> std::optional<proto::PaneTarget> {
        auto made = request(name, std::move(words));
        if (!made) {
            ADD_FAILURE() << name << ": " << made.error();
            return std::nullopt;
        }
        switch (made->kind()) {
            case RequestKind::RunShell: return made->get<RequestKind::RunShell>().target;
            case RequestKind::CopyMode: return made->get<RequestKind::CopyMode>().target;
            case RequestKind::ClockMode: return made->get<RequestKind::ClockMode>().target;
            case RequestKind::SendPrefix: return made->get<RequestKind::SendPrefix>().target;
            case RequestKind::ClearHistory: return made->get<RequestKind::ClearHistory>().target;
            default: ADD_FAILURE() << name << ": unexpected request"; return std::nullopt;
        }
    };
    const struct {
        const char* command;
        std::vector<std::string> words;
    } cases[] = {
        {"run-shell", {"-t", "work", "true"}},  {"run-shell", {"-t", "work:1", "true"}},
        {"copy-mode", {"-t", "work"}},          {"clock-mode", {"-t", "work"}},
        {"send-prefix", {"-t", "work"}},        {"clear-history", {"-t", "work"}},
    };
    for (const auto& c : cases) EXPECT_EQ(target_of(c.command, c.words), pane("work", 1, 0)) << c.command;
    const auto copy = request("copy-mode", {"-s", "work", "-t", "work"});
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->get<RequestKind::CopyMode>().source, pane("work", 1, 0));
}

// Without -t, -g or -s the option commands act on the current target: the
// window or the session, whichever holds the option; -p the pane.
TEST_F(QueueInvocationParsers, OptionCommandsTakeTheCurrentTarget) {
    using Scope = proto::OptionScopeSelector;
    const auto set_scope = [&](std::string name, std::vector<std::string> words) -> std::optional<Scope> {
        auto made = request(std::move(name), std::move(words));
        if (!made) return std::nullopt;
        return made->get<RequestKind::SetOptionByName>().scope;
    };
    const auto shown_scope = [&](std::vector<std::string> words) -> std::optional<Scope> {
        auto made = request("show-options", std::move(words));
        if (!made) return std::nullopt;
        return made->get<RequestKind::ShowOptions>().scope;
    };
    EXPECT_EQ(set_scope("set-window-option", {"synchronize-panes", "on"}), Scope{window("work", 1)});
    EXPECT_EQ(set_scope("set-option", {"mode-keys", "vi"}), Scope{window("work", 1)});
    EXPECT_EQ(set_scope("set-option", {"status", "off"}), Scope{sname("work")});
    EXPECT_EQ(set_scope("set-option", {"@mine", "1"}), Scope{sname("work")});
    EXPECT_EQ(set_scope("set-option", {"-p", "remain-on-exit", "on"}), Scope{pane("work", 1, 0)});
    EXPECT_EQ(set_scope("set-option", {"-g", "status", "off"}), Scope{Scope::SessionGlobal{}});
    EXPECT_EQ(shown_scope({}), Scope{sname("work")});
    EXPECT_EQ(shown_scope({"-w"}), Scope{window("work", 1)});
    EXPECT_EQ(shown_scope({"-p"}), Scope{pane("work", 1, 0)});
    // With no session to fall back on, a target is required as before.
    const auto bare = [&](std::string name, std::vector<std::string> list) {
        core::command_parser::ParsedCommand command{std::move(name), {}, 1};
        for (auto& word : list) command.args.push_back(core::command_parser::CommandArgument::text(std::move(word)));
        auto parsed = parse_queue_invocation(std::move(command), std::nullopt, empty_sessions, empty_context);
        return parsed ? std::string("parsed") : parsed.error().message();
    };
    EXPECT_EQ(bare("set-window-option", {"synchronize-panes", "on"}),
              server_error("set-window-option requires a window target or -g"));
    EXPECT_EQ(bare("show-options", {}), server_error("show-options requires -g, -s, or a target"));
}

TEST_F(QueueInvocationParsers, TargetsArriveResolvedAndTheWorkingDirectoryPassesOn) {
    // "work" is resolved to its active pane before select-pane reads it.
    EXPECT_EQ(*request("select-pane", {"-t", "work"}),
              Request::from(proto::SelectPaneRequest{pane("work", 1, 0), std::nullopt}));
    EXPECT_EQ(*request("kill-window", {"-t", "work"}),
              Request::from(proto::KillWindowRequest{window("work", 1), false}));
    EXPECT_EQ(*request("save-buffer", {"out.txt"}, "/srv"),
              Request::from(proto::SaveBufferRequest{"out.txt", std::filesystem::path("/srv"), std::nullopt, false}));
    EXPECT_EQ(error_text(request("kill-pane", {"-t", "gone"})), "invalid target 'gone': can't find pane: gone");
    EXPECT_EQ(error_text(request("kill-window", {"extra"})), server_error("unexpected argument 'extra' for kill-window"));
}

// send-keys and copy-mode without -t act on the queue's current pane (a
// binding's, the pane under the pointer for a mouse binding's, a hook's):
// not the client's active pane, and not wherever the client has gone when
// a list that waited runs on.
TEST_F(QueueInvocationParsers, SendKeysAndCopyModeWithoutATargetTakeTheQueuesCurrentPane) {
    auto sent = request("send-keys", {"-X", "copy-pipe-and-cancel"});
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(sent->kind(), RequestKind::SendKeysExt);
    EXPECT_EQ(sent->get<RequestKind::SendKeysExt>().target, pane("work", 1, 0));
    // Still the request with flags: only a target given with -t makes the
    // plain one.
    sent = request("send-keys", {"x"});
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->kind(), RequestKind::SendKeysExt);

    auto copy = request("copy-mode", {"-e"});
    ASSERT_TRUE(copy) << copy.error();
    ASSERT_EQ(copy->kind(), RequestKind::CopyMode);
    EXPECT_EQ(copy->get<RequestKind::CopyMode>().target, pane("work", 1, 0));
}

}  // namespace
}  // namespace zenk::server::queue

// The front end against a scripted server: what it sends, in which order,
// and what it makes of the replies.
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "zenk/cli/dispatch.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/cli_args/command_payload.hpp"
#include "zenk/client/connection.hpp"

namespace zenk::cli {
namespace {

using client::testing::FakeServer;
using proto::Response;
using proto::ResponseKind;
using K = cli_args::CommandKind;

const proto::SessionName kWork = proto::SessionName::make("work").value();

Response resolved(proto::Target::Value target) { return Response::make<ResponseKind::ResolveTarget>({{std::move(target)}}); }
Response refused(proto::ZenkError error) { return Response::make<ResponseKind::Error>({std::move(error)}); }

cli_args::TargetSpec spec(std::string_view text) { return cli_args::parse_target_spec(text).value(); }

// Fixture that pairs one scripted server with one client connection. A test calls serve() with the
// replies, runs the client code against `socket_`, then calls received() to end the server and
// look at the requests. For a second script in the same test, call received() and unlink the
// socket path first, then serve() again.
class ScriptedTest : public ::testing::Test {
protected:
    // Answers the requests of one connection with `replies`, in order, and
    // keeps what it received.
    void serve(std::vector<Response> replies) {
        // The new server is built before the assignment drops the old one, so a server still held
        // from an earlier script would overlap with it on the same path.
        server_ = std::make_unique<FakeServer>(socket_, [this, replies = std::move(replies)](int fd) {
            for (const auto& reply : replies) {
                auto request = client::testing::read_request(fd);
                // A client that hangs up early ends the script here, and the replies left over are
                // never sent. A test can therefore script more replies than it expects to be used.
                if (!request) return;
                // Recorded before the reply is written, so a request is already in the list when
                // the client sees its answer.
                received_.push_back(std::move(*request));
                client::testing::write_all(fd, client::testing::frame_of(reply));
            }
        });
    }
    // The requests, once the server's connection has ended.
    const std::vector<proto::Request>& received() {
        // The handler appends to `received_`, so the server is destroyed before the list is read.
        // The list is not emptied: requests of a later script are added after the earlier ones.
        server_.reset();
        return received_;
    }
    client::Connection connect() { return client::connect(socket_).value(); }

    client::testing::TempDir dir_;
    // Built from `dir_`, so it must stay declared after it; members are initialised in declaration
    // order.
    std::string socket_ = dir_.path() + "/s";
    std::unique_ptr<FakeServer> server_;
    std::vector<proto::Request> received_;
};

TEST_F(ScriptedTest, MissingPaneIsNamedByThePanePartOfTheText) {
    // Each pair is the target text and the part the message must name. "work:1.7" gives "7", what
    // follows the dot, while "%12" has no session or window part and is named whole. The server's
    // own reason does not appear in the message.
    for (const auto& [text, pane] : std::vector<std::pair<std::string, std::string>>{{"work:1.7", "7"}, {"%12", "%12"}}) {
        serve({refused(proto::ZenkError::invalid_target(text, "pane index does not exist in session"))});
        {
            auto connection = connect();
            auto outcome = target_resolution::resolve_pane_target_spec(connection, spec(text));
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message, "can't find pane: " + pane);
        }
        // Called for its effect only: it drops this round's server, so the path can be unlinked
        // and served again in the next round.
        received();
        ::unlink(socket_.c_str());
    }
}

TEST_F(ScriptedTest, LookupReasonIsShownWithoutTheInvalidTargetWrapping) {
    serve({refused(proto::ZenkError::invalid_target("work", "can't find session: work"))});
    auto connection = connect();
    auto outcome = target_resolution::resolve_session_target_spec(connection, spec("work"), false);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), ExitFailure::error("can't find session: work"));
}

TEST_F(ScriptedTest, AWindowTextIsAskedEvenInThePlainForm) {
    // "wo:3" may name the session work by a prefix, as "$0:3" may by its id.
    serve({resolved(proto::WindowTarget{kWork, 3}), resolved(proto::WindowTarget{kWork, 3})});
    {
        // The inner block closes the connection before received() ends the server.
        auto connection = connect();
        EXPECT_EQ(target_resolution::resolve_window_target_spec(connection, spec("wo:3"), true).value(),
                  (proto::WindowTarget{kWork, 3}));
        EXPECT_EQ(target_resolution::resolve_existing_window_target_or_current(connection, spec("work:3")).value(),
                  (proto::WindowTarget{kWork, 3}));
    }
    // Two lookups make two requests: "work:3" is sent to the server as well, although it already
    // reads as a full session name and index.
    ASSERT_EQ(received().size(), 2u);
    const auto& asked = received_[0].get<proto::RequestKind::ResolveTarget>();
    EXPECT_EQ(asked.target, "wo:3");
    EXPECT_EQ(asked.target_type, proto::ResolveTargetType::Window);
    EXPECT_TRUE(asked.window_index);
}

TEST_F(ScriptedTest, WrongVariantsAndKindsOfTheResolutionReply) {
    // The first reply is of the right kind but holds a pane where a window is needed; the second
    // is of another kind altogether. Both calls share one connection, so the first failure must
    // leave it usable, and the order of the calls must match the order of the replies.
    serve({resolved(proto::PaneTarget{kWork, 1, 0}), Response::make<ResponseKind::KillServer>({})});
    auto connection = connect();
    EXPECT_EQ(target_resolution::resolve_window_target_spec(connection, spec("work"), false).error().message,
              "resolve-target produced pane target where a window target was required");
    EXPECT_EQ(target_resolution::resolve_current_session_target(connection).error().message,
              "protocol error: unexpected 'kill-server' response for resolve-target");
}

// The current pane is the one the server names for the client (the pane it
// runs in, else the current session's active pane): one exchange.
TEST_F(ScriptedTest, CurrentPaneIsTheOneTheServerNames) {
    serve({resolved(proto::PaneTarget{kWork, 2, 1})});
    {
        auto connection = connect();
        EXPECT_EQ(target_resolution::resolve_current_pane_target(connection).value(), (proto::PaneTarget{kWork, 2, 1}));
    }
    ASSERT_EQ(received().size(), 1u);
    const auto& asked = received_[0].get<proto::RequestKind::ResolveTarget>();
    // An unset target together with the type Pane is how the client asks for its current pane.
    EXPECT_FALSE(asked.target);
    EXPECT_EQ(asked.target_type, proto::ResolveTargetType::Pane);
}

TEST_F(ScriptedTest, KillWindowResolvesThenSendsOnTheSameConnection) {
    serve({resolved(proto::WindowTarget{kWork, 4}), Response::make<ResponseKind::KillWindow>({{kWork, 4}})});
    cli_args::KillWindowArgs args;
    // "4x" is no plain index, so the number 4 in the second request can only come from the
    // server's reply.
    args.target = spec("wo:4x");
    args.kill_others = true;
    EXPECT_EQ(dispatch(cli_args::Command::make<K::KillWindow>(args), socket_, {}), Outcome(0));
    // Both replies are scripted for one connection, so the count reaches two only if the kill
    // request follows the resolution on it.
    ASSERT_EQ(received().size(), 2u);
    const auto& killed = received_[1].get<proto::RequestKind::KillWindow>();
    EXPECT_EQ(killed.target, (proto::WindowTarget{kWork, 4}));
    EXPECT_TRUE(killed.kill_all_others);
}

TEST_F(ScriptedTest, FailedResolutionSendsNoRequest) {
    // The second reply is there to make the count below mean something. With one reply the handler
    // would stop after the first request, and a kill request sent by mistake would go unrecorded.
    serve({refused(proto::ZenkError::invalid_target("nope", "can't find session: nope")),
           Response::make<ResponseKind::KillWindow>({})});
    cli_args::KillWindowArgs args;
    args.target = spec("nope:1x");
    EXPECT_EQ(dispatch(cli_args::Command::make<K::KillWindow>(args), socket_, {}).error().message,
              "can't find session: nope");
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(ScriptedTest, WaitForModesAndDisplayPanesTemplate) {
    serve({Response::make<ResponseKind::WaitFor>({})});
    cli_args::WaitForArgs wait;
    wait.channel = "ch";
    wait.unlock = true;
    EXPECT_EQ(dispatch(cli_args::Command::make<K::WaitFor>(wait), socket_, {}), Outcome(0));
    // wait-for names a channel and no target, so its request goes out without a resolution before
    // it.
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received_[0].get<proto::RequestKind::WaitFor>().mode, proto::WaitForMode::Unlock);
    ::unlink(socket_.c_str());
    // The list still holds the wait-for request; without this the count below would be 3 instead
    // of 2, and index 1 would be the resolution.
    received_.clear();

    proto::ResponsePayload<ResponseKind::DisplayPanes> shown_panes{};
    shown_panes.target = proto::WindowTarget{kWork, 0};
    // No target is set in the arguments, yet a resolution comes first, here answered with a
    // session; the display-panes request is therefore the second one.
    serve({resolved(kWork), Response::make<ResponseKind::DisplayPanes>(std::move(shown_panes))});
    cli_args::DisplayPanesArgs panes;
    panes.template_words = {"a", "b"};
    panes.non_blocking = true;
    auto shown = dispatch(cli_args::Command::make<K::DisplayPanes>(panes), socket_, {});
    EXPECT_TRUE(shown) << shown.error().message;
    ASSERT_EQ(received().size(), 2u);
    // The template words are joined with one space: "a" and "b" become "a b".
    EXPECT_EQ(received_[1].get<proto::RequestKind::DisplayPanes>().command_template, "a b");
}

TEST_F(ScriptedTest, QueuedCommandsGoAsSourceFileOfStandardInput) {
    serve({Response::make<ResponseKind::SourceFile>({})});
    cli_args::ConfirmBeforeArgs args;
    args.command_text = "confirm-before -p ok kill-server";
    EXPECT_EQ(dispatch(cli_args::Command::make<K::ConfirmBefore>(args), socket_, {}), Outcome(0));
    ASSERT_EQ(received().size(), 1u);
    const auto& sent = received_[0].get<proto::RequestKind::SourceFile>();
    // The path "-" stands for standard input, and the text that would be read from it travels in
    // `stdin`. The command text is sent whole, its own command name included.
    EXPECT_EQ(sent.paths, (proto::TextList{"-"}));
    EXPECT_EQ(sent.stdin, args.command_text);
    EXPECT_FALSE(sent.target);
}

TEST_F(ScriptedTest, SelectLayoutChecksTheLayoutBeforeSending) {
    for (const std::string layout : {"main-vertical-mirrored", "foo"}) {
        // Only the resolution gets a reply. The expected message names the layout, so it must come
        // from the client's own check and not from a server answer.
        serve({resolved(proto::WindowTarget{kWork, 1})});
        cli_args::SelectLayoutArgs args;
        args.target = spec("work:1");
        args.layout = layout;
        EXPECT_EQ(dispatch(cli_args::Command::make<K::SelectLayout>(args), socket_, {}).error().message,
                  "invalid layout: " + layout);
        // The target was asked for; no layout was sent.
        for (const auto& asked : received()) EXPECT_EQ(asked.kind(), proto::RequestKind::ResolveTarget);
        ::unlink(socket_.c_str());
    }
}

TEST_F(ScriptedTest, QueueStopsAtTheFirstFailureWithItsOutcome) {
    // No serve() call is made, so nothing listens on the socket. The first command must fail with
    // its own text, its name and words joined by spaces; had the queue gone on to kill-server, the
    // outcome would not be this one.
    std::vector<cli_args::Command> queue;
    cli_args::UnsupportedCommandArgs unsupported{"foo", {"-x", "y"}};
    queue.push_back(cli_args::Command::make<K::Unsupported>(unsupported));
    queue.push_back(cli_args::Command::make<K::KillServer>({}));
    EXPECT_EQ(dispatch_command_queue(std::move(queue), socket_, {}).error(),
              ExitFailure::error("command not implemented: foo -x y"));
}

}  // namespace
}  // namespace zenk::cli

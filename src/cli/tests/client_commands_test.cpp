// The attach and client commands against a scripted server: what they
// send, in which order, and what they make of the replies.
#include "zenk/cli/client_commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "fake_server.hpp"
#include "zenk/cli_args/cli.hpp"
#include "zenk/client/connection.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::cli {
namespace {

using client::testing::FakeServer;
using proto::RequestKind;
using proto::Response;
using proto::ResponseKind;

// value() throws if the name is rejected, so a bad constant stops the program at start and not
// inside a test.
const proto::SessionName kWork = proto::SessionName::make("work").value();

// Builds the reply to a session listing from its printed text, one name to a line.
Response client_sessions(std::string_view listing) {
    proto::ListSessionsResponse sessions;
    sessions.output = proto::CommandOutput{{listing.begin(), listing.end()}};
    return Response::make<ResponseKind::ListSessions>(std::move(sessions));
}

// The text must parse: value() throws otherwise, and the test fails at this point.
cli_args::TargetSpec client_spec(std::string_view text) { return cli_args::parse_target_spec(text).value(); }

// Runs with ZENK set to `value` (unset for nothing), restored afterwards.
class ClientEnvironment {
public:
    // The old value is copied before the change, because the pointer from getenv may no longer
    // hold once setenv has run.
    explicit ClientEnvironment(const char* value) {
        if (const char* old = ::getenv("ZENK")) old_ = old;
        value ? ::setenv("ZENK", value, 1) : ::unsetenv("ZENK");
    }
    // Objects nested in one scope must end in reverse order for this to work; C++ does that for
    // locals and for the fixture around them.
    ~ClientEnvironment() { old_ ? ::setenv("ZENK", old_->c_str(), 1) : ::unsetenv("ZENK"); }

private:
    // Empty means that the variable was not set at all, which is kept apart from being set to an
    // empty text.
    std::optional<std::string> old_;
};

// A test scripts the replies with serve(), runs a command against socket_, then inspects
// received(). The steps must come in that order, since received() also takes the server down.
class ClientCommandsTest : public ::testing::Test {
protected:
    // Reply number n answers request number n, whatever the request is, so the script must list
    // the replies in the order the command asks. The old socket file is removed first to let a
    // second server use the same path.
    void serve(std::vector<Response> replies) {
        ::unlink(socket_.c_str());
        server_ = std::make_unique<FakeServer>(socket_, [this, replies = std::move(replies)](int fd) {
            for (const auto& reply : replies) {
                auto request = client::testing::read_request(fd);
                // A client that hangs up early ends the script; the remaining replies are not sent
                // and the record is shorter.
                if (!request) return;
                // Recorded before the reply goes out, so a request is already in the list when the
                // client acts on its answer.
                received_.push_back(std::move(*request));
                client::testing::write_all(fd, client::testing::frame_of(reply));
            }
        });
    }
    // The server is destroyed before the list is handed out, because its handler appends to the
    // same vector. Calling this twice does no harm, as resetting an empty pointer does nothing.
    const std::vector<proto::Request>& received() {
        server_.reset();
        return received_;
    }
    // Goes through received() and so stops the server as well.
    std::vector<RequestKind> received_kinds() {
        std::vector<RequestKind> kinds;
        for (const auto& request : received()) kinds.push_back(request.kind());
        return kinds;
    }
    Outcome attach(const cli_args::AttachSessionArgs& args) {
        StartupOptions options;
        // Keeps an attach from starting a real server when nothing listens on the socket.
        options.no_start = true;
        return run_attach_session(args, socket_, options, {});
    }

    // Unsets the variable for the whole test, so results are the same when the tests are run from
    // inside a zenk pane. A test that wants to be nested sets it again with its own object.
    ClientEnvironment outside_{nullptr};
    client::testing::TempDir dir_;
    // Built from dir_, which must stay declared above it, since members are initialised in order
    // of declaration.
    std::string socket_ = dir_.path() + "/s";
    std::unique_ptr<FakeServer> server_;
    std::vector<proto::Request> received_;
};

// The first entry splits at commas into "RGB", a blank and "clipboard"; the blank is dropped, as
// is the empty second entry. "256" follows "title" because the colour flag is applied after the
// list.
TEST(ClientTerminalContext, FeaturesAreSplitTrimmedAndGetTheColourFlagLast) {
    cli_args::Cli cli;
    cli.terminal_features = {" RGB , ,clipboard ", "", "title"};
    cli.assume_256_colors = true;
    cli.utf8 = true;
    const auto context = client_terminal_context_from_cli(cli);
    EXPECT_EQ(context.features, (std::vector<std::string>{"RGB", "clipboard", "title", "256"}));
    EXPECT_TRUE(context.utf8);
}

// Attaching lists the sessions first. With none there, the client asks the server to stop and
// reports the failure, without resolving or attaching.
TEST_F(ClientCommandsTest, AttachToAServerWithoutSessionsStopsItAndFails) {
    serve({client_sessions(""), Response::make<ResponseKind::KillServer>({})});
    EXPECT_EQ(attach({}).error().message, "no sessions");
    EXPECT_EQ(received_kinds(), (std::vector{RequestKind::ListSessions, RequestKind::KillServer}));
}

// The listing is not empty, so the attach goes on to the lookup. Its error ends the command, and
// no attach request follows.
TEST_F(ClientCommandsTest, AttachToAMissingSessionFailsWithTheLookupAfterListing) {
    serve({client_sessions("work\n"),
           Response::make<ResponseKind::Error>({proto::ZenkError::invalid_target("nope", "can't find session: nope")})});
    cli_args::AttachSessionArgs args;
    args.target = client_spec("nope");
    EXPECT_EQ(attach(args).error().message, "can't find session: nope");
    EXPECT_EQ(received_kinds(), (std::vector{RequestKind::ListSessions, RequestKind::ResolveTarget}));
}

TEST_F(ClientCommandsTest, AttachRefusedByTheServerGivesItsMessage) {
    serve({client_sessions("work\n"), Response::make<ResponseKind::ResolveTarget>({{kWork}}),
           Response::make<ResponseKind::Error>({proto::ZenkError::server("sessions should be nested with care")})});
    cli_args::AttachSessionArgs args;
    args.target = client_spec("work");
    args.flags = {"read-only"};
    args.kill_other_clients = true;
    args.read_only = true;
    auto outcome = attach(args);
    ASSERT_FALSE(outcome);
    // Only asks that the server's text be contained, leaving room for words around it.
    EXPECT_NE(outcome.error().message.find("sessions should be nested with care"), std::string::npos);
    const auto& requests = received();
    // An assertion and not an expectation, since requests[2] below would be out of range with
    // fewer entries.
    ASSERT_EQ(requests.size(), 3u);
    const auto* sent = requests[2].get_if<RequestKind::AttachSessionExt2>();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->target, kWork);
    // Both forms travel in the request: the session as the server resolved it and the target as
    // typed.
    EXPECT_EQ(sent->target_spec, "work");
    EXPECT_EQ(sent->flags, (proto::TextList{"read-only"}));
    EXPECT_TRUE(sent->detach_other_clients) << "-x detaches the others too";
    EXPECT_TRUE(sent->kill_other_clients);
    EXPECT_TRUE(sent->read_only);
    EXPECT_FALSE(sent->skip_environment_update);
    EXPECT_EQ(sent->working_directory, std::nullopt);
}

// No server is scripted here. Nothing listens on the socket, so getting the option message shows
// that the check came before any connection.
TEST_F(ClientCommandsTest, NestedAttachChecksItsOptionsBeforeConnecting) {
    // The value begins with this test's own socket path, which is what makes the attach count as
    // nested on the same server.
    ClientEnvironment inside((socket_ + ",1,0").c_str());
    // The first row sets all five unsupported options and expects all of them in the message, the
    // second just two. The third uses no unsupported option and fails for the missing target
    // alone.
    const struct {
        cli_args::AttachSessionArgs args;
        const char* message;
    } cases[] = {
        {{std::string("/"), true, false, {"f"}, true, client_spec("work"), true},
         "attach-session inside an attached client supports only -E and -t; unsupported: -c, -d, -f, -r, -x"},
        {{std::nullopt, true, false, {}, true, client_spec("work"), false},
         "attach-session inside an attached client supports only -E and -t; unsupported: -d, -r"},
        {{std::nullopt, false, true, {}, false, std::nullopt, false}, "attach-session inside an attached client requires -t"},
    };
    for (const auto& c : cases) EXPECT_EQ(attach(c.args).error().message, c.message);
}

TEST_F(ClientCommandsTest, NestedAttachSwitchesTheEnclosingClient) {
    ClientEnvironment inside((socket_ + ",1,0").c_str());
    serve({client_sessions("work\n"), Response::make<ResponseKind::ResolveTarget>({{kWork}}),
           Response::make<ResponseKind::SwitchClient>({kWork})});
    cli_args::AttachSessionArgs args;
    // The lookup answers with the session alone, yet the switch request below must still carry
    // "work:1", or the window part would be lost.
    args.target = client_spec("work:1");
    args.skip_environment_update = true;
    EXPECT_EQ(attach(args), Outcome(0));
    const auto& requests = received();
    ASSERT_EQ(requests.size(), 3u);
    const auto* sent = requests[2].get_if<RequestKind::SwitchClientExt3>();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->target, "work:1");
    EXPECT_TRUE(sent->skip_environment_update);
    EXPECT_EQ(sent->target_client, std::nullopt);
}

// In a pane of another server (zenk -L other attach typed in a pane) the
// client attaches as any client does: there is no enclosing client on this
// server to switch.
TEST_F(ClientCommandsTest, AttachInAPaneOfAnotherServerAttaches) {
    // A socket path other than the fixture's, so the variable is set but does not make this attach
    // nested.
    ClientEnvironment inside("/tmp/zenk-1000/default,1,0");
    serve({client_sessions("work\n"), Response::make<ResponseKind::ResolveTarget>({{kWork}}),
           Response::make<ResponseKind::Error>({proto::ZenkError::message("no terminal here")})});
    cli_args::AttachSessionArgs args;
    args.target = client_spec("work");
    // A nested attach refuses this option, so reaching the server with it confirms that the plain
    // attach path was taken.
    args.read_only = true;
    EXPECT_EQ(attach(args).error().message, "no terminal here");
    const auto& requests = received();
    ASSERT_EQ(requests.size(), 3u);
    const auto* sent = requests[2].get_if<RequestKind::AttachSessionExt2>();
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->read_only);
}

TEST_F(ClientCommandsTest, ListClientsWithoutTargetAsksNoResolution) {
    proto::ListClientsResponse listing;
    // Just one reply is scripted. An extra lookup would use it up and show as the wrong kind of
    // first request.
    serve({Response::make<ResponseKind::ListClients>(std::move(listing))});
    cli_args::ListClientsArgs args;
    args.format = "#{client_name}";
    EXPECT_EQ(run_list_clients(args, socket_), Outcome(0));
    const auto& requests = received();
    ASSERT_EQ(requests.size(), 1u);
    const auto* sent = requests[0].get_if<RequestKind::ListClients>();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->target_session, std::nullopt);
    EXPECT_EQ(sent->format, "#{client_name}");
}

TEST_F(ClientCommandsTest, ListClientsResolvesItsSessionFirst) {
    serve({Response::make<ResponseKind::ResolveTarget>({{kWork}}), Response::make<ResponseKind::ListClients>({})});
    cli_args::ListClientsArgs args;
    // The typed "wo" differs from the resolved "work" on purpose: the listing request must carry
    // the server's answer and not the typed text.
    args.target_session = client_spec("wo");
    EXPECT_EQ(run_list_clients(args, socket_), Outcome(0));
    const auto& requests = received();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].get_if<RequestKind::ListClients>()->target_session, kWork);
}

// serve() is not called, so the connection fails, and the failure is turned into this message.
TEST_F(ClientCommandsTest, DetachClientWithoutServerSaysSo) {
    EXPECT_EQ(run_detach_client({}, socket_).error().message, "zenk server is not running");
}

// Runs four rounds on one fixture. In each, received() stops the server or a new serve() replaces
// it, and the list is cleared so that entry 0 belongs to the current round.
TEST_F(ClientCommandsTest, ClientCommandsSendTheirRecordAndCheckTheReplyKind) {
    serve({Response::make<ResponseKind::DetachClient>({})});
    cli_args::DetachClientArgs detach;
    detach.target_session = kWork;
    detach.kill_on_detach = true;
    EXPECT_EQ(run_detach_client(detach, socket_), Outcome(0));
    // Points into received_, so it must not be used after the clear() that starts the next round.
    const auto* sent = received()[0].get_if<RequestKind::DetachClientExt>();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->target_session, kWork);
    EXPECT_TRUE(sent->kill_on_detach);

    received_.clear();
    serve({Response::make<ResponseKind::DetachClient>({})});
    // The scripted reply belongs to another client command; it is refused although it reports a
    // success.
    EXPECT_EQ(run_suspend_client({}, socket_).error().message,
              "protocol error: unexpected 'detach-client' response for suspend-client");

    received_.clear();
    serve({Response::make<ResponseKind::RefreshClient>({"/dev/pts/3"})});
    cli_args::RefreshClientArgs refresh;
    refresh.status_only = true;
    EXPECT_EQ(run_refresh_client(refresh, socket_), Outcome(0));
    EXPECT_TRUE(received()[0].get_if<RequestKind::RefreshClient>()->status_only);

    received_.clear();
    serve({Response::make<ResponseKind::SwitchClient>({kWork})});
    cli_args::SwitchClientArgs to_next;
    to_next.next_session = true;
    EXPECT_EQ(run_switch_client(to_next, socket_), Outcome(0));
    EXPECT_TRUE(received()[0].get_if<RequestKind::SwitchClientExt3>()->next_session);
}

}  // namespace
}  // namespace zenk::cli

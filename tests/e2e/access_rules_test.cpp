// Peers of other users: a refused peer hears why, whatever it sent, and a
// read-only peer reads what it likes but acts on its own clients only. The
// test runs as root; uid 65534 ("nobody") stands for the other user.
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"
#include "e2e/other_user.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::e2e {
namespace {

class AccessRules : public AttachedClients {
protected:
    void open_socket_to_others() { ASSERT_TRUE(e2e::open_socket_to_others(dir(), socket_dir(), default_socket())); }
    RawClient connect_as_other() { return e2e::connect_as_other(default_socket()); }

    // The zenk command line run as the other user.
    RunResult run_as_other(const std::vector<std::string>& args) {
        std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                         zenk_binary(),   "-S",            default_socket()};
        command.insert(command.end(), args.begin(), args.end());
        return run_program("/usr/bin/setpriv", command);
    }
};

std::string error_of(const std::expected<proto::Response, std::string>& answer) {
    if (!answer) return "no answer: " + answer.error();
    if (answer->kind() != proto::ResponseKind::Error) return "not an error";
    return answer->get<proto::ResponseKind::Error>().error.message();
}

// Refused at once, the peer still gets the answer, after its request has
// gone out in full and whatever its size: never a broken pipe or a reset in
// its place, and the command line never takes the close for a success.
TEST_F(AccessRules, RefusedPeerAlwaysHearsWhy) {
    new_session("a");
    open_socket_to_others();
    const std::string big(200000, 'x');  // more than the socket buffers hold
    for (int i = 0; i < 20; ++i) {
        RawClient client = connect_as_other();
        proto::DisplayMessageRequest message;
        message.message = i % 2 == 0 ? std::string("hi") : big;
        EXPECT_TRUE(client.send(proto::Request::from(std::move(message)))) << "run " << i;
        EXPECT_EQ(error_of(client.read_response()), "server error: access not allowed") << "run " << i;
        EXPECT_TRUE(client.wait_closed()) << "run " << i;
    }
    for (int i = 0; i < 5; ++i) {
        auto killed = run_as_other({"kill-server"});
        EXPECT_EQ(killed.exit_code, 1) << "run " << i;
        EXPECT_EQ(killed.err, "server error: access not allowed\n") << "run " << i;
    }
    EXPECT_TRUE(answers_handshake(default_socket()));
}

// switch-client and refresh-client name a client: a read-only user may name
// its own only, by terminal or by number, and with no name it is not handed
// another user's only client either.
TEST_F(AccessRules, ReadOnlyPeerCannotSwitchAnotherUsersClient) {
    new_session("a");
    new_session("b");
    PtyClient& owner = attach("a");
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    open_socket_to_others();
    RawClient reader = connect_as_other();

    struct Case {
        const char* what;
        proto::Request request;
    };
    auto switch_named = [](std::optional<std::string> client) {
        proto::SwitchClientExt3Request request;
        request.target_client = std::move(client);
        request.target = "b";
        return proto::Request::from(std::move(request));
    };
    proto::RefreshClientRequest refresh;
    refresh.target_client = tty_of(owner);
    refresh.flags = "read-only";
    const Case cases[] = {
        {"by terminal", switch_named(tty_of(owner))},
        {"by number", switch_named(std::to_string(owner.pid()))},
        {"the only client", switch_named(std::nullopt)},
        {"refresh by terminal", proto::Request::from(std::move(refresh))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(reader.request(c.request)), "server error: client is read-only") << c.what;
    }
    EXPECT_EQ(value_of(owner, "#{client_session}:#{client_readonly}"), "a:0");
}

// attach -t resolves its target first: a read, which a read-only user may do.
TEST_F(AccessRules, ReadOnlyPeerResolvesTargets) {
    new_session("acc");
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    open_socket_to_others();
    RawClient reader = connect_as_other();
    proto::ResolveTargetRequest resolve;
    resolve.target = "acc";
    auto answer = reader.request(proto::Request::from(std::move(resolve)));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->kind(), proto::ResponseKind::ResolveTarget) << error_of(answer);
    // Writing stays refused.
    proto::KillSessionRequest kill;
    kill.target = *proto::SessionName::make("acc");
    EXPECT_EQ(error_of(reader.request(proto::Request::make<proto::RequestKind::KillSession>(std::move(kill)))),
              "server error: client is read-only");
}

// A queued if-shell runs its condition as the server's user: a read-only
// control client may not start one, in the foreground or the background; a
// -F condition starts no child and stays allowed.
TEST_F(AccessRules, ReadOnlyControlClientRunsNoShellCondition) {
    new_session("acc");
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    open_socket_to_others();
    const std::string owned = dir() + "/owned";
    std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                     zenk_binary(),   "-S",            default_socket(), "-C"};
    RunOptions input;
    input.stdin_bytes = "if-shell 'touch " + owned + "' ''\nif-shell -b 'touch " + owned +
                        "' ''\nif-shell -F 1 'display-message -p format-ok'\n";
    const RunResult result = run_program("/usr/bin/setpriv", command, input);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto refusals = [&] {
        std::size_t count = 0;
        for (std::size_t at = 0; (at = result.out.find("client is read-only", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    EXPECT_EQ(refusals(), 2u) << result.out;
    EXPECT_NE(result.out.find("\nformat-ok\n"), std::string::npos) << result.out;
    // Given time to run, no condition created the file.
    EXPECT_EQ(run({"run-shell", "sleep 0.5"}).exit_code, 0);
    EXPECT_FALSE(exists(owned));
}

}  // namespace
}  // namespace zenk::e2e

// Peers of other users: a refused peer hears why, whatever it sent, and a
// read-only peer reads what it likes but acts on its own clients only. The
// test runs as root; uid 65534 ("nobody") stands for the other user.
#include <string>
#include <string_view>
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
    RunResult run_as_other(const std::vector<std::string>& args, const RunOptions& options = {}) {
        std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                         zenk_binary(),   "-S",            default_socket()};
        command.insert(command.end(), args.begin(), args.end());
        return run_program("/usr/bin/setpriv", command, options);
    }

    // `zenk attach -t session` of the other user on a terminal of its own,
    // once the server lists it as a read-only client.
    PtyClient& attach_as_other(const std::string& session) {
        PtyClient& client = start_pty_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                               "--", zenk_binary(), "-S", default_socket(), "attach", "-t", session});
        EXPECT_TRUE(becomes(client, "#{session_name}:#{client_readonly}", session + ":1"));
        return client;
    }

    // A control-mode client of the other user on a raw connection.
    RawClient control_as_other() {
        RawClient client = connect_as_other();
        auto started = client.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
        EXPECT_TRUE(started && started->kind() == proto::ResponseKind::ControlMode);
        return client;
    }

    // Runs one command line on a control client: the lines of its answer
    // block, the closing "%end" or "%error" line last.
    static std::string control_line(RawClient& control, const std::string& line) {
        EXPECT_TRUE(control.write_bytes(line + "\n"));
        std::string seen;
        std::size_t block = std::string::npos;
        const bool closed = wait_until([&] {
            seen += control.read_bytes(65536, 50ms);
            if (block == std::string::npos) block = seen.find("%begin ");
            if (block == std::string::npos) return false;
            return seen.find("\n%end ", block) != std::string::npos ||
                   seen.find("\n%error ", block) != std::string::npos;
        });
        EXPECT_TRUE(closed) << seen;
        return block == std::string::npos ? seen : seen.substr(block);
    }

    // How often the message log holds `text`.
    std::size_t logged(std::string_view text) {
        const std::string log = run({"show-messages"}).out;
        std::size_t count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    // Waits until no control client is listed.
    ::testing::AssertionResult control_clients_gone() {
        if (wait_until([&] {
                return run({"list-clients", "-F", "#{client_control_mode}"}).out.find('1') == std::string::npos;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << run({"list-clients"}).out;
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

// A read-only user opens nothing its keys would answer on another user's
// client: no menu, popup, prompt, confirmation or chooser whose command the
// owner's key press would run with the owner's rights.
TEST_F(AccessRules, ReadOnlyPeerOpensNothingOnAnotherUsersClient) {
    new_session("s");
    PtyClient& owner = attach("s");
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    open_socket_to_others();
    RawClient reader = control_as_other();
    const std::string client = std::to_string(owner.pid());
    const std::string touch = "\"run-shell 'touch " + dir() + "/owned'\"";
    const std::string lines[] = {
        "display-menu -c " + client + " -T M Go g " + touch,
        "display-popup -N -c " + client,
        "command-prompt -t " + client + " -I x " + touch,
        "confirm-before -t " + client + " " + touch,
        "choose-tree " + touch,  // the chooser goes to the only attached client
    };
    for (const std::string& line : lines) {
        const std::string answer = control_line(reader, line);
        EXPECT_NE(answer.find("client is read-only\n%error "), std::string::npos) << line << "\n" << answer;
    }
    // Nothing took the owner's keys: they reach its shell.
    owner.type("g\recho typed-$((40+2))\r");
    EXPECT_TRUE(owner.wait_for_text("typed-42")) << owner.screen_text();
    EXPECT_FALSE(exists(dir() + "/owned"));
    EXPECT_EQ(value_of(owner, "#{session_name}"), "s");
}

// A menu or prompt that a read-only user opens on its own client runs its
// command with that user's rights: refused, whether the control client that
// opened it is still there or has gone, and the client that chose stays.
TEST_F(AccessRules, ReadOnlyPeersMenuAndPromptKeepItsRights) {
    new_session("s");
    ASSERT_EQ(run({"split-window", "-d", "-t", "s"}).exit_code, 0);
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    open_socket_to_others();
    PtyClient& chooser = attach_as_other("s");
    const std::string client = std::to_string(chooser.pid());
    const std::string owned = dir() + "/owned";
    const std::string menu = "display-menu -c " + client + " -T Pick Run-it g \"run-shell 'touch " + owned + "'\"";

    for (const bool opener_stays : {true, false}) {
        ASSERT_TRUE(control_clients_gone());
        const std::size_t refusals = logged("client is read-only");
        {
            RawClient opener = control_as_other();
            const std::string answer = control_line(opener, menu);
            ASSERT_NE(answer.find("\n%end "), std::string::npos) << answer;
            ASSERT_TRUE(chooser.wait_for_text("Run-it")) << chooser.screen_text();
            if (opener_stays) {
                chooser.type("g");
                EXPECT_TRUE(wait_until([&] { return logged("client is read-only") > refusals; }))
                    << run({"show-messages"}).out;
            }
        }
        if (!opener_stays) {
            ASSERT_TRUE(control_clients_gone());
            chooser.type("g");
            EXPECT_TRUE(wait_until([&] { return logged("client is read-only") > refusals; }))
                << run({"show-messages"}).out;
        }
        EXPECT_FALSE(exists(owned)) << (opener_stays ? "opener there" : "opener gone");
        EXPECT_TRUE(chooser.running());
        EXPECT_EQ(value_of(chooser, "#{session_name}"), "s");
    }

    // A prompt's answer runs in the opener's command list after the prompt,
    // as that user's; the select-pane behind it (which a read-only user may
    // run) marks that the list went on. (An opener that goes away takes its
    // waiting list with it, as any connection's.)
    ASSERT_TRUE(control_clients_gone());
    {
        RawClient opener = control_as_other();
        EXPECT_TRUE(opener.write_bytes("command-prompt -t " + client + " -I x \"run-shell 'touch " + owned +
                                       "'\" ; select-pane -t s:0.1\n"));
        ASSERT_TRUE(chooser.wait_for_text("(run-shell) x")) << chooser.screen_text();
        chooser.type("\r");
        EXPECT_TRUE(
            wait_until([&] { return run({"display-message", "-p", "-t", "s", "#{pane_index}"}).out == "1\n"; }));
    }
    EXPECT_FALSE(exists(owned));
}

// A format shows a read-only user what show-environment shows it: nothing
// of the environment, whichever listing or display expands it.
TEST_F(AccessRules, ReadOnlyPeerSeesNoEnvironmentInFormats) {
    set_env("ZK_SECRET", "hush");
    new_session("s");
    ASSERT_EQ(run({"set-buffer", "-b", "b", "x"}).exit_code, 0);
    EXPECT_EQ(run({"display-message", "-p", "#{ZK_SECRET}"}).out, "hush\n") << "the owner sees it";
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    open_socket_to_others();
    EXPECT_EQ(run_as_other({"show-environment", "-g", "ZK_SECRET"}).err, "server error: client is read-only\n");
    RawClient reader = control_as_other();
    proto::DisplayMessageRequest display;
    display.print = true;
    display.message = "#{ZK_SECRET}|";
    RawClient asking = connect_as_other();
    auto displayed = asking.request(proto::Request::from(std::move(display)));
    ASSERT_TRUE(displayed) << displayed.error();
    ASSERT_NE(displayed->command_output(), nullptr) << error_of(displayed);
    EXPECT_EQ(std::string(displayed->command_output()->stdout.begin(), displayed->command_output()->stdout.end()),
              "|\n");
    const std::vector<std::string> commands[] = {
        {"list-panes", "-t", "s", "-F", "#{ZK_SECRET}|"},
        {"list-windows", "-t", "s", "-F", "#{ZK_SECRET}|"},
        {"list-buffers", "-F", "#{ZK_SECRET}|"},
        {"list-keys", "-T", "prefix", "-F", "#{ZK_SECRET}|", "d"},
    };
    for (const auto& command : commands) {
        const RunResult result = run_as_other(command);
        EXPECT_EQ(result.out, "|\n") << command.front() << ": " << result.err;
    }
    // Nor through a control client's command line, in a format or as $NAME.
    for (const std::string line : {"display-message -p '#{ZK_SECRET}|'", "display-message -p \"$ZK_SECRET|\""}) {
        const std::string answer = control_line(reader, line);
        EXPECT_NE(answer.find("\n|\n%end "), std::string::npos) << line << "\n" << answer;
    }
}

// A read-only user attaches in control mode as on a terminal: read-only.
TEST_F(AccessRules, ReadOnlyControlClientAttaches) {
    new_session("s");
    ASSERT_EQ(run({"server-access", "-r", std::to_string(kOtherUser)}).exit_code, 0);
    open_socket_to_others();
    RunOptions input;
    input.stdin_bytes = "display-message -p 'on #{session_name}'\n";
    const RunResult attached = run_as_other({"-C", "attach", "-t", "s"}, input);
    EXPECT_EQ(attached.exit_code, 0) << attached.err;
    EXPECT_NE(attached.out.find("%session-changed $0 s\n"), std::string::npos) << attached.out;
    EXPECT_NE(attached.out.find("\non s\n"), std::string::npos) << attached.out;
    EXPECT_EQ(attached.out.find("%error"), std::string::npos) << attached.out;
}

}  // namespace
}  // namespace zenk::e2e

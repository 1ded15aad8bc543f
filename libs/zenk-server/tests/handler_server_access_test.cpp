/*
 * Runs the server-access command on a handler and checks both the text it answers and the access
 * it leaves for a user. Requests go through answer(), which turns output and error alike into one
 * string, and access_mode_for_peer then reads the resulting mode. Each test makes its own handler;
 * within a test the requests build on one another, so their order matters.
 */
#include <string>

#include <gtest/gtest.h>

#include "server_access_request.hpp"

#include "run_async.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/daemon_config.hpp"
#include "context/server_context.hpp"
#include "run_command.hpp"
#include "clients/client_access.hpp"

namespace zenk::server {
namespace {

using testing::run_async;

// The owner is "bin" (uid 2); "daemon" (uid 1) and "nobody" stand for other
// users: every Debian password file has them.
ServerContext handler_owned_by_bin() {
    // A fixed owner uid keeps the expected texts independent of the account that runs the tests.
    return ServerContext::with_owner_uid_and_environment(2, std::nullopt, SubscriptionLimits{});
}

// The output text, or the error's display text.
std::string answer(const ServerContext& handler, proto::ServerAccessRequest request) {
    // Waits for the command to finish, so its change is in effect when the next expectation runs.
    auto response = run_async(run_command(commands::server_access, handler, std::move(request)));
    if (const auto* error = response.get_if<proto::ResponseKind::Error>()) {
        return error->error.message();
    }
    const auto& out = response.get<proto::ResponseKind::ServerAccess>().output.stdout;
    return std::string(out.begin(), out.end());
}

// Listings are ordered by uid: daemon (1) comes before bin (2), and nobody after both. Setting "r"
// on a user who is not listed adds them, whereas "a" refuses one who is.
TEST(HandleServerAccess, AddsChangesListsAndDeniesUsers) {
    auto handler = handler_owned_by_bin();
    EXPECT_EQ(answer(handler, testing::access_request("l")), "bin (W)\n");
    EXPECT_EQ(answer(handler, testing::access_request("r", "daemon")), "");
    EXPECT_EQ(access_mode_for_peer(handler, {1, 5}), AccessMode::ReadOnly);
    EXPECT_EQ(answer(handler, testing::access_request("l")), "daemon (R)\nbin (W)\n");
    EXPECT_EQ(answer(handler, testing::access_request("a", "daemon")), "server error: user daemon is already added");
    // A number is taken as a uid, so "1" reaches the entry made as "daemon" and turns it from R to
    // W.
    EXPECT_EQ(answer(handler, testing::access_request("w", "1")), "");
    EXPECT_EQ(access_mode_for_peer(handler, {1, 5}), AccessMode::ReadWrite);
    EXPECT_EQ(answer(handler, testing::access_request("d", "daemon")), "");
    EXPECT_EQ(access_mode_for_peer(handler, {1, 5}), AccessMode::Denied);
    EXPECT_EQ(answer(handler, testing::access_request("d", "daemon")), "server error: user daemon not found");
    // Added without a mode, the user gets write access, as the next listing shows.
    EXPECT_EQ(answer(handler, testing::access_request("a", "nobody")), "");
    EXPECT_EQ(answer(handler, testing::access_request("l")), "bin (W)\nnobody (W)\n");
}

// The request succeeds with no output, yet the user stays denied.
TEST(HandleServerAccess, AUserWithoutFlagsChangesNothing) {
    auto handler = handler_owned_by_bin();
    EXPECT_EQ(answer(handler, testing::access_request("", "daemon")), "");
    EXPECT_EQ(access_mode_for_peer(handler, {1, 5}), AccessMode::Denied);
}

// Root is refused although the owner here is uid 2. A uid in the request is answered with the
// account's name.
TEST(HandleServerAccess, RootAndTheOwnerCannotBeChanged) {
    auto handler = handler_owned_by_bin();
    EXPECT_EQ(answer(handler, testing::access_request("d", "bin")), "server error: bin owns the server, can't change access");
    EXPECT_EQ(answer(handler, testing::access_request("r", "2")),
              "server error: bin owns the server, can't change access");
    EXPECT_EQ(answer(handler, testing::access_request("d", "0")), "server error: root owns the server, can't change access");
}

TEST(HandleServerAccess, ErrorsAreAnsweredWithTheirTexts) {
    auto handler = handler_owned_by_bin();
    EXPECT_EQ(answer(handler, testing::access_request("ad", "daemon")),
              "server error: -a and -d cannot be used together");
    EXPECT_EQ(answer(handler, testing::access_request("a")), "server error: missing user argument");
    // Fits in 32 unsigned bits, so what is wrong with it is only that no account has this uid.
    EXPECT_EQ(answer(handler, testing::access_request("a", "4000000007")), "server error: unknown user: 4000000007");
    EXPECT_EQ(answer(handler, testing::access_request("a", "no-such-user-here")),
              "server error: unknown user: no-such-user-here");
}

}  // namespace
}  // namespace zenk::server

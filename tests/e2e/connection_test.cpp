// A client connection: undecodable frames, pipelined requests, handshakes,
// requests whose handler is still to come, and server-access over the socket.
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/common.hpp"
#include "zenk/proto/frame.hpp"

namespace zenk::e2e {
namespace {

using ServerConnection = ZenkTest;

// The password-file name of a user id, or the id in decimal.
std::string user_name(std::uint32_t uid) {
    const struct passwd* entry = ::getpwuid(uid);
    // getpwuid may reuse its storage on the next call; the returned string is a copy, so two names
    // can be held at once.
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// Folds the three outcomes (no response, some other response, an Error) into one string, so a test
// can compare it directly and a mismatch prints what happened instead.
std::string error_text(const std::expected<proto::Response, std::string>& answer) {
    if (!answer) return "no answer: " + answer.error();
    if (answer->kind() != proto::ResponseKind::Error) return "not an error";
    return answer->get<proto::ResponseKind::Error>().error.message();
}

// The command output of a server-access answer, or the error's text.
std::string access_answer(RawClient& client, std::string_view letters, std::optional<std::string> user = {}) {
    // Each letter sets one flag on its own and nothing is checked here, so contradictory sets such
    // as "ad" or "rw" reach the server and its refusal can be tested. Letters outside "adlrw" are
    // ignored.
    proto::ServerAccessRequest request;
    request.add = letters.find('a') != std::string_view::npos;
    request.deny = letters.find('d') != std::string_view::npos;
    request.list = letters.find('l') != std::string_view::npos;
    request.read_only = letters.find('r') != std::string_view::npos;
    request.write = letters.find('w') != std::string_view::npos;
    request.user = std::move(user);
    auto answer = client.request(proto::Request::from(std::move(request)));
    if (answer && answer->kind() == proto::ResponseKind::ServerAccess) {
        const auto& out = answer->get<proto::ResponseKind::ServerAccess>().output.stdout;
        // The output is copied into a string because `out` refers into `answer`, which ends with
        // this call. A command that prints nothing gives "", while a refusal falls through to
        // error_text below.
        return std::string(out.begin(), out.end());
    }
    return error_text(answer);
}

TEST_F(ServerConnection, UndecodableFramesAreAnsweredOnceThenClosed) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The byte counts are passed explicitly because the frames contain zero bytes: built from the
    // bare literal, a string would stop at the first one. The oversized case claims 1048577, one
    // more than the maximum, so it tests the limit exactly.
    const Case cases[] = {
        {"bad magic", std::string("\x42\x01\x00\x00\x00\x00", 6), "bad ZENK frame magic: expected 0x5A, got 0x42"},
        {"oversized length", std::string("\x5A\x01\x01\x00\x10\x00", 6),
         "codec frame length 1048577 exceeds maximum 1048576"},
        {"unknown request tag", std::string("\x5A\x01\x04\x00\x00\x00\x70\x00\x00\x00", 10),
         "failed to decode frame payload: invalid value: integer `112`, expected variant index 0 <= i < 112"},
        {"short payload", std::string("\x5A\x01\x04\x00\x00\x00\x01\x00\x00\x00", 10),
         "failed to decode frame payload: io error: unexpected end of file"},
    };
    start_server();
    for (const auto& c : cases) {
        // Each case needs its own connection, since the server closes it after the error.
        RawClient client = connect(default_socket());
        // A valid request right behind the bad frame is never answered.
        auto trailing = proto::codec::encode_frame(handshake_request());
        ASSERT_TRUE(trailing);
        // Both frames go out in one write, so the valid request is already sent when the server
        // meets the bad one; a separate write could run into the closed connection.
        ASSERT_TRUE(client.write_bytes(c.bytes + std::string(trailing->begin(), trailing->end()))) << c.what;
        EXPECT_EQ(error_text(client.read_response()), c.message) << c.what;
        EXPECT_TRUE(client.wait_closed()) << c.what;
    }
}

TEST_F(ServerConnection, RequestsInOneWriteAreAnsweredInOrder) {
    start_server();
    RawClient client = connect(default_socket());
    std::string batch;
    // The two middle requests decode properly but are refused, one for its capability and one for
    // its sort order. The last handshake shows that a refused request, unlike an undecodable
    // frame, leaves the connection open and the later answers in step.
    for (const auto& request : {handshake_request(), handshake_request({"telepathy"}),
                                proto::Request::from(proto::ListSessionsRequest{{}, {}, std::string("x"), false}),
                                handshake_request()}) {
        auto frame = proto::codec::encode_frame(request);
        ASSERT_TRUE(frame);
        batch.append(frame->begin(), frame->end());
    }
    ASSERT_TRUE(client.write_bytes(batch));
    auto first = client.read_response();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->kind(), proto::ResponseKind::Handshake);
    // rfind with position 0 can match only at the start, so this is a prefix test; whatever
    // follows the capability's name is left open.
    EXPECT_EQ(error_text(client.read_response()).rfind("unsupported ZENK capability `telepathy`", 0), 0u);
    EXPECT_EQ(error_text(client.read_response()), "server error: invalid sort order: x");
    auto last = client.read_response();
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(last->kind(), proto::ResponseKind::Handshake);
}

TEST_F(ServerConnection, UnsupportedWireVersionIsAnsweredAndTheConnectionStaysUsable) {
    start_server();
    RawClient client = connect(default_socket());
    // The range 2 to 3 leaves out version 1, the one that handshake_request offers and the server
    // accepts.
    auto refused = client.request(proto::Request::from(proto::HandshakeRequest{2, 3, {}}));
    EXPECT_EQ(error_text(refused), "unsupported ZENK wire version 1; supported range is 2..=3");
    auto again = client.request(handshake_request());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->kind(), proto::ResponseKind::Handshake);
}

// A snapshot of 160×1000 cells does not fit one frame: the server answers
// with the encoder's error and serves the next request.
TEST_F(ServerConnection, AnswerTooLargeForAFrameFailsOnlyItsRequest) {
    start_server();
    // The limit of 1048576 bytes spread over 160,000 cells is about 6.5 bytes a cell, so the
    // snapshot overflows once its cells take 7 bytes each on average. A smaller pane could fit and
    // the test would lose its point.
    auto created = run({"new-session", "-d", "-s", "big", "-x", "160", "-y", "1000"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    RawClient client = connect(default_socket());
    // Building 160,000 cells takes a while in the sanitized build.
    auto snapshot = client.request(proto::Request::make<proto::RequestKind::PaneSnapshot>(
                                       proto::PaneTarget{*proto::SessionName::make("big"), 0, 0}),
                                   kDefaultWait * 4);
    const std::string text = error_text(snapshot);
    // Only the two ends are compared, as the length between them depends on how the cells are
    // encoded. A dropped connection fails here too, because error_text would then start with "no
    // answer: ".
    EXPECT_EQ(text.rfind("codec frame length ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(" exceeds maximum 1048576")) << text;
    auto again = client.request(handshake_request());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->kind(), proto::ResponseKind::Handshake);
}

TEST_F(ServerConnection, ServerAccessThroughTheSocket) {
    ServerProcess& server = start_server();
    RawClient client = connect(default_socket());
    // The server is started by this test, so the test's own user is taken as its owner.
    const std::uint32_t me = ::getuid();
    const std::string my_name = user_name(me);
    // Root is never listed; any other owner is, read-write.
    const std::string owner_line = me == 0 ? "" : my_name + " (W)\n";
    EXPECT_EQ(access_answer(client, "l"), owner_line) << server.stderr_text();
    EXPECT_EQ(access_answer(client, "d", my_name), "server error: " + my_name + " owns the server, can't change access");
    // The owner given as a decimal id is refused under the name, so the id is resolved before the
    // check.
    EXPECT_EQ(access_answer(client, "r", std::to_string(me)),
              "server error: " + my_name + " owns the server, can't change access");

    // "nobody" stands for another user: every Debian system has it.
    const std::string other = user_name(65534);
    // user_name falls back to the digits, so a result other than "65534" proves that an entry was
    // found.
    ASSERT_NE(other, "65534") << "no password entry for uid 65534";
    // From here to the last listing the steps build on each other and must keep their order. "r"
    // alone adds an unlisted user as read-only, which is why the "a" after the listing is refused
    // as already added.
    EXPECT_EQ(access_answer(client, "r", other), "");
    EXPECT_EQ(access_answer(client, "l"), owner_line + other + " (R)\n");
    EXPECT_EQ(access_answer(client, "a", other), "server error: user " + other + " is already added");
    // "w" on a listed user changes the entry in place: the next listing shows one line, now (W)
    // instead of (R).
    EXPECT_EQ(access_answer(client, "w", other), "");
    EXPECT_EQ(access_answer(client, "l"), owner_line + other + " (W)\n");
    EXPECT_EQ(access_answer(client, "d", other), "");
    // The first "d" removed the entry, so the same request now finds nobody to deny.
    EXPECT_EQ(access_answer(client, "d", other), "server error: user " + other + " not found");
    EXPECT_EQ(access_answer(client, "l"), owner_line);

    // The other user is unlisted again by now, yet the answers speak of the flags and not of a
    // missing user: bad combinations are refused before the list is consulted.
    EXPECT_EQ(access_answer(client, "ad", other), "server error: -a and -d cannot be used together");
    EXPECT_EQ(access_answer(client, "rw", other), "server error: -r and -w cannot be used together");
    EXPECT_EQ(access_answer(client, "l", other), "server error: server-access -l does not accept a user argument");
    EXPECT_EQ(access_answer(client, "a"), "server error: missing user argument");
    EXPECT_EQ(access_answer(client, "a", "no-such-user-here"), "server error: unknown user: no-such-user-here");
}

}  // namespace
}  // namespace zenk::e2e

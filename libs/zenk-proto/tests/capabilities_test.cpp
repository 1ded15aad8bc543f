/*
 * Pins down the handshake: which capabilities are offered, when a request is accepted, and how a
 * request looks on the wire. Expected errors are compared as values and, for one of each kind, as
 * the full message text.
 */
#include "zenk/proto/capabilities.hpp"

#include <gtest/gtest.h>

#include "zenk/proto/codec.hpp"

namespace zenk::proto {
namespace {

// The order counts, since the list is compared as a whole and the error message names the
// capabilities in this sequence.
const std::vector<std::string> kOffered = {
    "rpc.detached",      "protocol.capabilities", "protocol.framed_errors",
    "stream.attach",     "stream.control",        "daemon.shutdown",
    "sdk.waits",         "sdk.pane.by_id",        "sdk.pane.broadcast",
    "sdk.session.lease", "sdk.process.command",   "protocol.split_answers",
};

TEST(ProtoCapabilities, CurrentResponse) {
    auto current = HandshakeResponse::current();
    EXPECT_EQ(current.wire_version, 1u);
    EXPECT_EQ(current.capabilities, kOffered);
    EXPECT_EQ(decode_from_bytes<HandshakeResponse>(encode_to_bytes(current)), current);
}

TEST(ProtoCapabilities, Validation) {
    struct Case {
        HandshakeRequest request;
        Result<void> want;
    };
    auto missing = [](std::string name) { return fail(ZenkError::unsupported_capability(name, kOffered)); };
    // The first two numbers are a range that must contain version 1, so 2 to 5 and the reversed 1
    // to 0 both fail. The version is checked first: the request with "nope" gets the version
    // error. Repeated names are accepted, the first missing name is the one reported, and names
    // must match exactly, in case and spaces too.
    const std::vector<Case> cases = {
        {{0, 1, {}}, {}},
        {{1, 4294967295u, {"sdk.waits", "sdk.waits"}}, {}},
        {{2, 2, {}}, fail(ZenkError::unsupported_wire_version(1, 2, 2))},
        {{0, 0, {}}, fail(ZenkError::unsupported_wire_version(1, 0, 0))},
        {{1, 0, {}}, fail(ZenkError::unsupported_wire_version(1, 1, 0))},
        {{2, 5, {"nope"}}, fail(ZenkError::unsupported_wire_version(1, 2, 5))},
        {{1, 1, {"sdk.waits", "x.y"}}, missing("x.y")},
        {{1, 1, {"a", "b"}}, missing("a")},
        {{1, 1, {"SDK.waits"}}, missing("SDK.waits")},
        {{1, 1, {"sdk.waits "}}, missing("sdk.waits ")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.request.validate_against(supported_capabilities()), c.want);
    EXPECT_EQ(HandshakeRequest({2, 5, {}}).validate_against(kOffered).error().message(),
              "unsupported ZENK wire version 1; supported range is 2..=5");
    EXPECT_EQ(HandshakeRequest({1, 1, {"x.y"}}).validate_against(kOffered).error().message(),
              "unsupported ZENK capability `x.y`; supported capabilities: rpc.detached, protocol.capabilities, "
              "protocol.framed_errors, stream.attach, stream.control, daemon.shutdown, sdk.waits, sdk.pane.by_id, "
              "sdk.pane.broadcast, sdk.session.lease, sdk.process.command, protocol.split_answers");
}

TEST(ProtoCapabilities, RequestWireForm) {
    // Encodes to 26 bytes: two four-byte versions, an eight-byte count of names, an eight-byte
    // length and the two letters.
    HandshakeRequest request{1, 2, {"ab"}};
    EXPECT_EQ(encode_to_bytes(request),
              (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(decode_from_bytes<HandshakeRequest>(encode_to_bytes(request)), request);
}

}  // namespace
}  // namespace zenk::proto

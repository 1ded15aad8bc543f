// The sample messages of every kind, built here once for all test files.
#include "catalogue_samples.hpp"

#include <array>

#include <gtest/gtest.h>

#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto::testing {
namespace {

template <RequestKind K>
Request build_request(Fill how) {
    return Request::make<K>(sample<RequestPayload<K>>(how));
}

template <ResponseKind K>
Response build_response(Fill how) {
    return Response::make<K>(sample<ResponsePayload<K>>(how));
}

// The list file expands to one entry per kind, so a table position stands for a kind's number only
// while the list keeps the order of the enum.
constexpr std::array<Request (*)(Fill), kRequestKindCount> kRequestBuilders{
#define ZENK_REQUEST(tag, Variant, text, Payload) &build_request<RequestKind::Variant>,
#include "zenk/proto/request_list.def"
};

constexpr std::array<Response (*)(Fill), kResponseKindCount> kResponseBuilders{
#define ZENK_RESPONSE(tag, Variant, text, Payload) &build_response<ResponseKind::Variant>,
#include "zenk/proto/response_list.def"
};

}  // namespace

Request sample_request(RequestKind kind, Fill how) {
    // `at` throws for a kind beyond the table, so a wrong number ends the test with an exception
    // rather than a call through a stray pointer.
    return kRequestBuilders.at(static_cast<std::uint32_t>(kind))(how);
}

Response sample_response(ResponseKind kind, Fill how) {
    return kResponseBuilders.at(static_cast<std::uint32_t>(kind))(how);
}

namespace {

template <class Message>
void expect_message_round_trip(const Message& message, bool shorter_may_decode) {
    auto wire = encode_to_bytes(message);
    // The next line copies the first four bytes by iterator, so a shorter encoding has to stop
    // here. ASSERT returns from this helper only; the calling test goes on.
    ASSERT_GE(wire.size(), 4u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), le32(static_cast<std::uint32_t>(message.kind())));

    Decoder d(wire);
    Message back;
    auto status = decode(d, back);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(d.at_end());
    EXPECT_EQ(back, message);
    EXPECT_EQ(encode_to_bytes(back), wire);

    // Some payloads may still decode when cut, and their callers pass true to skip the strict
    // check.
    if (shorter_may_decode) return;
    // Each proper prefix is tried, from no bytes to all but the last; the whole encoding was
    // already read above.
    for (std::size_t cut = 0; cut < wire.size(); ++cut) {
        EXPECT_FALSE(decode_from_bytes<Message>(ByteView(wire).first(cut)))
            << "decoded from " << cut << " of " << wire.size() << " bytes";
    }
}

}  // namespace

void expect_round_trip(const Request& message, bool shorter_may_decode) {
    expect_message_round_trip(message, shorter_may_decode);
}

void expect_round_trip(const Response& message, bool shorter_may_decode) {
    expect_message_round_trip(message, shorter_may_decode);
}

}  // namespace zenk::proto::testing

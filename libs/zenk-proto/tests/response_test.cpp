/*
 * Pins down the wire form of responses and two things a response tells about itself: which bytes
 * it offers as command output, and whether it answers a given request command. Samples and
 * hand-built records are encoded, decoded and sent through frames, then compared with literal
 * bytes, tags and error texts. Loops over the tags take in the whole catalogue, so a new kind is
 * checked without being listed. Command texts tie this side to the requests, since answers()
 * compares texts and makes exceptions only for errors and output lag.
 */
#include "zenk/proto/response.hpp"

#include <gtest/gtest.h>

#include <set>

#include "catalogue_samples.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto {
namespace {

using testing::concat;
using testing::Fill;
using testing::le32;
using testing::sample;

Response sample_of(ResponseKind kind, Fill how) { return testing::sample_response(kind, how); }

TEST(ProtoResponse, EveryKindRoundTrips) {
    for (std::uint32_t tag = 0; tag < kResponseKindCount; ++tag) {
        for (Fill how : {Fill::Minimal, Fill::Full}) {
            auto kind = static_cast<ResponseKind>(tag);
            SCOPED_TRACE(std::string(variant_name(kind)) + (how == Fill::Full ? " full" : " minimal"));
            Response response = sample_of(kind, how);
            ASSERT_EQ(response.kind(), kind);
            // False grants no response kind the leniency of the extended request records: a
            // shortened payload must fail.
            testing::expect_round_trip(response, false);
        }
    }
}

TEST(ProtoResponse, TagsAndRecordsWithoutFields) {
    // These kinds have no fields, so even the full sample is just the four tag bytes.
    for (auto kind : {ResponseKind::DetachClient, ResponseKind::WaitFor, ResponseKind::ClearHistory,
                      ResponseKind::KillServer, ResponseKind::LockServer})
        EXPECT_EQ(encode_to_bytes(sample_of(kind, Fill::Full)), le32(static_cast<std::uint32_t>(kind))) << kind;

    // Tag 90 is the last known one and needs only a single byte behind it here; 91 must then be
    // refused at the tag itself.
    auto last = codec::decode_payload<Response>(concat({le32(90), {1}}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind(), ResponseKind::ReleaseSessionLease);
    auto unknown = codec::decode_payload<Response>(le32(91));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(),
              "failed to decode frame payload: invalid value: integer `91`, expected variant index 0 <= i < 91");

    auto error = codec::decode_payload<Response>(
        concat({le32(31), encode_to_bytes(ZenkError::session_not_found("w"))}));
    ASSERT_TRUE(error);
    // The error comes back as an equal ZenkError value, not merely as its message.
    EXPECT_EQ(error->get<ResponseKind::Error>().error, ZenkError::session_not_found("w"));
}

TEST(ProtoResponse, CommandNames) {
    EXPECT_EQ(command_name(ResponseKind::Error), "error");
    // Several response kinds may share one text, just as request kinds do, so a text cannot be
    // turned back into a single kind.
    EXPECT_EQ(command_name(ResponseKind::SetOption), "set-option");
    EXPECT_EQ(command_name(ResponseKind::SetOptionByName), "set-option");
    EXPECT_EQ(command_name(ResponseKind::SendKeys), "send-keys");
    EXPECT_EQ(command_name(ResponseKind::PaneBroadcastInput), "send-keys");
    EXPECT_EQ(command_name(ResponseKind::SdkWaitForOutput), "sdk-wait-output");
    // Every other response is named by a request's command text.
    std::set<std::string_view> request_texts;
    for (std::uint32_t tag = 0; tag < kRequestKindCount; ++tag)
        request_texts.insert(command_name(static_cast<RequestKind>(tag)));
    for (std::uint32_t tag = 0; tag < kResponseKindCount; ++tag) {
        auto kind = static_cast<ResponseKind>(tag);
        // These two stand outside the rule because they are not tied to a command of their own: an
        // error answers any request, and lag is a reply to the cursor request.
        if (kind == ResponseKind::Error || kind == ResponseKind::PaneOutputLag) continue;
        EXPECT_TRUE(request_texts.contains(command_name(kind))) << kind;
    }
}

TEST(ProtoResponse, CommandOutput) {
    const std::set<ResponseKind> always = {
        ResponseKind::ListWindows,  ResponseKind::ShowOptions, ResponseKind::ShowEnvironment, ResponseKind::ShowBuffer,
        ResponseKind::ListBuffers,  ResponseKind::ListSessions, ResponseKind::ListPanes,     ResponseKind::ShowHooks,
        ResponseKind::ListKeys,     ResponseKind::ShowMessages, ResponseKind::ServerAccess,  ResponseKind::ListClients,
    };
    const std::set<ResponseKind> when_present = {
        ResponseKind::NewSession, ResponseKind::BreakPane, ResponseKind::CapturePane, ResponseKind::DisplayMessage,
        ResponseKind::RunShell,   ResponseKind::IfShell,   ResponseKind::SourceFile,
    };
    for (std::uint32_t tag = 0; tag < kResponseKindCount; ++tag) {
        auto kind = static_cast<ResponseKind>(tag);
        SCOPED_TRACE(std::string(variant_name(kind)));
        const Response full = sample_of(kind, Fill::Full);
        const Response minimal = sample_of(kind, Fill::Minimal);
        const bool has_output = always.contains(kind) || when_present.contains(kind);
        // The full sample sets the optional output, so both groups must give one. The minimal
        // sample below leaves it out, and only the kinds in `always` still return a pointer.
        EXPECT_EQ(full.command_output() != nullptr, has_output);
        EXPECT_EQ(minimal.command_output() != nullptr, always.contains(kind));
        if (has_output) {
            EXPECT_EQ(full.command_output()->stdout, sample<Bytes>(Fill::Full)) << "the record's own bytes";
        }
    }

    // The output is the record's field itself, not a copy.
    auto capture = Response::from(CapturePaneResponse{std::nullopt, CommandOutput{Bytes{'h', 'i'}}});
    // Compares addresses, not contents: equal bytes in a separate copy would not pass.
    EXPECT_EQ(capture.command_output(), &*capture.get<ResponseKind::CapturePane>().output);
    auto windows = Response::from(ListWindowsResponse{});
    // Null means that there is no output, while an empty output is still a valid pointer; callers
    // have to keep the two apart.
    ASSERT_NE(windows.command_output(), nullptr) << "list-windows gives its output also when it is empty";
    EXPECT_TRUE(windows.command_output()->stdout.empty());
}

TEST(ProtoResponse, AnswersItsRequest) {
    struct Case {
        std::string_view request;
        ResponseKind response;
        bool answers;
        const char* why;
    };
    // Lag is accepted for "pane-output-cursor" although its own text differs, but a cursor
    // response does not answer "pane-output-lag". Sharing a text is enough otherwise, so
    // SetOptionByName answers "set-option".
    const std::vector<Case> cases = {
        {"new-session", ResponseKind::NewSession, true, "same command"},
        {"kill-server", ResponseKind::Error, true, "an error answers any request"},
        {"pane-output-cursor", ResponseKind::Error, true, "an error answers any request"},
        {"new-session", ResponseKind::NewWindow, false, "another command"},
        {"set-option", ResponseKind::SetOptionByName, true, "texts are compared, not tags"},
        {"send-keys", ResponseKind::PaneBroadcastInput, true, "texts are compared, not tags"},
        {"pane-output-cursor", ResponseKind::PaneOutputCursor, true, "same command"},
        {"pane-output-cursor", ResponseKind::PaneOutputLag, true, "a lagging subscriber"},
        {"subscribe-pane-output", ResponseKind::PaneOutputLag, false, "lag answers only the cursor request"},
        {"pane-output-lag", ResponseKind::PaneOutputCursor, false, "the exception runs one way"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sample_of(c.response, Fill::Minimal).answers(c.request), c.answers) << c.why;

    // With a real request: join-pane and move-pane carry the same fields but
    // are different commands.
    auto move = Request::make<RequestKind::MovePane>({});
    // Identical fields do not make a match: only the command text separates the two kinds here.
    EXPECT_FALSE(sample_of(ResponseKind::JoinPane, Fill::Minimal).answers(move.command_name()));
    EXPECT_TRUE(sample_of(ResponseKind::MovePane, Fill::Minimal).answers(move.command_name()));
}

TEST(ProtoResponse, FieldEncodings) {
    const SessionName w = *SessionName::make("w");
    const Bytes w_bytes = encode_to_bytes(w);

    EXPECT_EQ(encode_to_bytes(MoveWindowResponse{w, std::nullopt}), concat({w_bytes, {0}}));
    // Two eight-byte numbers with nothing between or after them.
    EXPECT_EQ(encode_to_bytes(CreateSessionLeaseResponse{1, 2}).size(), 16u);
    // 24 bytes: the number 3 in eight, then two empty lists, each written as an eight-byte count
    // of zero.
    EXPECT_EQ(encode_to_bytes(PaneBroadcastInputResponse{3, {}, {}}),
              (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_to_bytes(PaneRecentOutput{}), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The eight bytes after tag 85 are read as a complete number, so the failure comes from the
    // index 2 behind them, the first value past the valid ones.
    auto outcome = codec::decode_payload<Response>(concat({le32(85), {4, 0, 0, 0, 0, 0, 0, 0}, le32(2)}));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(),
              "failed to decode frame payload: invalid value: integer `2`, expected variant index 0 <= i < 2");

    // A blank filler cell, as a short grid row is padded.
    EXPECT_EQ(encode_to_bytes(PaneSnapshotCell{}),
              (Bytes{1, 0, 0, 0, 0, 0, 0, 0, ' ', 1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ProtoResponse, TravelsInFrames) {
    codec::FrameDecoder<Response> decoder;
    Bytes stream;
    for (auto kind : {ResponseKind::ListWindows, ResponseKind::Error, ResponseKind::PaneSnapshot}) {
        auto frame = codec::encode_frame(sample_of(kind, Fill::Full));
        ASSERT_TRUE(frame);
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
    // All three frames arrive in a single push, so the decoder has to find each boundary itself
    // and keep the remainder for the next call.
    decoder.push_bytes(stream);
    for (auto kind : {ResponseKind::ListWindows, ResponseKind::Error, ResponseKind::PaneSnapshot}) {
        auto got = decoder.next_frame();
        ASSERT_TRUE(got && *got);
        // The sample is built anew for the comparison, which works only while sample_of gives
        // equal values on repeated calls.
        EXPECT_EQ(**got, sample_of(kind, Fill::Full));
    }
}

}  // namespace
}  // namespace zenk::proto

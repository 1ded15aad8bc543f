/*
 * Pins down how requests are written to bytes and read back: a four-byte little-endian tag
 * choosing the kind, then that kind's fields in order. The tests build a Request from samples or
 * by hand, or splice raw bytes together, and compare the encoding, the decoded value or the exact
 * error text. Five extended records take defaults for missing trailing fields while the others
 * must fail when cut short, and several tests probe that border. Expected tags, command texts and
 * messages are literals, so a renumbered kind shows up as a failure here.
 */
#include "zenk/proto/request.hpp"

#include <gtest/gtest.h>

#include <map>

#include "catalogue_samples.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::proto {
namespace {

using testing::concat;
using testing::Fill;
using testing::le32;
using testing::sample;

using testing::sample_request;

// The five kinds whose records may stop early and still decode. The round-trip test passes the
// answer to the shared check; a kind left out of this list is held to the strict rule that a
// shortened payload fails.
bool is_extended(RequestKind kind) {
    switch (kind) {
    case RequestKind::NewWindow:
    case RequestKind::NewSessionExt:
    case RequestKind::RespawnWindow:
    case RequestKind::RespawnPane:
    case RequestKind::SplitWindowExt:
        return true;
    default:
        return false;
    }
}

// Folds success and failure into one string, so a table case needs a single comparison. It takes
// text(), which lacks the "failed to decode frame payload: " prefix that message() shows in the
// later tests.
std::string decode_error(const Bytes& wire) {
    auto got = codec::decode_payload<Request>(wire);
    return got ? "<decoded " + std::string(variant_name(got->kind())) + ">" : got.error().text();
}

// Every kind, with every field set and with the fewest set: the tag leads,
// the value reads back equal, nothing is left over, and (the extended
// records aside) any shorter payload fails.
TEST(ProtoRequest, EveryKindRoundTrips) {
    for (std::uint32_t tag = 0; tag < kRequestKindCount; ++tag) {
        for (Fill how : {Fill::Minimal, Fill::Full}) {
            // Relies on the kinds being numbered from 0 to kRequestKindCount - 1 without gaps, the
            // number being the wire tag.
            auto kind = static_cast<RequestKind>(tag);
            SCOPED_TRACE(std::string(variant_name(kind)) + (how == Fill::Full ? " full" : " minimal"));
            Request request = sample_request(kind, how);
            ASSERT_EQ(request.kind(), kind);
            testing::expect_round_trip(request, is_extended(kind));
        }
    }
}

TEST(ProtoRequest, CopiesAndMovesKeepThePayload) {
    Request original = sample_request(RequestKind::CapturePane, Fill::Full);
    Request copy = original;
    EXPECT_EQ(copy, original);
    // The full sample must have `quiet` set for this to prove anything: if it were already false,
    // the write would change nothing and the inequality below would fail.
    copy.get_if<RequestKind::CapturePane>()->quiet = false;
    EXPECT_NE(copy, original) << "a copy owns its own payload";

    // `copy` is moved from here and assigned to afterwards, which must make it a complete value
    // again whatever the move left in it.
    Request moved = std::move(copy);
    EXPECT_EQ(moved.kind(), RequestKind::CapturePane);
    copy = moved;
    EXPECT_EQ(copy, moved);
    // A default Request is DetachClient, so this assignment must also drop the CapturePane payload
    // held until now.
    moved = Request();
    EXPECT_EQ(moved.kind(), RequestKind::DetachClient);
    // Asking for a kind the request does not hold: get_if answers with null, get throws.
    EXPECT_EQ(moved.get_if<RequestKind::CapturePane>(), nullptr);
    EXPECT_THROW((void)moved.get<RequestKind::CapturePane>(), std::logic_error);
}

TEST(ProtoRequest, BuildsFromAPayloadOnlyOneKindCarries) {
    // from() finds the kind from the payload's type, so it suits types that a single kind carries.
    // make() below names the kind itself, and its payload can then be a bare SessionName.
    auto r = Request::from(KillPaneRequest{PaneTarget{*SessionName::make("w"), 1, 2}, true});
    EXPECT_EQ(r.kind(), RequestKind::KillPane);
    EXPECT_TRUE(r.get<RequestKind::KillPane>().kill_all_others);
    auto n = Request::make<RequestKind::HasSession>(*SessionName::make("w"));
    EXPECT_EQ(n.get<RequestKind::HasSession>().str(), "w");
    // The visitor receives the kind as a type rather than a run-time value, so K is a constant
    // inside the lambda.
    auto visited = visit(r, []<RequestKind K>(std::integral_constant<RequestKind, K>, const auto&) { return K; });
    EXPECT_EQ(visited, RequestKind::KillPane);
}

TEST(ProtoRequest, TagsAndEmptyPayloads) {
    struct Case {
        Bytes wire;
        std::string want;
        const char* why;
    };
    // The known tags run from 0 to 111. Tag 112 is refused as an index, while 111 with too short a
    // payload ends in an end-of-file error, which shows that the tag was accepted and reading went
    // on to the fields. Three bytes of a four-byte tag also count as end of input.
    const std::vector<Case> cases = {
        {le32(28), "<decoded DetachClient>", "nothing follows the tag"},
        {le32(72), "<decoded KillServer>", "nothing follows the tag"},
        {le32(73), "<decoded LockServer>", "nothing follows the tag"},
        {le32(1), "io error: unexpected end of file", "the session name is missing"},
        {Bytes{111, 0, 0}, "io error: unexpected end of file", "a short tag"},
        {le32(112), "invalid value: integer `112`, expected variant index 0 <= i < 112", "first unknown tag"},
        {concat({le32(111), sample<Bytes>(Fill::Minimal)}), "io error: unexpected end of file",
         "the last tag is known"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.wire), c.want) << c.why;
}

TEST(ProtoRequest, CommandTextsSharedByKinds) {
    // Tags are visited in rising order, so each list comes out sorted; the literals below must be
    // in that order too.
    std::map<std::string_view, std::vector<std::uint32_t>> tags_by_text;
    for (std::uint32_t tag = 0; tag < kRequestKindCount; ++tag)
        tags_by_text[command_name(static_cast<RequestKind>(tag))].push_back(tag);
    std::map<std::string_view, std::vector<std::uint32_t>> shared;
    for (const auto& [text, tags] : tags_by_text)
        if (tags.size() > 1) shared[text] = tags;
    const std::map<std::string_view, std::vector<std::uint32_t>> want = {
        {"new-session", {0, 66}},          {"attach-session", {26, 67, 81}},
        {"switch-client", {27, 56, 68, 82}}, {"detach-client", {28, 80}},
        {"set-option", {29, 52}},          {"set-hook", {31, 53}},
        {"send-keys", {25, 55, 100, 106}}, {"select-pane", {23, 24, 90, 105}},
        {"select-layout", {20, 69, 70, 71}}, {"split-window", {14, 92}},
        {"resize-pane", {21, 101}},        {"kill-pane", {19, 102}},
        {"respawn-pane", {87, 103}},       {"pane-snapshot", {94, 104}},
        {"subscribe-pane-output", {95, 110}}, {"sdk-wait-output", {98, 111}},
    };
    EXPECT_EQ(shared, want);
    std::size_t sharing = 0;
    for (const auto& [text, tags] : want) sharing += tags.size();
    // Covers the kinds that share no text. The table names 41 kinds under 16 texts, so 112 - 41 +
    // 16 = 87 distinct texts are expected.
    EXPECT_EQ(tags_by_text.size(), kRequestKindCount - sharing + want.size());
    // These two kinds carry the same fields but keep separate texts, which is what lets a response
    // be matched to the right one.
    EXPECT_EQ(command_name(RequestKind::JoinPane), "join-pane");
    EXPECT_EQ(command_name(RequestKind::MovePane), "move-pane");
    EXPECT_EQ(Request().command_name(), "detach-client");
}

// ---- The extended records: shorter payloads ----

// A payload that stops at any field boundary from the last required field
// on decodes, with the missing fields at their defaults; one that stops
// earlier fails.
template <class T>
void expect_tolerant_boundaries(RequestKind kind) {
    SCOPED_TRACE(std::string(variant_name(kind)));
    const T full = sample<T>(Fill::Full);
    // Entry i is the offset just past field i + 1, so `count` whole fields take ends[count - 1]
    // bytes. Zero fields has no entry and is handled apart in the loop.
    const auto ends = testing::field_ends(full);
    const Bytes body = encode_to_bytes(full);
    for (std::size_t count = 0; count <= ends.size(); ++count) {
        const std::size_t length = count == 0 ? 0 : ends[count - 1];
        auto got = decode_from_bytes<T>(ByteView(body).first(length));
        // Exactly the required number of fields already decodes; one fewer must fail.
        if (count < T::kRequiredWireFields) {
            EXPECT_FALSE(got) << "decoded with only " << count << " fields";
            continue;
        }
        ASSERT_TRUE(got) << count << " fields: " << got.error().message();
        T want{};
        // Builds the expected value. The nested visits bring the fields of both records into scope
        // as two packs, and the fold copies them pairwise in wire order while `index` is below
        // `count`. With count 4, the first four fields come from `full` and the rest keep the
        // values of T{}. Both packs come from the same T, so they have the equal lengths the
        // expansion needs.
        want.visit_wire_fields([&](auto&... want_field) {
            full.visit_wire_fields([&](const auto&... full_field) {
                std::size_t index = 0;
                ((index++ < count ? (void)(want_field = full_field) : (void)0), ...);
            });
        });
        EXPECT_EQ(*got, want) << count << " fields";
    }
    // A cut just inside the first required field still fails.
    EXPECT_FALSE(decode_from_bytes<T>(ByteView(body).first(ends[0] - 1)));
}

TEST(ProtoRequest, ExtendedRecordsTakeDefaultsForMissingTrailingFields) {
    // The same five kinds as in is_extended; a further tolerant record has to be added in both
    // places.
    expect_tolerant_boundaries<NewWindowRequest>(RequestKind::NewWindow);
    expect_tolerant_boundaries<NewSessionExtRequest>(RequestKind::NewSessionExt);
    expect_tolerant_boundaries<RespawnWindowRequest>(RequestKind::RespawnWindow);
    expect_tolerant_boundaries<RespawnPaneRequest>(RequestKind::RespawnPane);
    expect_tolerant_boundaries<SplitWindowExtRequest>(RequestKind::SplitWindowExt);
}

TEST(ProtoRequest, NewWindowCutsInsideOptionalFields) {
    NewWindowRequest base;
    base.target = *SessionName::make("w");
    base.name = "n";
    base.environment = TextList{"A=1"};
    // Tag 3 and the first four fields. Each tail below therefore starts at the fifth field, the
    // optional command.
    const Bytes head = concat({le32(3), encode_to_bytes(base.target), encode_to_bytes(base.name),
                               encode_to_bytes(base.detached), encode_to_bytes(base.environment)});
    // An eight-byte length prefix that promises ten bytes.
    const Bytes count10 = {10, 0, 0, 0, 0, 0, 0, 0};

    auto read = [](const Bytes& wire) { return codec::decode_payload<Request>(wire); };
    auto defaults = base;  // fields 5 to 8 at their defaults

    struct Case {
        Bytes tail;
        std::optional<NewWindowRequest> want;  // nothing: the request fails
        std::string error;
        const char* why;
    };
    // A command that is present with no entries is a different value from an absent one, and the
    // two must not be confused after a cut.
    NewWindowRequest with_empty_command = defaults;
    with_empty_command.command = TextList{};
    // Where the cut falls decides the outcome. Running out in or before an eight-byte count gives
    // that field and the later ones their defaults. Once the count is read whole, its bytes must
    // follow: a length of 10 with only "abc" behind it fails, and so does a length of 10 with
    // nothing behind it, yet three of the prefix's eight bytes are forgiven. The nine bytes 1 and
    // eight zeros are a present, empty command, which survives a later cut.
    const std::vector<Case> cases = {
        {{}, defaults, "", "ends after the fourth field"},
        {{1}, defaults, "", "a presence byte with nothing behind it"},
        {{1, 0, 0, 0}, defaults, "", "cut inside the command's count"},
        {{2}, std::nullopt, "failed to decode frame payload: tag for enum is not valid, found 2", "presence byte 2 is no truncation"},
        {concat({{1, 0, 0, 0, 0, 0, 0, 0, 0}, {1}, count10, {'a', 'b', 'c'}}), std::nullopt, "failed to decode frame payload: io error: ",
         "a start directory that overruns the payload"},
        {concat({{1, 0, 0, 0, 0, 0, 0, 0, 0}, {1}, count10}), std::nullopt, "failed to decode frame payload: io error: ",
         "cut right after the length prefix"},
        {concat({{1, 0, 0, 0, 0, 0, 0, 0, 0}, {1}, {10, 0, 0}}), with_empty_command, "",
         "cut inside the length prefix: sixth to eighth fields take defaults"},
    };
    for (const auto& c : cases) {
        auto got = read(concat({head, c.tail}));
        if (c.want) {
            ASSERT_TRUE(got) << c.why << ": " << got.error().message();
            EXPECT_EQ(got->get<RequestKind::NewWindow>(), *c.want) << c.why;
        } else {
            ASSERT_FALSE(got) << c.why;
            EXPECT_EQ(got.error().kind(), ZenkError::Kind::Decode) << c.why;
            EXPECT_EQ(got.error().message(), c.error) << c.why;
        }
    }
}

TEST(ProtoRequest, OnlyTheNamedRecordsAreTolerant) {
    // The same six fields: the extended pane respawn forgives a missing last
    // field, the pane-id one (seven fields, read strictly) does not.
    RespawnPaneRequest pane;
    pane.target = PaneTarget{*SessionName::make("w"), 0, 1};
    auto wire = encode_to_bytes(pane);
    wire.pop_back();  // drop the process command's absent marker
    EXPECT_TRUE(decode_from_bytes<RespawnPaneRequest>(wire));

    PaneRespawnRequest by_ref;
    by_ref.target = PaneTargetRef{PaneTarget{*SessionName::make("w"), 0, 1}};
    auto wire_ref = encode_to_bytes(by_ref);
    // One missing byte is enough for the strict reader to report end of input; it fills nothing
    // in.
    wire_ref.pop_back();
    auto got = decode_from_bytes<PaneRespawnRequest>(wire_ref);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "io error: unexpected end of file");
}

// ---- Field encodings ----

TEST(ProtoRequest, FieldEncodings) {
    const SessionName w = *SessionName::make("w");
    const PaneTarget pane{w, 1, 2};
    const Bytes pane_bytes = encode_to_bytes(pane);
    auto tail_after = [](const Bytes& wire, std::size_t skip) { return Bytes(wire.begin() + skip, wire.end()); };

    // After the two targets come the optional direction and two flags. An absent direction is one
    // zero byte; Up is a presence byte and the four-byte index 1, so the tail grows from 3 to 7
    // bytes.
    SwapPaneRequest swap{pane, pane, std::nullopt, false, false};
    EXPECT_EQ(tail_after(encode_to_bytes(swap), 2 * pane_bytes.size()), (Bytes{0, 0, 0}));
    swap.direction = SwapPaneDirection::Up;
    EXPECT_EQ(tail_after(encode_to_bytes(swap), 2 * pane_bytes.size()), (Bytes{1, 1, 0, 0, 0, 0, 0}));

    // The index of the alternative takes four bytes, but the value's width depends on it: one byte
    // for a percentage, four for cells.
    EXPECT_EQ(encode_to_bytes(PaneSplitSize{PaneSplitSize::Percentage{50}}), (Bytes{1, 0, 0, 0, 50}));
    EXPECT_EQ(encode_to_bytes(PaneSplitSize{PaneSplitSize::Cells{50}}), (Bytes{0, 0, 0, 0, 50, 0, 0, 0}));

    // Cuts the mode out by counting back from the end, where two more bytes follow it. A present
    // mode takes 1 + 4 bytes and so starts 7 before the end; an absent one is a single byte, 3
    // before the end.
    auto env_mode = [](std::optional<SetEnvironmentMode> mode) {
        SetEnvironmentRequest request;
        request.mode = mode;
        auto wire = encode_to_bytes(request);
        return Bytes(wire.end() - (mode ? 7 : 3), wire.end() - 2);
    };
    EXPECT_EQ(env_mode(std::nullopt), (Bytes{0}));
    EXPECT_EQ(env_mode(SetEnvironmentMode::Set), (Bytes{1, 0, 0, 0, 0}));
    EXPECT_EQ(env_mode(SetEnvironmentMode::Remove), (Bytes{1, 1, 0, 0, 0}));
    EXPECT_EQ(env_mode(SetEnvironmentMode::Unset), (Bytes{1, 2, 0, 0, 0}));

    EXPECT_EQ(encode_to_bytes(ShowHooksRequest{}), (Bytes{0, 0, 0, 0, 0, 0, 0}));

    RunShellRequest shell;
    // In this record 11 bytes precede the delay and two follow it. A present delay is a presence
    // byte and an eight-byte IEEE double, low byte first: 1.5 is 0x3FF8000000000000, hence F8 3F
    // last.
    EXPECT_EQ(tail_after(encode_to_bytes(shell), 11), (Bytes{0, 0, 0}));
    shell.delay_seconds = 1.5;
    EXPECT_EQ(tail_after(encode_to_bytes(shell), 11), (Bytes{1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0}));

    ServerAccessRequest access;
    access.list = true;
    EXPECT_EQ(encode_to_bytes(access), (Bytes{0, 0, 1, 0, 0, 0}));

    NewSessionRequest session{w, true, TerminalSize{80, 24}, std::nullopt};
    // The nine skipped bytes are the name "w", an eight-byte length and one character. The size is
    // then a presence byte with 80 and 24 as two-byte numbers.
    EXPECT_EQ(tail_after(encode_to_bytes(session), 9), (Bytes{1, 1, 80, 0, 24, 0, 0}));

    // Both records have the same layout, so only the request's tag tells a load from a save.
    EXPECT_EQ(encode_to_bytes(LoadBufferRequest{"p", "/d", "b", true}),
              encode_to_bytes(SaveBufferRequest{"p", "/d", "b", true}));

    SdkWaitForOutputRequest wait{9, SdkWaitId{4}, pane, Bytes{'$'}, PaneOutputSubscriptionStart::Oldest};
    SdkWaitForOutputRefRequest wait_ref{9, SdkWaitId{4}, PaneTargetRef{pane}, Bytes{'$'},
                                        PaneOutputSubscriptionStart::Oldest};
    auto plain = encode_to_bytes(wait);
    auto by_ref = encode_to_bytes(wait_ref);
    // The two leading numbers fill 16 bytes. The reference then has a four-byte index, 0 for a
    // PaneTarget, which the plain form lacks; once it is erased the encodings must match.
    EXPECT_EQ(Bytes(by_ref.begin() + 16, by_ref.begin() + 20), le32(0)) << "the reference's tag";
    by_ref.erase(by_ref.begin() + 16, by_ref.begin() + 20);
    EXPECT_EQ(by_ref, plain);
}

TEST(ProtoRequest, DecodingChecksFieldValues) {
    struct Case {
        Bytes wire;
        std::string want;
        const char* why;
    };
    const Bytes w = encode_to_bytes(*SessionName::make("w"));
    const Bytes window = encode_to_bytes(WindowTarget{*SessionName::make("w"), 0});
    const Bytes pane = encode_to_bytes(PaneTarget{*SessionName::make("w"), 0, 0});
    // In the index cases the bad number equals the bound, the first value past the valid ones.
    // Decoding stops there, so a case may end without the later fields. In the rename case the
    // eight zero bytes are the length of an empty name.
    const std::vector<Case> cases = {
        {concat({le32(48), w, {0, 0, 0, 0, 0, 0, 0, 0}}), "failed to decode frame payload: invalid session name: session names must be non-empty",
         "rename to an empty name"},
        {concat({le32(13), window, le32(2), {0}}),
         "failed to decode frame payload: invalid value: integer `2`, expected variant index 0 <= i < 2", "rotate direction 2"},
        {concat({le32(83), window, {0, 0, 1}, le32(4), {1, 0}}),
         "failed to decode frame payload: invalid value: integer `4`, expected variant index 0 <= i < 4", "resize adjustment 4"},
        {concat({le32(14), le32(2)}), "failed to decode frame payload: invalid value: integer `2`, expected variant index 0 <= i < 2",
         "split target 2"},
        {concat({le32(24), pane, le32(4)}),
         "failed to decode frame payload: invalid value: integer `4`, expected variant index 0 <= i < 4", "pane direction 4"},
        {concat({le32(47), {1, 0, 0, 0, 0, 0, 0, 0, 'c'}, le32(4)}),
         "failed to decode frame payload: invalid value: integer `4`, expected variant index 0 <= i < 4", "wait-for mode 4"},
        {concat({le32(91), {0}, le32(3), {0, 0}}),
         "failed to decode frame payload: invalid value: integer `3`, expected variant index 0 <= i < 3", "target type 3"},
        {concat({le32(95), pane, le32(2)}),
         "failed to decode frame payload: invalid value: integer `2`, expected variant index 0 <= i < 2", "subscription start 2"},
    };
    for (const auto& c : cases) {
        auto got = codec::decode_payload<Request>(c.wire);
        ASSERT_FALSE(got) << c.why;
        EXPECT_EQ(got.error().message(), c.want) << c.why;
    }

    // The new name is encoded as a plain string so that its raw characters reach the decoder,
    // which replaces ':' and '.' with '_' instead of refusing the name.
    auto renamed = codec::decode_payload<Request>(concat({le32(48), w, encode_to_bytes(std::string("a:b.c"))}));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->get<RequestKind::RenameSession>().new_name.str(), "a_b_c");
}

TEST(ProtoRequest, PathsThatAreNotUtf8FailTheEncoding) {
    RespawnPaneRequest pane;
    pane.target = PaneTarget{*SessionName::make("w"), 0, 0};
    // The byte 0xFF cannot occur in UTF-8. The record accepts such a path, and the failure
    // surfaces only in encode_frame, as an error value of kind Encode.
    pane.start_directory = std::filesystem::path("/tmp/\xFF");
    auto frame = codec::encode_frame(Request::from(pane));
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().kind(), ZenkError::Kind::Encode);
    EXPECT_EQ(frame.error().text(), "path contains invalid UTF-8 characters");

    pane.start_directory = std::filesystem::path("/tmp/ok");
    auto ok = codec::encode_frame(Request::from(pane));
    ASSERT_TRUE(ok);
    codec::FrameDecoder<Request> decoder;
    decoder.push_bytes(*ok);
    auto back = decoder.next_frame();
    // The result is wrapped twice: the outer layer tells whether decoding failed, the inner one
    // whether a whole frame was available. Both need checking before the double dereference.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, Request::from(pane));
}

}  // namespace
}  // namespace zenk::proto
